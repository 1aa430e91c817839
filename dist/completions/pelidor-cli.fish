# fish completion for pelidor-cli
# Installed as fish/vendor_completions.d/pelidor-cli.fish.

set -l subcommands info list describe save rescue verify restore convert format drives extract \
    new add mkdir delete rename label attrib mount verify-manifest catalog
# Subcommands whose arguments include a drive: A:, B:, a block device or a floppy-sized file.
set -l with_drive list save rescue verify restore format extract

complete -c pelidor-cli -f
complete -c pelidor-cli -s h -l help -d 'Print help and exit'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -l version -d 'Print the version and exit'

complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a info -d "Show what an image file's header, payload and description trailer hold"
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a list -d 'List the files of an image file or of the disk in a drive'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a describe -d "Print an image file's description, or replace or remove it"
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a save -d 'Save the disk in DRIVE to the image file IMAGE'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a rescue -d 'Read a damaged disk in passes into IMAGE, keeping what each pass recovered'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a verify -d 'Compare the disk in DRIVE with IMAGE'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a restore -d 'Write the image file IMAGE to the disk in DRIVE'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a convert -d 'Convert between image formats (.pld, .img, .imd, .imz; .td0 read only)'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a format -d 'Write a fresh FAT12 file system to the disk in DRIVE'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a drives -d 'Show what drives A: and B: map to and which medium each holds'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a extract -d 'Copy files out of an image or a disk into a folder'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a new -d 'Make a blank formatted image of a medium'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a add -d 'Copy files and folders into an image'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a mkdir -d 'Make a folder (and its parents) in an image'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a delete -d 'Remove files (and folders) from an image'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a rename -d 'Rename or move a file or folder in an image'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a label -d "Print, set or clear an image's volume label"
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a attrib -d "Print or change a file's attributes"
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a mount -d "Mount an image's files as a folder"
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a verify-manifest -d 'Check the files a SHA-256 manifest lists against it'
complete -c pelidor-cli -n "not __fish_seen_subcommand_from $subcommands" -a catalog -d 'A catalogue of many images: add them, search their files, find duplicates'

# Arguments: files everywhere but after drives; A: and B: where a drive is expected.
complete -c pelidor-cli -n "__fish_seen_subcommand_from $subcommands; and not __fish_seen_subcommand_from drives" -F
complete -c pelidor-cli -n "__fish_seen_subcommand_from $with_drive" -a 'A: B:' -d Drive

