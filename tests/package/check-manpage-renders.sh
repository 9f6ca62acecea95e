#!/bin/sh
# A manual page must set without a single groff warning (a bad macro, a line that cannot be set,
# a table tbl rejects), both through groff itself and through man as a reader gets it.
# Usage: check-manpage-renders.sh PAGE.1
set -u
page=$1
[ -s "$page" ] || { echo "FAIL: no page $page"; exit 1; }
warnings=$(groff -t -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    echo "FAIL: groff warns about $page"
    exit 1
fi
if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        printf '%s\n' "$warnings"
        echo "FAIL: man warns about $page"
        exit 1
    fi
fi
echo "$page sets without warnings"
