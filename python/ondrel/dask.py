"""Scans that outgrow one machine, on Dask's distributed scheduler.

The paths are walked here, in the order ``ondrel-cli scan`` walks them; the files are handed to the
cluster's workers in runs of about piece_size bytes each, and a large plain file in pieces cut where
``ondrel-cli scan -j`` cuts it, each piece to whichever worker is free. Each run or piece is scanned
by the engine on its worker as ``ondrel-cli scan`` scans it, and the answers are put back in the
walk's order, the lines of a piece counted on from the pieces before it. Every worker needs the same ``ondrel`` module (the python3-ondrel package, or the built
package on its PYTHONPATH) and must see the files at the same paths (a shared or network file
system).

    >>> from distributed import Client
    >>> import ondrel.dask
    >>> client = Client("scheduler:8786")  # doctest: +SKIP
    >>> findings, not_read = ondrel.dask.scan(["/data/exports"], client=client)  # doctest: +SKIP
"""

from __future__ import annotations

import functools
import os
import tempfile
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

from . import BrandTable, ChoiceError, Finding, NotRead, _ignored, _ondrel, _paths, mask_many

__all__ = ["mask_series", "scan"]

# A Dask task costs the scheduler and its worker some milliseconds whatever it does. A piece of 64
# MiB takes some 60 ms to scan; on two workers, pieces of 8 MiB ran at 0.45 of scan -j 2, of 64 MiB
# at 0.52, the rest of the gap being the findings' way back to the client.
PIECE_SIZE = 64 << 20


def _table_text(table: Optional[BrandTable]) -> Optional[str]:
    if table is None:
        return None
    if not isinstance(table, BrandTable):
        raise TypeError("table must be a BrandTable or None, not %s" % type(table).__name__)
    return table.brand_file_text()


@functools.lru_cache(maxsize=8)
def _table_of(text: Optional[str]) -> Optional[BrandTable]:
    # A table travels to the workers as its brand file, read back once per worker process.
    if text is None:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8") as file:
        file.write(text)
        file.flush()
        return BrandTable.from_file(file.name)


def _scan_run(paths: List[bytes], options: Dict[str, Any]) -> Tuple[List[Tuple[Any, ...]], List[Tuple[str, str]]]:
    # On a worker: the files of one run, one after the other, as ondrel-cli scan -j 1 reads them.
    # The answers travel as the engine's plain tuples, the findings of a file sharing its path's
    # str: what pickle writes and reads fastest.
    table = _table_of(options["table"])
    run = _ondrel.Scan(
        paths,
        1,
        [],
        False,
        table._table if table is not None else None,
        options["show_numbers"],
        options["ignore"],
        options["max_expansion"],
        options["piece_size"],
    )
    findings: List[Tuple[Any, ...]] = []
    not_read: List[Tuple[str, str]] = []
    try:
        while True:
            block = run.next(4096)
            if not block:
                break
            for values in block:
                (not_read if len(values) == 2 else findings).append(values)
    finally:
        run.close()
    return findings, not_read


def _scan_piece(
    path: bytes, begin: int, end: int, options: Dict[str, Any]
) -> Tuple[List[Tuple[Any, ...]], List[Tuple[str, str]], Optional[int], Optional[Tuple[int, int]]]:
    # On a worker: one piece of a large file, its lines counted from the piece's start.
    table = _table_of(options["table"])
    return _ondrel.scan_piece(
        path, begin, end, table._table if table is not None else None, options["show_numbers"], options["ignore"]
    )


# A unit of work: a run of whole files ([paths]), or a piece of one file (path, begin, end).
_Unit = Union[List[bytes], Tuple[bytes, int, int]]


def _units(walk: "_ondrel.Walk", piece_size: int, not_read: List[Tuple[int, NotRead]]) -> List[_Unit]:
    # The walk's files in runs of about piece_size bytes, a file the engine cuts into pieces as its
    # pieces; a path that could not be looked at is kept with its place, between the units, so that
    # it is reported where ondrel-cli reports it.
    units: List[_Unit] = []
    current: List[bytes] = []
    size = 0

    def close_run() -> None:
        nonlocal current, size
        if current:
            units.append(current)
            current, size = [], 0

    while True:
        entries = walk.next(1024)
        if not entries:
            break
        for path, error, length, stdin in entries:
            if stdin:
                raise ChoiceError("a Dask scan does not read standard input")
            if error is not None:
                close_run()
                not_read.append((len(units), NotRead(path, error)))
                continue
            name = os.fsencode(path)
            ends = _ondrel.piece_ends(name, piece_size) if length is not None and length // 2 >= piece_size else []
            if ends:
                close_run()
                begin = 0
                for end in ends:
                    units.append((name, begin, end))
                    begin = end
                continue
            current.append(name)
            size += length or 0
            if size >= piece_size:
                close_run()
    close_run()
    return units


