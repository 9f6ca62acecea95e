"""scan and scan_bytes against ondrel-cli scan on a small corpus of plain, compressed and archived
files; the run's order, its files not read, its early ends and Ctrl-C."""

import csv
import gzip
import io
import os
import signal
import subprocess
import sys
import tarfile
import textwrap
import time
import zipfile

import pytest

import ondrel

CLI = os.environ.get("ONDREL_CLI", "ondrel-cli")

TEXT = (
    "order 1: paid 4111 1111 1111 1111 on 2024-01-02\r\n"
    "refund 378282246310005, ref 4111111111111112\n"
    "\rmc 5555-5555-5555-4444 and 6011000990139424x\n"
)


def make_corpus(root):
    """A folder of plain, compressed and archived files, names sorted apart from creation order,
    with a damaged gzip that cannot be read to its end."""
    (root / "sub").mkdir(parents=True)
    (root / "b.txt").write_text(TEXT * 3)
    (root / "a.log").write_text("nothing here\n" + TEXT)
    (root / "sub" / "z.csv").write_text("id,card\n1,4012888888881881\n2,3530111333300000\n")
    (root / "c.gz").write_bytes(gzip.compress(TEXT.encode() * 2))
    with zipfile.ZipFile(root / "d.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("inner/one.txt", TEXT)
        archive.writestr("two.txt", "x 5105105105105100 y\n")
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        data = TEXT.encode()
        member = tarfile.TarInfo("t/member.txt")
        member.size = len(data)
        archive.addfile(member, io.BytesIO(data))
    (root / "e.tar.gz").write_bytes(buffer.getvalue())
    (root / "f.gz").write_bytes(gzip.compress(TEXT.encode() * 50)[:-40])
    return root


def cli_scan(*paths):
    run = subprocess.run(
        [CLI, "scan", "--show-numbers", "--format", "csv", *map(str, paths)], capture_output=True, check=False
    )
    assert run.returncode in (0, 1, 2), run.stderr.decode()
    rows = [
        (row["path"], int(row["line"]), int(row["column"]), row["brand"], row["number"])
        for row in csv.DictReader(io.StringIO(run.stdout.decode()))
    ]
    return rows, run.stderr.decode()


def rows_of(items):
    return [(f.path, f.line, f.column, f.brand, f.number) for f in items if isinstance(f, ondrel.Finding)]


@pytest.mark.parametrize("jobs", [1, 3])
def test_scan_equals_cli_in_order(tmp_path, jobs):
    root = make_corpus(tmp_path / "corpus")
    paths = [root, root / "sub" / "z.csv", tmp_path / "missing.txt"]
    expected, errors = cli_scan(*paths)
    items = list(ondrel.scan(paths, jobs=jobs, show_numbers=True))
    assert rows_of(items) == expected
    assert len(expected) > 20 and any("!" in row[0] for row in expected)
    not_read = [item for item in items if isinstance(item, ondrel.NotRead)]
    assert sorted(item.path for item in not_read) == sorted([str(root / "f.gz"), str(tmp_path / "missing.txt")])
    for item in not_read:
        assert item.path in errors and item.reason in errors
    masked = [f.masked for f in ondrel.scan(paths, jobs=jobs) if isinstance(f, ondrel.Finding)]
    assert masked == [ondrel.mask(row[4]) for row in expected]
    assert all(f.number is None for f in ondrel.scan(root / "a.log"))


def test_scan_options(tmp_path):
    root = make_corpus(tmp_path / "corpus")
    every = rows_of(ondrel.scan(root, show_numbers=True))
    kept = rows_of(ondrel.scan(root, show_numbers=True, exclude=["*.gz", "sub/*"], ignore=["4111-1111-1111-1111"]))
    assert kept == [
        row
        for row in every
        if not row[0].split("!")[0].endswith(".gz")
        and "/sub/" not in row[0]
        and row[4].replace(" ", "").replace("-", "") != "4111111111111111"
    ]
    with pytest.raises(ondrel.NumberTextError):
        ondrel.scan(root, ignore=["41x1"])
    with pytest.raises(ondrel.ChoiceError):
        ondrel.scan(root, jobs=0)
    with pytest.raises(TypeError):
        ondrel.scan(root, ignore="4111111111111111")


def test_scan_bytes_reads_compressed_and_archived_data(tmp_path):
    root = make_corpus(tmp_path)
    for name in ("b.txt", "c.gz", "d.zip", "e.tar.gz"):
        expected, _ = cli_scan(root / name)
        found = ondrel.scan_bytes((root / name).read_bytes(), name=str(root / name), show_numbers=True)
        assert rows_of(found) == expected, name
    assert ondrel.scan_bytes(TEXT) == ondrel.scan_bytes(TEXT.encode())
    first = ondrel.scan_bytes(b"paid 4111 1111 1111 1111\n")
    assert first == [ondrel.Finding("<bytes>", 1, 6, "visa", "4111 11** **** 1111")]
    damaged = ondrel.scan_bytes((root / "f.gz").read_bytes(), name="f.gz")
    assert isinstance(damaged[-1], ondrel.NotRead) and damaged[-1].path == "f.gz"
    with pytest.raises(TypeError):
        ondrel.scan_bytes(12)


def test_an_iterator_closed_early_stops_its_run(tmp_path):
    big = tmp_path / "big.txt"
    big.write_text((TEXT * 2000) * 20)
    tasks = len(os.listdir("/proc/self/task"))
    for _ in range(3):
        items = ondrel.scan([big] * 20, jobs=2)
        assert isinstance(next(items), ondrel.Finding)
        items.close()
        assert len(os.listdir("/proc/self/task")) == tasks
    items = ondrel.scan([big] * 20, jobs=2)
    next(items)
    del items  # collected: the run's threads joined with it
    assert len(os.listdir("/proc/self/task")) == tasks
    unstarted = ondrel.scan(big)
    del unstarted


def test_ctrl_c_stops_a_scan_waiting_for_its_run(tmp_path):
    # Text without a number, read over and over: the iterator waits on the run until Ctrl-C.
    plain = tmp_path / "plain.txt"
    plain.write_text("no numbers on this line\n" * 200000)
    script = textwrap.dedent(
        """
        import os, sys, ondrel
        before = len(os.listdir("/proc/self/task"))
        try:
            print("started", flush=True)
            for item in ondrel.scan([sys.argv[1]] * 100000, jobs=2):
                print(item, flush=True)
        except KeyboardInterrupt:
            print("interrupted", len(os.listdir("/proc/self/task")) - before, flush=True)
            sys.exit(0)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script, str(plain)], stdout=subprocess.PIPE, env=os.environ)
    try:
        assert child.stdout.readline().strip() == b"started"
        time.sleep(1)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert out.split() == [b"interrupted", b"0"], out  # the run's threads joined
    assert child.returncode == 0


def test_docstring_examples_hold():
    import doctest

    import ondrel.dask

    for module in (ondrel, ondrel.dask):
        assert doctest.testmod(module).failed == 0, module.__name__
