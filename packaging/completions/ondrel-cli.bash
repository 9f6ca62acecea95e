# bash completion for ondrel-cli: its commands, each command's options, and the values those take.

_ondrel_cli_lengths()
{
    case $1 in
        visa) echo 13 16 18 19 ;;
        mastercard | troy | naranja | elo | hiper | hipercard) echo 16 ;;
        american-express | amex) echo 15 ;;
        diners-club | diners) echo 14 16 19 ;;
        discover) echo 16 19 ;;
        verve) echo 16 18 19 ;;
        unionpay) echo 14 15 16 17 18 19 ;;
        maestro) echo 12 13 14 15 16 17 18 19 ;;
        jcb | mir) echo 16 17 18 19 ;;
        *) echo 12 13 14 15 16 17 18 19 ;;
    esac
}

_ondrel_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--card=vi" reaches us as the three words "--card" "=" "vi", since '=' breaks words.
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command='' brand='' i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            check | random | list | detect | generate | format | complete | brands | scan | mask) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
            --brand) brand=${COMP_WORDS[i + 1]}
                [[ $brand == = ]] && brand=${COMP_WORDS[i + 2]} ;;
        esac
    done

    COMPREPLY=()
    case $prev in
        --card)
            COMPREPLY=($(compgen -W 'amex optima visa mastercard eurocard discover novous' -- "$cur"))
            return ;;
        --brand)
            COMPREPLY=($(compgen -W 'visa mastercard american-express diners-club discover troy jcb unionpay naranja verve maestro elo mir hiper hipercard' -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv json' -- "$cur"))
            return ;;
        --keep)
            COMPREPLY=($(compgen -W 'first6,last4 last4' -- "$cur"))
            return ;;
        --ignore|--baseline|--write-baseline|--key-file)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --digits)
            COMPREPLY=($(compgen -W '13 14 15 16' -- "$cur"))
            return ;;
        --length)
            COMPREPLY=($(compgen -W "$(_ondrel_cli_lengths "$brand")" -- "$cur"))
            return ;;
        --output | --brands)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --fields)
            # A comma-separated list: offer the fields after the last comma.
            local done=${cur%"${cur##*,}"}
            COMPREPLY=($(compgen -P "$done" -W 'brand number expiry cvv' -- "${cur##*,}"))
            compopt -o nospace 2>/dev/null
            return ;;
        --expiry | --cvv | --count | --seed | --bin | --expiry-years | --exclude | -j | --jobs)
            return ;;
    esac

    local words
    case $command in
        '') words='check random list detect generate format complete brands scan mask --help --version' ;;
        check) words='--card --expiry --format --help' ;;
        random) words='--card --digits --expiry --help' ;;
        list) words='--card --digits --count --expiry --output --help' ;;
        detect) words='--format --brands --explain --partial --cvv --expiry --help' ;;
        generate) words='--brand --bin --length --count --seed --unique --fields --expiry-years --format --brands --output --help' ;;
        format) words='--mask --format --brands --help' ;;
        brands) words='--format --brands --help' ;;
        complete) words='--format --help' ;;
        scan) words='--format --brands --follow --exclude --show-numbers --ignore --max-expansion --jobs --git --git-range --staged --baseline --write-baseline --key-file --help' ;;
        mask) words='--output --brands --keep --help' ;;
    esac
    # After a command, only options are offered: any other word is a number to check, or for scan
    # and mask a file.
    if [[ -z $command || $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    elif [[ $command == scan || $command == mask ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -F _ondrel_cli ondrel-cli
