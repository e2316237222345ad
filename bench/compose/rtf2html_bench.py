#!/usr/bin/env python3
"""Benchmark of norvale-rtf2html beside `unrtf --html` (see rtf2html_bench.sh).

Each program runs several times per file; the best run counts. Wall times
include starting the process, which dominates at 10 KB, so throughput is
taken from the time past start-up: ours as the tool measures it (reading,
converting and writing, --stats), unrtf's as its wall time less its wall
time on a 1 KB release (which counts that 1 KB in unrtf's favour). Peak memory is the largest resident set: ours
as the tool reads it (VmHWM), unrtf's from GNU time (which forks from a small
process, unlike this script, whose size a forked child would inherit); the
growth with the input is the peak less the peak on the 1 KB release, which
has already paged in the code.

usage: rtf2html_bench.py TOOL
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = [("10 KB", 10 * 1024, 30, 30), ("5 MB", 5 * 1024 * 1024, 5, 3)]  # name, size, our runs, unrtf runs
LINEAR_LIMIT = 600
SPEED_GOAL = 10
MEMORY_FACTOR = 4


GNU_TIME = "/usr/bin/time"


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    text = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit("rtf2html_bench: %s failed: %s" % (" ".join(cmd), text.strip()))
    return wall, text


def peak_kb(cmd):
    """Peak resident set of cmd in kB, measured by GNU time."""
    proc = subprocess.run([GNU_TIME, "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)
    return int(proc.stderr.decode().split()[-1])


def best(cmd, runs):
    results = [run_once(cmd) for _ in range(runs)]
    return min(results, key=lambda r: r[0])


def stats(text):
    words = text.split()
    return {words[k]: words[k + 1] for k in range(0, len(words) - 1, 2)}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="rtf2html-bench-") as work:
        minimal = os.path.join(work, "release-1k.rtf")
        subprocess.run([sys.executable, os.path.join(HERE, "make_release_rtf.py"), "1024", minimal],
                       check=True)
        ours_start = best([tool, "--stats", minimal], 30)
        unrtf_start = best(["unrtf", "--html", minimal], 30)
        ours_base_kb = int(stats(ours_start[1])["peak_kb"])
        unrtf_base_kb = peak_kb(["unrtf", "--html", minimal])

        rows = []
        for name, size, our_runs, unrtf_runs in FILES:
            path = os.path.join(work, "release-%d.rtf" % size)
            subprocess.run([sys.executable, os.path.join(HERE, "make_release_rtf.py"), str(size), path],
                           check=True)
            real_size = os.path.getsize(path)
            ours = best([tool, "--stats", path], our_runs)
            theirs = best(["unrtf", "--html", path], unrtf_runs)
            s = stats(ours[1])
            rows.append({
                "name": name, "size": real_size, "out": int(s["out"]),
                "ours_wall": ours[0], "ours_net": float(s["seconds"]), "ours_conv": float(s["conversion"]),
                "ours_peak": int(s["peak_kb"]), "unrtf_wall": theirs[0],
                "unrtf_net": max(theirs[0] - unrtf_start[0], 1e-6),
                "unrtf_peak": peak_kb(["unrtf", "--html", path]),
            })

    mb = 1024 * 1024
    print("RTF to HTML: norvale-rtf2html beside unrtf --html (best of several runs)")
    print("start-up with a 1 KB release: ours %.2f ms, unrtf %.2f ms" %
          (ours_start[0] * 1e3, unrtf_start[0] * 1e3))
    print("%-6s %10s | %10s %10s %9s | %10s %10s %9s | %7s %7s" %
          ("file", "bytes", "ours wall", "ours net", "ours MB/s", "unrtf wall", "unrtf net",
           "unrtf MB/s", "wall x", "net x"))
    ok = True
    for r in rows:
        ours_speed = r["size"] / r["ours_net"] / mb
        unrtf_speed = r["size"] / r["unrtf_net"] / mb
        wall_ratio = r["unrtf_wall"] / r["ours_wall"]
        net_ratio = ours_speed / unrtf_speed
        r["net_ratio"] = net_ratio
        print("%-6s %10d | %8.2fms %8.2fms %9.1f | %8.2fms %8.2fms %9.2f | %6.1fx %6.1fx" %
              (r["name"], r["size"], r["ours_wall"] * 1e3, r["ours_net"] * 1e3, ours_speed,
               r["unrtf_wall"] * 1e3, r["unrtf_net"] * 1e3, unrtf_speed, wall_ratio, net_ratio))
        if net_ratio < SPEED_GOAL:
            ok = False
    small, large = rows
    linear = large["ours_net"] / small["ours_net"]
    linear_conv = large["ours_conv"] / small["ours_conv"]
    print("linearity: 5 MB takes %.0f times the 10 KB time (%.0f times the size; goal <= %d); "
          "conversion alone %.0f times" % (linear, large["size"] / small["size"], LINEAR_LIMIT, linear_conv))
    ok = ok and linear <= LINEAR_LIMIT
    for r in rows:
        limit = (MEMORY_FACTOR * r["size"] + r["out"]) // 1024
        above = r["ours_peak"] - ours_base_kb
        print("peak memory %-5s: ours %d kB, %d kB above the 1 KB run (goal < %d kB = %d x input + "
              "output); unrtf %d kB, %d kB above the 1 KB run" %
              (r["name"], r["ours_peak"], above, limit, MEMORY_FACTOR, r["unrtf_peak"],
               r["unrtf_peak"] - unrtf_base_kb))
        ok = ok and above < limit
    print("goals (net throughput >= %dx unrtf, linear, memory): %s" % (SPEED_GOAL, "met" if ok else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