# Options of each subcommand.
complete -c pelidor-cli -n '__fish_seen_subcommand_from info' -l json -d 'One JSON object instead of key: value lines'
complete -c pelidor-cli -n '__fish_seen_subcommand_from info' -l hash -d 'Add sha256, md5 and crc32 of the sectors'
complete -c pelidor-cli -n '__fish_seen_subcommand_from info' -l manifest -d 'Print the SHA-256 of each whole file as sha256sum does'
complete -c pelidor-cli -n '__fish_seen_subcommand_from list' -l recursive -d 'Every folder and file, with sizes, dates and attributes'
complete -c pelidor-cli -n '__fish_seen_subcommand_from list' -l json -d 'A JSON array (with --recursive)'
complete -c pelidor-cli -n '__fish_seen_subcommand_from list' -l dfxml -d 'A DFXML document, as fiwalk writes one (with --recursive)'
complete -c pelidor-cli -n '__fish_seen_subcommand_from describe' -l raw -d 'Print the stored bytes exactly'
complete -c pelidor-cli -n '__fish_seen_subcommand_from describe' -l set -x -d 'Store TEXT as the description'
complete -c pelidor-cli -n '__fish_seen_subcommand_from describe' -l set-file -r -F -d 'Store the bytes of FILE as the description'
complete -c pelidor-cli -n '__fish_seen_subcommand_from describe' -l clear -d 'Remove the description'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l description -x -d "Store TEXT as the image's description"
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l force -d 'Replace an existing IMAGE without asking'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l batch -d 'Save disk after disk, IMAGE a template with {n:03}, {label}, {date}'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l log -r -F -d 'The JSON-lines log of a batch'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l start -x -d 'The first counter of a batch'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save rescue' -l record -d 'Write IMAGE.dfxml, the record, beside the image'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save' -l no-record -d 'Write no IMAGE.dfxml in a batch'
complete -c pelidor-cli -n '__fish_seen_subcommand_from save rescue' -l note -x -d "The operator's note in the record"
complete -c pelidor-cli -n '__fish_seen_subcommand_from save rescue restore format new' -l media -x -a '1.44M 1.2M 720K 360K 1.68M 1.72M 2.88M 320K 180K 160K' -d 'The medium'
complete -c pelidor-cli -n '__fish_seen_subcommand_from rescue' -l map -r -F -d 'GNU ddrescue map file of what was read'
complete -c pelidor-cli -n '__fish_seen_subcommand_from list extract info' -l map -r -F -d 'The rescue map of IMAGE'
complete -c pelidor-cli -n '__fish_seen_subcommand_from rescue' -l retries -x -d 'Retries of each unreadable sector'
complete -c pelidor-cli -n '__fish_seen_subcommand_from rescue' -l fill -x -a 'zero marker' -d 'What unreadable sectors hold in IMAGE'
complete -c pelidor-cli -n '__fish_seen_subcommand_from rescue' -l force -d 'Rescue a --media smaller than the disk'
complete -c pelidor-cli -n '__fish_seen_subcommand_from rescue verify' -l json -d 'One JSON document'
complete -c pelidor-cli -n '__fish_seen_subcommand_from restore' -l check -d 'Read the whole target disk for bad sectors first'
complete -c pelidor-cli -n '__fish_seen_subcommand_from restore' -l verify -d 'Read every sector back afterwards and compare'
complete -c pelidor-cli -n '__fish_seen_subcommand_from restore format' -l yes -d 'Answer yes to the questions'
complete -c pelidor-cli -n '__fish_seen_subcommand_from convert' -l compress -d "Write the image file's payload as a run table"
complete -c pelidor-cli -n '__fish_seen_subcommand_from convert' -l description-file -d 'Write the description bare sectors cannot keep to OUT.txt'
complete -c pelidor-cli -n '__fish_seen_subcommand_from convert extract' -l force -d 'Replace existing files without asking'
complete -c pelidor-cli -n '__fish_seen_subcommand_from format new' -l label -x -d 'The volume label (at most 11 characters)'
complete -c pelidor-cli -n '__fish_seen_subcommand_from format' -l full -d 'Write and read back every sector, not only the system area'
complete -c pelidor-cli -n '__fish_seen_subcommand_from new add' -l force -d 'Replace an existing image or files of the same name'
complete -c pelidor-cli -n '__fish_seen_subcommand_from add' -l to -x -d 'The folder of the image they go into'
complete -c pelidor-cli -n '__fish_seen_subcommand_from delete' -l recursive -d 'Remove folders with everything in them'
complete -c pelidor-cli -n '__fish_seen_subcommand_from label' -l clear -d 'Remove the label'
complete -c pelidor-cli -n '__fish_seen_subcommand_from attrib' -a '+r -r +h -h +s -s +a -a' -d 'Attribute change'
complete -c pelidor-cli -n '__fish_seen_subcommand_from mount' -l read-write -d 'Allow changes, written back to the image'
complete -c pelidor-cli -n '__fish_seen_subcommand_from mount' -l foreground -d 'Stay in the foreground; Ctrl-C unmounts'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -a 'add search duplicates remove export' -d 'Catalogue action'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l json -d 'One JSON document'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l sha256 -x -d 'Files whose contents have this SHA-256'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l sha1 -x -d 'Files whose contents have this SHA-1'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l md5 -x -d 'Files whose contents have this MD5'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l files -d 'Files with the same contents on several disks'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l csv -d 'Every image and file as CSV'
complete -c pelidor-cli -n '__fish_seen_subcommand_from catalog' -l dfxml -r -F -d 'A DFXML document for each image, into FOLDER'
