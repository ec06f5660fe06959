#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Find-set rows: the matcher for 1,000 and 100,000 search texts (build time,
# memory, how long making and starting the engine holds the caller), and
# searches of the corpus with them against a search for one text, as ratios
# from runs taken in turn. See bench/README.md.
#
#   bench/run_findsets.sh [--small]
#
# Environment: BUILD_DIR (default build/ in the repository), CORPUS (default
# /tmp/quorna-corpus, /tmp/quorna-corpus-small with --small), RUNS (rounds of
# the searches taken in turn; default 3), SEARCH (another quorna-search to time,
# e.g. an older build; its matcher rows are then skipped).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
small=0
for arg in "$@"; do
    case $arg in
    --small) small=1 ;;
    -h | --help)
        sed -n '2,13p' "$0"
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

# The bench programs are built only when asked (QUORNA_BUILD_BENCH).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
elif ! grep -q '^QUORNA_BUILD_BENCH:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$repo" -B "$BUILD_DIR" -DQUORNA_BUILD_BENCH=ON >/dev/null || exit 1
fi
for target in quorna-search bench_matcher; do
    cmake --build "$BUILD_DIR" -j "$cores" --target "$target" >"$BUILD_DIR/bench-build.log" 2>&1 ||
        say "building $target failed (see $BUILD_DIR/bench-build.log); an older build of it is used if there is one"
done
search=${SEARCH:-$BUILD_DIR/bin/quorna-search}
matcher=$BUILD_DIR/bench/bench_matcher
[ -n "${SEARCH:-}" ] && matcher=

if [ ! -f "$CORPUS/expected.json" ]; then
    say "writing the corpus to $CORPUS"
    if [ $small = 1 ]; then
        python3 "$here/make_corpus.py" --small "$CORPUS" || exit 1
    else
        python3 "$here/make_corpus.py" "$CORPUS" || exit 1
    fi
fi
seed=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["seed"])' "$CORPUS/expected.json")
rare=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["needles"]["rare"])' "$CORPUS/expected.json")
mapfile -t files <"$CORPUS/files.txt"

