#!/usr/bin/env bash
# check-completion.sh SHELL PELIDOR_CLI COMPLETIONS_DIR
# Asks SHELL (bash, zsh or fish) to complete pelidor-cli's command line with the completion
# file from COMPLETIONS_DIR, and checks that it offers every subcommand that
# `PELIDOR_CLI --help` lists and, after `SUBCOMMAND --`, every long option that
# `PELIDOR_CLI SUBCOMMAND --help` lists. Exit 0 when all are offered, 1 when some are not
# (they are named), 77 when SHELL (or bash-completion) is not installed.
set -euo pipefail
shell=$1
cli=$2
dir=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../cli-help.sh
source "$here/../cli-help.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lines to complete: the subcommand position, then each subcommand's options.
mapfile -t subcommands < <(cli_subcommands "$cli")
[ ${#subcommands[@]} -gt 0 ] || { echo "no subcommands in $cli --help" >&2; exit 1; }
lines=("pelidor-cli ")
for sub in "${subcommands[@]}"; do lines+=("pelidor-cli $sub --"); done

# complete_all: prints "LINE<TAB>CANDIDATE" for every candidate of every line in $lines.
case $shell in
bash)
    [ -f /usr/share/bash-completion/bash_completion ] ||
        { echo "SKIP: bash-completion is not installed"; exit 77; }
    complete_all() {
        bash --norc --noprofile -c '
            source /usr/share/bash-completion/bash_completion
            source "$1/pelidor-cli.bash"
            shift
            for line in "$@"; do
                read -r -a COMP_WORDS <<<"$line"
                [[ $line == *" " ]] && COMP_WORDS+=("")
                COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
                COMP_LINE=$line
                COMP_POINT=${#line}
                COMPREPLY=()
                _pelidor_cli pelidor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
                for c in "${COMPREPLY[@]}"; do printf "%s\t%s\n" "$line" "$c"; done
            done' bash "$dir" "${lines[@]}"
    }
    ;;
fish)
    command -v fish >/dev/null || { echo "SKIP: fish is not installed"; exit 77; }
    complete_all() {
        fish --no-config -c '
            source $argv[1]/pelidor-cli.fish
            for line in $argv[2..-1]
                for c in (complete -C "$line")
                    printf "%s\t%s\n" "$line" (string split -f1 \t -- $c)
                end
            end' "$dir" "${lines[@]}"
    }
    ;;
zsh)
    command -v zsh >/dev/null || { echo "SKIP: zsh is not installed"; exit 77; }
    # zsh completes only in its line editor: an interactive zsh on a pseudo-terminal (zpty)
    # gets each line and a Tab; a wrapper round compadd records what is offered.
    complete_all() {
        zsh -f -c '
            zmodload zsh/zpty
            dir=$1 hits=$2; shift 2
            zpty z zsh -f -i
            zpty -w z "PS1=; fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -D"
            zpty -w z "compadd () { builtin compadd -O __h \"\$@\"; print -rl -- \${^__h} >>${(q)hits}.\$__n; builtin compadd \"\$@\" }"
            n=0
            for line in "$@"; do
                zpty -w z "__n=$n"
                # Type the line and a Tab, then clear it.
                zpty -w -n z "$line"$'"'"'\t'"'"'
                for i in {1..100}; do
                    [[ -s $hits.$n ]] && break
                    sleep 0.05
                done
                sleep 0.2
                zpty -w -n z $'"'"'\C-u'"'"'
                zpty -w z ""
                [[ -f $hits.$n ]] && while IFS= read -r c; do print -r -- "$line"$'"'"'\t'"'"'$c; done <$hits.$n
                n=$((n + 1))
            done
            zpty -d z' zsh "$dir" "$work/hits" "${lines[@]}"
    }
    ;;
*)
    echo "usage: check-completion.sh bash|zsh|fish PELIDOR_CLI COMPLETIONS_DIR" >&2
    exit 2
    ;;
esac

complete_all >"$work/offered"
missing=0
expect() {  # expect LINE WORD
    if ! grep -qxF "$1"$'\t'"$2" "$work/offered"; then
        echo "$shell does not offer '$2' after '$1'"
        missing=1
    fi
}
for sub in "${subcommands[@]}"; do
    expect "pelidor-cli " "$sub"
    while read -r option; do
        expect "pelidor-cli $sub --" "$option"
    done < <(cli_options "$cli" "$sub")
done
[ $missing -eq 0 ] && echo "$shell completes ${#subcommands[@]} subcommands and their options"
exit $missing
