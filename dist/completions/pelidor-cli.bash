# bash completion for pelidor-cli                                    -*- shell-script -*-
# Installed as bash-completion/completions/pelidor-cli; loaded by bash-completion on first use.

_pelidor_cli()
{
    local cur prev words cword
    # "A:" and "B:" stay whole words: ":" does not split them.
    _init_completion -n : || return

    local subcommands="info list describe save rescue verify restore convert format drives extract
        new add mkdir delete rename label attrib mount verify-manifest catalog"
    # Options that take a value, so that the value is not counted as an argument.
    local valued="--set --set-file --description --media --label --map --retries --fill --log --to --start
        --sha256 --sha1 --md5 --dfxml"

    local i sub="" sub_at=0
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            sub=${words[i]}
            sub_at=$i
            break
        fi
    done

    if [[ -z $sub ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --media)
            COMPREPLY=($(compgen -W "1.44M 1.2M 720K 360K 1.68M 1.72M 2.88M 320K 180K 160K" -- "$cur"))
            return ;;
        --fill)
            COMPREPLY=($(compgen -W "zero marker" -- "$cur"))
            return ;;
        --set-file | --map | --log)
            _filedir
            return ;;
        --set | --description | --label | --retries | --to | --sha256 | --sha1 | --md5)
            return ;;
    esac

    local options=""
    case $sub in
        info) options="--json --hash --manifest --map" ;;
        list) options="--recursive --json --dfxml --map" ;;
        describe) options="--raw --set --set-file --clear" ;;
        save) options="--description --force --media --batch --log --start --record --no-record --note" ;;
        rescue) options="--map --retries --media --fill --json --force --record --note" ;;
        verify) options="--json" ;;
        restore) options="--check --verify --yes --media" ;;
        convert) options="--compress --force --description-file" ;;
        format) options="--media --label --full --yes" ;;
        drives) options="" ;;
        extract) options="--force --map" ;;
        new) options="--media --label --force" ;;
        add) options="--to --force" ;;
        delete) options="--recursive" ;;
        label) options="--clear" ;;
        mkdir | rename | attrib | verify-manifest) options="" ;;
        mount) options="--read-write --foreground" ;;
        catalog) options="--json --sha256 --sha1 --md5 --files --csv --dfxml" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-h --help $options" -- "$cur"))
        return
    fi

    # Which argument of the subcommand is being completed (1 = the first).
    local arg=1
    for ((i = sub_at + 1; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            [[ " $valued " == *" ${words[i]} "* ]] && ((i++))
        else
            ((arg++))
        fi
    done

    # What each argument is: a drive (A:, B:, a block device or a floppy-sized file), an image
    # file (.pld), any file, or a folder.
    local kind=""
    case $sub:$arg in
        info:1 | describe:1 | restore:1 | verify:1) kind=image ;;
        save:2 | rescue:2) kind=image ;;
        list:1 | extract:1 | save:1 | rescue:1 | format:1) kind=drive ;;
        restore:2 | verify:2) kind=drive ;;
        convert:1 | convert:2) kind=file ;;
        extract:2 | mount:2) kind=folder ;;
        mount:1) kind=file ;;
        new:1 | add:1 | mkdir:1 | delete:1 | rename:1 | label:1 | attrib:1) kind=file ;;
        add:*) _filedir; return ;;
        catalog:1) _filedir; return ;;
        catalog:2) COMPREPLY=($(compgen -W "add search duplicates remove export" -- "$cur")); return ;;
        catalog:*) _filedir; return ;;
    esac
    case $kind in
        image) _filedir '@(pld|PLD)' ;;
        drive)
            COMPREPLY=($(compgen -W "A: B:" -- "$cur"))
            _filedir
            __ltrim_colon_completions "$cur" ;;
        file) _filedir '@(pld|img|ima|PLD|IMG|IMA)' ;;
        folder) _filedir -d ;;
    esac
} &&
    complete -F _pelidor_cli pelidor-cli

# ex: filetype=sh
