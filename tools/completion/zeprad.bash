# bash completion for zeprad and zeprad-radiosim

_zeprad() {
    local cur prev words cword
    # cups:NAME and port:DEVICE are one word here, not three.
    _init_completion -n : || return

    local subcommands="read program verify validate report ports export import diff history store fleet audit restore"
    local common="--json -q --quiet --log --force --store -h --help"
    local radio="--port --demo --no-history"
    # Who runs a radio command and where, for its records.
    local records="--station --operator --work-order"
    local sub="" action="" i
    for ((i = 1; i < cword; i++)); do
        if [[ " $subcommands " == *" ${words[i]} "* ]]; then
            sub="${words[i]}"
            # fleet and store take an action word next.
            ((i + 1 < cword)) && action="${words[i + 1]}"
            break
        fi
    done

    # A fleet's --plan names its plan file (program's --plan is a flag).
    if [[ $sub == fleet && $prev == --plan ]]; then
        _filedir
        return
    fi

    case "$prev" in
    --com1 | --com2 | --port)
        COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
        return
        ;;
    --printer | --label-printer)
        local queues=""
        if command -v lpstat >/dev/null 2>&1; then
            queues=$(lpstat -e 2>/dev/null | sed 's/^/cups:/')
        fi
        COMPREPLY=($(compgen -W "cups $queues" -- "$cur"))
        [[ $cur == cups* ]] || COMPREPLY+=($(compgen -f -- "$cur"))
        __ltrim_colon_completions "$cur"
        return
        ;;
    --format)
        if [[ $sub == store ]]; then
            COMPREPLY=($(compgen -W "toml json" -- "$cur"))
        elif [[ $sub == fleet ]]; then
            COMPREPLY=($(compgen -W "text csv json" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "toml json csv chirp-csv" -- "$cur"))
        fi
        return
        ;;
    --model)
        COMPREPLY=($(compgen -W "V410 V460 V480" -- "$cur"))
        return
        ;;
    -o | --output | --backup | --log | --into | --roster | --label-template)
        _filedir
        return
        ;;
    --since | --store | --from | --to | --fleet | --unit | --identity | -m | --run | --version | --station | \
        --operator | --work-order)
        return
        ;;
    esac

    # diff reads a side from a radio with port:DEVICE.
    if [[ $sub == diff && $cur == port:* ]]; then
        local dev=${cur#port:}
        COMPREPLY=($(compgen -P port: -f -- "${dev:-/dev/tty}"))
        __ltrim_colon_completions "$cur"
        return
    fi

    local opts
    case "$sub" in
    "") opts="--com1 --com2 --printer --demo --show-settings --help --version $subcommands" ;;
    read) opts="$radio -o --output --repeat $records $common" ;;
    program)
        opts="$radio --backup --plan --changed-only --repeat --fleet --unit --next --label-printer --label-template"
        opts+=" $records $common"
        ;;
    verify) opts="$radio --repeat $records $common" ;;
    validate) opts="$common" ;;
    report) opts="-o --output --printer $common" ;;
    ports) opts="--probe $common" ;;
    export) opts="-o --output --format $common" ;;
    import) opts="-o --output --into --model --format --skip-refused $common" ;;
    diff) opts="--all $common" ;;
    history) opts="--port --since --fleet --unit --run $common" ;;
    store)
        case "$action" in
        migrate | check | flush) opts="$common" ;;
        copy) opts="--from --to $common" ;;
        image) opts="-o --output --format $common" ;;
        *) opts="migrate check copy flush image" ;;
        esac
        ;;
    fleet)
        case "$action" in
        create) opts="--plan --roster --identity -m $common" ;;
        update) opts="--plan --roster -m --retire $common" ;;
        list | show) opts="$common" ;;
        export) opts="-o --output $common" ;;
        release) opts="--force $common" ;;
        rename | delete) opts="$common" ;;
        report) opts="--format -o --output --printer $common" ;;
        *) opts="create update list show export release rename delete report" ;;
        esac
        ;;
    audit) opts="--fleet --port --repeat $records $common" ;;
    restore) opts="--fleet --unit --port --run --version $records $common" ;;
    esac

    # The action of fleet and store comes first.
    if [[ ($sub == fleet || $sub == store) && -z $action ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    if [[ $cur == -* || -z $sub ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        [[ -n $sub || $cur == -* ]] && return
    fi
    _filedir
}
complete -F _zeprad zeprad

_zeprad_radiosim() {
    local cur prev words cword
    _init_completion || return
    case "$prev" in
    --device | --memory)
        _filedir
        return
        ;;
    --model)
        COMPREPLY=($(compgen -W "V410 V460 V480" -- "$cur"))
        return
        ;;
    --timing)
        COMPREPLY=($(compgen -W "real none" -- "$cur"))
        return
        ;;
    --version | --channels | --err-on | --never-end | --garble | --garble-on | --disconnect-after)
        return
        ;;
    esac
    COMPREPLY=($(compgen -W "--pty --device --model --version --channels --login --no-login
        --timing --demo-config --memory --once --no-echo --wrong-echo --err-on --never-end --garble
        --garble-on --disconnect-after --wrong-greeting --help" -- "$cur"))
}
complete -F _zeprad_radiosim zeprad-radiosim
