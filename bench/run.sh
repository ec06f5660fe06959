#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the search against expat alone and against other tools on one
# generated corpus, files in the page cache, and prints one table and the
# targets met or missed. See bench/README.md.
#
#   bench/run.sh [--small] [--against OTHER_BUILD_DIR]
#
# Environment: BUILD_DIR (default build/ in the repository), CORPUS (default /tmp/quorna-corpus,
# /tmp/quorna-corpus-small with --small), RUNS (timed runs per row, the best
# counts; default 3), NO_INSTALL=1 to never call apt-get.
# --against: only compares this build's quorna-search with the one in
# OTHER_BUILD_DIR (runs alternated, RUNS pairs a row) and prints the ratios;
# with INSTRUCTIONS=1 also the instructions each executes on one thread
# (valgrind), which a busy machine does not disturb.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
small=0
against=
expect_against=0
for arg in "$@"; do
    if [ $expect_against = 1 ]; then
        against=$arg
        expect_against=0
        continue
    fi
    case $arg in
    --small) small=1 ;;
    --against) expect_against=1 ;;
    -h | --help)
        sed -n '2,12p' "$0"
        exit 0
        ;;
    *)
        echo "unknown argument: $arg" >&2
        exit 2
        ;;
    esac
done
BUILD_DIR=${BUILD_DIR:-$repo/build}
if [ $small = 1 ]; then
    CORPUS=${CORPUS:-/tmp/quorna-corpus-small}
else
    CORPUS=${CORPUS:-/tmp/quorna-corpus}
fi
RUNS=${RUNS:-3}
cores=$(nproc)

say() { printf '%s\n' "$*" >&2; }

# --- Tools -------------------------------------------------------------------
missing=()
command -v xmllint >/dev/null || missing+=(libxml2-utils)
command -v xmlstarlet >/dev/null || missing+=(xmlstarlet)
command -v rg >/dev/null || missing+=(ripgrep)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && [ "${NO_INSTALL:-0}" != 1 ]; then
        say "installing ${missing[*]}"
        apt-get install -y -q "${missing[@]}" >/dev/null 2>&1 ||
            { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q "${missing[@]}" >/dev/null 2>&1; } ||
            say "could not install ${missing[*]}; their rows are skipped"
    else
        say "missing ${missing[*]} (install as root); their rows are skipped"
    fi
fi

# --- Build -------------------------------------------------------------------
# The bench programs are built only when asked (QUORNA_BUILD_BENCH).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
elif ! grep -q '^QUORNA_BUILD_BENCH:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$repo" -B "$BUILD_DIR" -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$BUILD_DIR/CMakeCache.txt"; then
    say "warning: $BUILD_DIR is not a Release build; the numbers mean little"
fi
search=$BUILD_DIR/bin/quorna-search
parse_only=$BUILD_DIR/bench/expat_parse_only
gui=$BUILD_DIR/bench/bench_gui
for target in quorna-search expat_parse_only bench_gui; do
    if ! cmake --build "$BUILD_DIR" -j "$cores" --target "$target" >"$BUILD_DIR/bench-build.log" 2>&1; then
        say "building $target failed (see $BUILD_DIR/bench-build.log); an older build of it is used if there is one"
    fi
done

# --- Corpus ------------------------------------------------------------------
if [ ! -f "$CORPUS/expected.json" ]; then
    say "writing the corpus to $CORPUS"
    if [ $small = 1 ]; then
        python3 "$here/make_corpus.py" --small "$CORPUS" || exit 1
    else
        python3 "$here/make_corpus.py" "$CORPUS" || exit 1
    fi
fi
expected() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' \
    "$CORPUS/expected.json" "$1"; }
rare=$(expected '["needles"]["rare"]')
common=$(expected '["needles"]["common"]')
malformed=$(expected '["malformed"]')
mapfile -t files <"$CORPUS/files.txt"

work=$(mktemp -d /dev/shm/quorna-bench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv
: >"$results"

say "warming the page cache"
for _ in 1 2; do cat "${files[@]}" >/dev/null; done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# record KEY SECONDS ROWS EXPECTED_ROWS STATUS NOTE [CPU_SECONDS]
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "${7:-}" >>"$results"; }