def _run_unit(unit: _Unit, options: Dict[str, Any]) -> Any:
    if isinstance(unit, tuple):
        return _scan_piece(*unit, options=options)
    return _scan_run(unit, options)


def scan(
    paths: Union[str, bytes, "os.PathLike[str]", Iterable[Any]],
    client: Any = None,
    piece_size: int = PIECE_SIZE,
    exclude: Iterable[str] = (),
    follow: bool = False,
    table: Optional[BrandTable] = None,
    show_numbers: bool = False,
    ignore: Iterable[Union[str, bytes]] = (),
    max_expansion: int = 1000,
) -> Tuple[List[Finding], List[NotRead]]:
    """Find the card numbers in files and folders on the workers of a Dask cluster.

    Returns (findings, not_read): every Finding in the order ``ondrel-cli scan`` reports it (path
    order, then place in the file: the same findings as ``ondrel-cli scan --show-numbers --format
    csv`` on the same paths), and a NotRead for every file, member or folder that could not be read,
    with its reason, in the same order.

    client: a distributed.Client (None: the current one). piece_size: the bytes of files handed to a
    worker at a time; a plain file of at least two pieces is cut into pieces, scanned on whichever
    workers are free. exclude, follow,
    table, show_numbers, ignore and max_expansion are as for ondrel.scan. The workers read the files
    by their paths: they must see the same file system.
    """
    if client is None:
        from distributed import default_client

        client = default_client()
    if not isinstance(piece_size, int) or piece_size < 1:
        raise ChoiceError("piece_size must be a positive number of bytes, not %r" % (piece_size,))
    if isinstance(exclude, str):
        exclude = [exclude]
    options = {
        "table": _table_text(table),
        "show_numbers": bool(show_numbers),
        "ignore": _ignored(ignore),
        "max_expansion": int(max_expansion),
        "piece_size": piece_size,
    }
    _ondrel.scan_bytes(b"", b"", None, False, options["ignore"], 0)  # the ignored numbers checked here
    walk = _ondrel.Walk(_paths(paths), [os.fsencode(pattern) for pattern in exclude], bool(follow))
    walked: List[Tuple[int, NotRead]] = []
    units = _units(walk, piece_size, walked)
    futures = client.map(_run_unit, units, options=options, pure=False)
    findings: List[Finding] = []
    not_read: List[NotRead] = []
    pending = iter(walked)
    walk_error = next(pending, None)
    lines = _ondrel.PieceLines()
    for index, (unit, future) in enumerate(zip(units, futures)):
        while walk_error is not None and walk_error[0] <= index:
            not_read.append(walk_error[1])
            walk_error = next(pending, None)
        answer = future.result()
        future.release()
        if isinstance(unit, tuple):
            found, missed, restart, ends = answer
            found = lines.fix(unit[1], restart, ends, found)
        else:
            found, missed = answer
        findings += map(Finding._make, found)
        not_read += map(NotRead._make, missed)
    while walk_error is not None:
        not_read.append(walk_error[1])
        walk_error = next(pending, None)
    return findings, not_read


def _mask_partition(part: Any, keep: str, table: Optional[str]) -> Any:
    import pandas

    return pandas.Series(mask_many(part, keep=keep, table=_table_of(table)), index=part.index, name=part.name, dtype=object)


def mask_series(series: Any, keep: str = "first6,last4", table: Optional[BrandTable] = None) -> Any:
    """A Dask Series (a DataFrame's column) with every card number in its texts masked, as
    ondrel.mask_many masks them, partition by partition on the workers; lazy like any Dask Series.

    >>> df["note"] = ondrel.dask.mask_series(df["note"])  # doctest: +SKIP
    """
    if not isinstance(keep, str):
        raise TypeError("keep must be str, not %s" % type(keep).__name__)
    return series.map_partitions(_mask_partition, keep, _table_text(table), meta=(series.name, "object"))
