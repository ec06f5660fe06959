#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the benchmark table and the targets from the measurements of bench/run.sh.

    report.py RESULTS.tsv EXPECTED.json CORES RUNS LOAD_BEFORE LOAD_AFTER

Exit status 1 when a row's result rows or failures differ from the expected ones.
"""

import json
import sys


def main():
    results_path, expected_path, cores, runs, load_before, load_after = sys.argv[1:7]
    cores = int(cores)
    expected = json.load(open(expected_path, encoding="utf-8"))
    rare = expected["needles"]["rare"]
    common = expected["needles"]["common"]
    corpus_bytes = expected["bytes"]

    rows = {}
    order = []
    for line in open(results_path, encoding="utf-8"):
        key, secs, got, want, check, note, cpu = line.rstrip("\n").split("\t")
        rows[key] = {"secs": float(secs) if secs else None, "got": got, "want": want, "check": check, "note": note,
                     "cpu": cpu or "-"}
        order.append(key)

    all_threads = "%d threads" % cores if cores != 1 else "1 thread"
    labels = {
        "search_all_rare_case": "quorna-search, %s, rare, match case (reference)" % all_threads,
        "search_1_rare_case": "quorna-search, 1 thread, rare, match case",
        "search_2_rare_case": "quorna-search, 2 threads, rare, match case",
        "search_all_rare_icase": "quorna-search, %s, rare, ignore case" % all_threads,
        "search_all_common_case": "quorna-search, %s, common, match case" % all_threads,
        "search_all_common_icase": "quorna-search, %s, common, ignore case" % all_threads,
        "search_all_findsets": "quorna-search, %s, 1,000 find sets" % all_threads,
        "search_1_rare_icase": "quorna-search, 1 thread, rare, ignore case",
        "search_1_findsets": "quorna-search, 1 thread, 1,000 find sets",
        "expat_parse_only": "expat parse only, 1 thread",
        "expat_parse_only_handlers": "expat with empty handlers, 1 thread",
        "expat_parse_two_processes": "expat parse only, 2 processes at once, half the bytes each",
        "xmllint": "xmllint --noout",
        "xmlstarlet": "xmlstarlet sel -t -m \"//text()[contains(.,'%s')]\"" % rare,
        "rg": "rg -c %s" % rare,
        "gui": "window (offscreen), %s threads, rare, match case" % cores,
        "gui_common": "window (offscreen), %s threads, common, match case" % cores,
        "memory_case": "quorna-search, one 300 MiB text node, match case",
        "memory_icase": "quorna-search, one 300 MiB text node, ignore case",
    }

    ref = rows.get("search_all_rare_case", {}).get("secs")

    def secs(key):
        row = rows.get(key)
        return row["secs"] if row else None

    print()
    print("Corpus: %d files, %.1f MB (%d not well-formed); rare needle \"%s\", common needle \"%s\"; "
          "%d cores; best of %s runs; load average before %s, after %s"
          % (expected["files"], corpus_bytes / 1e6, expected["malformed"], rare, common, cores, runs,
             load_before, load_after))
    print()
    header = ("Run", "Seconds", "CPU s", "MB/s", "x ref", "Rows (expected)", "Check")
    table = []
    for key in order:
        row = rows[key]
        label = labels.get(key, key)
        s = row["secs"]
        if key.startswith("memory_"):
            note = dict(part.split("=") for part in row["note"].split())
            mib = int(note["kib"]) / 1024
            table.append((label, "%.2f" % s if s is not None else "-", row["cpu"],
                          "%.0f" % (int(note["bytes"]) / s / 1e6) if s else "-", "-",
                          "peak %.0f MiB" % mib, row["check"]))
            continue
        mbs = "%.0f" % (corpus_bytes / s / 1e6) if s else "-"
        ratio = "%.2f" % (s / ref) if s and ref else "-"
        if key == "gui_common" and s and secs("search_all_common_case"):
            ratio = "%.2f" % (s / ref)
            check_extra = "; %.2f x quorna-search, common" % (s / secs("search_all_common_case"))
        else:
            check_extra = ""
        if row["want"]:
            count = "%s (%s)" % (row["got"], row["want"])
        elif row["got"]:
            count = "%s %s" % (row["got"], row["note"])
        else:
            count = ""
        check = row["check"] + check_extra
        if key.startswith("gui") and row["note"]:
            note = dict(part.split("=") for part in row["note"].split())
            check += "; longest UI stall %s ms (timer), %s ms (posted event)" % (note["gap"], note["wait"])
        table.append((label, "%.2f" % s if s is not None else "-", row["cpu"], mbs, ratio, count, check))
    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    fmt = "| " + " | ".join("%%-%ds" % w for w in widths) + " |"
    print(fmt % header)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print(fmt % r)
    print()

    two = "search_2_rare_case" if "search_2_rare_case" in rows else ("search_all_rare_case" if cores == 2 else None)
    targets = []

    def target(name, value, goal, ok, unit="x"):
        if value is None:
            targets.append("SKIP  %s" % name)
        else:
            targets.append("%s  %s: %.2f%s (target %s)" % ("PASS" if ok(value) else "FAIL", name, value, unit, goal))

    def ratio(a, b):
        return a / b if a and b else None

    target("all threads, rare, match case vs xmlstarlet sel: times faster", ratio(secs("xmlstarlet"), ref),
           ">= 5", lambda v: v >= 5)
    target("all threads, rare, match case vs xmllint --noout: times faster", ratio(secs("xmllint"), ref),
           ">= 4", lambda v: v >= 4)
    target("one thread / expat parse only", ratio(secs("search_1_rare_case"), secs("expat_parse_only")),
           "<= 1.15", lambda v: v <= 1.15)
    target("two threads: times faster than one", ratio(secs("search_1_rare_case"), secs(two) if two else None),
           ">= 1.7", lambda v: v >= 1.7)
    target("ignore case / match case (all threads)",
           ratio(secs("search_all_rare_icase"), ref), "<= 1.3", lambda v: v <= 1.3)
    target("1,000 find sets / one text (all threads)",
           ratio(secs("search_all_findsets"), ref), "<= 1.5", lambda v: v <= 1.5)
    target("window / quorna-search", ratio(secs("gui"), ref), "<= 1.25", lambda v: v <= 1.25)
    stall = None
    for key in ("gui", "gui_common"):
        gui_note = rows.get(key, {}).get("note", "")
        if gui_note:
            note = dict(part.split("=") for part in gui_note.split())
            stall = max(stall or 0.0, float(note["gap"]), float(note["wait"]))
    target("longest UI thread stall during the window's searches", stall, "<= 100 ms", lambda v: v <= 100, " ms")
    mem = rows.get("memory_case")
    mib = int(dict(p.split("=") for p in mem["note"].split())["kib"]) / 1024 if mem else None
    target("peak memory, one 300 MiB text node", mib, "< 700 MiB", lambda v: v < 700, " MiB")
    for t in targets:
        print(t)
    def cpu(key):
        row = rows.get(key)
        return float(row["cpu"]) if row and row["cpu"] != "-" else None

    print("One thread, wall: ignore case / match case %s, 1,000 find sets / one text %s."
          % (fmt_ratio(ratio(secs("search_1_rare_icase"), secs("search_1_rare_case"))),
             fmt_ratio(ratio(secs("search_1_findsets"), secs("search_1_rare_case")))))
    print("Two cores for expat alone (parse only / two processes at once): %s times faster."
          % fmt_ratio(ratio(secs("expat_parse_only"), secs("expat_parse_two_processes"))))
    print("One thread, CPU time: / expat parse only %s, / expat with empty handlers %s, "
          "ignore case / match case %s, 1,000 find sets / one text %s."
          % (fmt_ratio(ratio(cpu("search_1_rare_case"), cpu("expat_parse_only"))),
             fmt_ratio(ratio(cpu("search_1_rare_case"), cpu("expat_parse_only_handlers"))),
             fmt_ratio(ratio(cpu("search_1_rare_icase"), cpu("search_1_rare_case"))),
             fmt_ratio(ratio(cpu("search_1_findsets"), cpu("search_1_rare_case")))))

    bad = [k for k in order if rows[k]["check"] not in ("ok",) and not rows[k]["check"].startswith("skipped")]
    if bad:
        print()
        for k in bad:
            print("CHECK FAILED  %s: %s" % (labels.get(k, k), rows[k]["check"]))
        return 1
    return 0


def fmt_ratio(v):
    return "%.2f" % v if v is not None else "-"


if __name__ == "__main__":
    sys.exit(main())
