#!/bin/sh
# Builds the Debian package from a built tree with CPack, unpacks it into a scratch root and checks
# what a distribution checks: the file name and control fields, the layout under /usr, stripped
# programs, compressed manual pages and changelog without time stamps, the permissions, the
# AppStream metainfo, and lintian without errors and with the fortified functions found (its
# warnings and notes are printed).
# Usage: check-deb.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
deb=$build/ondrel_1.40_amd64.deb
root=$build/deb-root

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$build"/ondrel_*.deb "$root"
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
    cat "$build/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
[ -f "$deb" ] || { ls "$build"/*.deb; echo "FAIL: no $(basename "$deb")"; exit 1; }
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ondrel ] || fail "Package is $(field Package)"
[ "$(field Version)" = 1.40 ] || fail "Version is $(field Version)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# qt6-wayland by hand, the libraries the programs link by dpkg-shlibdeps.
for package in qt6-wayland libqt6svg6 libqt6widgets6 libc6 libstdc++6; do
    case ", $depends," in
        *", $package"[\ ,]*) ;;
        *) fail "Depends lacks $package: $depends" ;;
    esac
done

mkdir -p "$root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
share=$root/usr/share
for file in usr/bin/ondrel usr/bin/ondrel-cli; do
    [ -x "$root/$file" ] || { fail "no program $file"; continue; }
    readelf -S "$root/$file" | grep -qE '\.(symtab|comment)\b' && fail "$file is not stripped"
done
"$root/usr/bin/ondrel-cli" --version | grep -qx 'ondrel-cli 1.40' || fail "the packaged ondrel-cli is not 1.40"
# The packaged program finds its modules where the package puts them: a base64 mail body holds a
# number only once the documents module has decoded it.
body=$(printf 'paid 4111 1111 1111 1111' | base64)
printf 'From: a@example.com\nTo: b@example.com\nMIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\n%s\n' "$body" |
    "$root/usr/bin/ondrel-cli" scan - | grep -q '!part 1:1:6: visa 4111 11\*\* \*\*\*\* 1111$' ||
    fail "the packaged ondrel-cli does not read mail with its documents module"
for file in applications/example.tessary.ondrel.desktop metainfo/example.tessary.ondrel.metainfo.xml \
    ondrel/ondrel.html icons/hicolor/scalable/apps/ondrel.svg bash-completion/completions/ondrel-cli \
    zsh/vendor-completions/_ondrel-cli fish/vendor_completions.d/ondrel-cli.fish doc/ondrel/copyright \
    ondrel/brands/more-brands.json; do
    [ -s "$share/$file" ] || fail "no /usr/share/$file"
done
for size in 16 22 24 32 48 64 128 256; do
    [ -s "$share/icons/hicolor/${size}x${size}/apps/ondrel.png" ] || fail "no ${size}x${size} icon"
done
head -n 1 "$share/doc/ondrel/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
# gzip -n: the header's four time stamp bytes are zero.
for file in man/man1/ondrel.1.gz man/man1/ondrel-cli.1.gz doc/ondrel/changelog.gz; do
    if gzip -t "$share/$file" 2>/dev/null; then
        [ "$(od -An -tx1 -j4 -N4 "$share/$file" | tr -d ' \n')" = 00000000 ] || fail "/usr/share/$file has a time stamp"
    else
        fail "no gzip file /usr/share/$file"
    fi
done
# The engine's development files belong to a build, not to the program's package; under /usr/lib
# there are only the program's own modules, loaded by ondrel-cli and the Python module when they
# first read a document or a repository, and the Python module, where Debian's Python looks for it.
for folder in usr/include usr/local; do
    [ -e "$root/$folder" ] && fail "the package installs /$folder"
done
modules=$(find "$root/usr/lib" -path '*/ondrel/ondrel-*.so' 2>/dev/null)
for module in documents git; do
    case $modules in
        *"/ondrel/ondrel-$module.so"*) ;;
        *) fail "no module ondrel-$module.so under /usr/lib: $modules" ;;
    esac
done
for module in $modules; do
    readelf -S "$module" | grep -qE '\.(symtab|comment)\b' && fail "$module is not stripped"
done
others=$(find "$root/usr/lib" -mindepth 1 ! -path "$root/usr/lib/python3" \
    ! -path "$root/usr/lib/python3/dist-packages" ! -path "$root/usr/lib/python3/dist-packages/ondrel*" \
    ! -path "$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ! -path '*/lib/*ondrel' \
    ! -path '*/lib/*ondrel/ondrel-*.so')
[ -z "$others" ] || fail "the package installs more than the modules and the Python module under /usr/lib: $others"
if [ -e "$root/usr/lib/python3" ]; then
    site=$root/usr/lib/python3/dist-packages
    for file in ondrel/__init__.py ondrel/__init__.pyi ondrel/py.typed; do
        [ -f "$site/$file" ] || fail "no $file beside the Python module"
    done
    for module in "$site"/ondrel/_ondrel*.so; do
        readelf -S "$module" | grep -qE '\.(symtab|comment)\b' && fail "$module is not stripped"
    done
    PYTHONPATH=$site /usr/bin/python3 -c 'import ondrel; assert ondrel.detect("4111111111111111").valid' ||
        fail "the packaged Python module does not import"
    case ", $depends," in
        *", python3 "*) ;;
        *) fail "Depends lacks python3: $depends" ;;
    esac
fi
odd=$(find "$root" -mindepth 1 \( -type d ! -perm 755 \) -o \( -type f -path '*/usr/bin/*' ! -perm 755 \) \
    -o \( -type f ! -path '*/usr/bin/*' ! -perm 644 \))
[ -z "$odd" ] && : || fail "files or folders with odd permissions: $odd"

appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

# Lintian refuses nothing but errors here; the note it prints is explained in the README. The
# programs are built with the fortified C library calls, so lintian must not miss them.
if lintian --fail-on error --display-info "$deb" >"$build/lintian.log" 2>&1; then
    echo "lintian: no errors"
else
    fail "lintian reports errors"
fi
cat "$build/lintian.log"
if grep -q hardening-no-fortify-functions "$build/lintian.log"; then
    fail "lintian: the programs are built without _FORTIFY_SOURCE"
fi

[ "$failures" -eq 0 ] || exit 1
echo "Debian package $(basename "$deb"): ok"
