#!/bin/sh
# How `ondrel-cli check` reads its input from a pipe: time and peak resident memory for 166 MB of
# numbers with CR-only line ends (so one 166 MB line, which must be scanned once, not again after
# every read), the same numbers with LF, and one 100 MB line (target: peak memory at most 1.3 times
# the line plus a few MiB). Each figure is the median of RUNS runs (default 3).
#
# Usage: line_reader.sh [path/to/ondrel-cli]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
runs=${RUNS:-3}

if [ ! -x "$cli" ]; then
    echo "line_reader.sh: no ondrel-cli at $cli" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$cli" "$work" "$runs" <<'PY'
import os
import statistics
import subprocess
import sys
import time

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
MB = 1000 * 1000
MiB = 1024 * 1024

number = b"4111 1111 1111 1111"
cr = os.path.join(work, "cr.txt")
lf = os.path.join(work, "lf.txt")
line = os.path.join(work, "line.txt")
count = 166 * MB // (len(number) + 1)
with open(cr, "wb") as f:
    f.write((number + b"\r") * count)
with open(lf, "wb") as f:
    f.write((number + b"\n") * count)
with open(line, "wb") as f:
    f.write(b"4" * (100 * MB) + b"\n")


def run(path):
    """Wall seconds and peak resident bytes of one check over the file, given through a pipe as
    in `producer | ondrel-cli check`: a pipe hands out at most 64 KiB per read, so a long line
    arrives in thousands of pieces."""
    with open(os.devnull, "wb") as devnull:
        start = time.monotonic()
        producer = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
        pid = os.fork()
        if pid == 0:
            os.dup2(producer.stdout.fileno(), 0)
            os.dup2(devnull.fileno(), 1)
            os.execv(cli, [cli, "check", "--card", "visa", "--expiry", "12/2099"])
        producer.stdout.close()
        _, status, usage = os.wait4(pid, 0)
        took = time.monotonic() - start
        producer.wait()
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"line_reader.sh: check failed on {path}")
    return took, usage.ru_maxrss * 1024


print(f"input                                   size      time     peak memory  (median of {runs} runs)")
for name, path in (("166 MB, CR-only line ends (one line)", cr), ("166 MB, LF line ends", lf),
                   ("one 100 MB line", line)):
    results = [run(path) for _ in range(runs)]
    took = statistics.median(r[0] for r in results)
    peak = statistics.median(r[1] for r in results)
    size = os.path.getsize(path)
    print(f"{name:38} {size / MB:6.1f} MB {took:7.2f} s  {peak / MiB:8.1f} MiB  ({peak / size:.2f} x the input)")
PY
