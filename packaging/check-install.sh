#!/bin/sh
# Installs the build into a scratch prefix and checks that the program, its help file, the menu
# entry and the icons land where desktops look for them.
# Usage: check-install.sh CMAKE BUILD_DIR PREFIX BINDIR DATADIR SOURCE_DIR
set -u
cmake=$1 build=$2 prefix=$3 bindir=$4 datadir=$5 source=$6

rm -rf "$prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    echo "FAIL: cmake --install into $prefix"
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[ -x "$prefix/$bindir/ondrel" ] || fail "no executable $bindir/ondrel"
[ -s "$prefix/$datadir/ondrel/ondrel.html" ] || fail "no help file $datadir/ondrel/ondrel.html"

desktop="$prefix/$datadir/applications/ondrel.desktop"
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects ondrel.desktop"
    else
        fail "desktop-file-validate not found (package desktop-file-utils)"
    fi
    grep -qx 'Exec=ondrel' "$desktop" || fail "ondrel.desktop does not start ondrel"
    grep -qx 'Icon=ondrel' "$desktop" || fail "ondrel.desktop does not name the ondrel icon"
else
    fail "no menu entry $datadir/applications/ondrel.desktop"
fi

icons="$prefix/$datadir/icons/hicolor"
cmp -s "$icons/scalable/apps/ondrel.svg" "$source/ui/resources/images/ondrel.svg" ||
    fail "scalable icon missing or not the program's"
cmp -s "$icons/32x32/apps/ondrel.png" "$source/ui/resources/images/ondrel32.png" ||
    fail "32x32 icon missing or not the program's"

[ "$failures" -eq 0 ] || exit 1
echo "install layout under $prefix: ok"
