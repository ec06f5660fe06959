#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One start tag with many attributes that all hold the search text: the time
# of `quorna-search -a` (rows with their positions) for 25k, 50k and 100k
# attributes on one line and one attribute per line, beside the same file
# searched without -a. Linear work gives about twice the time for twice the
# attributes.
#
#   bench/many_attributes.sh
#
# Environment: BUILD_DIR (default build/), COUNTS ("25000 50000 100000"),
# RUNS (3, the median is shown), FOLDER (default /dev/shm/quorna-many-attributes,
# removed afterwards).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
search=$build/bin/quorna-search
counts=${COUNTS:-25000 50000 100000}
runs=${RUNS:-3}
folder=${FOLDER:-/dev/shm/quorna-many-attributes}

mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT

for n in $counts; do
    python3 - "$folder" "$n" <<'PY'
import sys
folder, n = sys.argv[1], int(sys.argv[2])
for shape, sep in (("line", " "), ("lines", "\n  ")):
    with open(f"{folder}/{shape}-{n}.xml", "w", encoding="utf-8") as f:
        f.write("<r>\n<t")
        for i in range(n):
            f.write(f'{sep}a{i}="needle {i}"')
        f.write("/>\n</r>\n")
PY
done

median_seconds() { # the median wall time of runs of the command, in seconds
    for ((r = 1; r <= runs; r++)); do
        /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg); median of $runs runs"
printf 'attributes\tshape\t-a s\twithout -a s\trows\n'
for n in $counts; do
    for shape in line lines; do
        file=$folder/$shape-$n.xml
        rows=$("$search" -a -c -e needle "$file" | awk '{ print $NF }')
        printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$shape" "$(median_seconds "$search" -a -e needle "$file")" \
            "$(median_seconds "$search" -e needle "$file")" "$rows"
    done
done
