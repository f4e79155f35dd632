#!/usr/bin/env bash
# Builds the two Debian packages, velocard-cli and velocard, into build/package/ with Debian's build
# flags (dpkg-buildflags, every hardening feature), and checks them as a distribution would: the
# desktop entry, the metainfo, the file types as the desktop resolves them, what each program links,
# and lintian --pedantic. Installs what it needs with apt-get (through sudo when not root); safe to
# run twice.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
# CMake reads no CPPFLAGS: the preprocessor's flags (fortify) go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# The flags are read when the build folder is first configured: it is made afresh.
rm -rf build/package-build build/package
cmake --preset package
cmake --build --preset package
cpack --preset default
cli=$(ls build/package/velocard-cli_*.deb)
editor=$(ls build/package/velocard_*.deb)
echo "packages: $cli $editor"

work="$(mktemp -d /tmp/velocard-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$editor" "$work/root"
dpkg-deb -x "$cli" "$work/cli"
share="$work/root/usr/share"
desktop-file-validate "$share/applications/org.example.velocard.desktop"
appstreamcli validate --no-net "$share/metainfo/org.example.velocard.metainfo.xml"

# The file types as a desktop resolves them with the package's database beside the system's: archives
# win over the video type that also claims *.viv, in any letter case.
mkdir -p "$work/data/mime/packages"
cp "$share/mime/packages/org.example.velocard.xml" "$work/data/mime/packages/"
update-mime-database "$work/data/mime" >/dev/null 2>&1
check_type() {
    printf 'not text\0\1\2' >"$work/$1"
    local type
    type="$(XDG_DATA_HOME="$work/data" gio info -a standard::content-type "$work/$1" 2>/dev/null |
        sed -n 's/^ *standard::content-type: //p')"
    if [ "$type" != "$2" ]; then
        echo "package: $1 is $type, not $2" >&2
        exit 1
    fi
}
check_type car.viv application/x-viv-archive
check_type CAR.VIV application/x-viv-archive
for ext in eng ger fre swe ita spa bri ENG Spa; do
    check_type "fedata.$ext" application/x-velocard-record
done

# velocard-cli needs Qt Core and nothing of the window system.
depends=$(dpkg-deb -f "$cli" Depends)
echo "velocard-cli depends on: $depends"
case $depends in
*libqt6gui* | *libqt6widgets* | *libgl* | *libx*) echo "package: velocard-cli depends on GUI libraries" >&2; exit 1 ;;
esac
[[ $depends == *libqt6core6* ]] || { echo "package: velocard-cli does not depend on Qt Core" >&2; exit 1; }

# Built with every hardening feature: each source compiled with fortified calls and the stack
# protector, each program position-independent with read-only relocations bound at load time.
# (lintian below names any call to a function that fortifying would have checked.)
unfortified=$(grep '"command"' build/package-build/compile_commands.json | grep -v -- '-D_FORTIFY_SOURCE=2' || true)
if [ -n "$unfortified" ]; then
    echo "package: a source was compiled without _FORTIFY_SOURCE" >&2
    exit 1
fi
for program in "$work/cli/usr/bin/velocard-cli" "$work/root/usr/bin/velocard"; do
    dynamic=$(readelf -d "$program")
    [[ $dynamic == *BIND_NOW* ]] || { echo "package: $program is not linked with -z now" >&2; exit 1; }
    [[ $dynamic == *PIE* ]] || { echo "package: $program is no PIE" >&2; exit 1; }
    [[ $(readelf -lW "$program") == *GNU_RELRO* ]] || { echo "package: $program has no RELRO" >&2; exit 1; }
    [[ $(readelf -sW --dyn-syms "$program") == *__stack_chk_fail@* ]] ||
        { echo "package: $program has no stack protector" >&2; exit 1; }
done

lintian --pedantic --fail-on error,warning "$cli" "$editor"
echo "package: checks passed"
