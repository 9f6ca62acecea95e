#!/bin/sh
# The program on a desktop without X: under a headless Weston with a private runtime folder, the
# probe (the program's own start-up, closing its main window once shown) must show the window
# through Qt's Wayland plug-in and end with status 0, and the program itself must map its window
# with its title and app id. Exits 77 (skipped) where Weston is missing or cannot start.
# Usage: check-wayland.sh PROBE ONDREL
set -u
probe=$1 ondrel=$2

if ! command -v weston >/dev/null 2>&1; then
    echo "SKIP: weston not installed (Debian package weston); the Wayland start is not checked"
    exit 77
fi

runtime=$(mktemp -d /tmp/ondrel-wayland.XXXXXX)
chmod 700 "$runtime"
weston_pid=
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Weston 10 runs as root without complaint when it opens no seat or device of its own, as the
# headless back end does; it only needs a private XDG_RUNTIME_DIR for its socket.
socket=wayland-ondrel
export XDG_RUNTIME_DIR="$runtime"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1024 --height=768 \
    >"$runtime/weston.log" 2>&1 &
weston_pid=$!
tries=0
until [ -S "$runtime/$socket" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$weston_pid" 2>/dev/null; then
        tail -n 20 "$runtime/weston.log"
        echo "SKIP: weston could not start a headless compositor here; the Wayland start is not checked"
        weston_pid=
        exit 77
    fi
    sleep 0.1
done

failures=0
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
# In a sanitizer build, the Wayland client library's own blocks are no leak of ours.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/wayland-lsan.supp:print_suppressions=0"
export LSAN_OPTIONS
# Mesa's software driver is built without frame pointers: only the slow unwinder reaches the EGL
# frames the suppression names.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export ASAN_OPTIONS
unset DISPLAY

# The probe: shown, closed, status 0, and no complaint from Qt's Wayland plug-in.
rc=0
timeout 180 "$probe" >"$runtime/probe.out" 2>"$runtime/probe.err" || rc=$?
cat "$runtime/probe.out"
if [ "$rc" -ne 0 ] || ! grep -q '^platform wayland: main window shown and closed' "$runtime/probe.out"; then
    cat "$runtime/probe.err"
    echo "FAIL: the main window did not appear and close on Wayland (exit $rc)"
    failures=$((failures + 1))
elif [ -s "$runtime/probe.err" ]; then
    cat "$runtime/probe.err"
    echo "FAIL: messages on standard error under Wayland"
    failures=$((failures + 1))
fi

# The program itself: its window's protocol traffic names it and attaches a picture to it. It is
# stopped once that has happened (or after 60 s); it must not have ended on its own before.
WAYLAND_DEBUG=client "$ondrel" >/dev/null 2>"$runtime/ondrel.err" &
ondrel_pid=$!
tries=0
while kill -0 "$ondrel_pid" 2>/dev/null && ! grep -qF '.attach(wl_buffer@' "$runtime/ondrel.err" && [ "$tries" -lt 600 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
if kill -0 "$ondrel_pid" 2>/dev/null; then
    kill "$ondrel_pid"
    wait "$ondrel_pid" 2>/dev/null
else
    wait "$ondrel_pid"
    rc=$?
    grep -v '^\[' "$runtime/ondrel.err" | tail -n 20
    echo "FAIL: ondrel ended on its own under Wayland with status $rc"
    failures=$((failures + 1))
fi
for request in 'set_title("Ondrel")' 'set_app_id("example.tessary.ondrel")' '.attach(wl_buffer@'; do
    grep -qF -- "$request" "$runtime/ondrel.err" || {
        echo "FAIL: ondrel's Wayland window has no $request"
        failures=$((failures + 1))
    }
done
if grep -v '^\[' "$runtime/ondrel.err" | grep -q .; then
    grep -v '^\[' "$runtime/ondrel.err" | tail -n 20
    echo "FAIL: ondrel wrote messages on standard error under Wayland"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "Wayland: the main window appears natively and the program ends cleanly"
