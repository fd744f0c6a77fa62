#!/usr/bin/env python3
"""Scan rates next to memchr over the same bytes, measured alternately in one run.

Each round runs memchr, then each scan, as separate benchmark runs one after another, so that
a busy neighbour or a change of clock weighs on both sides alike; the figures are the medians
over the rounds, and each scan's ratio is its median rate over memchr's. Given a second build
(an earlier version, say), each round also runs its scans right after this build's, for a
before/after comparison under the same load.

    bench/fetch/run_scan_bench.py [build dir, default build-rel] [rounds, default 9] [other build]

Build first: ninja -C build-rel bench_css_scan bench_pagecolour_scan
"""
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else "build-rel"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
other = sys.argv[3] if len(sys.argv) > 3 else None
names = [build] + ([other] if other else [])
builds = [os.path.join(ROOT, b) for b in names]

# (binary, benchmark name as reported, target as a share of memchr or None)
SUITES = {
    "bench_css_scan": [
        ("BM_Memchr/min_time:2.000", None),
        ("BM_CssScan/min_time:2.000", 0.25),
        ("BM_StopVisitsOnly/min_time:2.000", None),
    ],
    "bench_pagecolour_scan": [
        ("BM_Memchr/min_time:2.000", None),
        ("BM_MarkupScan/0/min_time:2.000", 0.5),
        ("BM_MarkupScanNearMisses/0/min_time:2.000", None),
        ("BM_PageStyleScan/min_time:2.000", 0.5),
    ],
}


def rate(binary, name):
    """Bytes a second of one benchmark, from one short run of it alone."""
    exact = "^" + name.split("/min_time")[0] + "(/|$)"
    out = subprocess.run(
        [binary, "--benchmark_filter=" + exact, "--benchmark_min_time=0.3",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    if not out.strip():
        sys.exit(f"{binary}: no output for {name}")
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"] == name]
    if not runs:
        sys.exit(f"{binary}: no result for {name}")
    return runs[0]["bytes_per_second"]


for suite, cases in SUITES.items():
    binaries = [os.path.join(b, "bench", "fetch", suite) for b in builds]
    for binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit(f"build {binary} first")
    seen = {(b, name): [] for b in binaries for name, _ in cases}
    for _ in range(rounds):
        for name, _ in cases:
            for binary in binaries if name != cases[0][0] else binaries[:1]:
                seen[(binary, name)].append(rate(binary, name))
    memchr = statistics.median(seen[(binaries[0], cases[0][0])])
    print(f"{suite}: {rounds} rounds alternately, median rate", flush=True)
    for name, target in cases:
        for binary in binaries if name != cases[0][0] else binaries[:1]:
            m = statistics.median(seen[(binary, name)])
            label = name.split("/min_time")[0]
            if len(binaries) > 1:
                label += " [" + names[binaries.index(binary)] + "]"
            line = f"  {label:<44} {m / 1e6:9.1f} MB/s  {m / memchr:6.3f} x memchr"
            if target is not None:
                line += f" (target >= {target})"
            print(line, flush=True)
