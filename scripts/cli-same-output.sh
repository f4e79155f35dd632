#!/usr/bin/env bash
# velocard-cli built for Windows and run under Wine prints the same bytes as the Linux build: each
# command below runs with both builds, each on its own copy of one game folder (record files and
# archives), from the same relative working folder, and its standard output, standard error and
# exit status are compared byte for byte, and after each step the two copies' files too. Only the
# paths that error lines name differ: they show the system's separators (cars\good\car.viv).
#   cli-same-output.sh LINUX-CLI WINDOWS-CLI.exe FOLDER-TREE-TOOL [QT-FOR-WINDOWS]
# FOLDER-TREE-TOOL writes the game folder (cli_folder_tree of the Linux build); QT-FOR-WINDOWS is
# the cross-built Qt (else $VELOCARD_QT_PREFIX).
#
# Left out: failures whose cause is the system's own message ("No such file or directory" reads
# "The system cannot find the file specified" on Windows), which are each system's words.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
tree_tool=$3
qt=${4:-${VELOCARD_QT_PREFIX:-}}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tree_tool" "$work/pristine/cars"
# A name beyond ASCII, and input files for the commands that read standard input.
cp "$work/pristine/cars/good/one.eng" "$work/pristine/cars/good/Café Ü.eng"
printf '{"CarName": "Straße \\u00e9 \\t tab", "Price": "$ 1.000", "Hist8": "line\\nbreak"}\n' \
    >"$work/input.json"
cp "$work/pristine/cars/good/clone/fedata.ger" "$work/input.ger"
cp -a "$work/pristine" "$work/linux"
cp -a "$work/pristine" "$work/windows"
# The register the commands read: a settings file of the run's own (none yet), named relative to
# the working folder so that both builds find it.
export VELOCARD_SETTINGS_FILE=settings.ini

failures=0
steps=0

# run SIDE STDIN ARGS...: the command in SIDE's folder; its output in $work/SIDE.out, .err, .status.
run() {
    local side=$1 input=$2
    shift 2
    local status=0
    if [ "$side" = linux ]; then
        (cd "$work/linux" && timeout 120 "$linux_cli" "$@") <"$input" >"$work/linux.out" 2>"$work/linux.err" ||
            status=$?
    else
        (cd "$work/windows" && timeout 120 bash "$root/cmake/wine-run.sh" --qt="$qt" "$windows_cli" "$@") \
            <"$input" >"$work/windows.out" 2>"$work/windows.err" || status=$?
    fi
    echo "$status" >"$work/$side.status"
}

# How two outputs differ: the first lines that do, with line ends and bytes shown.
show_difference() {
    diff <(cat -A "$1") <(cat -A "$2") | head -n 12 | sed 's/^/    /' || true
}

# step [--stdin FILE] ARGS...: one command with both builds, compared.
step() {
    local input=/dev/null
    if [ "${1:-}" = --stdin ]; then
        input=$2
        shift 2
    fi
    steps=$((steps + 1))
    run linux "$input" "$@"
    run windows "$input" "$@"
    local what="velocard-cli $*" ok=yes
    if ! cmp -s "$work/linux.status" "$work/windows.status"; then
        echo "FAIL: $what: exit status $(cat "$work/linux.status") on Linux, $(cat "$work/windows.status") on Windows"
        ok=no
    fi
    if ! cmp -s "$work/linux.out" "$work/windows.out"; then
        echo "FAIL: $what: standard output differs (< Linux, > Windows):"
        show_difference "$work/linux.out" "$work/windows.out"
        ok=no
    fi
    # An error line names its file with the system's separators, the one difference allowed: the
    # Linux line with the separators of each path (they all begin with cars/) made backslashes.
    perl -pe 's{cars/[^:"\n]*}{($p = $&) =~ tr{/}{\\}; $p}ge' "$work/linux.err" >"$work/linux.err.native"
    if ! cmp -s "$work/linux.err.native" "$work/windows.err"; then
        echo "FAIL: $what: standard error differs (< Linux with native separators, > Windows):"
        show_difference "$work/linux.err.native" "$work/windows.err"
        ok=no
    fi
    if ! diff -r "$work/linux/cars" "$work/windows/cars" >"$work/files.diff" 2>&1; then
        echo "FAIL: $what: the files differ afterwards:"
        sed 's/^/    /' "$work/files.diff" | head -n 12
        ok=no
    fi
    if [ "$ok" = yes ]; then
        echo "PASS: $what (exit $(cat "$work/linux.status"), $(wc -c <"$work/linux.out") + $(wc -c <"$work/linux.err") bytes)"
    else
        failures=$((failures + 1))
    fi
}

# The program's own words: help, version, usage errors.
step --version
step --help
step show --help
step
step show
step show cars/good/one.eng --lang xyz
step lisst cars

# show
step show cars/good/one.eng
step show cars/good/one.eng --json
step show "cars/good/Café Ü.eng"
step show cars/good/diablo.viv --lang ger
step show cars/good/f40/car.viv --lang fre --json
step show cars/good/f355/car.VIV
step --stdin "$work/input.ger" show -
step --stdin "$work/input.ger" show - --json
step show cars/bad/short.viv
step show cars/good/empty/car.viv
step show cars/good/jag.viv --lang ita

# list and check before any change
step list cars
step list cars --json
step list cars --csv
step list cars --lang ger
step list cars/good/f40/car.viv cars/good/one.eng cars/good/clone
step check cars
step check cars --json
step check cars/good --no-register
step check cars/good/clone cars/good/f40 --json --no-register

# set, on the copies
step set cars/good/one.eng "CarName=New name" Price=100 SerialNumber=4242
step --stdin "$work/input.json" set "cars/good/Café Ü.eng" --json -
step set cars/good/diablo.viv --lang ger SerialNumber=77 cpAccel=9 CopCar=1
step set cars/good/clone/fedata.eng --all Identy=cln Classe=A
step set cars/good/clone/fedata.eng --all Classe=2
step set cars/good/f40/car.viv --all cpBraking=15
step --stdin "$work/input.json" set cars/good/f355/car.VIV --lang ger --json - --header-only cpHandling=3
step set cars/good/f40/car.viv CarName=Renamed
step set cars/good/one.eng SerialNumber=70000
step set cars/good/one.eng Nokey=1
step set cars/bad/short.viv SerialNumber=5
step show cars/good/one.eng --json
step show "cars/good/Café Ü.eng"

# sync, on the copies
step sync cars --from eng --dry-run
step sync cars/good/f40 --from fre
step sync cars --from ger
step sync cars --from spa --dry-run

# the folder as the changes left it
step list cars --json
step list cars --csv
step check cars

echo "cli-same-output: $((steps - failures)) of $steps commands gave the same bytes"
[ "$failures" -eq 0 ]
