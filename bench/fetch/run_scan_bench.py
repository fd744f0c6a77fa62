#!/usr/bin/env python3
"""Scan rates next to memchr over the same bytes, measured alternately in one run.

Each round runs memchr, then each scan, as separate short benchmark runs one after another, so
that a busy neighbour or a change of clock weighs on both sides alike; the figures are the
medians over the rounds, and each scan's ratio is its median rate over memchr's.

    bench/fetch/run_scan_bench.py [build dir, default build-rel] [rounds, default 9]

Build first: ninja -C build-rel bench_css_scan bench_pagecolor_scan
"""
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else "build-rel"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
if not os.path.isabs(build):
    build = os.path.join(ROOT, build)

# (binary, benchmark name as reported, target as a share of memchr or None)
SUITES = {
    "bench_css_scan": [
        ("BM_Memchr/min_time:2.000", None),
        ("BM_CssScan/min_time:2.000", 0.25),
        ("BM_StopVisitsOnly/min_time:2.000", None),
    ],
    "bench_pagecolor_scan": [
        ("BM_Memchr/min_time:2.000", None),
        ("BM_MarkupScan/0/min_time:2.000", 0.5),
        ("BM_MarkupScanNearMisses/0/min_time:2.000", None),
        ("BM_PageStyleScan/min_time:2.000", 0.5),
    ],
}


def rate(binary, name):
    """Bytes a second of one benchmark, from one short run of it alone."""
    exact = "^" + name.split("/min_time")[0].replace("/", "\\/") + "(/|$)"
    out = subprocess.run(
        [binary, "--benchmark_filter=" + exact, "--benchmark_min_time=0.3",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"] == name]
    if not runs:
        sys.exit(f"{binary}: no result for {name}")
    return runs[0]["bytes_per_second"]


for suite, cases in SUITES.items():
    binary = os.path.join(build, "bench", "fetch", suite)
    if not os.access(binary, os.X_OK):
        sys.exit(f"build {binary} first")
    seen = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, _ in cases:
            seen[name].append(rate(binary, name))
    memchr = statistics.median(seen[cases[0][0]])
    print(f"{suite}: {rounds} rounds alternately, median rate")
    for name, target in cases:
        m = statistics.median(seen[name])
        line = f"  {name.split('/min_time')[0]:<28} {m / 1e6:9.1f} MB/s  {m / memchr:6.3f} x memchr"
        if target is not None:
            line += f" (target >= {target})"
        print(line)
