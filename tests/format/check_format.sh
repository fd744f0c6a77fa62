#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what .clang-format makes of it, and
# names each such file. usage: check_format.sh <source folder>
set -euo pipefail
root=${1:?usage: check_format.sh <source folder>}
cf=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$cf" ] || { echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
cd "$root"
[ -f .clang-format ] || { echo "no .clang-format in $root" >&2; exit 1; }

bad=0
checked=0
while IFS= read -r -d '' f; do
  checked=$((checked + 1))
  if ! "$cf" --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (run: $cf -i $f)"
    bad=$((bad + 1))
  fi
done < <(find app core net ui res tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

echo "$checked files checked, $bad not formatted"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
