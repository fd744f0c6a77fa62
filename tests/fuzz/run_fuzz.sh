#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a scratch copy of the seeds.
# usage: run_fuzz.sh <fuzzer> <seed dir> <work dir> <seconds> [longest input, 4096 unless given]
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 max_len=${5:-4096}
if [ ! -x "$fuzzer" ]; then
  echo "$fuzzer has not been built: build the fuzz targets first (ninja with clang++ installed)" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
# A fixed seed and a fixed number of runs: the suite's verdict is the same at every run (a
# slower machine, stopped by the time limit, runs a prefix of the same sequence). Longer and
# random runs are for a developer at the fuzzer's own command line.
exec "$fuzzer" -seed=1 -runs=20000 -max_total_time="$seconds" -max_len="$max_len" \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus"
