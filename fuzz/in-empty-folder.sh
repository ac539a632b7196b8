#!/bin/sh
# Runs a harness in a working folder of its own: in-empty-folder.sh FOLDER COMMAND [ARGUMENT...]
# FOLDER is emptied (made when missing) and the command runs there; whatever the run leaves in
# it is a fault of the harness or of the code it drives (a file written where a relative path
# led, a libFuzzer log or artifact without a folder), so it is named and the script ends with
# status 1. Else the command's own status.
folder=$1
shift
rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 2
"$@"
status=$?
left=$(ls -A)
if [ -n "$left" ]; then
    echo "in-empty-folder.sh: the run left files in its working folder $folder:" >&2
    ls -A | head -20 >&2
    exit 1
fi
exit $status
