#!/usr/bin/env bash
# The Windows installer and the portable zip: made with CPack from the windows preset's build
# (scripts/windows.sh builds it, then runs this) and checked under Wine, in a fresh Wine prefix of
# their own, so that nothing of the suites' runs (their DLL path, their settings) helps them:
#  - the zip holds what the programs load and nothing more: each DLL that a program or a DLL of it
#    imports is in the folder or is Windows' own, and each DLL in the folder is imported by one;
#  - both programs carry the icon, the version resource of this version and the manifest;
#  - the installer installs silently (/S) into C:\Program Files\Velocard: the zip's files and the
#    uninstaller, the Start menu entry and the file types; velocard-cli.exe --version there prints
#    the version; the editor started there on the windows platform (under Xvfb) loads its DLLs
#    and plugins from that folder; its silent uninstaller leaves nothing behind: no file, no
#    registry key or value that names Velocard, and an extension that had another program before
#    has it again;
#  - an install over it leaves what one install leaves, and one with /D= into another folder
#    first removes the one there;
#  - the zip's programs run from the folder it unpacks to.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS

fail() {
    echo "windows-package: $*" >&2
    exit 1
}

build=$root/build/windows
out=$root/build/windows-package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] || fail "no windows build in $build (scripts/windows.sh builds it)"

rm -rf "$out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cpack --preset windows >"$log" 2>&1; then
    cat "$log" >&2
    fail "cpack failed"
fi
installer=$out/Velocard-$version-win64.exe
zip=$out/Velocard-$version-win64.zip
[ -f "$installer" ] || fail "no installer $installer"
[ -f "$zip" ] || fail "no zip $zip"

export WINEPREFIX=$build/wine-package
export WINEDEBUG=-all
# No browser engine or .NET runtime to download, and no menu entries or file types of the
# installed program put on this machine's own desktop.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export LC_ALL=C.UTF-8
unset WINEPATH
wine=$(command -v wine64 || command -v wine)
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true
wineserver -w
drive_c=$WINEPREFIX/drive_c

run() {
    "$wine" "$@" 2>/dev/null | tr -d '\r'
}
# A key's default value, or a named one; empty when there is none.
reg_value() {
    local key=$1 name=${2:-}
    local which=(/ve) label='\(Default\)'
    if [ -n "$name" ]; then
        which=(/v "$name")
        label=$name
    fi
    { "$wine" reg query "$key" "${which[@]}" 2>/dev/null || true; } | tr -d '\r' |
        sed -n -E "s/^[[:space:]]*${label}[[:space:]]+REG_[A-Z_]+[[:space:]]+//p"
}

extensions=(viv eng ger fre swe ita spa bri)

# Every key of the registry that names Velocard or its vendor, and the keys of the file types'
# extensions, without Wine's time stamps; but not the editor's own settings, which are the user's
# and stay.
registry_traces() {
    wineserver -w
    local hive
    for hive in system.reg user.reg; do
        awk -v RS= -v ORS='\n\n' -v exts="${extensions[*]}" '
            BEGIN { n = split(exts, ext, " ") }
            {
                block = $0
                sub(/\] [0-9]+\n/, "]\n", block)
                gsub(/\n#time=[0-9a-f]+/, "", block)
                lower = tolower(block)
                split(lower, lines, "\n")
                first = lines[1]
                keep = lower ~ /velocard|zeno carvel/ && first !~ /software\\\\zurno\\\\velocard/
                for (i = 1; i <= n; ++i)
                    if (index(first, "\\\\classes\\\\." ext[i] "]"))
                        keep = 1
                if (keep)
                    print FILENAME ": " block
            }' "$WINEPREFIX/$hive"
    done
}
# The prefix's files; NSIS' uninstaller runs from a copy in the temporary folder, which Windows
# removes at its next start.
drive_files() {
    (cd "$drive_c" && find . | grep -v -E '^\./users/[^/]+/Temp/' | sort)
}

# The zip: one folder, its programs with their resources, and exactly the DLLs they load.
unpacked=$out/unpacked
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
portable=$unpacked/Velocard-$version-win64
[ -d "$portable" ] || fail "the zip's folder is not Velocard-$version-win64"

imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n -E 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'
}
system_dlls=$(ls "$drive_c/windows/system32" | tr '[:upper:]' '[:lower:]')
shipped=$(cd "$portable" && ls -- *.dll | tr '[:upper:]' '[:lower:]')
imported=
while IFS= read -r file; do
    for dll in $(imports "$portable/$file"); do
        imported+="$dll"$'\n'
        if ! grep -qxF "$dll" <<<"$shipped" && ! grep -qxF "$dll" <<<"$system_dlls" &&
            [[ $dll != api-ms-win-* ]]; then
            fail "$file imports $dll, which is neither in the folder nor Windows' own"
        fi
    done
done < <(cd "$portable" && find . -iname '*.exe' -o -iname '*.dll' | sed 's|^\./||')
for dll in $shipped; do
    grep -qxF "$dll" <<<"$imported" || fail "$dll is in the folder but nothing imports it"
