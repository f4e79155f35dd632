#!/usr/bin/env bash
# Builds the Debian package from the default preset into build/package/ and checks it as a
# distribution would: the desktop entry, the metainfo, the file types as the desktop resolves them,
# and lintian. Installs what it needs with apt-get (through sudo when not root); safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
cmake --preset default
cmake --build --preset default
rm -rf build/package
cpack --preset default
debs=(build/package/velocard_*.deb)
deb=${debs[0]}
echo "package: $deb"

work="$(mktemp -d /tmp/velocard-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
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

lintian --fail-on error,warning "$deb"
echo "package: checks passed"
