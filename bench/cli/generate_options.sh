#!/bin/sh
# The cost of generate's options against plain `generate --brand visa`: --bin, --unique and
# --fields brand,number,expiry,cvv, each making 10^7 numbers to /dev/null. Target: each at least
# half the plain speed. Runs are interleaved and the best of $RUNS kept, since the machine is
# shared; user+system CPU time is reported beside the wall time, as it suffers less from others'
# load.
#
# Usage: generate_options.sh [path/to/ondrel-cli] [count]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
count=${2:-10000000}
runs=${RUNS:-5}

if [ ! -x "$cli" ]; then
    echo "generate_options.sh: no ondrel-cli at $cli" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "generate_options.sh: needs /usr/bin/time (package time)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|arguments after "generate --count C --seed 1"
cat > "$work/cases" << 'EOF2'
plain|--brand visa
bin|--bin 453590
unique|--brand visa --unique
bin unique|--bin 453590 --unique
fields|--brand visa --fields brand,number,expiry,cvv
all|--bin 453590 --unique --fields brand,number,expiry,cvv
EOF2

# One run: prints "wall_ns cpu_ns".
one() {
    start=$(date +%s%N)
    # shellcheck disable=SC2086 # the arguments are words
    /usr/bin/time -f "%U %S" -o "$work/cpu" "$cli" generate --count "$count" --seed 1 $1 > /dev/null
    wall=$(($(date +%s%N) - start))
    cpu=$(awk '{ printf "%d", ($1 + $2) * 1e9 }' "$work/cpu")
    echo "$wall $cpu"
}

: > "$work/times"
i=0
while [ "$i" -lt "$runs" ]; do
    while IFS='|' read -r name args; do
        echo "$name|$(one "$args")" >> "$work/times"
    done < "$work/cases"
    i=$((i + 1))
done

python3 - "$count" "$work/times" << 'PY'
import sys
count = int(sys.argv[1])
best = {}
order = []
for line in open(sys.argv[2]):
    name, times = line.rstrip("\n").split("|")
    wall, cpu = (int(t) for t in times.split())
    if name not in best:
        order.append(name)
        best[name] = [wall, cpu]
    else:
        best[name] = [min(best[name][0], wall), min(best[name][1], cpu)]
plain_wall, plain_cpu = best["plain"]
print(f"numbers {count}, best of the runs")
print(f"{'case':<12} {'wall ms':>9} {'cpu ms':>9} {'M/s (cpu)':>10} {'vs plain (cpu)':>15}")
for name in order:
    wall, cpu = best[name]
    ratio = plain_cpu / cpu if cpu else 0
    mark = "" if name == "plain" else ("  met" if ratio >= 0.5 else "  NOT met (target >= 0.5)")
    rate = count / (cpu / 1e9) / 1e6 if cpu else 0
    print(f"{name:<12} {wall / 1e6:9.1f} {cpu / 1e6:9.1f} {rate:10.2f} {ratio:15.3f}{mark}")
PY