done
# The plugins Qt loads by name: the window system's and the native style.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll)
for plugin in "${plugins[@]}"; do
    [ -f "$portable/$plugin" ] || fail "no $plugin in the zip"
done
while IFS= read -r file; do
    case $file in
    *.exe | LICENSE.txt) ;;
    */*) printf '%s\n' "${plugins[@]}" | grep -qxF "$file" || fail "$file is no plugin a program loads" ;;
    *.dll) ;;
    *) fail "unexpected $file in the zip" ;;
    esac
done < <(cd "$portable" && find . -type f | sed 's|^\./||')

# Each string value of a version resource, as "Name=value" lines.
version_strings() {
    wrestool -x --raw --type=16 "$1" | strings -el |
        awk 'previous != "" { print previous "=" $0; previous = ""; next }
             /^(CompanyName|FileDescription|FileVersion|InternalName|LegalCopyright|OriginalFilename|ProductName|ProductVersion)$/ { previous = $0 }'
}
# The version as the resource's numbers (file and product version, most and least significant
# words), which Explorer shows: 0.03 is 0.3.0.0.
IFS=. read -r -a parts <<<"$version.0.0.0"
version_numbers=$(printf '%08x %08x' $(((10#${parts[0]} << 16) | 10#${parts[1]})) \
    $(((10#${parts[2]} << 16) | 10#${parts[3]})))
version_numbers="$version_numbers $version_numbers"
fixed_version() {
    wrestool -x --raw --type=16 "$1" | od -An -v -tx4 -w4 | tr -d ' ' |
        awk '$0 == "feef04bd" { getline; getline ms; getline ls; getline pms; getline pls; print ms, ls, pms, pls; exit }'
}
for program in velocard velocard-cli; do
    exe=$portable/$program.exe
    [ -f "$exe" ] || fail "no $program.exe in the zip"
    [ "$(fixed_version "$exe")" = "$version_numbers" ] ||
        fail "$program.exe's version numbers are $(fixed_version "$exe"), not those of $version"
    strings=$(version_strings "$exe")
    for expected in "ProductName=Velocard" "ProductVersion=$version" "FileVersion=$version" \
        "OriginalFilename=$program.exe"; do
        grep -qxF "$expected" <<<"$strings" || fail "$program.exe's version resource lacks $expected"
    done
    icon=$(mktemp)
    wrestool -x --type=14 --name=1 "$exe" >"$icon" || fail "$program.exe carries no icon"
    sizes=$(icotool -l "$icon" | sed -n -E 's/.*--width=([0-9]+).*/\1/p' | sort -n | tr '\n' ' ')
    rm -f "$icon"
    for size in 16 32 48 256; do
        [[ " $sizes" == *" $size "* ]] || fail "$program.exe's icon has no ${size}px picture (it has $sizes)"
    done
    wrestool -x --raw --type=24 --name=1 "$exe" | grep -q '<assembly' || fail "$program.exe carries no manifest"
done

