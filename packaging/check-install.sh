#!/bin/sh
# Installs the build into a scratch prefix and checks that the program, its help file, the menu
# entry, the metainfo, the icons, the manual pages, the shell completion and the licence land where
# desktops, shells and distributions look for them.
# Usage: check-install.sh CMAKE BUILD_DIR PREFIX BINDIR DATADIR SOURCE_DIR MANPAGES(ON|OFF)
set -u
cmake=$1 build=$2 prefix=$3 bindir=$4 datadir=$5 source=$6 manpages=${7:-ON}
app_id=example.tessary.ondrel

rm -rf "$prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" --strip >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    echo "FAIL: cmake --install --strip into $prefix"
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[ -x "$prefix/$bindir/ondrel" ] || fail "no executable $bindir/ondrel"
[ -s "$prefix/$datadir/ondrel/ondrel.html" ] || fail "no help file $datadir/ondrel/ondrel.html"

desktop="$prefix/$datadir/applications/$app_id.desktop"
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
    else
        fail "desktop-file-validate not found (package desktop-file-utils)"
    fi
    grep -qx 'Exec=ondrel' "$desktop" || fail "$app_id.desktop does not start ondrel"
    grep -qx 'Icon=ondrel' "$desktop" || fail "$app_id.desktop does not name the ondrel icon"
else
    fail "no menu entry $datadir/applications/$app_id.desktop"
fi

icons="$prefix/$datadir/icons/hicolor"
cmp -s "$icons/scalable/apps/ondrel.svg" "$source/ui/resources/images/ondrel.svg" ||
    fail "scalable icon missing or not the program's"
cmp -s "$icons/32x32/apps/ondrel.png" "$source/ui/resources/images/ondrel32.png" ||
    fail "32x32 icon missing or not the program's"
# Every other size drawn from the SVG, at its size (a PNG's width and height are bytes 17 to 24).
for size in 16 22 24 48 64 128 256; do
    png="$icons/${size}x${size}/apps/ondrel.png"
    if [ -f "$png" ]; then
        dims=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
        [ "$dims" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "${size}x${size} icon is $dims"
    else
        fail "no ${size}x${size} icon"
    fi
done

metainfo="$prefix/$datadir/metainfo/$app_id.metainfo.xml"
[ -s "$metainfo" ] || fail "no metainfo $datadir/metainfo/$app_id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" 2>/dev/null ||
    fail "the metainfo does not launch $app_id.desktop"

[ -x "$prefix/$bindir/ondrel-cli" ] || fail "no executable $bindir/ondrel-cli"
for completion in bash-completion/completions/ondrel-cli zsh/vendor-completions/_ondrel-cli \
    fish/vendor_completions.d/ondrel-cli.fish; do
    [ -s "$prefix/$datadir/$completion" ] || fail "no shell completion $datadir/$completion"
done
"$prefix/$bindir/ondrel-cli" brands --brands "$prefix/$datadir/ondrel/brands/more-brands.json" >/dev/null ||
    fail "no brand file $datadir/ondrel/brands/more-brands.json that ondrel-cli reads"
# The installed ondrel-cli finds the documents module where the install put it: a base64 mail body
# holds a number only once the module has decoded it.
body=$(printf 'paid 4111 1111 1111 1111' | base64)
printf 'From: a@example.com\nTo: b@example.com\nMIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\n%s\n' "$body" |
    env -u ONDREL_MODULE_DIR "$prefix/$bindir/ondrel-cli" scan - | grep -q '!part 1:1:6: visa 4111 11\*\* \*\*\*\* 1111$' ||
    fail "the installed ondrel-cli does not read mail with its documents module"
if [ "$manpages" = ON ]; then
    for page in ondrel ondrel-cli; do
        gzip -t "$prefix/$datadir/man/man1/$page.1.gz" 2>/dev/null || fail "no manual page $page(1)"
    done
fi
grep -q "^License: Expat" "$prefix/$datadir/doc/ondrel/copyright" 2>/dev/null ||
    fail "no copyright file with the licence in $datadir/doc/ondrel"

[ "$failures" -eq 0 ] || exit 1
echo "install layout under $prefix: ok"
