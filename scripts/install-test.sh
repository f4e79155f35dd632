#!/usr/bin/env bash
# Installs the Debian packages into a fresh, minimal Debian 12 system (a chroot) the way a user would,
# and checks what the user then has. First velocard-cli alone, with `apt-get install
# ./velocard-cli_*.deb`, as a server or a script gets it: the program, its manual page and its shell
# completion, and no library of a window system. Then the editor, `apt-get install ./velocard_*.deb`:
# its manual page, the file types and the program that opens them, the editor opening a record file
# given on its command line, an archive opened as a file manager's double click opens it, and the one
# line it prints where no display can be opened.
#
# Usage (as root): bash scripts/install-test.sh [CLI_PACKAGE.deb EDITOR_PACKAGE.deb]
#   The packages default to build/package/velocard-cli_*.deb and build/package/velocard_*.deb (made
#   by scripts/package.sh).
#   The base system is the tarball in $VELOCARD_BASE (default /var/tmp/fresh-debian12.tar); when it
#   is missing it is made once with debootstrap from this machine's Debian mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "install-test: needs root (chroot)" >&2; exit 2; }

cli="${1:-}"
editor="${2:-}"
if [ -z "$cli" ]; then
    debs=(build/package/velocard-cli_*.deb)
    cli="${debs[0]}"
    debs=(build/package/velocard_*.deb)
    editor="${debs[0]}"
fi
for deb in "$cli" "$editor"; do
    [ -f "$deb" ] || { echo "install-test: no package at $deb; run scripts/package.sh first" >&2; exit 2; }
done

base="${VELOCARD_BASE:-/var/tmp/fresh-debian12.tar}"
if [ ! -f "$base" ]; then
    command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || { echo "install-test: no Debian mirror in this machine's apt sources" >&2; exit 1; }
    made="$(mktemp -d)"
    echo "install-test: making a minimal Debian 12 base system (once)..."
    debootstrap --variant=minbase bookworm "$made/root" "$mirror" >"$made/debootstrap.log" 2>&1 ||
        { echo "install-test: debootstrap failed, see $made/debootstrap.log" >&2; exit 1; }
    tar -C "$made/root" -cf "$base" . && rm -rf "$made"
fi

