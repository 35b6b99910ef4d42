# bash completion for the tools of volcat (volcat, volget, ...), installed
# under each tool's name.  The tool computes its own completions:
# `TOOL --complete=WORD WORDS...` (WORDS: those typed before WORD) prints, one
# a line, its options that begin with WORD or, for a WORD that begins with a
# drive letter and a colon (or, for its first operand, with none), the names
# on the volume bound to that drive that begin with the rest, or for a WORD
# that is an option's value the values it takes (--size=, --charset=, -o,
# image files for -i and --from, directories for --unused and -C).  When it
# prints nothing, bash completes host file names as usual.

_vol_complete()
{
    local tool="$1" line word prefix="" i
    local -a found
    # The word as typed, from the last blank before the cursor: bash's own
    # COMP_WORDS splits it at ':' and '='.
    line="${COMP_LINE:0:COMP_POINT}"
    word="${line##*[[:space:]]}"
    local typed="$word"
    # Within an opened quote, bash breaks the word nowhere: it is replaced whole.
    local quoted=no
    [[ "$word" == [\"\']* ]] && quoted=yes
    word="${word#[\"\']}"
    # The words typed before it, at blanks, each without its quotes and with
    # ~/ made the home directory, for the tool to see its options (-i IMAGE
    # binds the drive) and whether an operand came before.  --complete comes
    # first, so that no option typed takes it as its value.
    local -a before
    read -r -a before <<<"${line:0:${#line}-${#typed}}"
    before=("${before[@]:1}")
    for i in "${!before[@]}"; do
        before[i]="${before[i]#[\"\']}"
        before[i]="${before[i]%[\"\']}"
        [[ "${before[i]}" == "~/"* ]] && before[i]="$HOME/${before[i]#"~/"}"
    done
    mapfile -t found < <("$tool" --complete="$word" "${before[@]}" 2>/dev/null </dev/null)
    # Bash replaces only the part of the word after its last break character
    # (':' in D:HEL): each completion is given from there.
    if [[ "$quoted" == no ]]; then
        for ((i = ${#word} - 1; i >= 0; i--)); do
            if [[ "$COMP_WORDBREAKS" == *"${word:i:1}"* ]]; then
                prefix="${word:0:i+1}"
                break
            fi
        done
    fi
    COMPREPLY=()
    for i in "${found[@]}"; do
        [[ "$i" == "$prefix"* ]] && COMPREPLY+=("${i#"$prefix"}")
    done
    # A directory, or a value that goes on after its "=", takes no blank after it.
    if ((${#COMPREPLY[@]} == 1)) && [[ "${COMPREPLY[0]}" == */ || "${COMPREPLY[0]}" == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -o default -F _vol_complete "${BASH_SOURCE[0]##*/}"
