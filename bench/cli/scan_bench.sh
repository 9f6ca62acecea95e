#!/bin/sh
# `ondrel-cli scan` and `mask` on a generated corpus of logs, JSON lines and CSV (make_scan_corpus.py,
# 1 GiB in 16 files, a few thousand planted card numbers among look-alikes), in one run, against:
#   - digit_runs.c, a plain C byte loop counting runs of 12 or more digits (the floor without SIMD),
#   - ripgrep counting the same runs, `rg -c '[0-9]{12,}'` with its default threads
#     (targets: scan -j 1 above 1 GB/s and at least 2x ripgrep; -j 2 at least 1.7x -j 1, over the
#     16 files and within one 1 GiB file),
#   - `cat` through a pipe, for mask (target: at least 0.5x),
#   - the npm peers credit-card-regex and redact-pii (installed with npm into a scratch folder;
#     a peer that cannot be installed is skipped, and the script says so), whole runs on the same
#     50 MiB, with their true and false findings beside ours (target: at least 10x the faster),
# and the peak resident memory of scan for a 64 MiB and a 4 GiB input (target: within 10 %).
# The corpus and the big files are deleted at the end (ONDREL_KEEP_CORPUS=1 keeps the corpus).
#
# Usage: scan_bench.sh [path/to/ondrel-cli]
# Environment: RUNS (best of, default 5), CORPUS_MIB (default 1024), ONDREL_SCAN_CORPUS (where the
# corpus goes, default /tmp/ondrel-scan-corpus), ONDREL_BENCH_SCRATCH (npm peers, default
# /tmp/ondrel-scan-bench).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
runs=${RUNS:-5}
mib=${CORPUS_MIB:-1024}
corpus=${ONDREL_SCAN_CORPUS:-/tmp/ondrel-scan-corpus}
scratch=${ONDREL_BENCH_SCRATCH:-/tmp/ondrel-scan-bench}

if [ ! -x "$cli" ]; then
    echo "scan_bench.sh: no ondrel-cli at $cli" >&2
    exit 2
fi

work=$(mktemp -d)
cleanup() {
    rm -rf "$work"
    if [ "${ONDREL_KEEP_CORPUS:-0}" = 1 ]; then
        rm -f "$corpus/big-1g" "$corpus/big-4g"
    else
        rm -rf "$corpus"
    fi
}
trap cleanup EXIT INT TERM

echo "machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"
cc -O2 -o "$work/digit_runs" "$here/digit_runs.c"

if [ ! -f "$corpus/cards.tsv" ]; then
    echo "writing the corpus ($mib MiB and a 50 MiB sample for the peers) to $corpus ..."
    python3 "$here/make_scan_corpus.py" "$corpus" --mib "$mib" --files 16 --peer-mib 50
fi
files=$(ls "$corpus"/corpus-*)
# shellcheck disable=SC2086
bytes=$(cat $files | wc -c)
peers_file="$corpus/peers.txt"
peer_bytes=$(wc -c < "$peers_file")
# One large file: the same text in one piece, for -j within a file and for mask.
# shellcheck disable=SC2086
cat $files > "$corpus/big-1g"

has_scan=0
if "$cli" scan --help > /dev/null 2>&1; then has_scan=1; fi
has_mask=0
if "$cli" mask --help > /dev/null 2>&1; then has_mask=1; fi

now_ns() { date +%s%N; }

# scan's exit status is 1 when it finds a number: only 2 and above are failures here.
run() {
    status=0
    "$@" > /dev/null || status=$?
    if [ "$status" -gt 1 ]; then
        echo "scan_bench.sh: failed ($status): $*" >&2
        exit 1
    fi
}

