#!/usr/bin/env bash
# The editor built for Windows starts on the windows platform plugin (no offscreen platform) under
# Wine on a virtual X display, opens the record file given on its command line, and ends cleanly
# when its window is asked to close as Windows asks it.
#   windows-editor-start.sh BUILD [QT-FOR-WINDOWS]
# BUILD is the Windows build (build/windows: velocard.exe, and cli_folder_tree.exe that writes the
# record); QT-FOR-WINDOWS is the cross-built Qt (else $VELOCARD_QT_PREFIX). Run inside an X server
# (xvfb-run -a). Uses the build's Wine prefix unless VELOCARD_WINEPREFIX names another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
editor=$build/velocard.exe
qt=${2:-${VELOCARD_QT_PREFIX:-}}
export VELOCARD_WINEPREFIX=${VELOCARD_WINEPREFIX:-$build/wine}
export WINEPREFIX=$VELOCARD_WINEPREFIX

work=$(mktemp -d)
editor_pid=
cleanup() {
    if [ -n "$editor_pid" ] && kill -0 "$editor_pid" 2>/dev/null; then
        kill "$editor_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# The editor's settings (its recent list) go to a file of the run's own.
export VELOCARD_SETTINGS_FILE=settings.ini
wine_run() { bash "$root/cmake/wine-run.sh" --qt="$qt" "$@"; }
# The platform plugin is the program's own choice: windows.
unset QT_QPA_PLATFORM
wine_run "$build/cli_folder_tree.exe" "Z:${work//\//\\}\\tree" >/dev/null
record=$work/tree/good/one.eng
cp "$record" "$work/car.eng"

# What an earlier run left in the prefix ends first, so the desktop is this display's.
wineserver -w 2>/dev/null || true

cd "$work"
wine_run "$editor" car.eng >editor.out 2>editor.err &
editor_pid=$!

# The caption names the file it opened, as Windows writes paths; a failed open would leave the
# plain title and show a message box captioned with it.
caption="Velocard - [ Z:${work//\//\\}\\car.eng ]"
windows() { xwininfo -root -tree 2>/dev/null | grep -F '("velocard.exe"' || true; }
opened=no
for _ in $(seq 120); do
    if windows | grep -qF "\"$caption\":"; then
        opened=yes
        break
    fi
    if ! kill -0 "$editor_pid" 2>/dev/null; then
        break
    fi
    sleep 0.5
done
failures=0
if [ "$opened" = yes ]; then
    echo "PASS: the editor shows the caption $caption"
else
    echo "FAIL: no window captioned $caption; the editor's windows:"
    windows | sed 's/^/    /'
    failures=$((failures + 1))
fi
if windows | grep -qF '"Velocard":'; then
    echo "FAIL: a window captioned with the plain title (a message box, or no file open):"
    windows | sed 's/^/    /'
    failures=$((failures + 1))
fi

# Asked to close as Windows asks a program (WM_CLOSE to its windows, no kill), the editor closes
# its document, which puts the file at the top of the recent list in its settings file (a killed
# editor writes nothing there), and ends with status 0; the record file stays as it was.
wine_run taskkill /im velocard.exe >/dev/null || true
status=0
wait "$editor_pid" || status=$?
editor_pid=
if [ "$status" -eq 0 ]; then
    echo "PASS: the editor ended with status 0 when its window was closed"
else
    echo "FAIL: the editor ended with status $status"
    failures=$((failures + 1))
fi
if [ -f settings.ini ] && tr -d '\r' <settings.ini | grep -qxF "F0=Z:$work/car.eng"; then
    echo "PASS: the document was closed: the recent list names the file"
else
    echo "FAIL: the recent list does not name Z:$work/car.eng; the settings file:"
    sed 's/^/    /' settings.ini 2>/dev/null || echo "    (none)"
    failures=$((failures + 1))
fi
if cmp -s "$record" "$work/car.eng"; then
    echo "PASS: the record file is as it was"
else
    echo "FAIL: the record file changed"
    failures=$((failures + 1))
fi
# The prefix's own programs (the desktop) end before the display goes away.
wineserver -w 2>/dev/null || true
if [ -s editor.err ]; then
    echo "FAIL: the editor wrote to its standard error:"
    sed 's/^/    /' editor.err
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
