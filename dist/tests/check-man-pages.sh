#!/usr/bin/env bash
# check-man-pages.sh PELIDOR_CLI PAGE...
# Every page renders with man --warnings without a warning; the page named pelidor-cli.1
# shows every subcommand of `PELIDOR_CLI --help` as a subsection with each long option of
# `PELIDOR_CLI SUBCOMMAND --help` inside it.
set -euo pipefail
cli=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../cli-help.sh
source "$here/../cli-help.sh"

status=0
for page in "$@"; do
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
    if [ -n "$text" ]; then
        echo "$page: man --warnings says: $text"
        status=1
    fi
    [ "$(basename "$page")" = pelidor-cli.1 ] || continue
    # The rendered page, the subsection headings ("   info") starting the subcommands' parts.
    rendered=$(MANWIDTH=200 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -bx)
    for sub in $(cli_subcommands "$cli"); do
        part=$(awk -v s="$sub" '$0 == "   " s { on = 1; next } /^   [^ ]/ || /^[^ ]/ { on = 0 } on' <<<"$rendered")
        if [ -z "$part" ]; then
            echo "$page: no subsection for the subcommand $sub"
            status=1
            continue
        fi
        for option in $(cli_options "$cli" "$sub"); do
            if ! grep -qE -- "(^|[ ,])$option( |,|\$)" <<<"$part"; then
                echo "$page: the subcommand $sub does not show $option"
                status=1
            fi
        done
    done
done
[ $status -eq 0 ] && echo "manual pages: $* render cleanly and name every subcommand and option"
exit $status
