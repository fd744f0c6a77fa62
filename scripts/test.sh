#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
# The same build folder as scripts/run.sh, which leaves the tests and benchmarks out.
scripts/build.sh -DQUELMO_BUILD_TESTS=ON -DQUELMO_BUILD_BENCH=ON
# A socket left behind by an X server that was killed would make a test's private Xvfb pick its
# display number and fail to listen there: clear the ones whose server is gone.
for sock in /tmp/.X11-unix/X*; do
  [ -S "$sock" ] || continue
  n=${sock##*/X}
  lock=/tmp/.X$n-lock
  if [ ! -f "$lock" ] || ! kill -0 "$(tr -dc 0-9 < "$lock")" 2>/dev/null; then
    rm -f "$sock" "$lock"
  fi
done

cd build
ctest --output-on-failure --timeout 900 -j"$(nproc)"
