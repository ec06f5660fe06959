#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the layering of src/ from its #include lines.

A unit is a folder under src/ (platform, filelist, search, results, app, cli),
and each gui/ folder under one is a unit of its own (search/gui, ...).
The rules, as DESIGN's layout gives them:

  1. folders depend downward only: platform < filelist < search < results <
     app, cli; a gui/ unit may also include its own folder's core and the gui/
     units below it; a core unit never includes a gui/ unit; cli and app do
     not include each other;
  2. no include cycle between units;
  3. Qt Widgets and Qt Gui only in gui/ units and app/ (the core links
     QtCore and QtConcurrent alone); Qt is otherwise allowed everywhere;
  4. third-party headers (ICU, PCRE2, expat, iconv, xxhash, libxlsxwriter,
     minizip, xcb) only in platform/ and platform/gui/; C++ and C standard
     headers and the POSIX/glibc ones anywhere; any other header must be added
     to a list below before it is used.

  scripts/check-layering.py [--graph] [SRC]

Prints each broken rule as "file:line: what" and exits 1 when there is one;
--graph prints the units and the edges between them (with include counts).
Python 3 standard library only.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

RANK = {"platform": 0, "filelist": 1, "search": 2, "results": 3, "app": 4, "cli": 4}

THIRD_PARTY = {
    "ICU": re.compile(r"^unicode/"),
    "PCRE2": re.compile(r"^pcre2\.h$"),
    "expat": re.compile(r"^expat(_external|_config)?\.h$"),
    "iconv": re.compile(r"^iconv\.h$"),
    "xxhash": re.compile(r"^xxh(ash|3)\.h$"),
    "libxlsxwriter": re.compile(r"^xlsxwriter(\.h$|/)"),
    "minizip": re.compile(r"^(minizip/)?(zip|unzip|ioapi|mztools)\.h$"),
    "xcb": re.compile(r"^xcb/"),
    "X11": re.compile(r"^X11/"),
}
# Units where third-party headers may appear.
THIRD_PARTY_UNITS = {"platform", "platform/gui"}

CXX_STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes climits
clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint
cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray
variant vector version
""".split())
C_AND_POSIX = set("""
assert.h ctype.h dirent.h dlfcn.h errno.h fcntl.h fnmatch.h glob.h grp.h inttypes.h io.h langinfo.h limits.h
locale.h malloc.h math.h poll.h pthread.h pwd.h sched.h signal.h spawn.h stdarg.h stddef.h stdint.h stdio.h
stdlib.h string.h strings.h time.h unistd.h wchar.h
""".split())
C_AND_POSIX_PREFIXES = ("sys/", "linux/", "bits/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = re.compile(r"\.(c|cc|cpp|cxx|h|hh|hpp)$")


def unit_of(rel):
    """The unit of a path relative to src/, or None for a file directly in src/."""
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if len(parts) >= 3 and parts[1] == "gui":
        return parts[0] + "/gui"
    return parts[0]


def base(unit):
    return unit.split("/")[0]


def is_gui(unit):
    return unit.endswith("/gui") or unit == "app"


def qt_module(header, qt_dirs):
    """The Qt module (QtCore, QtWidgets, ...) a Qt header belongs to, or None if it is not Qt's."""
    if "/" in header:
        first = header.split("/")[0]
        return first if first.startswith("Qt") else None
    if not header.startswith("Q"):
        return None
    for module_dir in qt_dirs:
        if os.path.exists(os.path.join(module_dir, header)):
            return os.path.basename(module_dir)
    return "unknown"


def qt_module_dirs():
    roots = [os.environ.get("QT_INCLUDE_DIR", "")]
    roots += ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6"]
    for root in roots:
        if root and os.path.isdir(os.path.join(root, "QtCore")):
            return sorted(os.path.join(root, d) for d in os.listdir(root) if d.startswith("Qt"))
    return []