# timed KEY CMD...: runs the command RUNS times (stdout and stderr to files
# in $work), keeps the best wall time in $best, the CPU seconds (user + system)
# of that run in $cpu and the last exit status in $status.
timed() {
    local key=$1
    shift
    best=
    cpu=
    local t0 t1 secs used
    for ((run = 0; run < RUNS; run++)); do
        t0=$(date +%s%N)
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f '%U %S' -o "$work/$key.time" "$@" >"$work/$key.out" 2>"$work/$key.err"
        else
            "$@" >"$work/$key.out" 2>"$work/$key.err"
        fi
        status=$?
        t1=$(date +%s%N)
        secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        used=$([ -f "$work/$key.time" ] && tail -1 "$work/$key.time" | awk '{ printf "%.2f", $1 + $2 }')
        if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$secs
            cpu=$used
        fi
    done
}

# A search row: the rows of quorna-search --export-format are the lines ending in TAB CR (a value
# may hold line breaks of its own), less the heading; every malformed file is
# one line on standard error and makes the exit status 2.
search_row() {
    local key=$1 expect=$2
    shift 2
    say "  $key"
    timed "$key" "$search" --export-format "$@" "${files[@]}"
    local rows errors want_status=1
    rows=$(($(grep -c $'\t\r$' "$work/$key.out") - 1))
    errors=$(wc -l <"$work/$key.err")
    [ "$expect" -gt 0 ] && want_status=0
    [ "$malformed" -gt 0 ] && want_status=2
    local check=ok
    [ "$rows" = "$expect" ] || check="rows differ"
    [ "$errors" = "$malformed" ] || check="$check; $errors failures reported, $malformed expected"
    [ "$status" = "$want_status" ] || check="$check; exit status $status, $want_status expected"
    record "$key" "$best" "$rows" "$expect" "$check" "" "$cpu"
}

# --- Two builds compared ---------------------------------------------------
# Each pair runs this build and the other one back to back, in turns, so that
# the load of a shared machine falls on both alike; the ratios are this build's
# time over the other's, wall and CPU (user + system).
if [ -n "$against" ]; then
    other=$against/bin/quorna-search
    [ -x "$other" ] || { say "no quorna-search in $against/bin"; exit 2; }
    pairs=$work/pairs.tsv
    : >"$pairs"
    compare_row() {
        local key=$1
        shift
        say "  $key"
        local run side bin t0 t1
        for ((run = 0; run < RUNS; run++)); do
            for side in this other; do
                bin=$search
                [ $side = other ] && bin=$other
                t0=$(date +%s%N)
                /usr/bin/time -f '%U %S' -o "$work/pair.time" "$bin" "$@" "${files[@]}" >"$work/$key.$side.out" 2>/dev/null
                t1=$(date +%s%N)
                printf '%s\t%s\t%s\t%s\t%s\n' "$key" "$run" "$side" "$(((t1 - t0) / 1000))" \
                    "$(tail -1 "$work/pair.time" | awk '{ printf "%.3f", $1 + $2 }')" >>"$pairs"
            done
            # Both builds must find the same rows (the text output does not show positions).
            cmp -s "$work/$key.this.out" "$work/$key.other.out" || say "    $key: the two builds' outputs differ"
        done
    }
    say "comparing with $other ($RUNS alternated pairs a row)"
    compare_row "rare, 1 thread" -j 1 -e "$rare"
    compare_row "rare, $cores threads" -j "$cores" -e "$rare"
    compare_row "common, 1 thread" -j 1 -e "$common"
    compare_row "common, $cores threads" -j "$cores" -e "$common"
    python3 - "$pairs" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    key, run, side, micros, cpu = line.rstrip("\n").split("\t")
    rows.setdefault(key, {}).setdefault(run, {})[side] = (int(micros) / 1e6, float(cpu))
