# fish completion for orlax-epoch: its options, the values of --format and
# --method, and file names for the input files.
complete -c orlax-epoch -l from -x -d 'equinox of the elements given (a year)'
complete -c orlax-epoch -l to -x -d 'equinox wanted (a year)'
complete -c orlax-epoch -l format -x -a 'plain csv mpc-minor mpc-comet json' -d 'format of the rows'
complete -c orlax-epoch -l columns -x -d 'the inclination, node and perihelion columns (positions, or csv/json names)'
complete -c orlax-epoch -l delimiter -x -a ', ; tab' -d 'csv: the separator'
complete -c orlax-epoch -l method -x -a 'classic iau2006 long-term' -d 'the reduction'
complete -c orlax-epoch -l jobs -x -d 'threads that reduce the rows (0: one per CPU)'
complete -c orlax-epoch -l strict -d 'stop at the first row that cannot be reduced'
complete -c orlax-epoch -s h -l help -d 'show the help and exit'
complete -c orlax-epoch -s V -l version -d 'show the version and exit'
