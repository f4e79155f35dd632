#!/usr/bin/env bash
# Velocard for 64-bit Windows, cross-built here and run under Wine: installs MinGW-w64, Wine and NSIS
# with apt-get (through sudo when not root), builds Qt's base from Debian's own source into a cache
# outside the checkout (reused when present), builds the `windows` preset, runs every suite under
# Wine, and builds and checks the installer and the portable zip. Safe to run twice.
#   scripts/windows.sh          everything
#   scripts/windows.sh qt       only Qt; prints its folder
#   scripts/windows.sh package  Qt, the build, and the installer and zip (scripts/windows-package.sh),
#                               without the suites
# VELOCARD_CACHE names the cache (default /var/cache/velocard); VELOCARD_QT_JOBS the parallel jobs
# for Qt's build (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

qt_version=6.4.2
cache=${VELOCARD_CACHE:-/var/cache/velocard}
qt_jobs=${VELOCARD_QT_JOBS:-$(nproc)}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis
    # Qt's source, unpacked with its Debian patches; Qt's tools (moc, rcc, uic) come from the build machine
    dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build
    # the programs' icon, and the font the offscreen platform draws with
    icoutils librsvg2-bin fonts-dejavu-core
    # the zip unpacked by the package check
    unzip
    # the editor started once on the Windows platform plugin, its windows listed by xwininfo
    xvfb xauth x11-utils
)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
updated=no
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update -qq
    updated=yes
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source entries: where the machine has none, a deb-src twin of each of its own Debian entries, in
# either of apt's two formats, so the source comes from where its packages come from.
add_source_entries() {
    local codename twin=/etc/apt/sources.list.d/velocard-deb-src
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local tmp
    tmp=$(mktemp)
    shopt -s nullglob
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n -E "s/^[[:space:]]*deb[[:space:]]+(.*[[:space:]]$codename[-[:alnum:]/]*[[:space:]].*)$/deb-src \1/p" "$f"
    done >"$tmp"
    if [ -s "$tmp" ]; then
        "${sudo[@]}" install -m 644 "$tmp" "$twin.list"
    fi
    : >"$tmp"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ "$f" = "$twin.sources" ] && continue
        # one stanza per paragraph: keep those of the machine's release that fetch binary packages
        awk -v RS= -v ORS='\n\n' -v codename="$codename" '
            /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && $0 ~ "(^|\n)Suites:[^\n]*[ \t]" codename "([ \t-]|\n|$)" &&
            !/(^|\n)Enabled:[ \t]*no/ {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
            }' "$f"
    done >>"$tmp"
    if [ -s "$tmp" ]; then
        "${sudo[@]}" install -m 644 "$tmp" "$twin.sources"
    fi
    rm -f "$tmp"
}

qt_options=(
    -release -shared -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-pkg-config -no-zstd -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg
    -qt-freetype -qt-harfbuzz -no-feature-sql -no-feature-network -no-feature-xml
    -no-feature-printsupport -no-feature-concurrent
    # Debian's source has no src/3rdparty/wintab
    -no-feature-tabletevent
    # Qt 6.4's windows plugin links the DirectWrite font database when directwrite3 is on, which Gui
    # builds only together with Direct2D
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-vulkan
)
qt_hash=$(printf '%s\n' "$qt_version" "${qt_options[@]}" | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$qt_version-$qt_hash

build_qt() {
    if [ -f "$qt_prefix/.complete" ]; then
        return
    fi
    "${sudo[@]}" mkdir -p "$cache"
    "${sudo[@]}" chown "$(id -u):$(id -g)" "$cache"
    local src_parent=$cache/src-$qt_version
    local src
    src=$(find "$src_parent" -maxdepth 1 -name "qt6-base-$qt_version*" -type d 2>/dev/null | head -n1 || true)
    if [ -z "$src" ] || [ ! -f "$src_parent/.complete" ]; then
        if ! apt-cache showsrc qt6-base >/dev/null 2>&1; then
            add_source_entries
            "${sudo[@]}" apt-get update -qq
        elif [ "$updated" = no ]; then
            "${sudo[@]}" apt-get update -qq
        fi
        rm -rf "$src_parent"
        mkdir -p "$src_parent"
        (cd "$src_parent" && apt-get source -qq qt6-base)
        src=$(find "$src_parent" -maxdepth 1 -name "qt6-base-$qt_version*" -type d | head -n1)
        if [ -z "$src" ]; then
            echo "windows: the release's qt6-base source is not Qt $qt_version" >&2
            exit 1
        fi
        touch "$src_parent/.complete"
    fi
    local build=$cache/build-qt-$qt_hash
    rm -rf "$build" "$qt_prefix"
    mkdir -p "$build"
    (
        cd "$build"
        "$src/configure" -prefix "$qt_prefix" "${qt_options[@]}" -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DVELOCARD_BUILDING_QT=ON \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        cmake --build . --parallel "$qt_jobs"
        cmake --install .
    )
    rm -rf "$build"
    touch "$qt_prefix/.complete"
}

start=$SECONDS
build_qt
echo "windows: Qt $qt_version in $qt_prefix ($((SECONDS - start)) s)"
if [ "${1:-}" = qt ]; then
    exit 0
fi
export VELOCARD_QT_PREFIX=$qt_prefix

start=$SECONDS
cmake --preset windows
cmake --build --preset windows
echo "windows: built ($((SECONDS - start)) s)"

# Every suite under Wine.
if [ "${1:-}" != package ]; then
    start=$SECONDS
    ctest --preset windows
    echo "windows: suites under Wine ($((SECONDS - start)) s)"

    # velocard-cli for Windows prints the bytes the Linux build prints, on the same files. The
    # Linux build is CI's first stage; run alone, this script uses it when it is configured.
    start=$SECONDS
    if [ -f build/default/CMakeCache.txt ]; then
        cmake --build --preset default --target velocard-cli cli_folder_tree
        bash scripts/cli-same-output.sh build/default/src/cli/velocard-cli build/windows/velocard-cli.exe \
            build/default/tests/cli/cli_folder_tree "$qt_prefix"
        echo "windows: velocard-cli's output compared with the Linux build's ($((SECONDS - start)) s)"
    else
        echo "windows: no Linux build in build/default (bash scripts/test.sh makes it): velocard-cli's output is not compared with it"
    fi

    # The editor on the windows platform plugin, on a virtual display: it opens a record and ends.
    start=$SECONDS
    timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/windows-editor-start.sh build/windows "$qt_prefix"
    echo "windows: the editor started on the windows platform plugin and ended ($((SECONDS - start)) s)"
fi

# The installer and the portable zip, installed, run and uninstalled under Wine.
bash scripts/windows-package.sh
