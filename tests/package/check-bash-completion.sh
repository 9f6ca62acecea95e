#!/usr/bin/env bash
# Drives the bash completion of ondrel-cli as bash would (COMP_WORDS, COMP_CWORD) and compares what
# it offers; then checks that the options it offers after each command are the ones that command's
# --help prints, so the two cannot drift apart.
# Usage: check-bash-completion.sh ONDREL_CLI COMPLETION_FILE
set -u
cli=$1
# shellcheck source=/dev/null
source "$2" || { echo "FAIL: cannot load $2"; exit 1; }

failures=0
# complete LINE: what the completion offers for the last word of LINE (words split as bash does,
# '=' a word of its own), sorted, on one line.
complete_line() {
    local line=$1
    line=${line//=/ = }
    read -r -a COMP_WORDS <<<"$line"
    [[ $1 == *' ' ]] && COMP_WORDS+=('')
    [[ $1 == *= ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ondrel_cli ondrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

expect() {
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offers '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

# line                                            what it must offer
expect 'ondrel-cli '                              '--help --version brands check complete detect format generate list mask random scan'
expect 'ondrel-cli mask --keep '                  'first6,last4 last4'
expect 'ondrel-cli ge'                            'generate'
expect 'ondrel-cli check --card v'                'visa'
expect 'ondrel-cli check --card=di'               'discover'
expect 'ondrel-cli random --card '                'amex discover eurocard mastercard novous optima visa'
expect 'ondrel-cli random --digits 1'             '13 14 15 16'
expect 'ondrel-cli generate --brand m'            'maestro mastercard mir'
expect 'ondrel-cli generate --brand amex --length ' '15'
expect 'ondrel-cli generate --length 1'           '12 13 14 15 16 17 18 19'
expect 'ondrel-cli detect --format '              'csv json text'
expect 'ondrel-cli check --format=j'              'json'
expect 'ondrel-cli list --c'                      '--card --count'
expect 'ondrel-cli check 4111'                    ''
expect 'ondrel-cli generate --seed '              ''
expect 'ondrel-cli generate --fields brand,e'     'brand,expiry'
expect 'ondrel-cli generate --bin '               ''
expect 'ondrel-cli format --m'                    '--mask'

# --output offers files.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/cards.txt" "$scratch/other.csv"
expect "ondrel-cli list --output $scratch/ca"     "$scratch/cards.txt"

# Every command the program lists is completed, with exactly the options of its --help.
commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
for command in $commands; do
    expect "ondrel-cli ${command:0:3}" "$command"
    want=$("$cli" "$command" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u | xargs)
    expect "ondrel-cli $command --" "$want"
done

[[ $failures -eq 0 ]] || exit 1
echo "bash completion of ondrel-cli: ok"
