#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first search with the cache on against the same search with it off, in
# the real window (bench_gui), alternated in pairs, on one or more corpora;
# then the second search, and the cache's memory against the files' bytes.
#
#   bench/first_search.sh FILELIST...      # e.g. /tmp/quorna-corpus/files.txt /tmp/shapes/*/files.txt
#
# Environment: BUILD_DIR (default build/), RUNS (pairs, default 5), TEXT
# (default Zanthorpe), BUSY=1 keeps one core busy with another program
# meanwhile, QT_QPA_PLATFORM (offscreen unless set; xcb with DISPLAY for a
# virtual X display).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
gui=$build/bench/bench_gui
runs=${RUNS:-5}
text=${TEXT:-Zanthorpe}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
busy_pid=
cleanup() {
    [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
value() { sed -n "s/^$1=//p" "$2" | head -1; }
median_spread() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }

if [ "${BUSY:-0}" = 1 ]; then
    (while :; do :; done) &
    busy_pid=$!
fi
echo "load average before $(cut -d' ' -f1-3 /proc/loadavg); $runs pairs; platform $QT_QPA_PLATFORM; busy core: ${BUSY:-0}"
echo
echo "| Corpus | files, MB | cache on / off, wall | cache on / off, CPU | second / first (off), wall | cache memory / file bytes | recording after the search: s, CPU s |"
echo "|---|---|---|---|---|---|---|"
for list in "$@"; do
    mapfile -t paths <"$list"
    for _ in 1 2; do cat "${paths[@]}" >/dev/null; done
    bytes=$(du -cb "${paths[@]}" | tail -1 | cut -f1)
    : >"$work/pairs"
    for ((r = 1; r <= runs; r++)); do
        # Alternated: which goes first changes every pair.
        if ((r % 2)); then
            "$gui" --cache-mb 0 "$text" "$list" >"$work/off" 2>/dev/null
            "$gui" --then = "$text" "$list" >"$work/on" 2>/dev/null
        else
            "$gui" --then = "$text" "$list" >"$work/on" 2>/dev/null
            "$gui" --cache-mb 0 "$text" "$list" >"$work/off" 2>/dev/null
        fi
        echo "$(value seconds "$work/on") $(value seconds "$work/off") $(value cpu_seconds "$work/on")" \
            "$(value cpu_seconds "$work/off") $(value seconds_2 "$work/on") $(value cache_bytes "$work/on")" \
            "$(value record_seconds "$work/on") $(value record_cpu_seconds "$work/on")" \
            "$(value rows "$work/on") $(value rows "$work/off") $(value rows_2 "$work/on")" >>"$work/pairs"
    done
    ratio() { awk "{ printf \"%.4f\\n\", $1 }" "$work/pairs" | median_spread; }
    same=$(awk '$9 != $10 || $9 != $11 { bad = 1 } END { print bad ? "ROWS DIFFER" : "" }' "$work/pairs")
    printf '| %s %s | %d, %.0f | %s | %s | %s | %s | %s, %s |\n' "$list" "$same" "${#paths[@]}" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$(ratio '$1 / $2')" "$(ratio '$3 / $4')" "$(ratio '$5 / $2')" \
        "$(awk -v b="$bytes" '{ printf "%.4f\n", $6 / b }' "$work/pairs" | median_spread)" \
        "$(awk '{ print $7 }' "$work/pairs" | median_spread)" "$(awk '{ print $8 }' "$work/pairs" | median_spread)"
done
echo
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"
