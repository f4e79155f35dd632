#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; does nothing when all are present.
# With "package": also what building the Debian package and checking it as a distribution would needs.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    # the layout and naming checks in CI
    clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libbenchmark-dev fonts-dejavu-core
    # the icons' PNG sizes and the manual pages are made at build time
    librsvg2-bin scdoc
    # the editor runs natively on a Wayland desktop
    qt6-wayland
    # velocard-cli's completion is checked with the functions an interactive shell has
    bash-completion
    # the store is tested on FAT through FUSE: no owners, no modes, no unnamed files
    fusefat dosfstools fuse3
)
if [ "${1:-}" = package ]; then
    packages+=(dpkg-dev file lintian desktop-file-utils appstream shared-mime-info libglib2.0-bin)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
