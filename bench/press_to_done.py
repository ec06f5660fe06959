# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program under an X server, timed from outside the process.

press_to_done.py [--runs N] [--build DIR] [--text T] [--failures N] FOLDER...

For each FOLDER (of make_rows.py, say /tmp/quorna-rows/1m) and each run:
quorna-search -e TEXT over the folder's files.txt, and the program `quorna`
started on the folder with a fresh settings file ("Search for this:" TEXT,
"Match case"), pressed Enter in the search text once the file list is filled,
timed until the "Done." box is mapped on the X server (xev on the root
window). The two take turns in which goes first. Needs DISPLAY (Xvfb), xdotool
and xev. With --failures N (the folder's files that are not well-formed), the
first N boxes are parse failures, each answered with Enter at once, and the
next one is "Done.". CPU is user + system time of the whole process (for the window from
/proc, in 10 ms steps, between the press and the box).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_cli(search, text, paths):
    start = time.monotonic()
    before = os.times()
    subprocess.run([search, "-e", text] + paths, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.monotonic() - start
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return wall, cpu


def run_window(program, text, folder, env, failures):
    config = tempfile.mkdtemp(prefix="press_to_done-")
    os.makedirs(os.path.join(config, "Pellwick"))
    with open(os.path.join(config, "Pellwick", "Pellwick.conf"), "w") as f:
        f.write("[Quorna]\nOption1=True\nOption2=False\nOption3=True\nOption4=False\nText1=%s\n" % text)
    # A cache store of its own, empty: the first search of the day, not a repeat.
    env = dict(env, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(config, "cache"))
    window = subprocess.Popen([program, folder], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xev = None
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorna$"], env=env,
                       stdout=subprocess.DEVNULL, timeout=60, check=True)
        # The file list is filled once the program stops using the processor.
        last, still = -1.0, 0
        while still < 5:
            time.sleep(0.1)
            now = cpu_seconds(window.pid)
            still = still + 1 if now == last else 0
            last = now
        xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=env,
                               stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        cpu_before = cpu_seconds(window.pid)
        start = time.monotonic()
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        boxes = 0
        for line in xev.stdout:
            if line.startswith("MapNotify"):
                boxes += 1
                if boxes > failures:
                    break
                subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        wall = time.monotonic() - start
        cpu = cpu_seconds(window.pid) - cpu_before
        return wall, cpu
    finally:
        if xev:
            xev.terminate()
            xev.wait()
        window.terminate()
        window.wait()
        shutil.rmtree(config, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build"))
    parser.add_argument("--text", default="Quorx")
    parser.add_argument("--failures", type=int, default=0)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("press_to_done.py: DISPLAY is not set (start Xvfb :N and set DISPLAY=:N)")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    search = os.path.join(args.build, "bin", "quorna-search")
    program = os.path.join(args.build, "bin", "quorna")
    for folder in args.folders:
        with open(os.path.join(folder, "files.txt")) as f:
            paths = [line for line in f.read().split("\n") if line]
        for path in paths:  # into the page cache
            with open(path, "rb") as f:
                while f.read(1 << 20):
                    pass
        load = open("/proc/loadavg").read().split()[:3]
        print("== %s (%d files); load average before: %s" % (folder, len(paths), " ".join(load)))
        walls, cpus = [], []
        for run in range(1, args.runs + 1):
            if run % 2:
                cli = run_cli(search, args.text, paths)
                gui = run_window(program, args.text, folder, env, args.failures)
            else:
                gui = run_window(program, args.text, folder, env, args.failures)
                cli = run_cli(search, args.text, paths)
            walls.append(gui[0] / cli[0])
            cpus.append(gui[1] / cli[1])
            print("run %d (%s first): quorna-search %.2f s (CPU %.2f), window press to \"Done.\" %.2f s (CPU %.2f), "
                  "ratio %.2f (CPU %.2f)" % (run, "quorna-search" if run % 2 else "window", cli[0], cli[1], gui[0],
                                             gui[1], walls[-1], cpus[-1]), flush=True)
        load = open("/proc/loadavg").read().split()[:3]
        print("window / quorna-search: wall %.2f [%.2f-%.2f], CPU %.2f [%.2f-%.2f] (median [min-max]); "
              "load average after: %s" % (statistics.median(walls), min(walls), max(walls), statistics.median(cpus),
                                          min(cpus), max(cpus), " ".join(load)))


if __name__ == "__main__":
    main()