root=$(mktemp -d /var/tmp/velocard-install-test.XXXXXX)
# The mount points at or below a folder, as this process sees them (mountinfo's fifth field, with
# its octal escapes).
mounts_below() {
    awk -v root="$1" '{ p = $5; gsub(/\\040/, " ", p) } p == root || index(p, root "/") == 1 { print p }' \
        /proc/self/mountinfo
}
# The chroot holds the host's /dev bind-mounted: its removal must never reach through a mount into the
# host. What is still mounted after the unmounts keeps the whole folder in place, and says so.
cleanup() {
    local m
    for m in sys dev proc; do
        umount -R "$root/$m" 2>/dev/null || umount -R -l "$root/$m" 2>/dev/null || true
    done
    if [ -n "$(mounts_below "$root")" ]; then
        echo "install-test: still mounted below $root, left in place:" >&2
        mounts_below "$root" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount -t sysfs sys "$root/sys"
mkdir -p "$root/srv/cars/f40"
cp "$cli" "$editor" "$root/srv/"

# A record file and a car archive, laid out by hand from the format. The record: the 47-byte header,
# the table of forty text offsets and the texts. The archive: signature, size, entry count and
# directory end, then per entry its data offset, size and name (big-endian), then the data; it holds
# other files around the records "fedata.eng" and "fedata.ger".
python3 - "$root/srv/cars" <<'PY'
import struct, sys
def record(identity, serial, texts):
    header = identity.ljust(4, b"\0") + b"\x09\0\0\0\x01\0" + b"\x01" + b"\0\x03\0\0\0" + b"\0"
    header += b"\0\0\0\0\0\x80\0" + struct.pack("<H", serial) + bytes(14) + bytes([18, 20, 15, 16])
    header += b"\x05\x28\0"
    assert len(header) == 47
    table, area, start = b"", b"", 47 + 4 * 40
    for text in texts:
        table += struct.pack("<I", start + len(area))
        area += text + b"\0"
    return header + table + area
texts = [b"Ferrari", b"F40 LM"] + [b"text %d" % k for k in range(3, 41)]
open(sys.argv[1] + "/f40.ger", "wb").write(record(b"F40", 4660, texts))
entries = [(b"body.mesh", bytes(range(256)) * 8), (b"fedata.eng", record(b"F40E", 4661, texts)),
           (b"fedata.ger", record(b"F40G", 4662, texts)), (b"paint.pic", bytes(1500))]
end = 16 + sum(8 + len(name) + 1 for name, _ in entries)
directory, at = b"", end
for name, data in entries:
    directory += struct.pack(">II", at, len(data)) + name + b"\0"
    at += len(data)
archive = b"ARCV" + struct.pack(">III", at, len(entries), end) + directory + b"".join(d for _, d in entries)
open(sys.argv[1] + "/f40/CAR.VIV", "wb").write(archive)
PY

SECONDS=0
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    CLI="$(basename "$cli")" EDITOR="$(basename "$editor")" /bin/bash -euo pipefail <<'CHECKS'
export DEBIAN_FRONTEND=noninteractive
step() { echo "== $*"; }
fail() { echo "install-test: FAILED: $*" >&2; exit 1; }

# First what a server has and the checks of velocard-cli use: man and bash completion. The
# package's install then runs their triggers, as there.
apt-get update -qq
apt-get install -y -qq man-db bash-completion >/srv/apt-tools.log 2>&1 ||
    { tail -30 /srv/apt-tools.log; fail "the checking tools did not install"; }

# What the window system's libraries would bring: none of them may come with velocard-cli.
gui_libraries() {
    dpkg-query -W -f='${Package} ${Status}\n' 'libqt6gui6*' 'libqt6widgets6*' 'libx11-6' 'libgl1' 'libxcb1' \
        2>/dev/null | awk '$NF == "installed" { print $1 }' || true
}
step "apt-get install ./$CLI"
before=$(dpkg-query -W -f='${Package}\n' | wc -l)
apt-get install -y -qq "./srv/$CLI" >/srv/apt-cli.log 2>&1 || { tail -30 /srv/apt-cli.log; fail "velocard-cli did not install"; }
dpkg-query -W velocard-cli
echo "  $(($(dpkg-query -W -f='${Package}\n' | wc -l) - before)) packages installed with it"
[ -z "$(gui_libraries)" ] || fail "velocard-cli brought GUI libraries: $(gui_libraries | xargs)"
dpkg-query -W velocard 2>/dev/null && fail "the editor came with velocard-cli"

step "velocard-cli --version"
velocard-cli --version
[ "$(velocard-cli --version)" = "velocard-cli $(dpkg-query -W -f='${Version}' velocard-cli)" ] || fail "another version"
step "man -w velocard-cli"
man -w velocard-cli
step "bash completion"
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader velocard-cli; complete -p velocard-cli'
step "velocard-cli show /srv/cars/f40.ger, check /srv/cars"
velocard-cli show /srv/cars/f40.ger | sed -n 1,5p
status=0
VELOCARD_SETTINGS_FILE=/srv/cli.conf velocard-cli check /srv/cars || status=$?
[ "$status" = 0 ] || [ "$status" = 3 ] || fail "check ended with status $status"

# Then what a user's desktop already has and the editor's checks use: the desktop's database of
# programs by file type and glib's view of it, an X server without a screen and a way to read its
# window titles and to type.
apt-get install -y -qq desktop-file-utils shared-mime-info libglib2.0-bin xvfb xdotool >>/srv/apt-tools.log 2>&1 ||
    { tail -30 /srv/apt-tools.log; fail "the checking tools did not install"; }

step "apt-get install ./$EDITOR"
apt-get install -y -qq "./srv/$EDITOR" >/srv/apt.log 2>&1 || { tail -30 /srv/apt.log; fail "the editor did not install"; }
dpkg-query -W velocard
step "velocard --version (no display to reach)"
env -u DISPLAY -u WAYLAND_DISPLAY velocard --version
[ "$(velocard --version)" = "velocard $(dpkg-query -W -f='${Version}' velocard)" ] || fail "another version"
step "velocard without a display"
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY velocard /srv/cars/f40.ger 2>&1) || status=$?
echo "  $message"
[ "$status" = 1 ] || fail "the editor without a display ended with status $status"
[[ $message == "velocard: cannot open a display: "* && $message != *$'\n'* ]] || fail "not one line: $message"
step "man -w velocard"
man -w velocard
step "file types and the program that opens them"
for f in /srv/cars/f40.ger:application/x-velocard-record /srv/cars/f40/CAR.VIV:application/x-viv-archive; do
    type=$(gio info -a standard::content-type "${f%%:*}" | sed -n 's/^ *standard::content-type: //p')
    echo "  ${f%%:*}: $type"
    [ "$type" = "${f#*:}" ] || fail "${f%%:*} is $type"
