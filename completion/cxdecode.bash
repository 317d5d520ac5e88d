# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for cxdecode and cxencode (installed under both names).
# The options and their fixed values are read from the program's own --help,
# so they follow the installed version; file names are filtered to what the
# option takes.

# The tools' help lists an option as its flags, then for one that takes a
# value a single space and its type in capitals, with the fixed values in
# braces:
#   "  -o,--output TEXT            Output file ..."
#   "  --mode TEXT:{cx20,cx15}=cx20"
#   "  --force Excludes: --skip-existing"        (no value)
# Prints the flags of each option, one option a line, comma-separated.
_ostrel_cx_flags()
{
    sed -n 's/^ \{1,\}\(-[^ ]*\).*/\1/p' <<<"$1"
}

# Prints what follows OPTION's flags on its help line.
_ostrel_cx_after_flags()
{
    local help=$1 option=$2 line flags
    while IFS= read -r line; do
        [[ $line =~ ^\ +(-[^ ]+)(.*) ]] || continue
        flags=",${BASH_REMATCH[1]},"
        if [[ $flags == *",$option,"* ]]; then
            printf '%s\n' "${BASH_REMATCH[2]}"
            return 0
        fi
    done <<<"$help"
    return 1
}

_ostrel_cx()
{
    local cur prev words cword split
    _init_completion -s || return

    local help
    help=$("$1" --help 2>/dev/null) || return
    # Every container the tools read, and headerless stereo (.pcm, .raw).
    local audio='wav|wave|rf64|w64|flac|aif|aiff|aifc|pcm|raw'

    local rest
    if [[ $prev == -* ]] && rest=$(_ostrel_cx_after_flags "$help" "$prev") &&
        [[ $rest =~ ^\ ([A-Z][A-Z0-9_]*)(:\{([^}]*)\})? ]]; then
        local type=${BASH_REMATCH[1]} values=${BASH_REMATCH[3]}
        if [[ -n $values ]]; then
            COMPREPLY=($(compgen -W "${values//,/ }" -- "$cur"))
            return
        fi
        case $type in
            FLOAT | UINT | INT) ;; # a number
            *)
                case $prev in
                    --plot) _filedir svg ;;
                    --trace) _filedir csv ;;
                    --log) _filedir '@(csv|jsonl|json)' ;;
                    --settings) _filedir ;;
                    -O | --output-dir) _filedir -d ;;
                    *) _filedir "@($audio)" ;;
                esac
                ;;
        esac
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        local flags
        flags=$(_ostrel_cx_flags "$help")
        COMPREPLY=($(compgen -W "${flags//,/ }" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir "@($audio)"
} &&
    complete -F _ostrel_cx cxdecode cxencode
