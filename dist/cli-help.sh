# Reading pelidor-cli's own --help (CLI11's layout), for the manual page generator and the
# completion tests. Source it; the functions print one name per line.

# cli_subcommands CLI: the subcommands listed by `CLI --help`, in order.
cli_subcommands() {
    "$1" --help | awk '/^[A-Za-z].*:$/ { on = ($0 == "Subcommands:"); next }
                        on && /^  [^ -]/ { print $1 }'
}

# cli_options CLI SUBCOMMAND: the long options listed by `CLI SUBCOMMAND --help`.
cli_options() {
    "$1" "$2" --help | awk '/^[A-Za-z].*:$/ { on = ($0 == "Options:"); next }
                             on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++)
                                               if (names[i] ~ /^--/) print names[i] }'
}