done
for type in application/x-velocard-record application/x-viv-archive; do
    default=$(gio mime "$type" | sed -n 1p)
    echo "  $default"
    [[ $default == *org.example.velocard.desktop* ]] || fail "velocard does not open $type"
done
export XDG_CONFIG_HOME=/srv/config XDG_RUNTIME_DIR=/srv/runtime
mkdir -p /srv/runtime && chmod 700 /srv/runtime

# Offscreen the editor starts and keeps running with the file open, but that platform shows nothing
# outside the program; what it opened is checked under an X server below.
step "QT_QPA_PLATFORM=offscreen velocard /srv/cars/f40.ger"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 velocard /srv/cars/f40.ger >/srv/offscreen.log 2>&1 || status=$?
[ "$status" = 124 ] || { cat /srv/offscreen.log; fail "the editor ended offscreen with status $status"; }
echo "  still running after 5 s; ended by timeout"
rm -rf /srv/config
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/srv/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:7
# Whatever a failed check leaves running: the editors with a window on this X server, then the server.
stop_all() {
    local window
    for window in $(xdotool search --name '^Velocard' 2>/dev/null); do
        kill "$(xdotool getwindowpid "$window" 2>/dev/null)" 2>/dev/null || true
    done
    kill "$xvfb" 2>/dev/null || true
}
trap stop_all EXIT
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

# The editor's window must carry the caption Open (or Open VIV) gives a document it read: the
# title, " - [ ", the path and " ]"; a file that could not be read leaves the caption "Velocard" and
# shows a message. The program is then ended as the user ends it, with File > Exit: the document's
# close hands its path to the recent-file list, stored once the window has closed, so the stored list
# names the document that was open at the end.
opened_until_exit() {
    local path=$1 window pattern
    pattern="^Velocard - \\[ ${path//./\\.} \\]\$"
    window=$(timeout 30 xdotool search --sync --name "$pattern" | sed -n 1p) ||
        { cat /srv/velocard.log 2>/dev/null; fail "no window captioned with $path"; }
    echo "  caption: $(xdotool getwindowname "$window")"
    xdotool windowfocus --sync "$window"
    xdotool key --delay 200 alt+f x
    for _ in $(seq 100); do
        grep -qx "F0=$path" /srv/config/zurno/Velocard.conf 2>/dev/null && break
        sleep 0.2
    done
    echo "  stored at the end: $(grep '^F0=' /srv/config/zurno/Velocard.conf)"
    grep -qx "F0=$path" /srv/config/zurno/Velocard.conf || fail "$path was not the open document at the end"
}

step "velocard /srv/cars/f40.ger"
velocard /srv/cars/f40.ger >/srv/velocard.log 2>&1 &
editor=$!
opened_until_exit /srv/cars/f40.ger
wait "$editor" || fail "the editor ended with status $?"

# What a double click in a file manager does: the default program for the file's type, started
# through its desktop entry with the file for %f.
step "gio open /srv/cars/f40/CAR.VIV"
gio open /srv/cars/f40/CAR.VIV
opened_until_exit /srv/cars/f40/CAR.VIV
CHECKS
echo "install-test: passed in ${SECONDS}s on a fresh Debian 12 system"
