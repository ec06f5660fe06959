#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One huge file first in the list, many small files after it: do the small
# files get searched while the huge one is parsed? Prints, for each of RUNS
# alternated pairs, the time of the huge file alone and of the whole list with
# two threads, and their ratio (the target is at most 1.1).
#
#   bench/huge_first.sh [SEARCH_BINARY]
#
# Environment: FOLDER (default /tmp/quorna-hugefirst), HUGE_MB (1024),
# SMALL_MB (200), RUNS (5).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
search=${1:-$here/build/bin/quorna-search}
folder=${FOLDER:-/tmp/quorna-hugefirst}
huge_mb=${HUGE_MB:-1024}
small_mb=${SMALL_MB:-200}
runs=${RUNS:-5}

if [ ! -f "$folder/done-$huge_mb-$small_mb" ]; then
    rm -rf "$folder"
    mkdir -p "$folder/small"
    python3 - "$folder" "$huge_mb" "$small_mb" <<'PY'
import sys
folder, huge_mb, small_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
record = "".join(f"<item n='{i}'><name>part {i}</name><note>plain words here</note></item>\n" for i in range(1000))
with open(f"{folder}/huge.xml", "w") as f:
    f.write("<root>\n")
    written = 0
    while written < huge_mb << 20:
        f.write(record)
        written += len(record)
    f.write("</root>\n")
count = small_mb * 10  # 100 KB each
body = record[: 100 * 1024]
body = body[: body.rfind("</item>\n") + 8]
for i in range(count):
    with open(f"{folder}/small/{i:05d}.xml", "w") as f:
        f.write(f"<root>\n{body}<hit>needle {i}</hit></root>\n")
PY
    touch "$folder/done-$huge_mb-$small_mb"
fi
mapfile -t small < <(find "$folder/small" -name '*.xml' | sort)
cat "$folder/huge.xml" "${small[@]}" >/dev/null # into the page cache

now() { date +%s%N; }
printf 'run\thuge alone (s)\thuge + %s small (s)\tratio\n' "${#small[@]}"
for ((run = 1; run <= runs; run++)); do
    t0=$(now)
    "$search" -j 2 -c -e needle "$folder/huge.xml" >/dev/null || true
    t1=$(now)
    rows=$("$search" -j 2 -c -e needle "$folder/huge.xml" "${small[@]}" | wc -l)
    t2=$(now)
    [ "$rows" = "${#small[@]}" ] || echo "warning: $rows files with rows, ${#small[@]} expected" >&2
    awk -v r="$run" -v a="$t0" -v b="$t1" -v c="$t2" \
        'BEGIN { x = (b - a) / 1e9; y = (c - b) / 1e9; printf "%d\t%.3f\t%.3f\t%.3f\n", r, x, y, y / x }'
done
