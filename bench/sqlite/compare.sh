#!/usr/bin/env bash
# Rows per second of the sqlite power against Python's sqlite3 module on the
# same work (rows.mrk and rows.py): 200,000 rows written, then read back.
# Usage: bench/sqlite/compare.sh [path to merok] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
merok="${1:-$here/../../build/merok}"
rounds="${2:-5}"
rows=200000

plain() { sed 's/\x1b\[[0-9;]*m//g'; }
if [ "$("$merok" "$here/rows.mrk" 2>/dev/null | plain)" != "$(python3 "$here/rows.py")" ]; then
    echo "rows.mrk and rows.py print different results" >&2
    exit 1
fi

# Seconds of one run, to the millisecond.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

merok_times=() python_times=()
for _ in $(seq "$rounds"); do
    merok_times+=("$(seconds "$merok" "$here/rows.mrk")")
    python_times+=("$(seconds python3 "$here/rows.py")")
done
m=$(printf '%s\n' "${merok_times[@]}" | median)
p=$(printf '%s\n' "${python_times[@]}" | median)
printf '%-8s %8s s %12s rows/s\n' merok "$m" "$(echo "$rows / $m" | bc)"
printf '%-8s %8s s %12s rows/s\n' python3 "$p" "$(echo "$rows / $p" | bc)"
