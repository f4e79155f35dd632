#!/usr/bin/env bash
# velocard-cli's bash completion over a table of command lines, in a folder of record files,
# archives and other files: in a plain bash, and again with the bash-completion package's functions
# loaded, as an interactive shell on Debian has them; and the commands and options it offers against
# those the program's help lists. Usage: TestCompletion.sh COMPLETION_SCRIPT VELOCARD_CLI
set -uo pipefail
export LC_ALL=C
if [[ ${1:-} == --with-bash-completion ]]; then
    shift
    source /usr/share/bash-completion/bash_completion
fi
completion="$(readlink -f "$1")"
program="$(readlink -f "$2")"
self="$(readlink -f "$0")"
source "$completion"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir cars
touch f40.eng F40.GER car.viv CAR.VIV notes.txt readme

failures=0
# As an interactive bash breaks words; a script's bash has no such value.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# expect "WORDS" "REPLIES": the last word is the one being completed ("" for a new word); the
# replies are sorted and joined with spaces. The words are split at blanks only, as
# _init_completion -n = gives them; a real shell's splitting at "=" is checked in a pty by the
# completion_shell suite.
expect() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$1"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velocard_cli velocard-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)"
    if [[ $got != "$2" ]]; then
        echo "FAIL: '$1' completes to '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

expect "velocard-cli " "check list register renumber set show sync"
expect "velocard-cli s" "set show sync"
expect "velocard-cli --" "--help --version"
expect "velocard-cli show " "CAR.VIV F40.GER car.viv cars f40.eng"
expect "velocard-cli show f" "f40.eng"
expect "velocard-cli show f40.eng --" "--help --json --lang"
expect "velocard-cli show car.viv --lang " "bri eng fre ger ita spa swe"
expect "velocard-cli show car.viv --lang s" "spa swe"
# After "=" readline replaces only the value.
expect "velocard-cli list cars --lang=" "bri eng fre ger ita spa swe"
expect "velocard-cli sync cars --from=g" "ger"
expect "velocard-cli list --" "--csv --help --json --lang"
expect "velocard-cli check --" "--help --json --no-register"
expect "velocard-cli sync cars --from " "bri eng fre ger ita spa swe"
expect "velocard-cli sync --" "--dry-run --from --help"
expect "velocard-cli renumber --" "--dry-run --first --help --json"
expect "velocard-cli renumber cars --first " ""
expect "velocard-cli set " "CAR.VIV F40.GER car.viv cars f40.eng"
expect "velocard-cli set f40.eng Ser" "SerialNumber="
expect "velocard-cli set f40.eng cp" "cpAccel= cpBraking= cpHandling="
expect "velocard-cli set f40.eng Hist1=x Col" "Color10= Color1= Color2= Color3= Color4= Color5= Color6= Color7= Color8= Color9="
expect "velocard-cli set --lang ger car.viv Cl" "Classe="
expect "velocard-cli set f40.eng Classe=" "A B C none"
expect "velocard-cli set f40.eng Classe=n" "none"
expect "velocard-cli set car.viv --all CopCar=" "no yes"
expect "velocard-cli set f40.eng Model=" ""
expect "velocard-cli set f40.eng --json " "- CAR.VIV F40.GER car.viv cars f40.eng notes.txt readme"
expect "velocard-cli set f40.eng --json=" "- CAR.VIV F40.GER car.viv cars f40.eng notes.txt readme"
expect "velocard-cli register " "export import list"
expect "velocard-cli register list --" "--help --json"
expect "velocard-cli register import --" "--dry-run --help --list"
expect "velocard-cli register import --list n" "notes.txt"
expect "velocard-cli register import " "CAR.VIV F40.GER car.viv cars f40.eng"
expect "velocard-cli register export --" "--csv --help --json"
expect "velocard-cli frobnicate " ""
# Where "=" breaks no words, readline replaces the whole word.
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
expect "velocard-cli sync cars --from=g" "--from=ger"
expect "velocard-cli set f40.eng CopCar=y" "CopCar=yes"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

# The commands and options offered are those the program's help lists.
commands=$("$program" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z ]*[a-z]\)\( [^a-z].*\)\{0,1\}$/\1/p')
[[ -n $commands ]] || { echo "FAIL: no commands in the help"; failures=$((failures + 1)); }
expect "velocard-cli " "$(printf '%s\n' "$commands" | cut -d' ' -f1 | sort -u | xargs)"
expect "velocard-cli register " "$(printf '%s\n' "$commands" | sed -n 's/^register //p' | sort | xargs)"
while read -r command; do
    options=$("$program" $command --help | sed -n '/^Options:/,$p' | grep -o -- '--[a-z][a-z-]*' | sort -u | xargs)
    expect "velocard-cli $command --" "$options"
done <<<"$commands"

if ((failures > 0)); then
    echo "$failures of the completions were wrong"
    exit 1
fi
if [[ $(type -t _init_completion) == function ]]; then
    echo "completions as expected, with bash-completion loaded"
    exit 0
fi
echo "completions as expected in a plain bash"
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
    exec bash "$self" --with-bash-completion "$completion" "$program"
fi
echo "bash-completion is not installed: not checked with it"
