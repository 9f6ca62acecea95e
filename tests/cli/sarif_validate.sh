#!/bin/sh
# scan --format sarif through the SARIF validator @microsoft/sarif-multitool (installed into the build
# tree once; it exits 0 even when it finds errors, so its own log is read), then read back: results,
# percent-encoded relative URIs, regions in code points, keyed fingerprints, a file not read as a
# notification, a git history's commit, and a repository that cannot be opened as a failed run. Usage: sarif_validate.sh path/to/ondrel-cli build/peers-sarif. Exit 77: skipped.
set -u
cli=$1 tools=$2
command -v python3 >/dev/null 2>&1 || { echo "python3 is not installed: skipped"; exit 77; }
command -v node >/dev/null 2>&1 || { echo "node is not installed: skipped"; exit 77; }
multitool="$tools/node_modules/.bin/sarif-multitool"
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$tools/node_modules/@microsoft/sarif-multitool/package.json" 2>/dev/null)
if [ ! -x "$multitool" ] || [ "$version" != 5.7.0 ]; then
    command -v npm >/dev/null 2>&1 || { echo "npm is not installed: skipped"; exit 77; }
    mkdir -p "$tools"
    if ! npm install --prefix "$tools" --no-audit --no-fund --no-save @microsoft/sarif-multitool@5.7.0 >"$tools/npm.log" 2>&1; then
        echo "npm could not install @microsoft/sarif-multitool (see $tools/npm.log): skipped"
        exit 77
    fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/sub dir"
printf 'a 4111111111111111\n\303\251 5555 5555 5555 4444\n' > "$work/tree/sub dir/card #1.txt"
printf 'x 378282246310005 ondrel:allow\n' > "$work/tree/allowed.txt"
# Characters of two and three bytes before the numbers, and no-break spaces inside one.
printf 'Z\303\274rich \342\202\254 4111 1111 1111 1111\n\342\202\254 6011\302\2401111\302\2401111\302\2401117\n' \
    > "$work/tree/z.txt"
printf 'k' > "$work/key"
"$cli" scan --format sarif --key-file "$work/key" "$work/tree" "$work/missing" > "$work/out.sarif"
status=$?
[ "$status" = 2 ] || { echo "FAIL: exit status $status, not 2"; exit 1; }
git init -q "$work/repo" && printf 'v 4012888888881881\n' > "$work/repo/h.txt" \
    && git -C "$work/repo" add h.txt \
    && GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org \
        git -C "$work/repo" commit -qm h || { echo "FAIL: git"; exit 1; }
"$cli" scan --git --format sarif "$work/repo" > "$work/git.sarif"
status=$?
[ "$status" = 1 ] || { echo "FAIL: exit status $status of the history, not 1"; exit 1; }
mkdir "$work/not-a-repo"
"$cli" scan --git --format sarif "$work/not-a-repo" > "$work/bad.sarif" 2> "$work/bad.err"
status=$?
[ "$status" = 2 ] || { echo "FAIL: exit status $status without a repository, not 2"; exit 1; }
for log in out git bad; do
    rm -f "$work/$log.check"
    "$multitool" validate "$work/$log.sarif" -o "$work/$log.check" > "$work/$log.validator" 2>&1
    [ -f "$work/$log.check" ] || { cat "$work/$log.validator"; echo "FAIL: the validator wrote no log"; exit 1; }
done
exec python3 - "$work" "$(git -C "$work/repo" rev-parse HEAD)" <<'PY'
import json, sys
work, commit = sys.argv[1], sys.argv[2]
failed = False
def fail(message):
    global failed
    print("FAIL:", message)
    failed = True
for log in ("out", "git", "bad"):
    check = json.load(open(f"{work}/{log}.check"))
    for result in check["runs"][0].get("results", []):
        if result.get("level") == "error":
            fail(f"{log}: {result['ruleId']}: {json.dumps(result['message'])}")
out = json.load(open(f"{work}/out.sarif"))
assert out["version"] == "2.1.0" and len(out["runs"]) == 1
run = out["runs"][0]
if run["tool"]["driver"]["name"] != "ondrel-cli":
    fail("tool name")
found = sorted((r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                r["locations"][0]["physicalLocation"]["region"]["startLine"],
                r["locations"][0]["physicalLocation"]["region"]["startColumn"],
                r["locations"][0]["physicalLocation"]["region"]["endColumn"],
                r["properties"]["brand"], r["message"]["text"]) for r in run["results"])
expected = [("sub%20dir/card%20%231.txt", 1, 3, 19, "visa", "visa card number 411111******1111"),
            ("sub%20dir/card%20%231.txt", 2, 3, 22, "mastercard", "mastercard card number 5555 55** **** 4444"),
            ("z.txt", 1, 10, 29, "visa", "visa card number 4111 11** **** 1111"),
            ("z.txt", 2, 3, 22, "discover", "discover card number 6011\u00a011**\u00a0****\u00a01117")]
if found != expected:
    fail(f"results {found}")
if any(len(r["partialFingerprints"]["ondrelCardHmac/v1"]) != 64 for r in run["results"]):
    fail("fingerprints")
invocation = run["invocations"][0]
if invocation["executionSuccessful"] or len(invocation["toolExecutionNotifications"]) != 1:
    fail(f"invocation {invocation}")
history_run = json.load(open(f"{work}/git.sarif"))["runs"][0]
if not history_run["invocations"][0]["executionSuccessful"]:
    fail("a history read whole is a successful run")
history = history_run["results"]
if [(r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], r["properties"]["commit"]) for r in history] != [("h.txt", commit)]:
    fail(f"history {history}")
bad = json.load(open(f"{work}/bad.sarif"))["runs"][0]
if bad["results"] or bad["invocations"][0]["executionSuccessful"] or len(bad["invocations"][0]["toolExecutionNotifications"]) != 1:
    fail(f"a repository that cannot be opened: {bad}")
sys.exit(1 if failed else 0)
PY
