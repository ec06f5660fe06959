#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence line "SPDX-License-Identifier: GPL-3.0-or-later" at the top
# of every source and script file that does not have it yet, in the file's own
# comment syntax: after a "#!" line (and a Python coding line), else first.
# Running it again changes nothing.
#
#   scripts/add-spdx.sh            every such file git knows of
#   scripts/add-spdx.sh FILE...    only these
#
# Data files (samples, fuzz inputs, cursors, desktop entries, the metainfo with
# its own licence fields) are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
spdx="SPDX-License-Identifier: GPL-3.0-or-later"

# The comment leader for a file, or nothing when the file is not a source or script.
leader_of() {
    local path=$1 name=${1##*/} first
    case $name in
    *.cpp | *.h | *.hpp | *.c) echo "//"; return ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | *.bash) echo "#"; return ;;
    rules) [[ $path == debian/rules ]] && echo "#"; return ;;
    *.[1-8]) [[ $path == man/* ]] && echo '.\"'; return ;;
    esac
    # Scripts without a suffix: known by their "#!" line (bash completion, CI).
    IFS= read -r first <"$path" || true
    if [[ $first == '#!'* ]] || [[ $path == resources/completion/* ]]; then
        echo "#"
    fi
}

add_line() { # $1: file, $2: comment leader
    local file=$1 line="$2 $spdx" after=0 first second
    # Already there (in any syntax) near the top: nothing to do.
    head -n 5 "$file" | grep -q 'SPDX-License-Identifier:' && return 0
    first=$(sed -n 1p "$file")
    second=$(sed -n 2p "$file")
    # zsh reads "#compdef" only on the first line.
    if [[ $first == '#!'* ]] || [[ $first == '#compdef'* ]]; then
        after=1
        # Python reads a coding line only on line 1 or 2: keep it there.
        [[ $second =~ ^#.*coding[:=] ]] && after=2
    fi
    if [ "$after" -eq 0 ]; then
        { printf '%s\n' "$line"; cat "$file"; } >"$file.spdx-new"
    else
        { head -n "$after" "$file"; printf '%s\n' "$line"; tail -n +"$((after + 1))" "$file"; } >"$file.spdx-new"
    fi
    chmod --reference="$file" "$file.spdx-new"
    mv "$file.spdx-new" "$file"
    echo "added: $file"
}

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files)
fi
for f in "${files[@]}"; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    leader=$(leader_of "$f")
    [ -n "$leader" ] || continue
    add_line "$f" "$leader"
done
