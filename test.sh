#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test and check:
#   1. build/       Release, warnings as errors: all tests (engine, ui, cli)
#   2. build-asan/  Debug with AddressSanitizer, LeakSanitizer and UBSan: all tests again
#   3. build-fuzz/  clang with libFuzzer: each fuzzer for a bounded time on a copy of its corpus
#   -  packaging: the AppStream metainfo, and the Debian package made from build/ (layout, lintian)
#   4. clang-format 14 over the project's .h and .cpp files
# Exits non-zero when anything failed; the last line counts passed and failed checks.
# Needs no display and asks nothing. Build directories and the fuzzing time can be changed with
# ONDREL_BUILD_DIR, ONDREL_ASAN_DIR, ONDREL_FUZZ_DIR and ONDREL_FUZZ_SECONDS.
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$(pwd)"
source scripts/deps.sh

BUILD_DIR="${ONDREL_BUILD_DIR:-build}"
ASAN_DIR="${ONDREL_ASAN_DIR:-build-asan}"
FUZZ_DIR="${ONDREL_FUZZ_DIR:-build-fuzz}"
FUZZ_SECONDS="${ONDREL_FUZZ_SECONDS:-180}"
# The fuzzing time is split evenly over these; the count field's and the text conversions' fuzzers
# need the UI library, the command line's fuzzers the CLI library.
FUZZERS=(
    fuzz_Valid fuzz_CardNumber fuzz_BinPattern fuzz_StrToInt fuzz_CardListFile fuzz_PublishedProperty
    fuzz_CardScanner fuzz_InlineAllow fuzz_StreamSource fuzz_ScanRun fuzz_PdfText fuzz_MailParts fuzz_SqliteCells fuzz_ScanBaseline
    fuzz_Ansi fuzz_SpinEdit
    fuzz_LineReader fuzz_CommandLine
)
JOBS="$(ondrel_jobs)"

# The window tests set this themselves; set here too so nothing ever looks for a display.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

PASSED=0
FAILED=0
FAILED_CHECKS=()
LOG_DIR="$(mktemp -d)"
trap 'rm -rf "$LOG_DIR"' EXIT

section() {
    printf '\n==== %s ====\n' "$1"
}

fail() {
    FAILED=$((FAILED + 1))
    FAILED_CHECKS+=("$1")
}

# Adds a ctest run's counts from its summary line; a run without one counts as one failure.
count_ctest() {
    local label="$1" log="$2" summary total failed
    summary="$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
    if [ -z "$summary" ]; then
        fail "$label (no test summary)"
        return
    fi
    failed="${summary%% *}"
    total="${summary##* }"
    PASSED=$((PASSED + total - failed))
    if [ "$failed" -ne 0 ]; then
        FAILED=$((FAILED + failed))
        FAILED_CHECKS+=("$label ($failed failed tests)")
    fi
}

# configure+build, then ctest; $1 label, $2 build dir, the rest cmake options.
build_and_test() {
    local label="$1" dir="$2" rc=0
    shift 2
    section "$label: configure and build ($dir)"
    if ! { cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$JOBS"; }; then
        fail "$label (build)"
        return
    fi
    section "$label: tests"
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600) 2>&1 | tee "$LOG_DIR/$label.log" || rc=$?
    count_ctest "$label" "$LOG_DIR/$label.log"
    if [ "$rc" -ne 0 ] && ! grep -q 'tests failed out of' "$LOG_DIR/$label.log"; then
        fail "$label (ctest exit $rc)"
    fi
}

ondrel_install_deps

# 1. Release
build_and_test "release" "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DONDREL_WERROR=ON

# 2. Sanitizers.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test "sanitizers" "$ASAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DONDREL_SANITIZE=ON -DONDREL_BUILD_BENCHMARKS=OFF \
    -DONDREL_WERROR=ON
unset ASAN_OPTIONS UBSAN_OPTIONS

# 3. Fuzzers, each on a scratch copy of its committed corpus so runs never grow the repository.
section "fuzzers: configure and build ($FUZZ_DIR)"
if CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DONDREL_BUILD_FUZZERS=ON -DONDREL_SANITIZE=ON \
    -DBUILD_TESTING=OFF -DONDREL_BUILD_BENCHMARKS=OFF \
    && cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${FUZZERS[@]}"; then
    per_fuzzer=$((FUZZ_SECONDS / ${#FUZZERS[@]}))
    [ "$per_fuzzer" -ge 1 ] || per_fuzzer=1
    for fuzzer in "${FUZZERS[@]}"; do
        section "fuzzer $fuzzer: ${per_fuzzer} s"
        work="$LOG_DIR/$fuzzer"
        mkdir -p "$work/corpus" "$work/artifacts"
        if [ -d "fuzz/corpus/$fuzzer" ]; then
            cp -r "fuzz/corpus/$fuzzer/." "$work/corpus/"
        fi
        rc=0
        "$FUZZ_DIR/fuzz/$fuzzer" -max_total_time="$per_fuzzer" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/output.log" 2>&1 || rc=$?
        tail -n 12 "$work/output.log"
        if [ "$rc" -eq 0 ] && [ -z "$(ls -A "$work/artifacts")" ]; then
            PASSED=$((PASSED + 1))
        else
            mkdir -p fuzz/findings
            cp -r "$work/artifacts/." fuzz/findings/ 2>/dev/null || true
            cp "$work/output.log" "fuzz/findings/$fuzzer.log"
            echo "$fuzzer failed (exit $rc); inputs and log kept in fuzz/findings/"
            fail "$fuzzer"
        fi
    done
else
    fail "fuzzers (build)"
fi

# Packaging: the metainfo as a software centre reads it, then the Debian package of the Release
# build, unpacked and checked, and lintian. (The manual pages, the completion and the start under
# Wayland are CTest tests of both builds above.)
section "packaging"
if appstreamcli validate --no-net packaging/example.tessary.ondrel.metainfo.xml; then
    PASSED=$((PASSED + 1))
else
    fail "appstreamcli validate"
fi
if sh packaging/check-deb.sh "$BUILD_DIR"; then
    PASSED=$((PASSED + 1))
else
    fail "Debian package"
fi

# 4. Formatting
section "clang-format"
FORMAT="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$FORMAT" ]; then
    fail "clang-format (not installed)"
else
    mapfile -t sources < <(find . \( -path './build*' -o -path './.git' -o -path './fuzz/findings' \) -prune \
        -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)
    if "$FORMAT" --dry-run --Werror "${sources[@]}"; then
        echo "${#sources[@]} files formatted as .clang-format says"
        PASSED=$((PASSED + 1))
    else
        fail "clang-format"
    fi
fi

section "summary"
if [ "${#FAILED_CHECKS[@]}" -ne 0 ]; then
    printf 'failed: %s\n' "${FAILED_CHECKS[@]}"
fi
echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