# The installed folder holds the zip's files and the uninstaller.
portable_files=$( (cd "$portable" && find . | sort) )
check_installed() {
    local folder=$1
    local unix=$drive_c/${folder#C:\\}
    unix=${unix//\\//}
    [ -d "$unix" ] || fail "nothing installed in $folder"
    diff <(printf '%s\n' "$portable_files" ./Uninstall.exe | sort) <(cd "$unix" && find . | sort) >&2 ||
        fail "$folder does not hold the zip's files and the uninstaller"
    local link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velocard/Velocard.lnk"
    [ -f "$link" ] || fail "no Start menu entry"
    strings "$link" | grep -qxF "$folder\\velocard.exe" || fail "the Start menu entry is not $folder\\velocard.exe"
    local ext progid
    for ext in "${extensions[@]}"; do
        progid=Velocard.Record
        [ "$ext" = viv ] && progid=Velocard.Archive
        [ "$(reg_value "HKCR\\.$ext")" = "$progid" ] || fail ".$ext is not associated with $progid"
    done
    for progid in Velocard.Record Velocard.Archive; do
        local command
        command=$(reg_value "HKCR\\$progid\\shell\\open\\command")
        [ "$command" = "\"$folder\\velocard.exe\" \"%1\"" ] || fail "$progid opens with $command"
        # the file type's icon is one of the editor's
        local icon number
        icon=$(reg_value "HKCR\\$progid\\DefaultIcon")
        number=${icon##*,-}
        [ "${icon%,-*}" = "$folder\\velocard.exe" ] && wrestool -l "$unix/velocard.exe" |
            grep -q -- "--type=14 --name=$number " || fail "$progid's icon $icon is none of velocard.exe's"
    done
    [ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velocard' UninstallString)" = \
        "\"$folder\\Uninstall.exe\"" ] || fail "no uninstall entry for $folder"
    [ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velocard' DisplayVersion)" = \
        "$version" ] || fail "the uninstall entry is not of version $version"
    local output
    for program in velocard velocard-cli; do
        output=$("$wine" "$folder\\$program.exe" --version) || fail "$folder\\$program.exe --version failed"
        [ "$output" = "$program $version" ] || fail "$folder\\$program.exe --version printed: $output"
    done
}

# The installed editor started on the windows platform (under Xvfb) loads its DLLs and plugins
# from its own folder and no others but Windows' own; it is ended once its style is loaded.
check_editor_loads() {
    local folder=$1 trace loaded status=0
    trace=$(mktemp)
    # shellcheck disable=SC2016 # the inner shell expands them
    WINEDEBUG=+loaddll xvfb-run -a bash -c '
        "$1" "$2" 2>"$3" &
        editor=$!
        for _ in $(seq 120); do
            grep -q "qwindowsvistastyle\.dll" "$3" && break
            kill -0 "$editor" 2>/dev/null || break
            sleep 0.5
        done
        sleep 1
        running=no
        kill -0 "$editor" 2>/dev/null && running=yes
        wineserver -k
        wait
        [ "$running" = yes ]' _ "$wine" "$folder\\velocard.exe" "$trace" || status=$?
    wineserver -w
    if [ "$status" -ne 0 ]; then
        grep -v ':trace:' "$trace" | tail -n 20 >&2
        fail "the installed editor ended by itself"
    fi
    loaded=$(sed -n -E 's/.*Loaded L"(.*)" at [0-9A-Fa-f]+: native$/\1/p' "$trace" | sed 's/\\\\/\\/g')
    rm -f "$trace"
    local dll
    for dll in velocard.exe platforms\\qwindows.dll styles\\qwindowsvistastyle.dll; do
        grep -qxF "$folder\\$dll" <<<"$loaded" || fail "the installed editor did not load $folder\\$dll"
    done
    while IFS= read -r dll; do
        [[ $dll == "$folder\\"* ]] || fail "the installed editor loaded $dll, from outside its folder"
    done <<<"$loaded"
}

# Another program's record files, which the installer takes over and its uninstaller gives back;
# and a folder of the user's, which the second install goes into.
mkdir -p "$drive_c/Tools"
"$wine" reg add 'HKLM\Software\Classes\.ger' /ve /d Other.Record /f >/dev/null 2>&1
traces_before=$(registry_traces)
files_before=$(drive_files)
check_removed() {
    wineserver -w
    local files traces
    files=$(drive_files)
    traces=$(registry_traces)
    diff <(echo "$files_before") <(echo "$files") >&2 || fail "the uninstall left files behind"
    diff <(echo "$traces_before") <(echo "$traces") >&2 || fail "the uninstall left the registry changed"
}

# The commands are those README.md gives, as it writes them: the two installs' arguments, and the
# silent uninstall.
mapfile -t install_args < <(sed -n -E 's/^  Velocard-<version>-win64\.exe (.*)$/\1/p' "$root/README.md")
uninstall=$(sed -n -E 's/.*`"(C:\\[^"]*\\Uninstall\.exe)" \/S`.*/\1/p' "$root/README.md")
[ ${#install_args[@]} -eq 2 ] && [ -n "$uninstall" ] ||
    fail "README.md's Install section does not give the two silent installs and the silent uninstall"
program_files='C:\Program Files\Velocard'
[ "$uninstall" = "$program_files\\Uninstall.exe" ] || fail "README.md uninstalls $uninstall"
[[ ${install_args[1]} == */D=* ]] || fail "README.md's second install names no folder"
other=${install_args[1]#*/D=}

# shellcheck disable=SC2086 # the arguments as a command line gives them
"$wine" "$installer" ${install_args[0]} || fail "the silent install failed"
wineserver -w
check_installed "$program_files"
check_editor_loads "$program_files"
"$wine" "$uninstall" /S || fail "the silent uninstall failed"
check_removed

# An install over an installed Velocard (an update) replaces it; one into another folder removes
# the one that was there.
# shellcheck disable=SC2086
"$wine" "$installer" ${install_args[0]} || fail "the silent install failed"
wineserver -w
# shellcheck disable=SC2086
"$wine" "$installer" ${install_args[0]} || fail "the silent install over the installed one failed"
wineserver -w
check_installed "$program_files"
# shellcheck disable=SC2086
"$wine" "$installer" ${install_args[1]} || fail "the silent install into $other failed"
wineserver -w
[ ! -e "$drive_c/Program Files/Velocard" ] || fail "the install into $other left $program_files in place"
check_installed "$other"
"$wine" "$other\\Uninstall.exe" /S || fail "the silent uninstall from $other failed"
check_removed

# The zip's programs run where it was unpacked.
for program in velocard velocard-cli; do
    output=$("$wine" "$portable/$program.exe" --version) || fail "the zip's $program.exe --version failed"
    [ "$output" = "$program $version" ] || fail "the zip's $program.exe --version printed: $output"
done
wineserver -k 2>/dev/null || true

echo "windows: installer $(basename "$installer") $(stat -c %s "$installer") bytes," \
    "zip $(basename "$zip") $(stat -c %s "$zip") bytes, built and checked under Wine ($((SECONDS - start)) s)"