print("This build / other build, %s; load average at the end %s" % ("per pair of runs", sys.argv[2]))
print()
print("| Row | pairs | wall ratio median (min-max) | CPU ratio median (min-max) | this wall s (best) | other wall s (best) |")
print("|---|---|---|---|---|---|")
for key, runs in rows.items():
    pairs = [r for r in runs.values() if "this" in r and "other" in r]
    wall = [p["this"][0] / p["other"][0] for p in pairs]
    cpu = [p["this"][1] / p["other"][1] for p in pairs if p["other"][1] > 0]
    fmt = lambda xs: "%.3f (%.3f-%.3f)" % (statistics.median(xs), min(xs), max(xs)) if xs else "-"
    print("| %s | %d | %s | %s | %.2f | %.2f |" % (key, len(pairs), fmt(wall), fmt(cpu),
          min(p["this"][0] for p in pairs), min(p["other"][0] for p in pairs)))
PY
    if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind >/dev/null; then
        echo
        echo "| Row, 1 thread | this build, instructions | other build, instructions | ratio |"
        echo "|---|---|---|---|"
        for needle in "$rare" "$common"; do
            counts=()
            for bin in "$search" "$other"; do
                say "  instructions, $needle, $bin"
                counts+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" -j 1 -e "$needle" \
                    "${files[@]}" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')")
            done
            awk -v n="$needle" -v a="${counts[0]}" -v b="${counts[1]}" \
                'BEGIN { printf "| %s | %d | %d | %.4f |\n", n, a, b, a / b }'
        done
    fi
    exit 0
fi

say "timing ($RUNS runs a row, best kept)"
if [ -x "$search" ]; then
    search_row search_all_rare_case "$(expected '["rows"]["rare_case"]')" -j "$cores" -e "$rare"
    search_row search_1_rare_case "$(expected '["rows"]["rare_case"]')" -j 1 -e "$rare"
    if [ "$cores" != 2 ]; then
        search_row search_2_rare_case "$(expected '["rows"]["rare_case"]')" -j 2 -e "$rare"
    fi
    search_row search_all_rare_icase "$(expected '["rows"]["rare_icase"]')" -j "$cores" -i -e "$rare"
    search_row search_all_common_case "$(expected '["rows"]["common_case"]')" -j "$cores" -e "$common"
    search_row search_all_common_icase "$(expected '["rows"]["common_icase"]')" -j "$cores" -i -e "$common"
    search_row search_all_findsets "$(expected '["rows"]["findsets_case"]')" -j "$cores" -f "$CORPUS/findsets.txt"
    search_row search_1_rare_icase "$(expected '["rows"]["rare_icase"]')" -j 1 -i -e "$rare"
    search_row search_1_findsets "$(expected '["rows"]["findsets_case"]')" -j 1 -f "$CORPUS/findsets.txt"
fi

if [ -x "$parse_only" ]; then
    for variant in "" --handlers; do
        key=expat_parse_only${variant:+_handlers}
        say "  $key"
        timed "$key" "$parse_only" $variant --list "$CORPUS/files.txt"
        failures=$(sed -n 's/^failures=//p' "$work/$key.out")
        check=ok
        [ "$failures" = "$malformed" ] || check="$failures failures, $malformed expected"
        record "$key" "$best" "" "" "$check" "" "$cpu"
    done
fi

if [ -x "$parse_only" ] && [ "$cores" -ge 2 ]; then
    # What two cores give at best here: two expat processes at once, each on
    # half of the bytes.
    python3 - "$CORPUS/expected-files.tsv" "$work/half1" "$work/half2" <<'PY'
import sys
rows = [line.split("\t") for line in open(sys.argv[1], encoding="utf-8").read().splitlines()[1:]]
halves, sums = ([], []), [0, 0]
for path, size, *_ in sorted(rows, key=lambda r: -int(r[1])):
    k = 0 if sums[0] <= sums[1] else 1
    halves[k].append(path)
    sums[k] += int(size)
for k in (0, 1):
    open(sys.argv[2 + k], "w", encoding="utf-8").write("".join(p + "\n" for p in halves[k]))
