#!/usr/bin/env python3
"""ondrel.dask.scan on a local cluster of two worker processes beside ondrel-cli scan -j 2 on the
same files (the corpus bench/cli/make_scan_corpus.py writes): the cluster's overhead, measured.

Usage: PYTHONPATH=build/python python3 bench/python/dask_scan_bench.py [--cli build/cli/ondrel-cli]
       [--corpus DIR] [--mib 256] [--repeat 3] [--piece-mib 64]
Without --corpus a corpus of --mib MiB is written to a temporary folder first. Times are wall-clock
seconds, best of --repeat runs (both sides use two cores); the cluster's start is timed apart and not
counted. The machine's load is printed beside them: on a shared machine they are worth reading only
with it.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import distributed

import ondrel.dask


def best_of(repeat, work):
    best = float("inf")
    for _ in range(repeat):
        started = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - started)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default="build/cli/ondrel-cli")
    parser.add_argument("--corpus")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--piece-mib", type=int, default=64)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        corpus = args.corpus
        if corpus is None:
            corpus = os.path.join(scratch, "corpus")
            maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli", "make_scan_corpus.py")
            subprocess.run([sys.executable, maker, corpus, "--mib", str(args.mib), "--peer-mib", "1"], check=True,
                           stdout=subprocess.DEVNULL)
        size = sum(os.path.getsize(os.path.join(corpus, name)) for name in os.listdir(corpus))

        def cli():
            with open(os.devnull, "wb") as sink:
                subprocess.run([args.cli, "scan", "-j", "2", "--show-numbers", "--format", "csv", corpus],
                               stdout=sink, check=False)

        started = time.perf_counter()
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            start_seconds = time.perf_counter() - started
            counts = []

            def dask():
                findings, not_read = ondrel.dask.scan(corpus, client=client, piece_size=args.piece_mib << 20,
                                                      show_numbers=True)
                counts.append((len(findings), len(not_read)))

            cli_seconds = best_of(args.repeat, cli)
            dask_seconds = best_of(args.repeat, dask)

    load = os.getloadavg()
    print("corpus: %.0f MiB, %d findings, %d not read" % (size / 2**20, *counts[-1]))
    print("load average: %.2f %.2f %.2f on %d cores" % (*load, os.cpu_count()))
    print("cluster start (not counted): %.2f s" % start_seconds)
    print("%-34s %8s %10s" % ("", "seconds", "MiB/s"))
    print("%-34s %8.2f %10.0f" % ("ondrel-cli scan -j 2", cli_seconds, size / 2**20 / cli_seconds))
    print("%-34s %8.2f %10.0f" % ("ondrel.dask.scan, 2 workers", dask_seconds, size / 2**20 / dask_seconds))
    print("dask / cli speed: %.2f" % (cli_seconds / dask_seconds))


if __name__ == "__main__":
    main()
