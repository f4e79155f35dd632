#!/usr/bin/env bash
# Settings where Windows keeps them: what velocard-cli stores lands in the registry key
# HKEY_CURRENT_USER\Software\zurno\Velocard under the register's value names, as Windows' own reg
# tool reads it back; and a register kept there by another program is read as it stands.
#   TestRegistry.sh RUNNER QT-OPTION velocard-cli.exe
# RUNNER runs a program under Wine (cmake/wine-run.sh); VELOCARD_WINEPREFIX names the prefix.
set -euo pipefail
runner=$1
qt=$2
cli=$3
key='HKCU\Software\zurno\Velocard'
work=$(mktemp -d)
failures=0

wine_run() { "$runner" "$qt" "$@"; }
# The data of one value as reg prints it ("    name    REG_SZ    data").
value_of() {
    wine_run reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 \{4\}\(REG_[A-Z_]*\) \{4\}\(.*\)$/\1 \2/p"
}
expect() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    else
        echo "PASS: $1"
    fi
}
cleanup() {
    wine_run reg delete 'HKCU\Software\zurno' /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
wine_run reg delete 'HKCU\Software\zurno' /f >/dev/null 2>&1 || true

# A car added to the register: the preloaded 23 and the new one, each a name, a serial and an
# author, and the count, all text.
printf '4660,Test Car\n' >"$work/list.csv"
wine_run "$cli" register import --list "$(printf 'Z:%s' "${work//\//\\}")\\list.csv" >/dev/null
expect "the count" "$(value_of mrureg)" "REG_SZ 25"
expect "the added car's name" "$(value_of 24n)" "REG_SZ Test Car"
expect "the added car's serial" "$(value_of 24s)" "REG_SZ 04660"
expect "the added car's author" "$(value_of 24a)" "REG_SZ "
expect "a preloaded car" "$(value_of 1n)" "REG_SZ Ferrari 355 F1"

# Values another program put there, in another letter case, are read as they stand.
wine_run reg delete "$key" /v 24n /f >/dev/null
wine_run reg add "$key" /v 24N /t REG_SZ /d 'Edited by hand' /f >/dev/null
listed=$(wine_run "$cli" register list | tr -d '\r' | tail -n 1)
expect "a name edited in the registry" "$(echo "$listed" | sed 's/ \{2,\}.*//')" "Edited by hand"

[ "$failures" -eq 0 ]
