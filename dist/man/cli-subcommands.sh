#!/usr/bin/env bash
# cli-subcommands.sh PELIDOR_CLI OUT: writes a help2man include file to OUT with a
# SUBCOMMANDS section made from `PELIDOR_CLI SUBCOMMAND --help` of every subcommand that
# `PELIDOR_CLI --help` lists, so the manual page says what the program says.
set -euo pipefail
cli=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../cli-help.sh
source "$here/../cli-help.sh"

subcommands=$(cli_subcommands "$cli")
[ -n "$subcommands" ] || { echo "cli-subcommands.sh: $cli --help lists no subcommands" >&2; exit 1; }
{
    echo "[SUBCOMMANDS]"
    for sub in $subcommands; do
        "$cli" "$sub" --help | awk -v sub_name="$sub" '
            function esc(s) {
                gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s)
                if (s ~ /^[.\047[]/) s = "\\&" s
                return s
            }
            function flush() {
                if (tag == "") return
                print ".TP"
                print tag
                print esc(desc extra)
                tag = ""; desc = ""; extra = ""
            }
            NR == 1 { summary = $0; next }
            /^Usage: / {
                sub(/^Usage: [^ ]+ [^ ]+ ?/, "")
                print ".SS \"" sub_name "\""
                print ".B pelidor\\-cli " sub_name
                if ($0 != "") print esc($0)
                print ".br"
                print esc(summary)
                next
            }
            /^[A-Za-z].*:$/ { flush(); next }          # Positionals:, Options:
            /^  [^ ]/ {
                flush()
                line = substr($0, 3)
                spec = line; desc = ""
                if (match(line, /  +/)) {
                    spec = substr(line, 1, RSTART - 1)
                    desc = substr(line, RSTART + RLENGTH)
                }
                n = split(spec, word, " ")
                names = word[1]; type = ""; first = 2
                if (n >= 2 && word[2] !~ /^(REQUIRED|Excludes:|Needs:)$/ && word[2] !~ /^\[/) {
                    type = word[2]; first = 3
                }
                if (names ~ /^-/) tag = "\\fB" esc(names) "\\fR"
                else tag = "\\fI" esc(names) "\\fR"
                if (type != "" && names ~ /^-/) tag = tag " \\fI" esc(type) "\\fR"
                extra = ""
                for (i = first; i <= n; i++) {
                    if (word[i] == "REQUIRED" && names !~ /^-/) continue
                    extra = extra (extra == "" ? "" : " ") word[i]
                }
                if (extra != "") extra = " (" extra ")"
                next
            }
            /^   +[^ ]/ { sub(/^ +/, ""); desc = desc (desc == "" ? "" : " ") $0; next }
            END { flush() }'
    done
} >"$out"