# Best of $runs: the least disturbed run on a machine shared with other work.
best_ns() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        run "$@"
        took=$(($(now_ns) - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}

rate() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.3f", b / ns }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-44s %10s MB %9.3f s %8s GB/s  %s\n' "$1" "$(($2 / 1000000))" "$(awk -v ns="$3" 'BEGIN { print ns / 1e9 }')" "$(rate "$2" "$3")" "${4:-}"; }

# Findings of scan in CSV (path,line,column,brand,number with --show-numbers) against the planted
# list: "findings true false".
judge() {
    awk -F'\t' -v out="$1" 'FNR == NR { planted[$1 "\t" $2] = 1; next }
        {
            n = split($0, f, ",")
            if (n < 5 || f[1] == "path") next
            path = f[1]; gsub(/^"|"$/, "", path); sub(/.*\//, "", path)
            number = f[n]; gsub(/[^0-9]/, "", number)
            all++
            if ((path "\t" number) in planted) good++
        }
        END { printf "%d %d %d\n", all, good, all - good }' "$corpus/cards.tsv" "$2"
}

echo
echo "corpus: $(echo "$files" | wc -l) files, $((bytes / 1048576)) MiB, $(grep -vc 'peers.txt' "$corpus/cards.tsv") planted card numbers"
printf '%-44s %13s %11s %13s\n' "what" "bytes" "time" "speed"

# shellcheck disable=SC2086
ns=$(best_ns "$work/digit_runs" $files)
loop_ns=$ns
row "plain C loop, digit runs >= 12" "$bytes" "$ns"
rg_ns=
if command -v rg > /dev/null 2>&1; then
    # shellcheck disable=SC2086
    ns=$(best_ns rg -c '[0-9]{12,}' $files)
    rg_ns=$ns
    row "rg -c '[0-9]{12,}' (default threads)" "$bytes" "$ns"
else
    echo "rg: not installed (skipped)"
fi
if [ "$has_scan" = 1 ]; then
    # shellcheck disable=SC2086
    j1=$(best_ns "$cli" scan -j 1 $files)
    against_rg=
    if [ -n "$rg_ns" ]; then against_rg="$(ratio "$rg_ns" "$j1")x rg, "; fi
    row "ondrel-cli scan -j 1, 16 files" "$bytes" "$j1" "${against_rg}$(ratio "$loop_ns" "$j1")x C loop"
    # shellcheck disable=SC2086
    j2=$(best_ns "$cli" scan -j 2 $files)
    row "ondrel-cli scan -j 2, 16 files" "$bytes" "$j2" "$(ratio "$j1" "$j2")x -j 1"
    j1b=$(best_ns "$cli" scan -j 1 "$corpus/big-1g")
    row "ondrel-cli scan -j 1, one 1 GiB file" "$bytes" "$j1b"
    j2b=$(best_ns "$cli" scan -j 2 "$corpus/big-1g")
    row "ondrel-cli scan -j 2, one 1 GiB file" "$bytes" "$j2b" "$(ratio "$j1b" "$j2b")x -j 1"
    # shellcheck disable=SC2086
    "$cli" scan -j 2 --show-numbers --format csv $files > "$work/findings.csv" || true
    # shellcheck disable=SC2046
    set -- $(judge all "$work/findings.csv")
    echo "  scan on the corpus: $1 findings, $2 true, $3 false"
else
    echo "ondrel-cli scan: not in this ondrel-cli (skipped)"
fi
if [ "$has_mask" = 1 ]; then
    # shellcheck disable=SC2016
    cat_ns=$(best_ns sh -c 'cat "$1" | cat' sh "$corpus/big-1g")
    row "cat | cat" "$bytes" "$cat_ns"
    # shellcheck disable=SC2016
    mask_ns=$(best_ns sh -c 'cat "$1" | "$2" mask' sh "$corpus/big-1g" "$cli")
    row "cat | ondrel-cli mask" "$bytes" "$mask_ns" "$(ratio "$cat_ns" "$mask_ns")x cat"
else
    echo "ondrel-cli mask: not in this ondrel-cli (skipped)"
fi

echo
echo "peers, whole runs on the same $((peer_bytes / 1048576)) MiB ($(grep -c 'peers.txt' "$corpus/cards.tsv") planted numbers); findings true false"
mkdir -p "$scratch"
fastest_peer=
for peer in credit-card-regex redact-pii; do
    if [ ! -d "$scratch/node_modules/$peer" ]; then
        (cd "$scratch" && npm install --no-audit --no-fund --silent "$peer" > /dev/null 2>&1) || true
    fi
    if [ ! -d "$scratch/node_modules/$peer" ] || ! command -v node > /dev/null 2>&1; then
        echo "$peer: could not be installed with npm (skipped)"
        continue
    fi
    start=$(now_ns)
    counts=$(node "$here/scan_peer.js" "$scratch/node_modules" "$peer" "$peers_file" "$corpus/cards.tsv")
    ns=$(($(now_ns) - start))
    row "$peer (node)" "$peer_bytes" "$ns" "findings/true/false: $counts"
    if [ -z "$fastest_peer" ] || [ "$ns" -lt "$fastest_peer" ]; then fastest_peer=$ns; fi
done
if [ "$has_scan" = 1 ]; then
    ns=$(best_ns "$cli" scan -j 1 "$peers_file")
    "$cli" scan -j 1 --show-numbers --format csv "$peers_file" > "$work/peers.csv" || true
    note="findings/true/false: $(judge peers "$work/peers.csv")"
    if [ -n "$fastest_peer" ]; then note="$note; $(ratio "$fastest_peer" "$ns")x the faster peer"; fi
    row "ondrel-cli scan -j 1" "$peer_bytes" "$ns" "$note"

    echo
    cat "$corpus/big-1g" "$corpus/big-1g" "$corpus/big-1g" "$corpus/big-1g" > "$corpus/big-4g"
    small=$(/usr/bin/time -f %M "$cli" scan "$corpus/corpus-00.log" 2>&1 > /dev/null | tail -1)
    large=$(/usr/bin/time -f %M "$cli" scan "$corpus/big-4g" 2>&1 > /dev/null | tail -1)
    echo "peak resident memory of scan (default -j): 64 MiB input ${small} KiB, 4 GiB input ${large} KiB ($(ratio "$large" "$small")x)"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
