#!/bin/sh
# Runs a test program (its command line as given) in an empty folder of its own and fails it when
# it leaves anything there: no test or fuzz run may write into the folder it is started from. The
# program's own exit status is kept otherwise (a skip's 77 too); the folder goes in both cases.
folder=$(mktemp -d "${TMPDIR:-/tmp}/halvor-cwd.XXXXXX") || exit 1
cd "$folder" || exit 1
"$@"
status=$?
left=$(ls -A)
cd / && rm -rf "$folder"
if [ -n "$left" ]; then
    echo "$1 left in the folder it was started from:" $left >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