def allowed_edge(src, dst):
    """Whether unit src may include unit dst (rule 1). None when allowed, else the reason."""
    if src == dst:
        return None
    if is_gui(dst) and not is_gui(src):
        return "a core unit includes a gui/ unit"
    if base(src) == base(dst):
        # search/gui may include search; search may not include search/gui (above).
        return None
    if RANK[base(dst)] > RANK[base(src)]:
        return "an include up the layers"
    if RANK[base(dst)] == RANK[base(src)]:
        return "an include between units of the same layer"
    return None


def find_cycles(edges):
    """Strongly connected components with more than one unit (Tarjan)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def main():
    parser = argparse.ArgumentParser(description="Checks the layering of src/ from its #include lines.")
    parser.add_argument("src", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "src"))
    parser.add_argument("--graph", action="store_true", help="print the units and the edges between them")
    args = parser.parse_args()
    src = os.path.normpath(args.src)
    qt_dirs = qt_module_dirs()
    if not qt_dirs:
        print("check-layering: no Qt 6 headers found (set QT_INCLUDE_DIR)", file=sys.stderr)
        return 2

    problems = []
    edges = defaultdict(lambda: defaultdict(int))
    units = set()
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            unit = unit_of(rel)
            if unit is None:
                continue
            if base(unit) not in RANK:
                problems.append(f"src/{rel}:1: the folder {base(unit)} has no place in the layers (add it to RANK)")
                continue
            units.add(unit)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    where = f"src/{rel}:{number}"
                    kind, header = m.groups()
                    target = None
                    if kind == '"':
                        for candidate in (os.path.join(folder, header), os.path.join(src, header)):
                            if os.path.isfile(candidate):
                                target = os.path.relpath(os.path.normpath(candidate), src).replace(os.sep, "/")
                                break
                    if target is not None:
                        dst = unit_of(target)
                        if dst is None or base(dst) not in RANK:
                            continue
                        if dst != unit:
                            edges[unit][dst] += 1
                        reason = allowed_edge(unit, dst)
                        if reason:
                            problems.append(f"{where}: {reason}: {unit} -> {dst} ({header})")
                        continue
                    # A header from outside src/.
                    module = qt_module(header, qt_dirs)
                    if module is not None:
                        if module == "unknown":
                            problems.append(f"{where}: {header} is no Qt 6 header found here")
                        elif module in ("QtWidgets", "QtGui") and not is_gui(unit):
                            problems.append(f"{where}: {module} ({header}) outside the gui/ units and app/")
                        continue
                    library = next((lib for lib, pattern in THIRD_PARTY.items() if pattern.search(header)), None)
                    if library is not None:
                        if unit not in THIRD_PARTY_UNITS:
                            problems.append(f"{where}: {library} header {header} outside platform/")
                        continue
                    if header in CXX_STANDARD or header in C_AND_POSIX or header.startswith(C_AND_POSIX_PREFIXES):
                        continue
                    if kind == '"':
                        problems.append(f"{where}: {header} is not found under src/")
                    else:
                        problems.append(f"{where}: {header} is in no list of this check (standard, POSIX or "
                                        "third-party); add it where it belongs")

    for cycle in find_cycles(edges):
        problems.append(f"src: an include cycle between units: {' <-> '.join(cycle)}")

    if args.graph:
        order = sorted(units, key=lambda u: (RANK[base(u)], u))
        print("units:", ", ".join(order))
        for u in order:
            if edges.get(u):
                targets = sorted(edges[u], key=lambda d: (RANK[base(d)], d))
                print(f"  {u} -> " + ", ".join(f"{d} ({edges[u][d]})" for d in targets))

    for p in problems:
        print(p)
    if problems:
        print(f"check-layering: {len(problems)} problem(s)")
        return 1
    print(f"check-layering: {len(units)} units, {sum(len(d) for d in edges.values())} edges between them, "
          "no cycle, no include up the layers, third-party headers only in platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
