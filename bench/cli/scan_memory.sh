#!/bin/sh
# Peak resident memory of `ondrel-cli scan` where the count of things to hold grows with the input,
# each against a small input of the same kind (target: flat, the same few megabytes):
#   - a gzip file full of card numbers (millions of findings in one stream),
#   - a zip archive of very many small members, each with a number,
#   - a tree of very many small files (the walk),
# written by this script into a scratch folder that is removed at the end.
#
# Usage: scan_memory.sh [path/to/ondrel-cli [path/to/another/ondrel-cli]]; the second, an earlier build
# say, is measured on the same inputs beside the first.
# Environment: GZ_MIB (uncompressed size of the gzip file, default 300), MEMBERS (zip members,
# default 200000), FILES (files in the tree, default 100000), ONDREL_BENCH_SCRATCH (default a new
# folder under /tmp).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
other=${2:-}
gz_mib=${GZ_MIB:-300}
members=${MEMBERS:-200000}
files=${FILES:-100000}

if [ ! -x "$cli" ]; then
    echo "scan_memory.sh: no ondrel-cli at $cli" >&2
    exit 2
fi
work=${ONDREL_BENCH_SCRATCH:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM

echo "machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"

# Peak resident KiB and seconds of one scan by $1; its output goes to /dev/null, status 1 (found) is
# fine.
peak() {
    tool=$1
    shift
    /usr/bin/time -f '%M %e' "$tool" scan "$@" 2>&1 > /dev/null | tail -1
}
# One line: what, then KiB and seconds of each tool.
measure() {
    what=$1
    shift
    # shellcheck disable=SC2046
    set -- "$what" $(peak "$cli" "$@") $(if [ -n "$other" ]; then peak "$other" "$@"; fi)
    if [ $# -ge 5 ]; then
        printf '%-52s %10s KiB %8s s   other: %10s KiB %8s s\n' "$1" "$2" "$3" "$4" "$5"
    else
        printf '%-52s %10s KiB %8s s\n' "$1" "$2" "$3"
    fi
}

python3 - "$work" "$gz_mib" "$members" "$files" <<'PY'
import gzip, os, sys, zipfile
work, gz_mib, members, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
line = b"pay 4111111111111111 ok\n"
def write_gz(path, size):
    chunk = line * (1 << 16)
    with gzip.open(path, "wb", compresslevel=9) as out:
        left = size
        while left > 0:
            out.write(chunk[:left])
            left -= len(chunk)
write_gz(os.path.join(work, "small.gz"), 1 << 20)
write_gz(os.path.join(work, "cards.gz"), gz_mib << 20)
def write_zip(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr("m/%07d.txt" % i, line)
write_zip(os.path.join(work, "small.zip"), 1000)
write_zip(os.path.join(work, "many.zip"), members)
def write_tree(root, count):
    for i in range(count):
        folder = os.path.join(root, "%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "%07d.log" % i), "wb") as f:
            f.write(line)
write_tree(os.path.join(work, "small-tree"), 1000)
write_tree(os.path.join(work, "tree"), files)
PY

measure "gzip, 1 MiB of numbers ($(wc -c < "$work/small.gz") bytes)" "$work/small.gz"
measure "gzip, $gz_mib MiB of numbers ($(wc -c < "$work/cards.gz") bytes)" "$work/cards.gz"
measure "zip, 1000 members" "$work/small.zip"
measure "zip, $members members" "$work/many.zip"
measure "tree of 1000 files" "$work/small-tree"
measure "tree of $files files" "$work/tree"
echo "load after: $(uptime | sed 's/.*load average: //')"