PY
    say "  expat_parse_two_processes"
    timed expat_parse_two_processes sh -c '"$0" --list "$1" >/dev/null & "$0" --list "$2" >/dev/null; wait' \
        "$parse_only" "$work/half1" "$work/half2"
    record expat_parse_two_processes "$best" "" "" ok "" "$cpu"
fi

if command -v xmllint >/dev/null; then
    say "  xmllint"
    timed xmllint xmllint --noout "${files[@]}"
    record xmllint "$best" "" "" ok "exit status $status" "$cpu"
fi
if command -v xmlstarlet >/dev/null; then
    say "  xmlstarlet"
    timed xmlstarlet xmlstarlet sel -t -m "//text()[contains(.,'$rare')]" -v . -n "${files[@]}"
    record xmlstarlet "$best" "$(wc -l <"$work/xmlstarlet.out")" "" ok "output lines" "$cpu"
fi
if command -v rg >/dev/null; then
    say "  rg"
    timed rg rg -c "$rare" "$CORPUS/xml"
    record rg "$best" "$(awk -F: '{ n += $NF } END { print n + 0 }' "$work/rg.out")" "" ok "matching lines" "$cpu"
fi

# A search of the window: best time of RUNS runs, longest stalls over all of them.
gui_row() {
    local key=$1 needle=$2 expect=$3
    say "  $key"
    local gui_best= gui_gap=0 gui_wait=0 gui_note= gui_rows= gui_failures= gui_status secs
    value() { sed -n "s/^$1=//p" "$work/$key.out" | head -1; }
    for ((run = 0; run < RUNS; run++)); do
        QT_QPA_PLATFORM=offscreen "$gui" "$needle" "$CORPUS/files.txt" >"$work/$key.out" 2>"$work/$key.err"
        gui_status=$?
        if [ $gui_status = 3 ]; then
            gui_note="skipped: $(value skipped)"
            break
        fi
        if [ $gui_status != 0 ]; then
            gui_note="failed (exit status $gui_status)"
            break
        fi
        secs=$(value seconds)
        if [ -z "$gui_best" ] || awk -v a="$secs" -v b="$gui_best" 'BEGIN { exit !(a < b) }'; then
            gui_best=$secs
        fi
        gui_gap=$(awk -v a="$(value max_gap_ms)" -v b="$gui_gap" 'BEGIN { print (a > b ? a : b) }')
        gui_wait=$(awk -v a="$(value max_event_wait_ms)" -v b="$gui_wait" 'BEGIN { print (a > b ? a : b) }')
        gui_rows=$(value rows)
        gui_failures=$(value failures)
    done
    if [ -n "$gui_best" ]; then
        local check=ok
        [ "$gui_rows" = "$expect" ] || check="rows differ"
        [ "$gui_failures" = "$malformed" ] || check="$check; $gui_failures failure boxes, $malformed expected"
        record "$key" "$gui_best" "$gui_rows" "$expect" "$check" "gap=$gui_gap wait=$gui_wait"
    else
        record "$key" "" "" "" "${gui_note:-skipped}" ""
    fi
}

if [ -x "$gui" ]; then
    gui_row gui "$rare" "$(expected '["rows"]["rare_case"]')"
    gui_row gui_common "$common" "$(expected '["rows"]["common_case"]')"
fi

if [ -x "$search" ] && [ -x /usr/bin/time ]; then
    say "  peak memory, one 300 MiB text node"
    big=$work/long-text-node.xml
    python3 "$here/make_corpus.py" --text-node-file "$big" --text-node-mib 300
    for variant in case icase; do
        flag=
        [ $variant = icase ] && flag=-i
        /usr/bin/time -v "$search" $flag -e "$rare" "$big" >/dev/null 2>"$work/time.err"
        mem_status=$?
        kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.err")
        secs=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.err" |
            awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
        used=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/time.err")
        check=ok
        [ "$mem_status" = 1 ] || check="exit status $mem_status, 1 expected"
        record "memory_$variant" "$secs" "" "" "$check" "kib=$kib bytes=$(stat -c %s "$big")" "$used"
    done
    rm -f "$big"
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 "$here/report.py" "$results" "$CORPUS/expected.json" "$cores" "$RUNS" "$load_before" "$load_after"
