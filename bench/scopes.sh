#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The match scopes against the plain search, on one worker thread: CPU time
# in alternated rounds (bench_scopes), and with INSTRUCTIONS=1 also the
# instructions each search executes (callgrind), which a busy machine does
# not disturb. See bench/README.md.
#
#   bench/scopes.sh [--small]
#
# Environment: BUILD_DIR (default build/), CORPUS (as bench/run.sh), RUNS (rounds, default 7),
# ROWS (only these searches, e.g. ROWS=12,13,14: see bench_scopes), FILES (another file list,
# e.g. a shape of bench/make_shapes.py), AGAINST (another build: also count the instructions of
# its plain searches, rows 0 and 6, to see what the scopes cost when off).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
small=0
[ "${1:-}" = --small ] && small=1
BUILD_DIR=${BUILD_DIR:-$repo/build}
if [ $small = 1 ]; then
    CORPUS=${CORPUS:-/tmp/quorna-corpus-small}
else
    CORPUS=${CORPUS:-/tmp/quorna-corpus}
fi
RUNS=${RUNS:-7}
# The bench programs are built only when asked (QUORNA_BUILD_BENCH).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
elif ! grep -q '^QUORNA_BUILD_BENCH:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$repo" -B "$BUILD_DIR" -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target bench_scopes >/dev/null || exit 1
if [ ! -f "$CORPUS/files.txt" ]; then
    args=()
    [ $small = 1 ] && args+=(--small)
    python3 "$here/make_corpus.py" "${args[@]}" "$CORPUS" >/dev/null || exit 1
fi
scopes=$BUILD_DIR/bench/bench_scopes
files=${FILES:-$CORPUS/files.txt}
rowargs=()
[ -n "${ROWS:-}" ] && rowargs=(--rows "$ROWS")
"$scopes" --runs "$RUNS" "${rowargs[@]}" "$files" || exit 1
if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind >/dev/null; then
    # Each search against the one it is measured by, as the table lists them.
    pairs=${PAIRS:-"1:0 2:0 4:3 5:3 7:6 9:8 10:8 11:9 12:0 13:6 14:0 15:0 16:6 17:6"}
    count() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "${2:-$scopes}" --row "$1" "$files" 2>&1 \
            >/dev/null | sed -n 's/.*Collected : //p'
    }
    echo
    echo "| Search (row) | instructions | measured by (row) | instructions | ratio |"
    echo "|---|---|---|---|---|"
    declare -A seen
    for pair in $pairs; do
        a=${pair%:*} b=${pair#*:}
        [ -n "${seen[$a]:-}" ] || seen[$a]=$(count "$a")
        [ -n "${seen[$b]:-}" ] || seen[$b]=$(count "$b")
        awk -v a="$a" -v b="$b" -v x="${seen[$a]}" -v y="${seen[$b]}" \
            'BEGIN { printf "| %s | %.0f | %s | %.0f | %.3f |\n", a, x, b, y, x / y }'
    done
    if [ -n "${AGAINST:-}" ]; then
        # Every scope off: this build's plain searches against the other build's.
        echo
        echo "| Search (row) | this build | $AGAINST | ratio |"
        echo "|---|---|---|---|"
        for row in 0 6; do
            [ -n "${seen[$row]:-}" ] || seen[$row]=$(count "$row")
            other=$(count "$row" "$AGAINST/bench/bench_scopes")
            awk -v r="$row" -v x="${seen[$row]}" -v y="$other" \
                'BEGIN { printf "| %s | %.0f | %.0f | %.4f |\n", r, x, y, x / y }'
        done
    fi
fi
