#!/usr/bin/env bash
# Installs what building and running need, builds a Release binary of the program alone (no
# tests, no benchmarks) and starts Quelmo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh -DQUELMO_BUILD_TESTS=OFF -DQUELMO_BUILD_BENCH=OFF
exec build/app/quelmo
