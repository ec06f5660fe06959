#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the window's cache of extracted nodes on the benchmark corpus:
# repeat searches against the first one and against rg, the first search with
# the cache against one without, the rows with and without the cache, and the
# cache's memory against its budget. Runs alternate, so each ratio comes from
# neighbouring runs; the table shows the median and the spread. See bench/README.md.
#
#   bench/cache.sh
#
# Environment: BUILD_DIR (default build/), CORPUS (default /tmp/quorna-corpus,
# written by bench/run.sh or bench/make_corpus.py), RUNS (default 5).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
BUILD_DIR=${BUILD_DIR:-$repo/build}
CORPUS=${CORPUS:-/tmp/quorna-corpus}
RUNS=${RUNS:-5}
gui=$BUILD_DIR/bench/bench_gui
files=$CORPUS/files.txt
[ -x "$gui" ] || {
    echo "build bench_gui first (cmake -S . -B $BUILD_DIR -DQUORNA_BUILD_BENCH=ON && cmake --build $BUILD_DIR --target bench_gui)" >&2
    exit 1
}
[ -f "$files" ] || { echo "no corpus in $CORPUS (bench/run.sh writes it)" >&2; exit 1; }
command -v rg >/dev/null || { echo "rg is missing (apt-get install ripgrep)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

rare=Zanthorpe
new_rare=Velmorath # occurs nowhere: a second search with a text not searched before
common=water
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t paths <"$files"
for _ in 1 2; do cat "${paths[@]}" >/dev/null; done

value() { sed -n "s/^$1=//p" "$2" | head -1; }
now() { date +%s%N; }
median_spread() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }

: >"$work/ratios"
corpus_bytes=$(du -cb "${paths[@]}" | tail -1 | cut -f1)
# What the whole list takes in the cache, to size a budget that holds 40% of it.
"$gui" --then = "$rare" "$files" >"$work/full" 2>/dev/null
full_bytes=$(value cache_bytes "$work/full")
part_mb=$(awk -v b="$full_bytes" 'BEGIN { printf "%d", b * 0.4 / 1048576 }')
for ((run = 1; run <= RUNS; run++)); do
    # A: first search without the cache; B: with it, then a new rare text; C: rg; D: common twice.
    "$gui" --cache-mb 0 "$rare" "$files" >"$work/a" 2>/dev/null
    "$gui" --then "$new_rare" "$rare" "$files" >"$work/b" 2>/dev/null
    t0=$(now)
    rg -c "$new_rare" "${paths[@]}" >/dev/null
    t1=$(now)
    "$gui" --then = "$common" "$files" >"$work/d" 2>/dev/null
    # A budget that holds about 40% of what the whole list needs.
    "$gui" --cache-mb "$part_mb" --then = --then = "$rare" "$files" >"$work/p" 2>/dev/null
    off=$(value seconds "$work/a")
    on=$(value seconds "$work/b")
    second=$(value seconds_2 "$work/b")
    rg_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    c1=$(value seconds "$work/d")
    c2=$(value seconds_2 "$work/d")
    printf 'run %d: first without %s s, with %s s; new rare text %s s, rg -c %s s; common %s s then %s s (%s rows)\n' \
        "$run" "$off" "$on" "$second" "$rg_s" "$c1" "$c2" "$(value rows_2 "$work/d")" >&2
    echo "$on $off $second $rg_s $c1 $c2 $(value cpu_seconds "$work/b") $(value cpu_seconds "$work/a")" \
        "$(value seconds_2 "$work/p") $(value seconds_3 "$work/p") $(value record_seconds "$work/b")" \
        "$(value record_cpu_seconds "$work/b") $(value cache_bytes "$work/b") $(value cache_bytes_3 "$work/p")" \
        "$(value cpu_seconds_2 "$work/p") $(value cpu_seconds_3 "$work/p")" >>"$work/ratios"
done

col() { awk -v e="$1" '{ print (e) }' "$work/ratios" 2>/dev/null; }
ratio() { awk "{ printf \"%.4f\\n\", $1 }" "$work/ratios" | median_spread; }

