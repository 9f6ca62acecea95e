#!/bin/sh
# Start-up of the program to its main window shown and idle, against a bare Qt window shown the
# same way, run alternately in the same session. Prints both medians and their ratio.
# Target: the ratio at most 1.3 on an idle machine.
#
# Usage: startup.sh [build dir] [runs]
# Uses the display in DISPLAY when there is one, else the offscreen platform.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runs=${2:-30}
bare=$build/bench/mainform/startup_bare
ondrel=$build/bench/mainform/startup_ondrel

for program in "$bare" "$ondrel"; do
    if [ ! -x "$program" ]; then
        echo "startup.sh: $program is missing; build the targets startup_bare and startup_ondrel" >&2
        exit 2
    fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

python3 - "$bare" "$ondrel" "$runs" <<'PY'
import statistics, subprocess, sys, time

bare, ondrel, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def once(program):
    start = time.perf_counter()
    subprocess.run([program], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000.0

# One warm-up each so both start from a warm file cache.
once(bare)
once(ondrel)
times = {bare: [], ondrel: []}
for _ in range(runs):
    for program in (bare, ondrel):
        times[program].append(once(program))

b = statistics.median(times[bare])
o = statistics.median(times[ondrel])
print(f"bare Qt window : median {b:7.1f} ms over {runs} runs")
print(f"ondrel         : median {o:7.1f} ms over {runs} runs")
print(f"ratio          : {o / b:.2f} (target <= 1.3)")
PY
