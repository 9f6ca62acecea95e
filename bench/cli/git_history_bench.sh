#!/bin/sh
# `ondrel-cli scan --git` on a generated history (make_git_history.py: a few thousand commits, tens of
# MB of distinct blobs packed with deltas, card numbers added and taken out along the way), against:
#   (a) `git cat-file --batch-all-objects --batch --unordered`: every object inflated and its deltas
#       applied once, the floor for reading a history (target: scan --git -j 1 within 1.5x of it),
#   (c) `git log -p --all | ondrel-cli scan`: the history as patches through a pipe, what one would
#       do without --git (target: at least 2x the time of scan --git -j 1).
# Each is timed best of RUNS, wall and user CPU (of every process of the run). On a busy machine the
# user CPU is the steadier figure, and the ratios are given for both.
#
# Usage: git_history_bench.sh [path/to/ondrel-cli] [REPOSITORY]
# REPOSITORY is made there when missing (default /tmp/ondrel-git-history) and kept for the next run.
# Environment: RUNS (best of, default 3), COMMITS (for a repository made here, default 2000).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build/cli/ondrel-cli}
repo=${2:-/tmp/ondrel-git-history}
runs=${RUNS:-3}
commits=${COMMITS:-2000}

if [ ! -x "$cli" ]; then
    echo "git_history_bench.sh: no ondrel-cli at $cli" >&2
    exit 2
fi
# git reads no user or system configuration here: the same work on every machine.
GIT_CONFIG_NOSYSTEM=1
GIT_CONFIG_GLOBAL=/dev/null
export GIT_CONFIG_NOSYSTEM GIT_CONFIG_GLOBAL

if [ ! -d "$repo" ]; then
    echo "making the repository ($commits commits) in $repo ..."
    /usr/bin/python3 "$here/make_git_history.py" "$repo" "$commits"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"
git -C "$repo" count-objects -vH | sed -n 's/^size-pack: /pack on disk: /p'
git -C "$repo" cat-file --batch-all-objects --batch-check='%(objecttype) %(objectsize)' \
    | awk '$1 == "blob" { n++; s += $2 } END { printf "distinct blobs: %d, %.1f MB\n", n, s / 1e6 }'
echo "commits: $(git -C "$repo" rev-list --all --count)"

# Best of $runs of the shell command $1: sets wall and user (seconds). scan's exit status is 1 when
# it finds a number, which it does here: only 2 and above are failures.
best() {
    wall=
    user=
    i=0
    while [ "$i" -lt "$runs" ]; do
        status=0
        /usr/bin/time -f '%e %U' -o "$work/time" sh -c "$1" || status=$?
        if [ "$status" -gt 1 ]; then
            echo "git_history_bench.sh: failed ($status): $1" >&2
            exit 1
        fi
        # time writes a line about the exit status first when it is not 0.
        set -- "$1" $(tail -n 1 "$work/time")
        if [ -z "$wall" ] || awk "BEGIN { exit !($2 < $wall) }"; then wall=$2; fi
        if [ -z "$user" ] || awk "BEGIN { exit !($3 < $user) }"; then user=$3; fi
        i=$((i + 1))
    done
}

ratio() { awk "BEGIN { if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

best "git -C '$repo' cat-file --batch-all-objects --batch --unordered > /dev/null"
a_wall=$wall
a_user=$user
echo "(a) git cat-file --batch-all-objects --batch --unordered: wall ${a_wall} s, user ${a_user} s"

best "'$cli' scan --git '$repo' -j 1 > /dev/null"
b_wall=$wall
b_user=$user
echo "(b) ondrel-cli scan --git -j 1:                          wall ${b_wall} s, user ${b_user} s"

best "git -C '$repo' log -p --all | '$cli' scan > /dev/null"
c_wall=$wall
c_user=$user
echo "(c) git log -p --all | ondrel-cli scan:                  wall ${c_wall} s, user ${c_user} s"

echo "b/a (target at most 1.5): wall $(ratio "$b_wall" "$a_wall"), user $(ratio "$b_user" "$a_user")"
echo "c/b (target at least 2):   wall $(ratio "$c_wall" "$b_wall"), user $(ratio "$c_user" "$b_user")"
