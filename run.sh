#!/usr/bin/env bash
# Installs what is missing, builds Ondrel (Release) into build/ and starts it.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

BUILD_DIR="${ONDREL_BUILD_DIR:-build}"

ondrel_install_deps
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$(ondrel_jobs)" --target ondrel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "error: Ondrel is a desktop program and needs a graphical display, but neither DISPLAY nor" >&2
    echo "WAYLAND_DISPLAY is set. Run it from a desktop session (or, for a look without one:" >&2
    echo "Xvfb :99 & DISPLAY=:99 $BUILD_DIR/app/ondrel). It was built as $BUILD_DIR/app/ondrel." >&2
    exit 1
fi
exec "$BUILD_DIR/app/ondrel" "$@"
