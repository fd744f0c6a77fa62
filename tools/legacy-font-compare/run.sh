#!/usr/bin/env bash
# The FONT and SPAN forms of the tag side by side in headless Chromium. Not part of the test
# suite. See README.md beside this script.
#   tools/legacy-font-compare/run.sh [--build DIR] [--json FILE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build"
args=()
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

# Installed here, not by scripts/install-deps.sh: the suite never runs this tool.
if ! command -v chromium >/dev/null 2>&1; then
  echo "installing chromium" >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends chromium
fi

# The helper stands beside the benchmarks: a tree configured without them gets them turned on.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMO_BUILD_TESTS=OFF \
    -DQUELMO_BUILD_BENCH=ON >&2
elif grep -q '^QUELMO_BUILD_BENCH:BOOL=OFF' "$build/CMakeCache.txt"; then
  cmake -S "$top" -B "$build" -DQUELMO_BUILD_BENCH=ON >&2
fi
cmake --build "$build" --target quelmo_tag_texts -j2 >&2

exec /usr/bin/python3 "$here/compare.py" --tags "$build/bench/tag/quelmo_tag_texts" \
  ${args[@]+"${args[@]}"}
