#!/usr/bin/env bash
# Compares the page colours Quelmo's fetch reports with what headless Chromium computes, on a
# folder of pages styled with CSS frameworks installed from npm at run time. Not part of the
# test suite. See README.md beside this script.
#   tools/browser-compare/run.sh [--build DIR] [PAGES_FOLDER] [--only TEXT] [--json FILE] [--keep]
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

# What this tool needs beyond the build's own packages. Installed here, not by
# scripts/install-deps.sh: the suite never runs this tool.
# A command already there (node and npm from another source, say) is used as it is.
declare -A package_of=([chromium]=chromium [nginx]=nginx-light [node]=nodejs [npm]=npm
                       [/usr/bin/python3]=python3)
missing=()
for command in "${!package_of[@]}"; do
  command -v "$command" >/dev/null 2>&1 || [[ -x /usr/sbin/$command ]] ||
    missing+=("${package_of[$command]}")
done
# Chromium's Japanese locale, for the reading of unlabelled pages a Japanese user gets.
[[ -f /usr/lib/chromium/locales/ja.pak ]] || missing+=(chromium-l10n)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}" >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

# The program's command-line fetch, built in the given tree (configured once if it is not).
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMO_BUILD_TESTS=OFF \
    -DQUELMO_BUILD_BENCH=ON >&2
fi
cmake --build "$build" --target quelmo_fetch_page -j2 >&2
fetch="$build/bench/fetch/quelmo_fetch_page"

# Debian's interpreter, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$here/compare.py" --fetch "$fetch" ${args[@]+"${args[@]}"}
