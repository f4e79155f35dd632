# bash completion for velocard-cli

_velocard_cli_files()
{
    # Record files, car archives and the folders that may hold them, in any letter case.
    local IFS=$'\n' f
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$cur"); do
        if [[ -d $f ]]; then
            COMPREPLY+=("$f")
            continue
        fi
        case ${f,,} in
        *.eng | *.ger | *.fre | *.swe | *.ita | *.spa | *.bri | *.viv) COMPREPLY+=("$f") ;;
        esac
    done
}

_velocard_cli()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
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
        --lang | --from) ((i++)) ;;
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
    --json)
        if [[ $command == set ]]; then
            COMPREPLY=($(compgen -W "-" -- "$cur"))
            compopt -o filenames 2>/dev/null
            COMPREPLY+=($(compgen -f -- "$cur"))
            return
        fi
        ;;
    esac
    if [[ $cur == --lang=* || $cur == --from=* ]]; then
        local option=${cur%%=*}
        COMPREPLY=($(compgen -P "$option=" -W "$languages" -- "${cur#*=}"))
        return
    fi

    local options
    case $command in
    "")
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "show set list check sync register" -- "$cur"))
        fi
        return
        ;;
    show) options="--lang --json --help" ;;
    set) options="--lang --json --help" ;;
    list) options="--lang --json --csv --help" ;;
    check) options="--json --no-register --help" ;;
    sync) options="--from --dry-run --help" ;;
    register)
        case $subcommand in
        "")
            COMPREPLY=($(compgen -W "list import" -- "$cur"))
            return
            ;;
        list) COMPREPLY=($(compgen -W "--json --help" -- "$cur")); return ;;
        import) options="--dry-run --help" ;;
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
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -S = -W "$keys" -- "$cur"))
            return
        fi
    fi
    _velocard_cli_files
}

complete -F _velocard_cli velocard-cli
