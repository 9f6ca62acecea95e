#!/bin/sh
# Makes the README pictures again: builds the screenshot helper, starts a private X server (Xvfb)
# on a free display, and draws the main window, the card list window with a few generated rows
# and the about window into docs/screenshots/.
#
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build; configured here when missing)
#        SCREENSHOT_DISPLAY=93 scripts/screenshots.sh   (first X display number to try)
# Needs: Xvfb (package xvfb), and the build's own requirements.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target ondrel_screenshots

# The first display number from SCREENSHOT_DISPLAY (default 90) with neither a lock file nor a socket.
display=${SCREENSHOT_DISPLAY:-90}
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start on :$display" >&2
        exit 1
    fi
    sleep 0.1
done

mkdir -p "$out"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshots/ondrel_screenshots" "$out"
