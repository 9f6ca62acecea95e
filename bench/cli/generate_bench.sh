#!/bin/sh
# Generation throughput of `ondrel-cli generate`, side by side in one run with:
#   - gen_ref.c, a plain C loop making 16-digit Visa numbers (the floor; target: generate >= 0.5x it),
#   - @faker-js/faker's finance.creditCardNumber() (installed with npm into a scratch folder),
#   - Python Faker's credit_card_number() (Debian python3-fake-factory, installed with apt if missing).
# A peer that cannot be installed is skipped, and the script says so. Then `ondrel-cli detect`
# against the plain C Luhn pass of check_throughput.sh (target >= 0.3x), and the peak memory of
# generate for 10^6 and 10^8 numbers (it must not grow with the count).
#
# Usage: generate_bench.sh [path/to/ondrel-cli] [count]
# Build ondrel-cli in Release first, e.g.
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build --target ondrel-cli
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
count=${2:-10000000}
runs=${RUNS:-5}
peer_count=${PEER_COUNT:-200000}
scratch=${ONDREL_BENCH_SCRATCH:-/tmp/ondrel-generate-bench}

if [ ! -x "$cli" ]; then
    echo "generate_bench.sh: no ondrel-cli at $cli" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$scratch"

cc -O2 -o "$work/gen_ref" "$here/gen_ref.c"
cc -O2 -o "$work/luhn_ref" "$here/luhn_ref.c"

now_ns() { date +%s%N; }

