#!/bin/bash
# The window with millions of rows: bench_rows against quorna-search on the
# same files, offscreen and under a real X server (Xvfb), alternated in one run.
#
#   bench/rows.sh [SIZES...]      sizes: 100k 1m 5m (default all three)
#
# RUNS (default 3) runs per size; BUILD_DIR (default build); ROWS_DIR (default
# /tmp/quorna-rows) holds the files; XVFB_DISPLAY (default 99) is the display
# number to start Xvfb on (skipped when Xvfb is missing); BENCH_ROWS picks another
# bench_rows binary (for example one built against an older tree); WORKBOOK=1
# adds the workbook export.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
rows_dir=${ROWS_DIR:-/tmp/quorna-rows}
runs=${RUNS:-3}
display=${XVFB_DISPLAY:-99}
bench=${BENCH_ROWS:-$build/bench/bench_rows}
search=$build/bin/quorna-search
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100k 1m 5m)
extra=()
[ "${WORKBOOK:-0}" = 1 ] && extra=(--workbook)

cmake --build "$build" --target bench_rows quorna-search >/dev/null || exit 1

xvfb_pid=
if command -v Xvfb >/dev/null; then
    Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

value() { grep "^$1=" "$2" | head -1 | cut -d= -f2; }

for size in "${sizes[@]}"; do
    case $size in
    100k) files=100 per=1000 ;;
    1m) files=200 per=5000 ;;
    5m) files=500 per=10000 ;;
    *) echo "unknown size $size" >&2; exit 2 ;;
    esac
    dir=$rows_dir/$size
    [ -f "$dir/files.txt" ] || python3 "$here/make_rows.py" "$dir" $files $per || exit 1
    cat "$dir"/*.xml >/dev/null # into the page cache
    mapfile -t paths <"$dir/files.txt"
    echo "== $size rows ($files files); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    for run in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$search" -e Quorx "${paths[@]}" >/dev/null
        cli=$(echo "$(date +%s.%N) - $start" | bc)
        out=$(mktemp)
        QT_QPA_PLATFORM=offscreen "$bench" "${extra[@]}" Quorx "$dir/files.txt" >"$out" 2>/dev/null
        gui=$(value search_seconds "$out")
        printf 'run %s offscreen: quorna-search %.2f s, window %.2f s, ratio %.2f; stall search %s ms (UI ran %s), save %s ms, copy %s ms, clear %s ms; bytes/row above value %s; save peak +%s MiB; clear gives back %s\n' \
            "$run" "$cli" "$gui" "$(echo "$gui / $cli" | bc -l)" \
            "$(value search_max_gap_ms "$out")" "$(value search_max_gap_ui_cpu_ms "$out")" \
            "$(value save_text_max_gap_ms "$out")" "$(value copy_max_gap_ms "$out")" \
            "$(value clear_max_gap_ms "$out")" "$(value bytes_per_row_above_value "$out")" \
            "$(value save_text_peak_rise_mib "$out")" "$(value clear_given_back "$out")"
        [ "${WORKBOOK:-0}" = 1 ] && echo "    workbook: $(value workbook_seconds "$out") s, stall $(value workbook_max_gap_ms "$out") ms, peak +$(value workbook_peak_rise_mib "$out") MiB"
        if [ -n "$xvfb_pid" ]; then
            start=$(date +%s.%N)
            "$search" -e Quorx "${paths[@]}" >/dev/null
            cli=$(echo "$(date +%s.%N) - $start" | bc)
            DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bench" "${extra[@]}" Quorx "$dir/files.txt" >"$out" 2>/dev/null
            gui=$(value search_seconds "$out")
            printf 'run %s Xvfb:      quorna-search %.2f s, window %.2f s, ratio %.2f; stall search %s ms (UI ran %s), save %s ms, copy %s ms, clear %s ms\n' \
                "$run" "$cli" "$gui" "$(echo "$gui / $cli" | bc -l)" \
                "$(value search_max_gap_ms "$out")" "$(value search_max_gap_ui_cpu_ms "$out")" \
                "$(value save_text_max_gap_ms "$out")" "$(value copy_max_gap_ms "$out")" "$(value clear_max_gap_ms "$out")"
        fi
        rm -f "$out"
    done
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
