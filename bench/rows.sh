#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window with millions of rows: bench_rows against quorna-search on the
# same files, offscreen and under a real X server (Xvfb), alternated in one run.
#
#   bench/rows.sh [SIZES...]      sizes: 100k 1m 5m (default all three)
#
# RUNS (default 3) runs per size; BUILD_DIR (default build); ROWS_DIR (default
# /tmp/quorna-rows) holds the files; XVFB_DISPLAY (default 99) is the display
# number to start Xvfb on (skipped when Xvfb is missing; XVFB=0 skips it too);
# BENCH_ROWS picks another bench_rows binary (for example one built against an
# older tree); WORKBOOK=1 adds the workbook export; SEARCH_ONLY=1 times the
# search alone (no exports, no "Clear List"); CACHE_MB puts "CacheMegabytes"
# into the window's settings (default: none, the cache at its usual size).
#
# Each run times quorna-search and the window back to back, the order turned
# every run, so that a busy moment of the machine falls on both alike. The
# window is timed from the press of "Start Searching" to the "Done." box;
# quorna-search from its start to its exit. CPU is user + system time of the
# whole process (for the window: of the search step). The last lines give the
# median and range of the ratios window / quorna-search per mode.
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
[ "${WORKBOOK:-0}" = 1 ] && extra+=(--workbook)
[ "${SEARCH_ONLY:-0}" = 1 ] && extra+=(--search-only)
[ -n "${CACHE_MB:-}" ] && extra+=(--cache-mb "$CACHE_MB")

# The bench programs are built only when asked (QUORNA_BUILD_BENCH).
grep -q '^QUORNA_BUILD_BENCH:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null ||
    cmake -S "$root" -B "$build" -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
cmake --build "$build" --target bench_rows quorna-search >/dev/null || exit 1

xvfb_pid=
if [ "${XVFB:-1}" != 0 ] && command -v Xvfb >/dev/null; then
    Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

value() { grep "^$1=" "$2" | head -1 | cut -d= -f2; }
# Median and range of the numbers on standard input.
summary() { sort -g | awk '{v[NR]=$1} END {if (NR) printf "%.2f [%.2f-%.2f] (%d runs)", (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2), v[1], v[NR], NR}'; }

ratios=$(mktemp)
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
    modes=(offscreen)
    [ -n "$xvfb_pid" ] && modes+=(xvfb)
    for run in $(seq "$runs"); do
        for mode in "${modes[@]}"; do
            out=$(mktemp)
            timing=$(mktemp)
            cli_first=$(( (run + ${#mode}) % 2 ))
            run_cli() { /usr/bin/time -f '%e %U %S' -o "$timing" "$search" -e Quorx "${paths[@]}" >/dev/null; }
            run_gui() {
                if [ "$mode" = xvfb ]; then
                    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bench" "${extra[@]}" Quorx "$dir/files.txt" >"$out" 2>/dev/null
                else
                    QT_QPA_PLATFORM=offscreen "$bench" "${extra[@]}" Quorx "$dir/files.txt" >"$out" 2>/dev/null
                fi
            }
            if [ $cli_first = 1 ]; then run_cli; run_gui; else run_gui; run_cli; fi
            read -r cli cli_user cli_sys <"$timing"
            cli_cpu=$(echo "$cli_user + $cli_sys" | bc)
            gui=$(value search_seconds "$out")
            gui_cpu=$(value search_cpu_seconds "$out")
            wall_ratio=$(echo "$gui / $cli" | bc -l)
            cpu_ratio=$(echo "$gui_cpu / $cli_cpu" | bc -l)
            echo "$size $mode wall $wall_ratio" >>"$ratios"
            echo "$size $mode cpu $cpu_ratio" >>"$ratios"
            echo "$size $mode stall $(value search_max_gap_ms "$out")" >>"$ratios"
            printf 'run %s %-9s (%s first): quorna-search %.2f s (CPU %.2f), window %.2f s (CPU %.2f, UI thread %.2f), ratio %.2f (CPU %.2f); longest stall during the search %s ms (UI ran %s), posted event waited %s ms\n' \
                "$run" "$mode" "$([ $cli_first = 1 ] && echo quorna-search || echo window)" \
                "$cli" "$cli_cpu" "$gui" "$gui_cpu" "$(value search_ui_cpu_seconds "$out")" "$wall_ratio" "$cpu_ratio" \
                "$(value search_max_gap_ms "$out")" "$(value search_max_gap_ui_cpu_ms "$out")" "$(value search_max_event_wait_ms "$out")"
            if [ "${SEARCH_ONLY:-0}" != 1 ]; then
                printf '    save %s ms, copy %s ms, clear %s ms (longest stalls); bytes/row above value %s; save peak +%s MiB; clear gives back %s\n' \
                    "$(value save_text_max_gap_ms "$out")" "$(value copy_max_gap_ms "$out")" \
                    "$(value clear_max_gap_ms "$out")" "$(value bytes_per_row_above_value "$out")" \
                    "$(value save_text_peak_rise_mib "$out")" "$(value clear_given_back "$out")"
            fi
            [ "${WORKBOOK:-0}" = 1 ] && echo "    workbook: $(value workbook_seconds "$out") s, stall $(value workbook_max_gap_ms "$out") ms, peak +$(value workbook_peak_rise_mib "$out") MiB"
            rm -f "$out" "$timing"
        done
    done
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "== window / quorna-search: median [min-max]; longest stall in ms"
for size in "${sizes[@]}"; do
    for mode in offscreen xvfb; do
        grep -q "^$size $mode " "$ratios" || continue
        printf '%-4s %-9s wall %s, CPU %s; stall %s\n' "$size" "$mode" \
            "$(grep "^$size $mode wall " "$ratios" | cut -d' ' -f4 | summary)" \
            "$(grep "^$size $mode cpu " "$ratios" | cut -d' ' -f4 | summary)" \
            "$(grep "^$size $mode stall " "$ratios" | cut -d' ' -f4 | summary)"
    done
done
rm -f "$ratios"
