#!/bin/sh
# Runs one test program on a private X server with a window manager (openbox), so that windows
# and boxes are activated and focused the way a desktop does it, not the way the headless platform
# does. Usage: run_with_wm.sh PROGRAM [ARGS...]
# Exit status: the program's, or 77 (reported as skipped) when no X server or window manager can
# be started here.
set -u

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

[ "$#" -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null 2>&1 || skip "'$tool' is not installed (scripts/deps.sh lists it)"
done

work=$(mktemp -d) || skip "no scratch folder"
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
        skip "Xvfb could not start an X server: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# A private home, so that the window manager and the program find and leave nothing of the user's.
mkdir -p "$work/home"
HOME=$work/home
XDG_CONFIG_HOME=$work/home/.config
export HOME XDG_CONFIG_HOME

openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
# The window manager is up once it answers for the desktops (an EWMH property it sets).
tries=0
until xdotool get_num_desktops >/dev/null 2>&1; do
    if ! kill -0 "$wm_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
        skip "openbox did not start: $(tail -n 3 "$work/wm.log" | tr '\n' ' ')"
    fi
    tries=$((tries + 1))
    sleep 0.1
done

# In a sanitizer build, the D-Bus client library's own blocks are no leak of ours.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/xcb-lsan.supp:print_suppressions=0"
export LSAN_OPTIONS

QT_QPA_PLATFORM=xcb timeout -k 5 170 "$@"
status=$?
exit "$status"
