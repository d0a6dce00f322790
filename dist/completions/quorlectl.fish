# fish completion for quorlectl
set -l subcommands show hide toggle status help
complete -c quorlectl -f
complete -c quorlectl -n "not __fish_seen_subcommand_from $subcommands" -a show -d 'Show the launcher'
complete -c quorlectl -n "not __fish_seen_subcommand_from $subcommands" -a hide -d 'Hide the launcher'
complete -c quorlectl -n "not __fish_seen_subcommand_from $subcommands" -a toggle -d 'Toggle the launcher'
complete -c quorlectl -n "not __fish_seen_subcommand_from $subcommands" -a status -d 'Get launcher status'
complete -c quorlectl -n "not __fish_seen_subcommand_from $subcommands" -a help -d 'Print help'
complete -c quorlectl -s h -l help -d 'Print help'
complete -c quorlectl -n '__fish_seen_subcommand_from show' -s m -l mode -x -a 'drun run script window' -d 'Mode to show'
complete -c quorlectl -n '__fish_seen_subcommand_from show' -s s -l source -r -F -d 'Script source for script mode'
complete -c quorlectl -n '__fish_seen_subcommand_from toggle' -s m -l mode -x -a 'drun run script window' -d 'Mode to toggle'
complete -c quorlectl -n '__fish_seen_subcommand_from help' -a 'show hide toggle status'
