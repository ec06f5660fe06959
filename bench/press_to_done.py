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


class Window:
    """The program started on a folder with a fresh settings file in config (the search text, "Match case",
    and the cache budget if given), once its file list is filled, with xev watching the root window."""

    def __init__(self, program, folder, env, config, text, cache_mb=None):
        with open(os.path.join(config, "Pellwick", "Pellwick.conf"), "w") as f:
            f.write("[Quorna]\nOption1=True\nOption2=False\nOption3=True\nOption4=False\nText1=%s\n" % text)
            if cache_mb is not None:
                f.write("CacheMegabytes=%s\n" % cache_mb)
        self.env = env
        self.xev = None
        self.proc = subprocess.Popen([program, folder], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            self._wait_until_filled()
        except BaseException:
            self.close()
            raise

    def _wait_until_filled(self):
        env = self.env
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorna$"], env=env,
                       stdout=subprocess.DEVNULL, timeout=60, check=True)
        # The file list is filled once the program stops using the processor.
        last, still = -1.0, 0
        while still < 5:
            time.sleep(0.1)
            now = cpu_seconds(self.proc.pid)
            still = still + 1 if now == last else 0
            last = now
        self.xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=env,
                                    stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)

    def key(self, *keys):
        subprocess.run(["xdotool", "key"] + list(keys), env=self.env, check=True)

    def search(self, failures):
        """Enter in the search text; seconds until the "Done." box maps, and when it mapped. The first
        failures boxes tell files that are not well-formed, each answered with Enter at once."""
        start = time.monotonic()
        self.key("Return")
        boxes = 0
        for line in self.xev.stdout:
            if line.startswith("MapNotify"):
                boxes += 1
                if boxes > failures:
                    break
                self.key("Return")
        done = time.monotonic()
        return done - start, done

    def new_text(self, text):
        # Close the box, then replace the search text.
        self.key("Return")
        time.sleep(0.1)
        self.key("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "1", text], env=self.env, check=True)

    def close(self):
        if self.xev:
            self.xev.terminate()
            self.xev.wait()
        self.proc.terminate()
        self.proc.wait()


def run_window(program, text, folder, env, failures):
    config = tempfile.mkdtemp(prefix="press_to_done-")
    os.makedirs(os.path.join(config, "Pellwick"))
    # A cache store of its own, empty: the first search of the day, not a repeat.
    env = dict(env, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(config, "cache"))
    window = None
    try:
        window = Window(program, folder, env, config, text)
        cpu_before = cpu_seconds(window.proc.pid)
        wall, _ = window.search(failures)
        return wall, cpu_seconds(window.proc.pid) - cpu_before
    finally:
        if window:
            window.close()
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
