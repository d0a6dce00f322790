# bash completion for quorlectl
_quorlectl() {
    local cur prev subcommand word i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --mode=VALUE: bash splits the word at "=" (COMP_WORDBREAKS); the option is the word before.
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    local subcommands='show hide toggle status help'
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            show|hide|toggle|status|help) subcommand=$word; break ;;
        esac
    done
    if [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "$subcommands -h --help" -- "$cur"))
        return
    fi
    case $prev in
        -m|--mode)
            COMPREPLY=($(compgen -W 'drun run script window' -- "$cur"))
            return
            ;;
        -s|--source)
            [[ $subcommand == show ]] || return
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    case $subcommand in
        show) COMPREPLY=($(compgen -W '-m --mode -s --source -h --help' -- "$cur")) ;;
        toggle) COMPREPLY=($(compgen -W '-m --mode -h --help' -- "$cur")) ;;
        hide|status) COMPREPLY=($(compgen -W '-h --help' -- "$cur")) ;;
        help) [[ $prev == help ]] && COMPREPLY=($(compgen -W 'show hide toggle status' -- "$cur")) ;;
    esac
}
complete -F _quorlectl quorlectl
