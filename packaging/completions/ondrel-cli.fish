# fish completion for ondrel-cli: its commands, each command's options, and the values those take.

set -l commands check random list detect generate format complete brands scan mask

complete -c ondrel-cli -f
complete -c ondrel-cli -s h -l help -d 'Print the usage and exit'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and exit'

complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'Check card numbers'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a random -d 'Search at random for a number that passes'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Generate a card list file'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a detect -d 'Tell the brand of card numbers'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a generate -d 'Make numbers that pass for a brand'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a format -d 'Group card numbers by brand, or mask them'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a complete -d 'Append the Luhn check digit'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a brands -d 'Print the brand table'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a scan -d 'Find card numbers in files and folders'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a mask -d 'Copy text with every card number masked'

complete -c ondrel-cli -n '__fish_seen_subcommand_from check random list' -l card -x \
    -a 'amex optima visa mastercard eurocard discover novous' -d 'Card type'
complete -c ondrel-cli -n '__fish_seen_subcommand_from check random list' -l expiry -x -d 'Expiry month as mm/yyyy'
complete -c ondrel-cli -n '__fish_seen_subcommand_from random list' -l digits -x -a '13 14 15 16' -d 'Length of the numbers'
complete -c ondrel-cli -n '__fish_seen_subcommand_from list generate' -l count -x -d 'How many numbers'
complete -c ondrel-cli -n '__fish_seen_subcommand_from list generate mask' -l output -r -F -d 'File to write'
complete -c ondrel-cli -n '__fish_seen_subcommand_from check detect generate format complete brands scan' -l format -x -a 'text csv json' -d 'Output format'
complete -c ondrel-cli -n '__fish_seen_subcommand_from detect generate format brands scan mask' -l brands -r -F -d 'JSON brand file'
complete -c ondrel-cli -n '__fish_seen_subcommand_from detect' -l explain -d 'Add the reason for each answer'
complete -c ondrel-cli -n '__fish_seen_subcommand_from detect' -l partial -d 'Read numbers as typed so far'
complete -c ondrel-cli -n '__fish_seen_subcommand_from detect' -l cvv -x -d 'Security code to answer for each number'
complete -c ondrel-cli -n '__fish_seen_subcommand_from detect' -l expiry -x -d 'Expiry date to answer for each number'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l brand -x \
    -a 'visa mastercard american-express diners-club discover troy jcb unionpay naranja verve maestro elo mir hiper hipercard' -d 'Card brand'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l length -x -a '12 13 14 15 16 17 18 19' -d 'Length of the numbers'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l seed -x -d 'Seed for reproducible numbers'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l bin -x -d 'Issuer prefix pattern, digits and x'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l unique -d 'No number twice in the run'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l fields -x -a 'brand number expiry cvv' -d 'Fields of each record, comma-separated'
complete -c ondrel-cli -n '__fish_seen_subcommand_from generate' -l expiry-years -x -d 'Expiry months up to this many years ahead'
complete -c ondrel-cli -n '__fish_seen_subcommand_from format' -l mask -d 'Show only the first 6 and last 4 digits'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan mask' -F
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l follow -d 'Follow symbolic links inside folders'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l exclude -x -d 'Skip paths below a folder that match GLOB'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l show-numbers -d 'Print the numbers in full'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l ignore -r -F -d 'File of numbers never to report'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -s j -l jobs -x -d 'Files and pieces scanned at a time'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l max-expansion -x -d 'Stop a file that grows past RATIO times its size (0: no limit)'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l git -d 'Read every blob of the history of the git repository PATH'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l git-range -x -d 'Only what the commits in A..B bring in'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l staged -d 'Read the blobs of the git index, for a pre-commit hook'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l baseline -r -F -d 'Report only numbers not in this baseline'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l write-baseline -r -F -d 'Write the numbers found as a baseline'
complete -c ondrel-cli -n '__fish_seen_subcommand_from scan' -l key-file -r -F -d 'The baseline key (default: ONDREL_SCAN_KEY)'
complete -c ondrel-cli -n '__fish_seen_subcommand_from mask' -l keep -x -a 'first6,last4 last4' -d 'Digits left showing'
