#!/usr/bin/env bash
# Sources dsv's bash completion with the bash-completion package and checks what
# Tab offers: commands, options, .dsv files and folders, and that every command
# and option the program's --help lists can be completed.
# Usage: completion_test.sh DSV COMPLETION_FILE
set -uo pipefail
dsv=$1
source /usr/share/bash-completion/bash_completion
source "$2"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Completes the command line $1 (the cursor at its end) and prints COMPREPLY,
# sorted, one a line.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _dsv dsv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 expected=$2 actual
    actual=$(complete_line "$line" | paste -sd' ')
    [[ $actual == "$expected" ]] || fail "'$line' offers '$actual', expected '$expected'"
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir sub
touch a.dsv b.txt

# Cases: command line, what is offered (sorted, space-separated).
cases=(
    "dsv s|save scan set sort"
    "dsv list --r|--raw"
    "dsv --r|--raw"
    "dsv list |a.dsv sub"
    "dsv --raw list |a.dsv sub"
    "dsv convert a.dsv |a.dsv sub"
    "dsv add a.dsv |"
    "dsv add a.dsv ab12 cd34 --w|--width"
    "dsv add a.dsv ab12 cd34 --width |"
    "dsv list a.dsv |"
    "dsv list a.dsv --n|--names"
    "dsv names |"
    "dsv scan --|--add --file --help --raw"
    "dsv scan --add |a.dsv sub"
    "dsv scan --file a.dsv |"
    "dsv d|decipher diff"
    "dsv diff a.dsv |a.dsv sub"
    "dsv diff a.dsv a.dsv |"
    "dsv merge a.dsv a.dsv |a.dsv sub"
    "dsv merge a.dsv a.dsv a.dsv |"
    "dsv merge -o |a.dsv sub"
    "dsv merge a.dsv -o out.dsv a.dsv |a.dsv sub"
    "dsv set a.dsv 046d:0825 --v|--vid"
    "dsv set a.dsv 046d:0825 --vid |"
    "dsv set a.dsv |"
    "dsv check a.dsv --d|--duplicates"
    "dsv remove a.dsv 046d:0825 |"
    "dsv e|encipher export"
    "dsv export |a.dsv sub"
    "dsv export a.dsv --format |csv json"
    "dsv export a.dsv --encoding c|cp936"
    "dsv export --format csv |a.dsv sub"
    "dsv export a.dsv --b|--bom"
    "dsv import a.dsv --|--encoding --format --help --raw"
)
for case in "${cases[@]}"; do
    expect "${case%%|*}" "${case#*|}"
done

# Every command of dsv --help, and every option of dsv COMMAND --help.
help_commands() { sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'; }
help_options() { sed -n '/^Options:/,/^$/p' | grep -o -- '--[a-z][a-z-]*'; }

commands=$("$dsv" --help | help_commands)
[[ -n $commands ]] || fail "dsv --help lists no command"
offered=$(complete_line "dsv ")
for command in $commands; do
    grep -qx -- "$command" <<<"$offered" || fail "'dsv ' does not offer $command"
    offered_options=$(complete_line "dsv $command --")
    for option in $("$dsv" "$command" --help | help_options) $("$dsv" --help | help_options); do
        [[ $option == --version ]] && continue
        grep -qx -- "$option" <<<"$offered_options" || fail "'dsv $command --' does not offer $option"
    done
done

((failures == 0)) && echo "all completions as expected"
exit $((failures > 0))
