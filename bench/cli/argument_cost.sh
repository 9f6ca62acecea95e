#!/bin/sh
# What `ondrel-cli check` itself costs per number given as an argument, against what it costs per
# line of standard input, over runs of 50,000 numbers. Target: at most twice the cost per line.
#
# The cost per argument leaves out what any program pays to start and to receive its arguments:
# that is measured with ignore_args.c, a C program given the same arguments that ignores them.
#   per argument = ((check NUMBERS)  - (check, no input))  - ((ignore_args NUMBERS) - (ignore_args))
#   per line     = ((check < lines)  - (check, no input))
# all divided by the count. Times are the CPU time (user + system) of the child, which other work
# on the machine disturbs less than the wall clock; each figure is the median of RUNS runs (default
# 21), taken in turn so that a burst of load elsewhere hits all alike.
#
# Usage: argument_cost.sh [path/to/ondrel-cli] [count]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
count=${2:-50000}
runs=${RUNS:-21}

if [ ! -x "$cli" ]; then
    echo "argument_cost.sh: no ondrel-cli at $cli" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_numbers.py" "$count" > "$work/numbers.txt"
cc -O2 -o "$work/ignore_args" "$here/ignore_args.c"

python3 - "$cli" "$work" "$runs" <<'PY'
import os
import statistics
import subprocess
import sys

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(os.path.join(work, "numbers.txt"), "rb") as f:
    numbers = [line.decode("latin-1") for line in f.read().split(b"\n") if line]
count = len(numbers)
check = [cli, "check", "--card", "visa", "--expiry", "12/2099"]
ignore = [os.path.join(work, "ignore_args")]
empty = os.path.join(work, "empty.txt")
open(empty, "w").close()
lines = os.path.join(work, "numbers.txt")

cases = {
    "check NUMBERS": (check + numbers, empty),
    "check < lines": (check, lines),
    "check, no input": (check, empty),
    "ignore_args NUMBERS": (ignore + ["check", "--card", "visa", "--expiry", "12/2099"] + numbers, empty),
    "ignore_args": (ignore + ["check", "--card", "visa", "--expiry", "12/2099"], empty),
}


def cpu_seconds(argv, stdin_path):
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as devnull:
        pid = os.fork()
        if pid == 0:
            os.dup2(stdin.fileno(), 0)
            os.dup2(devnull.fileno(), 1)
            os.execv(argv[0], argv)
        _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"argument_cost.sh: {argv[0]} ended with {code}")
    return usage.ru_utime + usage.ru_stime


# Both paths must answer every number; otherwise the figures compare different work.
for name in ("check NUMBERS", "check < lines"):
    argv, stdin_path = cases[name]
    with open(stdin_path, "rb") as stdin:
        answers = subprocess.run(argv, stdin=stdin, capture_output=True).stdout.count(b"\n")
    if answers != count:
        sys.exit(f"argument_cost.sh: {name} answered {answers} of {count} numbers")

samples = {name: [] for name in cases}
for _ in range(runs):
    for name, (argv, stdin_path) in cases.items():
        samples[name].append(cpu_seconds(argv, stdin_path))
median = {name: statistics.median(values) for name, values in samples.items()}

per_argument = ((median["check NUMBERS"] - median["check, no input"])
                - (median["ignore_args NUMBERS"] - median["ignore_args"])) / count
per_line = (median["check < lines"] - median["check, no input"]) / count
ratio = per_argument / per_line if per_line > 0 else float("inf")

print(f"numbers              {count}  (median CPU time of {runs} runs each)")
for name in cases:
    print(f"{name:20} {median[name] * 1e3:9.2f} ms")
print(f"per argument         {per_argument * 1e9:9.1f} ns  (beyond starting and receiving the arguments)")
print(f"per stdin line       {per_line * 1e9:9.1f} ns")
print(f"argument / line      {ratio:9.2f}  (target <= 2.00: {'met' if ratio <= 2.0 else 'NOT met'})")
PY
