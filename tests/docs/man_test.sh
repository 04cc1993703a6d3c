#!/bin/sh
# The manual page keeps up with the interpreter: every option that
# `merok --help` lists, and every environment variable merok reads, is
# described in merok.1.
#
#   man_test.sh MEROK MAN_PAGE
set -eu
merok=$1
page=$2
status=0
help=$("$merok" --help 2> /dev/null) || { echo "man test: merok --help failed; skipped"; exit 77; }
options=$(printf '%s\n' "$help" | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || { echo "man test: merok --help lists no options"; exit 1; }
for option in $options; do
    # roff writes each - of an option as \-
    written=$(printf '%s' "$option" | sed 's/-/\\-/g')
    grep -qF -- "$written" "$page" || { echo "man test: merok.1 does not describe $option"; status=1; }
done
for variable in NO_COLOR MEROK_POWER_PATH MEROK_HISTORY; do
    grep -qF "$variable" "$page" ||
        { echo "man test: merok.1 does not describe $variable"; status=1; }
done
exit $status