work=$(mktemp -d /dev/shm/quorna-findsets.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
say "writing the lists of search texts"
python3 "$here/make_search_texts.py" --count 1000 --corpus-seed "$seed" "$work/texts-1000.txt" || exit 1
python3 "$here/make_search_texts.py" --count 100000 --corpus-seed "$seed" "$work/texts-100000.txt" || exit 1
# 20 rare words of the corpus among them: about 26,000 text nodes match on the default corpus.
python3 "$here/make_search_texts.py" --count 100000 --corpus-words 20 --corpus-seed "$seed" \
    "$work/texts-100000-matching.txt" || exit 1
# Those 20 alone: the same rows, so the ratio shows what the other 99,980 texts cost.
grep -vxFf "$work/texts-100000.txt" "$work/texts-100000-matching.txt" >"$work/corpus-words-20.txt"

results=$work/results.txt
: >"$results"
if [ -n "$matcher" ] && [ -x "$matcher" ]; then
    say "building matchers"
    for list in texts-1000 texts-100000; do
        for flag in "" -i; do
            "$matcher" $flag "$work/$list.txt" | sed "s/^/matcher $list${flag:+ icase} /" >>"$results" || exit 1
        done
    done
fi

say "warming the page cache"
for _ in 1 2; do cat "${files[@]}" >/dev/null; done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Every round runs each search once, in turn, so that a busy moment of the
# machine falls on all of them alike.
for ((round = 0; round < RUNS; round++)); do
    for threads in "$cores" 1; do
        for variant in one texts-1000 texts-100000 corpus-words-20 texts-100000-matching; do
            say "  round $((round + 1)), $threads thread(s), $variant"
            if [ $variant = one ]; then
                args=(-e "$rare")
            else
                args=(-f "$work/$variant.txt")
            fi
            t0=$(date +%s%N)
            /usr/bin/time -f '%U %S %M' -o "$work/time" "$search" --export-format -j "$threads" "${args[@]}" "${files[@]}" \
                >"$work/out" 2>/dev/null
            t1=$(date +%s%N)
            counts=$(python3 -c '
import sys
recs = [r for r in open(sys.argv[1], "rb").read().split(b"\t\r\n")[1:] if r]
# The rows of one node come one after the other and are alike.
print(len(recs), sum(1 for i, r in enumerate(recs) if i == 0 or r != recs[i - 1]))' "$work/out")
            printf 'search %s %s %s %s %s\n' "$threads" "$variant" "$(((t1 - t0) / 1000000))" \
                "$(tail -1 "$work/time")" "$counts" >>"$results"
        done
    done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$results" "$RUNS" "$cores" "$load_before" "$load_after" <<'PY'
import statistics
import sys

path, runs, cores, before, after = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
matchers, searches = {}, {}
for line in open(path, encoding="utf-8"):
    f = line.split()
    if f[0] == "matcher":
        key = (f[1], len(f) > 3 and f[2] == "icase")
        k, _, v = f[-1].partition("=")
        matchers.setdefault(key, {})[k] = v
    else:
        threads, variant, ms, user, system, kib, rows, nodes = f[1:]
        searches.setdefault((int(threads), variant), []).append(
            (int(ms) / 1000, float(user) + float(system), int(kib), int(rows), int(nodes)))

print("Find sets: %d rounds taken in turn, %d cores; load average before %s, after %s" % (runs, cores, before, after))
if matchers:
    print()
    print("| Matcher | Build s (CPU s) | Held MiB | RSS rise MiB (peak) | Engine made and started, ms | First file done, ms |")
    print("|---|---|---|---|---|---|")
    for (lst, icase), m in sorted(matchers.items(), key=lambda kv: (len(kv[0][0]), kv[0])):
        print("| %s texts%s | %.3f (%.3f) | %.1f | %.1f (%.1f) | %.2f | %.0f |" % (
            "{:,}".format(int(m["texts"])), ", ignore case" if icase else "", float(m["build_seconds"]),
            float(m["build_cpu_seconds"]), float(m["held_mib"]), float(m["rss_delta_mib"]),
            float(m["peak_rss_delta_mib"]), float(m["engine_start_ms"]), float(m["engine_first_file_ms"])))

names = {"one": "one text (%s)", "texts-1000": "1,000 texts", "texts-100000": "100,000 texts",
         "corpus-words-20": "the 20 corpus words alone",
         "texts-100000-matching": "100,000 texts, 20 of them in the corpus"}
targets = []
print()
print("| Search | Threads | Wall s, best | CPU s, best | Peak MiB | Rows (nodes) | x one text, wall: median [min-max] | x one text, CPU: median [min-max] | x the 20 alone, wall; CPU |")
print("|---|---|---|---|---|---|---|---|---|")
for threads in sorted({t for t, _ in searches}, reverse=True):
    base = searches.get((threads, "one"))
    twenty = searches.get((threads, "corpus-words-20"))
    for variant in ("one", "texts-1000", "texts-100000", "corpus-words-20", "texts-100000-matching"):
        got = searches.get((threads, variant))
        if not got:
            continue
        wall = [g[0] for g in got]
        cpu = [g[1] for g in got]
        name = names[variant] % "rare" if variant == "one" else names[variant]
        ratio_wall = ratio_cpu = "-"
        if variant != "one" and base:
            rw = [g[0] / b[0] for g, b in zip(got, base)]
            rc = [g[1] / b[1] for g, b in zip(got, base)]
            ratio_wall = "%.2f [%.2f-%.2f]" % (statistics.median(rw), min(rw), max(rw))
            ratio_cpu = "%.2f [%.2f-%.2f]" % (statistics.median(rc), min(rc), max(rc))
            if variant.startswith("texts-100000"):
                targets.append((name + ", x one text", threads, statistics.median(rw), statistics.median(rc)))
        ratio_twenty = "-"
        if variant == "texts-100000-matching" and twenty:
            rw = [g[0] / b[0] for g, b in zip(got, twenty)]
            rc = [g[1] / b[1] for g, b in zip(got, twenty)]
            ratio_twenty = "%.2f [%.2f-%.2f]; %.2f [%.2f-%.2f]" % (
                statistics.median(rw), min(rw), max(rw), statistics.median(rc), min(rc), max(rc))
            targets.append((name + ", x the 20 alone", threads, statistics.median(rw), statistics.median(rc)))
        print("| %s | %d | %.2f | %.2f | %.0f | %d (%d) | %s | %s | %s |" % (
            name, threads, min(wall), min(cpu), max(g[2] for g in got) / 1024, got[-1][3], got[-1][4],
            ratio_wall, ratio_cpu, ratio_twenty))
print()
for (lst, icase), m in sorted(matchers.items()):
    if lst == "texts-100000":
        mib, secs = float(m["held_mib"]), float(m["build_seconds"])
        print("%s  100,000 texts%s: matcher %.1f MiB (target <= 60), built in %.3f s (target <= 0.5)" % (
            "PASS" if mib <= 60 and secs <= 0.5 else "FAIL", ", ignore case" if icase else "", mib, secs))
# Judged by CPU time, the steadier measure on a shared machine; wall time is shown beside it.
for name, threads, rw, rc in targets:
    print("%s  %s, %d thread(s): %.2f by CPU time, %.2f by wall time (target <= 1.5)" % (
        "PASS" if rc <= 1.5 else "FAIL", name, threads, rc, rw))
PY
