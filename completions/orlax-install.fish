# fish completion for orlax-install: its options, the values of --order,
# directories for --hd, and disks (images and directory disks; block
# devices for a word that starts with /dev/).
function __orlax_install_on_dev
    string match -q -- '/dev/*' (commandline -ct)
end

function __orlax_install_devices
    for device in /dev/*
        test -b $device; and printf '%s\tblock device\n' $device
    end
end

complete -c orlax-install -s C -l hd -x -a '(__fish_complete_directories)' -d 'the hard disk C:'
complete -c orlax-install -s d -l drive -x -d 'another drive, LETTER=PATH'
complete -c orlax-install -s o -l order -x -a 'label given' -d 'how the disks are stacked in drive A:'
complete -c orlax-install -s c -l check -d 'check the disks and stop'
complete -c orlax-install -s f -l force -d 'start even when the check refuses the disks'
complete -c orlax-install -s y -l yes -d 'do not wait for Enter before the installer starts'
complete -c orlax-install -s h -l help -d 'show the help and exit'
complete -c orlax-install -s V -l version -d 'show the version and exit'
complete -c orlax-install -n __orlax_install_on_dev -f -a '(__orlax_install_devices)'
