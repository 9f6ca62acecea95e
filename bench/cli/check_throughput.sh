#!/bin/sh
# Throughput of `ondrel-cli check` on 1,000,000 mixed number lines, against a plain C Luhn pass over
# the same file (luhn_ref.c), both timed in the same run. Target: check at no less than a fifth of
# the reference's lines per second.
#
# Usage: check_throughput.sh [path/to/ondrel-cli] [lines]
# Build ondrel-cli in Release first (build/ is the Release tree of run.sh and test.sh), e.g.
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build --target ondrel-cli
set -eu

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

# Both must answer every line; otherwise the timings compare different work.
for program in "$work/luhn_ref" "$cli check --card visa --expiry 12/2099"; do
    got=$($program < "$work/numbers.txt" | wc -l || true)
    if [ "$got" -ne "$lines" ]; then
        echo "check_throughput.sh: $program answered $got of $lines lines" >&2
        exit 1
    fi
done

now_ns() { date +%s%N; }

# Best of $runs: the least disturbed run on a machine shared with other work.
best_ns() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        "$@" < "$work/numbers.txt" > /dev/null || [ $? -eq 1 ]
        took=$(( $(now_ns) - start ))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}

# Interleaved, so that a burst of load elsewhere hits both alike.
ref_ns=$(best_ns "$work/luhn_ref")
cli_ns=$(best_ns "$cli" check --card visa --expiry 12/2099)
ref_ns2=$(best_ns "$work/luhn_ref")
cli_ns2=$(best_ns "$cli" check --card visa --expiry 12/2099)
[ "$ref_ns2" -lt "$ref_ns" ] && ref_ns=$ref_ns2
[ "$cli_ns2" -lt "$cli_ns" ] && cli_ns=$cli_ns2

python3 - "$lines" "$ref_ns" "$cli_ns" <<'PY'
import sys
lines, ref_ns, cli_ns = (int(v) for v in sys.argv[1:])
ref = lines / (ref_ns / 1e9)
cli = lines / (cli_ns / 1e9)
ratio = cli / ref
print(f"lines                {lines}")
print(f"luhn_ref (C, -O2)    {ref_ns / 1e6:9.1f} ms  {ref / 1e6:6.2f} M lines/s")
print(f"ondrel-cli check     {cli_ns / 1e6:9.1f} ms  {cli / 1e6:6.2f} M lines/s")
print(f"check / reference    {ratio:9.3f}  (target >= 0.200: {'met' if ratio >= 0.2 else 'NOT met'})")
PY
