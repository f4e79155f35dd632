#!/usr/bin/env bash
# The manual pages as man shows them: no markup left over (an underscore or an asterisk that scdoc
# did not take as such), the sections a reader looks for, and velocard-cli(1) naming every command
# line and option that the program's own help names.
# Usage: TestManPages.sh MAN_FOLDER VELOCARD_CLI   (MAN_FOLDER holds velocard.1 and velocard-cli.1)
set -uo pipefail
export LC_ALL=C.UTF-8
folder="$1"
program="$2"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# As man shows a page, on one long line per paragraph; what groff says goes to the file warnings.
render() {
    groff -k -man -Tutf8 -P-cbou -rLL=250n -ww "$folder/$1" 2>>"$warnings"
}
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT

# Words that do hold an underscore.
names='VELOCARD_SETTINGS_FILE|XDG_CONFIG_HOME|QT_QPA_PLATFORM|WAYLAND_DISPLAY'
for page in velocard.1 velocard-cli.1; do
    text=$(render "$page")
    [[ -n $text ]] || fail "$page renders to nothing"
    stray=$(sed -E "s/$names//g" <<<"$text" | grep -n '[_*]')
    [[ -z $stray ]] || fail "$page: markup left in the text: $stray"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES 'SEE ALSO'; do
        grep -q "^$section\$" <<<"$text" || fail "$page: no section $section"
    done
    grep -q '^ *VELOCARD_SETTINGS_FILE$' <<<"$text" || fail "$page: ENVIRONMENT does not name VELOCARD_SETTINGS_FILE"
done

editor=$(render velocard.1)
for mention in 'Tools menu' 'Check Folder...' 'Copy Header to All Languages' 'Serial Numbers' \
    'Car already registered !' 'MRU Items' 'velocard: cannot open a display: '; do
    grep -qF -- "$mention" <<<"$editor" || fail "velocard(1) does not mention \"$mention\""
done

cli=$(render velocard-cli.1)
grep -qF '⟨U+001B⟩' <<<"$cli" || fail "velocard-cli(1) does not show the control-character escape"
synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<<"$cli" | sed 's/^ *//')
options=$(sed -n '/^OPTIONS$/,/^KEYS$/p' <<<"$cli")
usage=$("$program" --help | sed -n '/^Commands:/,/^$/s/^  //p')
[[ -n $usage ]] || fail "no commands in the program's help"
while read -r line; do
    [[ -z $line ]] && continue
    grep -qxF -- "velocard-cli $line" <<<"$synopsis" || fail "the SYNOPSIS lacks: velocard-cli $line"
done <<<"$usage"
for option in $("$program" --help | sed -n '/^Options, /,/^$/p' | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "^ *(-[a-z], )?$option( |$)" <<<"$options" || fail "OPTIONS does not describe $option"
done

[[ -s $warnings ]] && fail "groff warns: $(head -3 "$warnings")"

if ((failures > 0)); then
    echo "$failures faults in the manual pages"
    exit 1
fi
echo "manual pages as expected"
