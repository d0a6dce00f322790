# bash completion for quorle
_quorle() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --mode=VALUE: bash splits the word at "=" (COMP_WORDBREAKS); the option is the word before.
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    case $prev in
        -m|--mode)
            COMPREPLY=($(compgen -W 'drun run script window dmenu' -- "$cur"))
            return
            ;;
        -s|--source|-c|--config)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -p|--prompt|--filter|-history)
            return
            ;;
    esac
    if [[ $cur == --*=* ]]; then
        local option=${cur%%=*} value=${cur#*=}
        case $option in
            --mode) COMPREPLY=($(compgen -W 'drun run script window dmenu' -- "$value")) ;;
            --source|--config) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$value")) ;;
        esac
        return
    fi
    COMPREPLY=($(compgen -W '-m --mode -p --prompt -dmenu -history -s --source -d --daemon -c --config --dump --filter --print-config -h --help' -- "$cur"))
}
complete -F _quorle quorle
