"""ondrel.dask on a local cluster of two worker processes, offline (under the sanitizers too: the
workers inherit the preload): its scan against ondrel-cli scan
on the same paths, and mask_series against mask_many."""

import pytest

import ondrel

from test_scan import cli_scan, make_corpus, rows_of

distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.dataframe")
import ondrel.dask  # noqa: E402  (after the skip: it needs nothing of Dask to import, the tests do)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, scheduler_port=0
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def test_dask_scan_equals_cli(client, tmp_path):
    root = make_corpus(tmp_path / "corpus")
    # A file of several pieces: its lines counted across them as the single run counts them.
    (root / "sub" / "large.txt").write_text(("x" * 70 + " 4111-1111-1111-1111\r\n" + "7" * 40 + "\n") * 3000)
    paths = [root, tmp_path / "missing", root / "b.txt"]
    # The large file goes to the workers as pieces of its own, not whole to one of them.
    walk = ondrel._ondrel.Walk([bytes(root / "sub" / "large.txt")], [], False)
    pieces = ondrel.dask._units(walk, 64 << 10, [])
    assert len(pieces) >= 4 and all(isinstance(unit, tuple) for unit in pieces)
    expected, errors = cli_scan(*paths)
    findings, not_read = ondrel.dask.scan(paths, client=client, piece_size=64 << 10, show_numbers=True)
    assert rows_of(findings) == expected
    assert [item.path for item in not_read] == [str(root / "f.gz"), str(tmp_path / "missing")]
    assert all(item.reason in errors for item in not_read)
    masked, _ = ondrel.dask.scan(paths, client=client, exclude=["sub"])
    assert [f.masked for f in masked] == [ondrel.mask(row[4]) for row in expected if "/sub/" not in row[0]]
    assert all(f.number is None for f in masked)


def test_mask_series_equals_mask_many(client):
    pandas = pytest.importorskip("pandas")
    import dask.dataframe

    notes = ["paid 4111 1111 1111 1111", "none", "amex 378282246310005 and 5555555555554444"] * 5
    frame = dask.dataframe.from_pandas(pandas.DataFrame({"note": notes}), npartitions=3)
    masked = ondrel.dask.mask_series(frame["note"]).compute()
    assert list(masked) == ondrel.mask_many(notes, keep="first6,last4")
    assert list(ondrel.dask.mask_series(frame["note"], keep="last4").compute()) == ondrel.mask_many(notes, keep="last4")
