#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: CMake's emulator for cross-built executables.
#   wine-run.sh [--qt=DIR] [--qtest] program.exe [arguments...]
# --qt: the cross-built Qt, whose DLLs the program loads (else $VELOCARD_QT_PREFIX).
# --qtest: a Qt Test suite, whose plain output on stdout does not arrive under Wine; it writes its
# log to a file, which is shown when the suite ends.
# Wine hands a Windows program no QT_* variable of the host: each is passed on under a WINE prefix,
# which Wine turns back into the variable's own name.
set -euo pipefail

qtest=no
qt=${VELOCARD_QT_PREFIX:-}
while [ $# -gt 0 ]; do
    case $1 in
    --qt=*) qt=${1#--qt=} ;;
    --qtest) qtest=yes ;;
    *) break ;;
    esac
    shift
done
program=$1
shift
if [ -z "$qt" ]; then
    echo "wine-run.sh: no Qt for Windows named (scripts/windows.sh qt prints its folder)" >&2
    exit 2
fi
build=$(cd "$(dirname "$program")" && pwd)
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do
    build=$(dirname "$build")
done
[ "$build" = / ] && build=$(cd "$(dirname "$program")" && pwd)

# Wine names Unix files in the locale's character set: without a UTF-8 one (a bare CI shell has no
# LANG at all) a name beyond ASCII turns into question marks, which Windows itself never does.
export LC_ALL=C.UTF-8
export WINEPREFIX=${VELOCARD_WINEPREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No browser engine or .NET runtime to offer to download.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine)

# The first run makes the prefix, once, while the others wait.
if [ ! -f "$WINEPREFIX/.velocard-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.velocard-ready" ]; then
            "$wine" wineboot --init >/dev/null 2>&1 || true
            wineserver -w 2>/dev/null || true
            touch "$WINEPREFIX/.velocard-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

# The DLLs: Qt's, and the MinGW runtime's (libstdc++, libgcc, winpthread).
gcc_dll=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_dll=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export WINEPATH="$(windows_path "$qt/bin");$(windows_path "$gcc_dll");$(windows_path "$pthread_dll")"

: "${QT_QPA_FONTDIR:=/usr/share/fonts/truetype/dejavu}"
export QT_QPA_FONTDIR
while IFS= read -r name; do
    value=${!name}
    if [ "$name" = QT_QPA_FONTDIR ] || [ "$name" = QT_PLUGIN_PATH ]; then
        value=$(windows_path "$value")
    fi
    export "WINE$name=$value"
done < <(compgen -e | grep '^QT_' || true)

if [ "$qtest" = no ]; then
    exec "$wine" "$program" "$@"
fi
log=$(mktemp "${TMPDIR:-/tmp}/velocard-qtest.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
"$wine" "$program" "$@" -o "$(windows_path "$log"),txt" || status=$?
cat "$log"
exit "$status"
