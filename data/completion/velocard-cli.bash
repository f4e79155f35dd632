# bash completion for velocard-cli

_velocard_cli_files()
{
    # Record files, car archives and the folders that may hold them, in any letter case.
    local IFS=$'\n' f
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$1"); do
        if [[ -d $f ]]; then
            COMPREPLY+=("$f")
            continue
        fi
        case ${f,,} in
        *.eng | *.ger | *.fre | *.swe | *.ita | *.spa | *.bri | *.viv) COMPREPLY+=("$f") ;;
        esac
    done
}

# The values of "NAME=partial" ($1) among the words $2. Where "=" breaks words, as it does by
# default, readline replaces only what follows it, so the replies are the values alone.
_velocard_cli_values()
{
    local name=${1%%=*} value=${1#*=}
    COMPREPLY=($(compgen -W "$2" -- "$value"))
    if [[ $COMP_WORDBREAKS != *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$name=}")
    fi
}

# The words of the line with "NAME", "=" and "VALUE" joined again into one word, as
# _init_completion -n = gives them, for a bash without the bash-completion package.
_velocard_cli_words()
{
    local i w
    words=()
    cword=0
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        w=${COMP_WORDS[i]}
        if ((i > 1)) && [[ $w == = || ${COMP_WORDS[i - 1]} == = ]]; then
            words[${#words[@]} - 1]+=$w
        else
            words+=("$w")
        fi
        ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
    cur=${words[cword]}
    prev=${words[cword - 1]}
}

_velocard_cli()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        _velocard_cli_words
    fi

    local languages="eng ger fre swe ita spa bri"
    local keys="Identy Classe CopCar SerialNumber cpAccel CpTopSpeed cpHandling cpBraking
        Manufacturer Model CarName Price Status Weight WeightDist LengthEdit WidthEdit HeightEdit
        Engine Displac HP Torque MaxSpeed Brakes Tires TopSpeed Time60 Time100 Transmision Gearbox
        Hist1 Hist2 Hist3 Hist4 Hist5 Hist6 Hist7 Hist8
        Color1 Color2 Color3 Color4 Color5 Color6 Color7 Color8 Color9 Color10"

    # The command is the first word that is no option (and no option's value).
    local command="" subcommand="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --lang | --from | --first | --list) ((i++)) ;;
        --json) [[ $command == set ]] && ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=${words[i]}
            elif [[ $command == register && -z $subcommand ]]; then
                subcommand=${words[i]}
            fi
            ;;
        esac
    done

    case $prev in
    --lang | --from)
        COMPREPLY=($(compgen -W "$languages" -- "$cur"))
        return
        ;;
    --first) return ;;
    --list)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --json)
        if [[ $command == set ]]; then
            COMPREPLY=($(compgen -W "-" -- "$cur"))
            compopt -o filenames 2>/dev/null
            COMPREPLY+=($(compgen -f -- "$cur"))
            return
        fi
        ;;
    esac
    case $cur in
    --lang=* | --from=*)
        _velocard_cli_values "$cur" "$languages"
        return
        ;;
    --list=*)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "${cur#*=}"))
        [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=("${COMPREPLY[@]/#/--list=}")
        return
        ;;
    --json=*)
        if [[ $command == set ]]; then
            _velocard_cli_values "$cur" "-"
            compopt -o filenames 2>/dev/null
            COMPREPLY+=($(compgen -f -- "${cur#*=}"))
        fi
        return
        ;;
    --*=*) return ;;
    esac

    local options
    case $command in
    "")
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "show set list check sync renumber register" -- "$cur"))
        fi
        return
        ;;
    show) options="--lang --json --help" ;;
    set) options="--lang --all --json --header-only --help" ;;
    list) options="--lang --json --csv --help" ;;
    check) options="--json --no-register --help" ;;
    sync) options="--from --dry-run --help" ;;
    renumber) options="--first --dry-run --json --help" ;;
    register)
        case $subcommand in
        "")
            COMPREPLY=($(compgen -W "list import export" -- "$cur"))
            return
            ;;
        list)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            return
            ;;
        import) options="--dry-run --list --help" ;;
        export)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--csv --json --help" -- "$cur"))
            else
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
            ;;
        *) return ;;
        esac
        ;;
    *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # set: after its PATH come KEY=VALUE edits.
    if [[ $command == set ]]; then
        local paths=0
        for ((i = 1; i < cword; i++)); do
            case ${words[i]} in
            --lang | --json) ((i++)) ;;
            -* | set | *=*) ;;
            *) ((paths++)) ;;
            esac
        done
        if ((paths > 0)); then
            case $cur in
            Classe=*) _velocard_cli_values "$cur" "A B C none" ;;
            CopCar=*) _velocard_cli_values "$cur" "yes no" ;;
            *=*) ;;
            *)
                compopt -o nospace 2>/dev/null
                COMPREPLY=($(compgen -S = -W "$keys" -- "$cur"))
                ;;
            esac
            return
        fi
    fi
    _velocard_cli_files "$cur"
}

complete -F _velocard_cli velocard-cli
