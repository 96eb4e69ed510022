# bash completion for talvo-logutil-cli                                    -*- shell-script -*-
# The commands and their options are read from the program's own help, so they are always the
# ones of the program installed.

# The commands of the program's help, one a word.
_talvo_logutil_cli_commands() {
    local line listing=
    while IFS= read -r line; do
        if [[ $line == Commands:* ]]; then
            listing=yes
        elif [[ -z $line ]]; then
            [[ -n $listing ]] && return
        elif [[ -n $listing && $line =~ ^\ \ ([a-z]+)\  ]]; then
            printf '%s\n' "${BASH_REMATCH[1]}"
        fi
    done < <("$1" --help 2>/dev/null)
}

_talvo_logutil_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--list=FILE" reaches a completion as three words, "--list", "=" and "FILE".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local program=${COMP_WORDS[0]/#\~/$HOME}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$(_talvo_logutil_cli_commands "$program")
            --help --version" -- "$cur")
        return
    fi
    # "help COMMAND" takes one command's name, and nothing after it.
    if [[ ${COMP_WORDS[1]} == help ]]; then
        ((COMP_CWORD == 2)) &&
            mapfile -t COMPREPLY < <(compgen -W "$(_talvo_logutil_cli_commands "$program")" \
                -- "$cur")
        return
    fi

    # Each option of the command's help, once, with the placeholder of its value if it takes one:
    # "  -l, --list FILE      the IP list", or "      --hops N". An option named in the text of
    # another ("                       --ip ADDRESS") stands further in and is no row of its own.
    local line options=() letters=() values=()
    while IFS= read -r line; do
        if [[ $line =~ ^\ \ (-([[:alnum:]]),\ |\ \ \ \ )(--[[:alnum:]-]+)(\ ([[:upper:]]+))? ]] &&
            [[ " ${options[*]} " != *" ${BASH_REMATCH[3]} "* ]]; then
            options+=("${BASH_REMATCH[3]}")
            letters+=("${BASH_REMATCH[2]}")
            values+=("${BASH_REMATCH[5]}")
        fi
    done < <("$program" "${COMP_WORDS[1]}" --help 2>/dev/null)

    # The value of the option before, if it takes one.
    local i value=
    for i in "${!options[@]}"; do
        if [[ -n ${values[i]} && ($prev == "${options[i]}" ||
            (-n ${letters[i]} && $prev == "-${letters[i]}")) ]]; then
            value=${values[i]}
        fi
    done
    case $value in
        FORMAT)
            local formats="list tsv json"
            # The commands that find pairs also print ban lists.
            case ${COMP_WORDS[1]} in
                pairs | search | linked) formats+=" hosts addip" ;;
            esac
            mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            ;;
        WHEN) mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur") ;;
        FILE | PROGRAM)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        '')
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
            else
                # The operands are logs: files, or - for standard input.
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            ;;
    esac
}
complete -F _talvo_logutil_cli talvo-logutil-cli
