# SPDX-License-Identifier: GPL-3.0-or-later
"""Repeat searches in the real window under an X server, timed from outside.

repeat_window.py [--runs N] [--build DIR] [--gap S] [--busy N] [--failures N] FOLDER...

For each FOLDER (with a files.txt, as bench/make_corpus.py and make_shapes.py
write them) and each run, twice: once with the cache on (the default budget,
an empty store in a folder of its own) and once with "CacheMegabytes=0"; the
order changes every run. Each time:
  1. `quorna FOLDER` with a fresh settings file, the search text a rare text;
     Enter once the file list is filled; timed until the "Done." box maps;
  2. Enter closes the box; GAP seconds after the box mapped, a new rare text
     (found nowhere) is typed and Enter pressed: timed the same way;
  3. the window is closed and a new one started on the same folder (the store
     on disk, the page cache warm) and searched for a third rare text.
Prints each time and the ratios: second / first with the cache, first with /
first without, new window with / without. --busy N keeps N shell loops busy
meanwhile. Needs DISPLAY (Xvfb), xdotool and xev.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from press_to_done import Window

TEXTS = ["Zanthorpe", "Velmorath", "Quillstrom"]


def session(program, folder, env, gap, failures):
    config = tempfile.mkdtemp(prefix="repeat_window-")
    os.makedirs(os.path.join(config, "Pellwick"))
    cache = os.path.join(config, "cache")
    env = dict(env, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=cache)
    try:
        w = Window(program, folder, env, config, TEXTS[0], env.get("QUORNA_BENCH_CACHE_MB"))
        first, done = w.search(failures)
        w.new_text(TEXTS[1])
        time.sleep(max(0.0, done + gap - time.monotonic()))
        second, _ = w.search(failures)
        # The store is written a moment after each search; a user closes the window later than that.
        time.sleep(1.0)
        w.close()
        w = Window(program, folder, env, config, TEXTS[2], env.get("QUORNA_BENCH_CACHE_MB"))
        restart, _ = w.search(failures)
        w.close()
        return first, second, restart
    finally:
        shutil.rmtree(config, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build"))
    parser.add_argument("--gap", type=float, default=1.0)
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--failures", type=int, default=0)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("repeat_window.py: DISPLAY is not set (start Xvfb :N and set DISPLAY=:N)")
    program = os.path.join(args.build, "bin", "quorna")
    base = dict(os.environ, QT_QPA_PLATFORM="xcb")
    base.pop("QUORNA_BENCH_CACHE_MB", None)
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    try:
        for folder in args.folders:
            with open(os.path.join(folder, "files.txt")) as f:
                paths = [line for line in f.read().split("\n") if line]
            for path in paths:  # into the page cache
                with open(path, "rb") as f:
                    while f.read(1 << 20):
                        pass
            load = open("/proc/loadavg").read().split()[:3]
            print("== %s (%d files), gap %.1f s, %d busy loops; load average before: %s"
                  % (folder, len(paths), args.gap, args.busy, " ".join(load)), flush=True)
            ratios = {"second/first (cache on)": [], "first on/off": [], "new window on/off": [],
                      "second on / first off": []}
            for run in range(1, args.runs + 1):
                results = {}
                for mode in (("on", "off") if run % 2 else ("off", "on")):
                    env = dict(base)
                    if mode == "off":
                        env["QUORNA_BENCH_CACHE_MB"] = "0"
                    results[mode] = session(program, folder, env, args.gap, args.failures)
                on, off = results["on"], results["off"]
                ratios["second/first (cache on)"].append(on[1] / on[0])
                ratios["first on/off"].append(on[0] / off[0])
                ratios["new window on/off"].append(on[2] / off[2])
                ratios["second on / first off"].append(on[1] / off[0])
                print("run %d: cache on: first %.3f s, second %.3f s, new window %.3f s; off: %.3f, %.3f, %.3f"
                      % (run, on[0], on[1], on[2], off[0], off[1], off[2]), flush=True)
            for name, values in ratios.items():
                print("  %-26s median %.3f [%.3f-%.3f]" % (name, statistics.median(values), min(values),
                                                         max(values)))
    finally:
        for b in busy:
            b.kill()


if __name__ == "__main__":
    main()
