#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory for one huge value (a single text node of 300 MiB that holds the
# search text at its end): quorna-search with each output, and the real window
# (bench_rows: the search showing the row, then "Save Results As Text File",
# the clipboard copy and "Save Results As Excel File"). Prints the peak
# resident memory of each run (GNU time) and its ratio to the value's size.
#
#   bench/huge_value.sh
#
# Environment: BUILD_DIR (default build/), MIB (300), RUNS (1), FOLDER
# (default /dev/shm/quorna-huge-value: memory-backed, so no disk is timed;
# removed afterwards).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
search=$build/bin/quorna-search
rows=$build/bench/bench_rows
mib=${MIB:-300}
runs=${RUNS:-1}
folder=${FOLDER:-/dev/shm/quorna-huge-value}
needle=Zanthorpe

mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
file=$folder/huge.xml
python3 "$here/bench/make_corpus.py" --text-node-file "$file" --text-node-mib "$mib" --text-node-needle "$needle"
echo "$file" >"$folder/list.txt"
value_bytes=$(($(stat -c %s "$file") - 64))
echo "file: $(stat -c %s "$file") bytes; value about $((value_bytes >> 20)) MiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"

peak() { # prints the peak resident memory in MiB and the CPU seconds of the command
    /usr/bin/time -v "$@" >"$folder/out" 2>"$folder/time.err" || true
    awk -F': ' '/Maximum resident set size/ { kib = $2 } /User time|System time/ { cpu += $2 }
        END { printf "%.0f\t%.2f", kib / 1024, cpu }' "$folder/time.err"
}

printf 'run\tpeak MiB\tCPU s\tpeak / value\n'
for ((r = 1; r <= runs; r++)); do
    for mode in "-c" "-l" "text" "-n" "--json" "--xlsx"; do
        case $mode in
        text) args=() ;;
        --xlsx) args=(--xlsx "$folder/out.xlsx") ;;
        *) args=("$mode") ;;
        esac
        result=$(peak "$search" "${args[@]}" -e "$needle" "$file")
        printf 'quorna-search %s\t%s\t%s\n' "$mode" "$result" \
            "$(awk -v p="${result%%	*}" -v v="$value_bytes" 'BEGIN { printf "%.2f", p * 1048576 / v }')"
    done
    if [ -x "$rows" ]; then
        result=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} peak "$rows" --workbook --folder "$folder" "$needle" "$folder/list.txt")
        printf 'window: search, save text, copy, workbook\t%s\t%s\n' "$result" \
            "$(awk -v p="${result%%	*}" -v v="$value_bytes" 'BEGIN { printf "%.2f", p * 1048576 / v }')"
        grep -E '^(rss_empty_mib|rss_full_mib|search_peak_rise_mib|save_text_peak_rise_mib|copy_peak_rise_mib|workbook_peak_rise_mib|rows)=' "$folder/out" | tr '\n' ' '
        echo
    fi
done
