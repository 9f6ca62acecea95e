#!/usr/bin/env bash
# Throughput of `ondrel-cli check` on 1,000,000 mixed number lines from standard input to
# /dev/null, against a plain C Luhn pass over the same file (luhn_ref.c), which reads the same
# input and writes the same answer lines but has no card family, no expiry and no clock. Target:
# check at no less than 0.8 of the reference's lines per second, on the median of 5 runs of each,
# taken in turn. For scale it also gives the ratio to the bare Luhn loop over the lines already in
# memory, writing nothing (luhn_ref --in-memory).
#
# Usage: check_throughput.sh [path/to/ondrel-cli] [lines]
# Build ondrel-cli in Release first (build/ is the Release tree of run.sh and test.sh), e.g.
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build --target ondrel-cli
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
lines=${2:-1000000}
runs=${RUNS:-5}

if [ ! -x "$cli" ]; then
    echo "check_throughput.sh: no ondrel-cli at $cli" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_numbers.py" "$lines" > "$work/numbers.txt"
cc -O2 -o "$work/luhn_ref" "$here/luhn_ref.c"
check=("$cli" check --card visa --expiry 12/2099)

# Both must answer every line; otherwise the timings compare different work.
for program in "$work/luhn_ref" "${check[*]}"; do
    got=$($program < "$work/numbers.txt" | wc -l || true)
    if [ "$got" -ne "$lines" ]; then
        echo "check_throughput.sh: $program answered $got of $lines lines" >&2
        exit 1
    fi
done

# Wall time of one run in nanoseconds (bash's clock, so no process is started to read it).
time_ns() {
    local start end
    start=${EPOCHREALTIME/[.,]/}
    "$@" < "$work/numbers.txt" > /dev/null || [ $? -eq 1 ]
    end=${EPOCHREALTIME/[.,]/}
    echo $(((end - start) * 1000))
}

ref_times=()
cli_times=()
mem_times=()
for ((i = 0; i < runs; i++)); do
    ref_times+=("$(time_ns "$work/luhn_ref")")
    cli_times+=("$(time_ns "${check[@]}")")
    mem_times+=("$("$work/luhn_ref" --in-memory < "$work/numbers.txt")")
done

python3 - "$lines" "${#ref_times[@]}" "${ref_times[@]}" "${cli_times[@]}" "${mem_times[@]}" <<'PY'
import statistics
import sys

lines, runs = int(sys.argv[1]), int(sys.argv[2])
values = [int(v) for v in sys.argv[3:]]
ref, cli, mem = values[:runs], values[runs:2 * runs], values[2 * runs:]
ref_ns, cli_ns, mem_ns = statistics.median(ref), statistics.median(cli), statistics.median(mem)


def rate(ns):
    return lines / (ns / 1e9) / 1e6


print(f"lines                        {lines}  (median of {runs} runs each, taken in turn)")
print(f"luhn_ref (C, -O2)            {ref_ns / 1e6:9.1f} ms  {rate(ref_ns):6.2f} M lines/s   runs: "
      + " ".join(f"{v / 1e6:.1f}" for v in ref))
print(f"ondrel-cli check             {cli_ns / 1e6:9.1f} ms  {rate(cli_ns):6.2f} M lines/s   runs: "
      + " ".join(f"{v / 1e6:.1f}" for v in cli))
print(f"Luhn loop in memory          {mem_ns / 1e6:9.1f} ms  {rate(mem_ns):6.2f} M lines/s")
ratio = ref_ns / cli_ns
print(f"check / luhn_ref             {ratio:9.3f}  (target >= 0.800: {'met' if ratio >= 0.8 else 'NOT met'})")
print(f"check / Luhn loop in memory  {mem_ns / cli_ns:9.3f}")
PY
