#!/bin/sh
# Keeps ondrel-cli(1) in step with the program: every command that `ondrel-cli --help` lists, and
# every option that its own and each command's --help print, must be in the page.
# Usage: check-manpage-options.sh ONDREL_CLI PAGE.1
set -u
cli=$1 page=$2

text=$(groff -t -man -Tascii -P-c -P-b -P-o -P-u "$page" 2>/dev/null) || { echo "FAIL: cannot set $page"; exit 1; }
[ -n "$text" ] || { echo "FAIL: $page is empty"; exit 1; }
help=$("$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
commands=$(printf '%s\n' "$help" | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "FAIL: no commands in $cli --help"; exit 1; }

failures=0
missing() {
    echo "FAIL: $1 is not in $page"
    failures=$((failures + 1))
}
# A whole word of the page: not a part of a longer option such as --output-dir.
in_page() {
    printf '%s\n' "$text" | grep -qE -- "(^|[^a-z-])$1([^a-z-]|\$)"
}

for command in $commands; do
    printf '%s\n' "$text" | grep -qE "ondrel-cli $command( |\$)" || missing "the synopsis of $command"
done
for command in "" $commands; do
    # shellcheck disable=SC2086 # an empty command word must vanish
    options=$("$cli" $command --help | grep -oE -- '(^| |,)--?[a-z][a-z0-9-]*' | sed 's/^[ ,]//' | sort -u)
    for option in $options; do
        in_page "$option" || missing "${command:-ondrel-cli}'s option $option"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "every command and option of $cli --help is in $page"
