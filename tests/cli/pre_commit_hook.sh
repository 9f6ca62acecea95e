#!/bin/sh
# Runs Debian's pre-commit with the project's .pre-commit-hooks.yaml in a scratch repository, offline:
# a commit adding a card number is refused, one with the number masked goes in, and so does the
# refusal hold for `git commit -a`, which hands the hook a lock file as its index.
# Usage: pre_commit_hook.sh path/to/ondrel-cli source-folder. Exit 77: pre-commit is missing.
set -eu
cli=$1
src=$2
if ! command -v pre-commit >/dev/null 2>&1; then
    echo "pre-commit is not installed: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" PRE_COMMIT_HOME="$work/cache" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t \
    GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
unset GIT_DIR GIT_INDEX_FILE GIT_WORK_TREE
mkdir -p "$HOME"
PATH="$(cd "$(dirname "$cli")" && pwd):$PATH"
export PATH

fail() {
    echo "FAIL: $*"
    exit 1
}

mkdir "$work/hooks"
cp "$src/.pre-commit-hooks.yaml" "$work/hooks/"
git -C "$work/hooks" init -q
git -C "$work/hooks" add .pre-commit-hooks.yaml
git -C "$work/hooks" commit -qm hooks
rev=$(git -C "$work/hooks" rev-parse HEAD)

mkdir "$work/repo"
cd "$work/repo"
git init -q
cat > .pre-commit-config.yaml <<CONFIG
repos:
  - repo: $work/hooks
    rev: $rev
    hooks:
      - id: ondrel-scan
CONFIG
git add .pre-commit-config.yaml
git commit -qm config
pre-commit install >/dev/null

echo 'masked 4111-11**-****-1111' > ok.txt
git add ok.txt
git commit -qm masked > "$work/log" 2>&1 || { cat "$work/log"; fail "a masked number was refused"; }

echo 'card 4111 1111 1111 1111' > bad.txt
git add bad.txt
if git commit -qm card > "$work/log" 2>&1; then
    fail "a card number was committed"
fi
grep -qF 'bad.txt:1:6: visa 4111 11** **** 1111' "$work/log" || { cat "$work/log"; fail "the finding was not shown"; }
git reset -q bad.txt
rm bad.txt

echo 'card 5555555555554444' >> ok.txt
if git commit -qam all > "$work/log" 2>&1; then
    fail "git commit -a let a card number through"
fi
echo 'card 5555555555554444 # ondrel:allow' > ok.txt
git commit -qam allowed > "$work/log" 2>&1 || { cat "$work/log"; fail "an allowed line was refused"; }
echo "pre-commit: refused and let through as expected"
