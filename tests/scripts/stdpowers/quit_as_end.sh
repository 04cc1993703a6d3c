#!/bin/sh
# quit ends a script as its end does: the same output, the same target file
# and the same working copies left in the temporary folder, for a script with
# a file it wrote to and never closed.
#
#   quit_as_end.sh MEROK
set -eu
merok=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/merok-quit-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

body='load sys
h = create("kept.txt")
plus(h, "changed", "la")
write "done"'

run() { # run NAME EXTRA-LINES: the outcome of the script, as one text
    mkdir -p "$scratch/$1/tmp"
    printf 'original\n' > "$scratch/$1/kept.txt"
    printf '%s\n%s' "$body" "$2" > "$scratch/$1/script.mrk"
    cd "$scratch/$1"
    TMPDIR="$scratch/$1/tmp" "$merok" script.mrk > out 2> err && status=0 || status=$?
    echo "status $status" > status
    printf '%s\n' "--- out" && cat out && printf '%s\n' "--- err" && cat err && cat status
    printf '%s\n' "--- kept.txt" && cat kept.txt
    printf '%s\n' "--- left in the temporary folder" && find tmp -type f | wc -l
}

ended=$(run ended '')
quit=$(run quit 'quit(0)
write "not reached"
')
if [ "$ended" != "$quit" ]; then
    printf 'at the end of the script:\n%s\n\nafter quit(0):\n%s\n' "$ended" "$quit"
    exit 1
fi
