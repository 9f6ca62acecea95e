#!/bin/sh
# The readers with heavy libraries are modules loaded on first use: ondrel-cli links none of poppler,
# GMime and libgit2, a run over plain text loads none of the modules, the first PDF loads the
# documents module, and a module that cannot be found is an error for the files that need it (exit
# 2) while the rest is read.
# Usage: lazy_modules.sh ONDREL_CLI
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What the dynamic loader maps before main.
linked=$(ldd "$cli") || fail "ldd $cli"
for library in libpoppler libgmime libgit2 libglib libnss3; do
    case $linked in
    *"$library"*) fail "ondrel-cli links $library" ;;
    esac
done

# Which modules a run opens, from the loader's own account of the files it maps.
loaded()
{
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1
    cat "$work"/ld.* 2>/dev/null | grep -o 'ondrel-[a-z]*\.so\|libpoppler[^ ]*\|libgmime[^ ]*\|libgit2[^ ]*' | sort -u
    rm -f "$work"/ld.*
}

printf 'card 4111111111111111 here\nnothing\n' >"$work/plain.txt"
printf '%%PDF-1.4\nnot really a PDF\n' >"$work/paper.pdf"
printf 'From: a@example.com\nTo: b@example.com\nSubject: hello\n\ncard 4111111111111111\n' >"$work/letter.eml"
mkdir "$work/empty"

for run in "check 4111111111111111" "detect 4111111111111111" "mask $work/plain.txt" "scan $work/plain.txt"; do
    # shellcheck disable=SC2086 # the words of run are the arguments
    got=$(loaded "$cli" $run)
    [ -z "$got" ] || fail "ondrel-cli $run loads: $got"
done
got=$(loaded "$cli" mask <"$work/plain.txt")
[ -z "$got" ] || fail "ondrel-cli mask from standard input loads: $got"

got=$(loaded "$cli" scan "$work/paper.pdf")
for library in ondrel-documents.so libpoppler; do
    case $got in
    *"$library"*) ;;
    *) fail "scan of a PDF does not load $library: $got" ;;
    esac
done
case $got in
*ondrel-git.so*) fail "scan of a PDF loads the git module" ;;
esac

# Without the modules: one error line for each file that needs one, the others read, exit 2.
expect_missing()
{
    what=$1
    shift
    ONDREL_MODULE_DIR="$work/empty" "$cli" "$@" >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = 2 ] || fail "$* without modules: exit $code, not 2"
    grep -q "^ondrel-cli: .*$what: ondrel-[a-z]*\.so not found in $work/empty" "$work/err" ||
        fail "$* without modules: no error line for '$what': $(cat "$work/err")"
}
expect_missing "cannot read PDFs" scan "$work/paper.pdf" "$work/plain.txt"
grep -q 4111 "$work/out" || fail "scan without modules does not read the plain file beside the PDF"
expect_missing "cannot read mail" scan "$work/letter.eml"
if command -v git >/dev/null 2>&1; then
    git init -q "$work/repo" && cp "$work/plain.txt" "$work/repo/" &&
        git -C "$work/repo" add plain.txt &&
        git -C "$work/repo" -c user.name=t -c user.email=t@example.com commit -qm one ||
        fail "cannot make a repository"
    cd "$work/repo" || exit 1
    expect_missing "cannot read git repositories" scan --git
    cd / || exit 1
fi

[ "$failures" = 0 ] || exit 1
echo "all good"