echo "Corpus: $(wc -l <"$files") files in $CORPUS; $RUNS alternated runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Ratio (median, min-max over the runs) | Value | Target |"
echo "|---|---|---|"
echo "| first search with the cache / without | $(ratio '$1 / $2') | <= 1.05 |"
echo "| the same by CPU time (user + system) | $(ratio '$7 / $8') | <= 1.05 |"
echo "| second search, new rare text / first search | $(ratio '$3 / $1') | <= 0.125 |"
echo "| second search, new rare text / rg -c | $(ratio '$3 / $4') | <= 3 |"
echo "| second search, common text / first | $(ratio '$6 / $5') | <= 0.333 |"
echo "| budget for 40% of the list ($part_mb MiB): second search / first without the cache | $(ratio '$9 / $2') | <= 0.85 |"
echo "| the same, third search | $(ratio '$10 / $2') | <= 0.85 |"
echo "| the same by CPU time, second / third | $(ratio '$15 / $8') / $(ratio '$16 / $8') | <= 0.85 |"
echo "| cache memory / bytes of the files it holds (whole list) | $(awk -v b="$full_bytes" -v c="$corpus_bytes" 'BEGIN { printf "%.3f", b / c }') | <= 0.25 |"
echo
echo "| Seconds (median, min-max) | |"
echo "|---|---|"
echo "| first search, no cache | $(awk '{ print $2 }' "$work/ratios" | median_spread) |"
echo "| first search, cache on | $(awk '{ print $1 }' "$work/ratios" | median_spread) |"
echo "| second search, new rare text | $(awk '{ print $3 }' "$work/ratios" | median_spread) |"
echo "| rg -c, new rare text | $(awk '{ print $4 }' "$work/ratios" | median_spread) |"
echo "| common text, first / second | $(awk '{ print $5 }' "$work/ratios" | median_spread) / $(awk '{ print $6 }' "$work/ratios" | median_spread) |"
echo "| after the first search, until the cache has recorded the list (idle priority) | $(awk '{ print $11 }' "$work/ratios" | median_spread) s, $(awk '{ print $12 }' "$work/ratios" | median_spread) CPU s |"

# Rows with and without the cache, byte for byte: the cache's rows are those of
# a repeat of the same search, served from it.
echo
echo "| Rows with and without the cache | Rows | Same bytes |"
echo "|---|---|---|"
check() {
    local name=$1
    shift
    "$gui" --cache-mb 0 --rows-out "$work/off.tsv" "$@" "$files" >"$work/off" 2>/dev/null
    "$gui" --then = --rows-out "$work/on.tsv" "$@" "$files" >"$work/on" 2>/dev/null
    local same=no
    cmp -s "$work/off.tsv" "$work/on.tsv" && [ "$(value failures "$work/off")" = "$(value failures_2 "$work/on")" ] &&
        same=yes
    echo "| $name | $(value rows "$work/off") / $(value rows_2 "$work/on") | $same |"
}
check "rare, match case" "$rare"
check "rare, ignore case" -i "$rare"
check "common, match case" "$common"
check "common, ignore case" -i "$common"
check "1,000 find sets" -f "$CORPUS/findsets.txt" -
# A budget smaller than the corpus: files are dropped and parsed again, rows stay the same.
"$gui" --cache-mb 0 --rows-out "$work/off.tsv" "$common" "$files" >/dev/null 2>&1
"$gui" --cache-mb 100 --then = --then = --rows-out "$work/small.tsv" "$common" "$files" >"$work/small" 2>/dev/null
same=no
cmp -s "$work/off.tsv" "$work/small.tsv" && same=yes
echo "| common, match case, 100 MB budget, third search | $(value rows_3 "$work/small") | $same |"

echo
echo "| Memory | Bytes in use | Peak | Budget |"
echo "|---|---|---|---|"
echo "| default budget, whole corpus | $(value cache_bytes_2 "$work/on") | $(value cache_peak_bytes_2 "$work/on") | $(value cache_budget_2 "$work/on") |"
echo "| CacheMegabytes=100 | $(value cache_bytes_3 "$work/small") | $(value cache_peak_bytes_3 "$work/small") | $(value cache_budget_3 "$work/small") |"
