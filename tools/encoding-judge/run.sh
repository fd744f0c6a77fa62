#!/usr/bin/env bash
# Reads every single byte and byte pair of the web's encodings (and the ISO-2022-JP escapes,
# EUC-JP's three-byte characters, UTF-16 code units) with headless Chromium's TextDecoder, then
# with Quelmo's TextDecoder, each input also cut in two at every place, and counts the inputs
# whose readings differ. Not part of the test suite. See README.md beside this script.
#   tools/encoding-judge/run.sh [--build DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build"
[[ ${1:-} == --build ]] && build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target quelmo_web >&2
chromium --headless --no-sandbox --disable-gpu --dump-dom "file://$here/bytes.html" 2>/dev/null |
  sed -e 's/.*<pre id="o">//' -e 's/<\/pre>.*//' | awk 'NF == 3 && $2 ~ /^[0-9a-f,]+$/' >"$work/chromium.txt"
g++ -O2 -std=c++20 -I"$top" "$here/judge.cpp" "$build/core/libquelmo_web.a" \
  "$build/core/libquelmo_base.a" -o "$work/judge"
"$work/judge" "$work/chromium.txt"
