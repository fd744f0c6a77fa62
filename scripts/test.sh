#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
# The same build folder as scripts/run.sh, which leaves the tests and benchmarks out.
scripts/build.sh -DQUELMO_BUILD_TESTS=ON -DQUELMO_BUILD_BENCH=ON
# A socket left behind by an X server that was killed would make a test's private Xvfb pick its
# display number and fail to listen there: clear the ones whose server is gone. Only our own are
# touched; a server counts as alive while its process exists, whoever owns it (kill -0 would say
# "no" for another user's live server).
for sock in /tmp/.X11-unix/X*; do
  [ -S "$sock" ] && [ -O "$sock" ] || continue
  n=${sock##*/X}
  lock=/tmp/.X$n-lock
  pid=$(tr -dc 0-9 < "$lock" 2>/dev/null || true)
  if [ -z "$pid" ] || [ ! -d "/proc/$pid" ]; then
    rm -f "$sock" "$lock" 2>/dev/null || echo "left $sock in place: cannot remove it" >&2
  fi
done

(cd build && ctest --output-on-failure --timeout 900 -j"$(nproc)")

# The unit suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer (any
# finding fails the test that met it). Left out by label: the fuzz targets (sanitized already,
# run above), the end-to-end, package and format checks, and the tests that start a real X or
# Wayland session (they run the ordinary build above; the sanitized one adds nothing there but
# time). Debug keeps the build short; the tests run no slower than the sanitizers let them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMO_SANITIZE=ON \
  -DQUELMO_BUILD_TESTS=ON -DQUELMO_BUILD_BENCH=OFF -DQUELMO_BUILD_FUZZ=OFF
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 900 -j"$(nproc)" \
  -LE 'e2e|package|format|fuzz|x11|wayland')