# Best of $runs, output to /dev/null: the least disturbed run on a machine shared with other work.
best_ns() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        "$@" > /dev/null
        took=$(($(now_ns) - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}

# The peers time their own generation loop (the start-up of node or Python left out, in their
# favour) and print it in nanoseconds on standard error. Best of three.
best_inside() {
    best=
    i=0
    while [ "$i" -lt 3 ]; do
        took=$("$@" 2>&1 > /dev/null | tail -1)
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}

# Both must make every number, and ondrel-cli's must be valid Visa numbers; otherwise the timings
# compare different work.
got=$("$work/gen_ref" "$count" | wc -l)
[ "$got" -eq "$count" ] || { echo "generate_bench.sh: gen_ref made $got of $count" >&2; exit 1; }
got=$("$cli" generate --brand visa --count "$count" --seed 1 | wc -l)
[ "$got" -eq "$count" ] || { echo "generate_bench.sh: ondrel-cli made $got of $count" >&2; exit 1; }
"$cli" generate --brand visa --count 100000 --seed 1 | "$cli" detect > "$work/detected" ||
    { echo "generate_bench.sh: detect refused a generated number" >&2; exit 1; }

# Interleaved, so that a burst of load elsewhere hits both alike.
ref_ns=$(best_ns "$work/gen_ref" "$count")
cli_ns=$(best_ns "$cli" generate --brand visa --count "$count" --seed 1)
ref_ns2=$(best_ns "$work/gen_ref" "$count")
cli_ns2=$(best_ns "$cli" generate --brand visa --count "$count" --seed 1)
[ "$ref_ns2" -lt "$ref_ns" ] && ref_ns=$ref_ns2
[ "$cli_ns2" -lt "$cli_ns" ] && cli_ns=$cli_ns2
json_ns=$(best_ns "$cli" generate --brand visa --count "$count" --seed 1 --format json)

# @faker-js/faker: installed once into the scratch folder.
fakerjs_ns=
fakerjs_note="skipped: node or npm missing"
if command -v node > /dev/null && command -v npm > /dev/null; then
    if [ -d "$scratch/fakerjs/node_modules/@faker-js/faker" ] ||
        npm install --silent --no-audit --no-fund --prefix "$scratch/fakerjs" @faker-js/faker > "$work/npm.log" 2>&1; then
        cat > "$scratch/fakerjs/gen.mjs" << 'EOF'
import { faker } from "@faker-js/faker";
faker.seed(1);
const count = Number(process.argv[2]);
const started = process.hrtime.bigint();
const lines = new Array(count);
for (let i = 0; i < count; i++) lines[i] = faker.finance.creditCardNumber();
process.stdout.write(lines.join("\n") + "\n");
process.stderr.write(`${process.hrtime.bigint() - started}\n`);
EOF
        fakerjs_version=$(node -e "console.log(require('$scratch/fakerjs/node_modules/@faker-js/faker/package.json').version)")
        fakerjs_ns=$(cd "$scratch/fakerjs" && best_inside node gen.mjs "$peer_count")
        fakerjs_note="@faker-js/faker $fakerjs_version, $peer_count numbers"
    else
        fakerjs_note="skipped: npm install @faker-js/faker failed ($(tail -1 "$work/npm.log"))"
    fi
fi

# Python Faker from Debian: a benchmark peer only, so it is not among the project's packages. It is
# installed for the system's Python, which may not be the first python3 on the PATH.
faker_ns=
faker_note="skipped: python3-fake-factory not installed and apt-get not usable"
system_python=/usr/bin/python3
[ -x "$system_python" ] || system_python=python3
if ! "$system_python" -c "import faker" 2> /dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install -y python3-fake-factory > "$work/apt.log" 2>&1 || true
    elif command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
        sudo apt-get install -y python3-fake-factory > "$work/apt.log" 2>&1 || true
    fi
fi
if "$system_python" -c "import faker" 2> /dev/null; then
    faker_count=$((peer_count / 4))
    cat > "$work/faker_gen.py" << 'EOF'
import sys
import time
from faker import Faker
fake = Faker()
fake.seed_instance(1)
count = int(sys.argv[1])
started = time.perf_counter_ns()
sys.stdout.write("\n".join(fake.credit_card_number() for _ in range(count)) + "\n")
sys.stdout.flush()
print(time.perf_counter_ns() - started, file=sys.stderr)
EOF
    faker_version=$("$system_python" -c "import faker; print(getattr(faker, 'VERSION', '?'))")
    faker_ns=$(best_inside "$system_python" "$work/faker_gen.py" "$faker_count")
    faker_note="Python Faker $faker_version, $faker_count numbers"
fi

# detect against the plain C Luhn pass, on check_throughput.sh's input.
lines=1000000
python3 "$here/make_numbers.py" "$lines" > "$work/numbers.txt"
got=$("$cli" detect < "$work/numbers.txt" | wc -l || true)
[ "$got" -eq "$lines" ] || { echo "generate_bench.sh: detect answered $got of $lines lines" >&2; exit 1; }
best_in() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        "$@" < "$work/numbers.txt" > /dev/null || [ $? -eq 1 ]
        took=$(($(now_ns) - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}
luhn_ns=$(best_in "$work/luhn_ref")
detect_ns=$(best_in "$cli" detect)
luhn_ns2=$(best_in "$work/luhn_ref")
detect_ns2=$(best_in "$cli" detect)
[ "$luhn_ns2" -lt "$luhn_ns" ] && luhn_ns=$luhn_ns2
[ "$detect_ns2" -lt "$detect_ns" ] && detect_ns=$detect_ns2

# Peak memory: the same for a hundred times the numbers.
rss() {
    /usr/bin/time -f "%M" -o "$work/rss" "$cli" generate --brand visa --count "$1" --seed 1 > /dev/null
    cat "$work/rss"
}
if [ -x /usr/bin/time ]; then
    rss_small=$(rss 1000000)
    rss_large=$(rss 100000000)
else
    rss_small=0
    rss_large=0
fi

python3 - "$count" "$ref_ns" "$cli_ns" "$json_ns" "$peer_count" "${fakerjs_ns:-0}" "$fakerjs_note" \
    "$((peer_count / 4))" "${faker_ns:-0}" "$faker_note" "$lines" "$luhn_ns" "$detect_ns" "$rss_small" \
    "$rss_large" << 'PY'
import sys
a = sys.argv[1:]
count, ref_ns, cli_ns, json_ns = int(a[0]), int(a[1]), int(a[2]), int(a[3])
peer_count, fakerjs_ns, fakerjs_note = int(a[4]), int(a[5]), a[6]
faker_count, faker_ns, faker_note = int(a[7]), int(a[8]), a[9]
lines, luhn_ns, detect_ns, rss_small, rss_large = int(a[10]), int(a[11]), int(a[12]), int(a[13]), int(a[14])

def rate(n, ns):
    return n / (ns / 1e9)

ref = rate(count, ref_ns)
cli = rate(count, cli_ns)
print(f"numbers                       {count}")
print(f"gen_ref (C, -O2)              {ref_ns / 1e6:9.1f} ms  {ref / 1e6:7.2f} M numbers/s")
print(f"ondrel-cli generate           {cli_ns / 1e6:9.1f} ms  {cli / 1e6:7.2f} M numbers/s")
print(f"ondrel-cli generate (json)    {json_ns / 1e6:9.1f} ms  {rate(count, json_ns) / 1e6:7.2f} M numbers/s")
peers = []
for name, n, ns, note in (("@faker-js/faker", peer_count, fakerjs_ns, fakerjs_note),
                          ("Python Faker", faker_count, faker_ns, faker_note)):
    if ns:
        r = rate(n, ns)
        peers.append(r)
        print(f"{name:<29} {ns / 1e6:9.1f} ms  {r / 1e6:7.3f} M numbers/s  ({note}; start-up left out)")
    else:
        print(f"{name:<29} {note}")
ratio = cli / ref
print(f"generate / gen_ref            {ratio:9.3f}  (target >= 0.500: {'met' if ratio >= 0.5 else 'NOT met'})")
if peers:
    fastest = max(peers)
    print(f"generate / fastest peer       {cli / fastest:9.1f}  (target >= 25: {'met' if cli / fastest >= 25 else 'NOT met'})")
luhn = rate(lines, luhn_ns)
detect = rate(lines, detect_ns)
print(f"luhn_ref (C, -O2), {lines} lines  {luhn_ns / 1e6:9.1f} ms  {luhn / 1e6:7.2f} M lines/s")
print(f"ondrel-cli detect             {detect_ns / 1e6:9.1f} ms  {detect / 1e6:7.2f} M lines/s")
print(f"detect / luhn_ref             {detect / luhn:9.3f}  (target >= 0.300: {'met' if detect / luhn >= 0.3 else 'NOT met'})")
if rss_small:
    flat = rss_large <= rss_small * 1.1 + 1024
    print(f"max RSS 10^6 / 10^8 numbers   {rss_small} KB / {rss_large} KB  ({'flat' if flat else 'GROWS'})")
else:
    print("max RSS                       skipped: /usr/bin/time (package time) missing")
PY
