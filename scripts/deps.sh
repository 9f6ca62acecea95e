# The Debian packages Ondrel needs to build, test and run, and the one function that installs
# those that are missing. Sourced by run.sh and test.sh; add a package to the list below.
# shellcheck shell=bash

ONDREL_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl1-mesa-dev libqt6svg6
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libarchive-dev
    libpoppler-cpp-dev libgmime-3.0-dev libsqlite3-dev python3-reportlab
    p7zip-full cpio binutils gcab xorriso poppler-utils
    libgit2-dev libsodium-dev git pre-commit
    clang libclang-rt-14-dev clang-format-14
    desktop-file-utils xvfb xauth imagemagick fonts-dejavu-core fonts-urw-base35
    openbox xdotool python3 acl e2fsprogs strace
    scdoc librsvg2-bin appstream lintian weston qt6-wayland
    pybind11-dev python3-dev python3-pytest python3-stdnum python3-fake-factory python3-pandas python3-dask
    python3-distributed
)

ondrel_package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs only what is missing; touches apt only then, so a second run does nothing.
ondrel_install_deps() {
    local missing=() package
    for package in "${ONDREL_PACKAGES[@]}"; do
        ondrel_package_installed "$package" || missing+=("$package")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "error: not root and no sudo; install these packages first: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

ondrel_jobs() {
    nproc 2>/dev/null || echo 2
}
