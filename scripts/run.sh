#!/usr/bin/env bash
# Installs what is missing, builds a Release binary and starts Quelmo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/app/quelmo
