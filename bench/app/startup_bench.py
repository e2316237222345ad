#!/usr/bin/env python3
"""Start-up benchmark of the real program (see startup_bench.sh).

Times build/bin/norvale from the moment this script starts it to a usable
window: the default table "USA Media" (150 000 records) opened, its tree
built, step 3 shown with the tree painted and no event waiting. The program
says when that is (NORVALE_TIME_STARTUP=1 prints the wall clock at main()
and when usable, with its milestones between) and quits; the time from the
launch here to main() is loading the program and its libraries.

The anchor, in the same run and taking turns with ours: the sqlite3 shell
starting, opening a database of the same records and walking all of them in
the tree's order (media type, category, name) through an index, printing the
four fields the tree takes from each. That is "open a table and walk it",
the bulk of our start, done by a mature engine and a small program with no
window.

Each figure is the median of RUNS runs (default 7) after one warm-up run of
each, which puts the files in the page cache.

usage: startup_bench.py BUILD_DIR
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "7"))
GOAL_MS = 1000
TIMEOUT_S = 60
TABLE = "USA Media"
MILESTONES = [
    ("application", "QApplication made"),
    ("single-copy-check", "checked that no other copy runs"),
    ("splash", "splash shown"),
    ("window-built", "main window built"),
    ("window-shown", "main window shown"),
    ("tree-built", "start-up sequence done (table open, tree built)"),
    ("usable", "step 3 painted, no event waiting"),
]
ANCHOR_SQL = ("SELECT MediaType, Magazine_category, MediaName, RecordID FROM media "
              "ORDER BY MediaType, Magazine_category, MediaName;")


def fail(message):
    sys.exit("startup_bench: " + message)


def run_norvale(binary, data, scratch):
    """One start; returns {milestone: ms since launch} with 'main' and 'usable'."""
    settings = os.path.join(scratch, "settings.ini")
    for name in os.listdir(scratch):
        if name.startswith("settings"):
            os.remove(os.path.join(scratch, name))
    env = dict(os.environ, NORVALE_TIME_STARTUP="1", NORVALE_SETTINGS_FILE=settings,
               NORVALE_NO_SOUND="1", XDG_RUNTIME_DIR=scratch)
    launch = time.time_ns()
    proc = subprocess.run([binary, "--data-dir", data], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIMEOUT_S)
    lines = {}
    for line in proc.stdout.decode(errors="replace").splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "startup":
            lines[words[1]] = float(words[2])
    if proc.returncode != 0 or "usable-epoch-ns" not in lines:
        fail("norvale did not report a usable window (status %d): %s"
             % (proc.returncode, proc.stderr.decode(errors="replace").strip()[-2000:]))
    before_main = (lines["main-epoch-ns"] - launch) / 1e6
    figures = {"main": before_main}
    for key, _ in MILESTONES:
        if key in lines:  # an older build may report fewer
            figures[key] = before_main + lines[key]
    figures["usable"] = (lines["usable-epoch-ns"] - launch) / 1e6
    return figures


def run_anchor(database):
    start = time.perf_counter()
    proc = subprocess.run(["sqlite3", database, ANCHOR_SQL], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIMEOUT_S)
    elapsed = (time.perf_counter() - start) * 1e3
    if proc.returncode != 0:
        fail("sqlite3 failed: " + proc.stderr.decode(errors="replace").strip())
    return elapsed, proc.stdout.count(b"\n")


def make_anchor_database(tool, table, work):
    csv = os.path.join(work, "usa.csv")
    database = os.path.join(work, "usa.db")
    with open(csv, "wb") as out:
        subprocess.run([tool, "dump", table, "--csv"], stdout=out, check=True)
    script = (".import --csv %s media\n"
              "CREATE INDEX ByTree ON media (MediaType, Magazine_category, MediaName);\n" % csv)
    subprocess.run(["sqlite3", database], input=script.encode(), check=True)
    return database


def main():
    if len(sys.argv) != 2:
        fail("usage: startup_bench.py BUILD_DIR")
    build = sys.argv[1]
    binary = os.path.join(build, "bin", "norvale")
    data = os.path.join(build, "bin")
    table = os.path.join(data, TABLE + ".mti")
    tool = os.path.join(build, "tools", "norvale-tables", "norvale-tables")
    for path in (binary, table, tool):
        if not os.path.exists(path):
            fail("%s is missing; build first" % path)

    with tempfile.TemporaryDirectory(prefix="norvale-startup-bench-") as work:
        database = make_anchor_database(tool, table, work)
        scratch = os.path.join(work, "run")
        os.mkdir(scratch, 0o700)
        run_norvale(binary, data, scratch)
        run_anchor(database)
        ours, anchor = [], []
        for _ in range(RUNS):
            ours.append(run_norvale(binary, data, scratch))
            elapsed, rows = run_anchor(database)
            anchor.append(elapsed)

    median = {key: statistics.median(run[key] for run in ours) for key in ours[0]}
    display = os.environ.get("DISPLAY") or os.environ.get("QT_QPA_PLATFORM", "?")
    print("norvale start to a usable window with \"%s\", median of %d runs (display %s)"
          % (TABLE, RUNS, display))
    print("%-52s %9s %9s" % ("milestone", "at ms", "phase ms"))
    previous = 0.0
    for key, label in [("main", "main() entered (program and libraries loaded)")] + MILESTONES:
        if key not in median:
            continue
        print("%-52s %9.1f %9.1f" % (label, median[key], median[key] - previous))
        previous = median[key]
    usable = median["usable"]
    anchor_ms = statistics.median(anchor)
    print("runs (ms): " + " ".join("%.0f" % run["usable"] for run in ours))
    print()
    print("%-52s %9.1f ms" % ("norvale: start to a usable window", usable))
    print("%-52s %9.1f ms   (%d rows)" % ("sqlite3: start, open, walk in tree order (anchor)",
                                          anchor_ms, rows))
    print("%-52s %9.2fx  (time, ours/anchor)" % ("ratio", usable / anchor_ms))
    print("%-52s %9d ms   %s" % ("goal", GOAL_MS, "met" if usable < GOAL_MS else "MISSED"))


if __name__ == "__main__":
    main()
