# fish completion for quorle
complete -c quorle -f
complete -c quorle -s m -l mode -x -a 'drun run script window dmenu' -d 'Mode to launch in'
complete -c quorle -s p -l prompt -x -d 'Custom prompt text'
complete -c quorle -o dmenu -d 'List mode, reading dmenu and rofi list flags'
complete -c quorle -o history -x -d 'List mode: keep a history of the choices under NAME'
complete -c quorle -s s -l source -r -F -d 'Script source for script mode'
complete -c quorle -s d -l daemon -d 'Run as daemon (listen for IPC commands)'
complete -c quorle -l dump -d 'Print the entries as JSON lines and exit'
complete -c quorle -l filter -x -d 'Print the entries matching QUERY as JSON lines and exit'
complete -c quorle -s c -l config -r -F -d 'Configuration file to read'
complete -c quorle -l print-config -d 'Print an example configuration file and exit'
complete -c quorle -s h -l help -d 'Print help'
