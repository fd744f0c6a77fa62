#!/usr/bin/env bash
# The Debian package: built with CPack from the build tree's install rules, unpacked into a
# scratch folder, and checked as a user's machine and a software centre would see it: its
# files, the desktop entry and the AppStream metadata under their validators, and its
# Depends and Recommends. usage: package_test.sh <build>/CPackConfig.cmake
set -euo pipefail
config=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb" >&2; exit 1; }
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"
field() { dpkg-deb -f "$deb" "$1"; }

# Files.
[ -x "$root/usr/bin/quelmo" ] || fail "/usr/bin/quelmo missing or not executable"
desktop=$root/usr/share/applications/quelmo.desktop
icon=$root/usr/share/icons/hicolor/scalable/apps/quelmo.svg
metainfo=$root/usr/share/metainfo/example.quelmo.Quelmo.metainfo.xml
for f in "$desktop" "$icon" "$metainfo"; do [ -s "$f" ] || fail "${f#"$root"} missing"; done
unexpected=$(cd "$root" && find . -type f | grep -v -x -e ./usr/bin/quelmo \
  -e ./usr/share/applications/quelmo.desktop \
  -e ./usr/share/icons/hicolor/scalable/apps/quelmo.svg \
  -e ./usr/share/metainfo/example.quelmo.Quelmo.metainfo.xml || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"
# The About box reads the version from a section of the executable itself.
readelf -S "$root/usr/bin/quelmo" | grep -q '\.quelmo_version' || fail "no version section"
missingLibs=$(ldd "$root/usr/bin/quelmo" | grep 'not found' || true)
[ -z "$missingLibs" ] || fail "libraries not found: $missingLibs"

# The desktop entry. Debian 12's validator (desktop-file-utils 0.26) predates version 1.5 of
# the format, which brought SingleMainWindow: it reports exactly that version and that key.
# Anything else it says is a fault, and a newer validator must accept the entry as it is.
grep -qx 'SingleMainWindow=true' "$desktop" || fail "no SingleMainWindow=true"
grep -qx 'StartupNotify=true' "$desktop" || fail "no StartupNotify=true"
grep -qx 'Exec=quelmo' "$desktop" || fail "Exec is not the installed program"
grep -qx 'Icon=quelmo' "$desktop" || fail "Icon is not the hicolor icon"
report=$(desktop-file-validate "$desktop" 2>&1 || true)
validator=$(dpkg-query -W -f='${Version}' desktop-file-utils)
if dpkg --compare-versions "$validator" lt 0.27; then
  report=$(printf '%s\n' "$report" | grep -v \
    -e 'value "1.5" for key "Version" in group "Desktop Entry" is not a known version' \
    -e 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' \
    || true)
fi
[ -z "$report" ] || fail "desktop-file-validate: $report"

# The AppStream metadata.
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
meta() { grep -c -e "$1" "$metainfo" || true; }
[ "$(meta '<release version="2.1.1.27"')" -eq 1 ] || fail "release 2.1.1.27 missing"
[ "$(meta '<launchable type="desktop-id">quelmo.desktop</launchable>')" -eq 1 ] \
  || fail "launchable is not the packaged desktop entry"
[ "$(meta '<content_rating type="oars-1.1"')" -eq 1 ] || fail "no content rating"
[ "$(meta '<screenshot type="default">')" -eq 1 ] || fail "no screenshot"
[ "$(meta '<summary xml:lang="ja">')" -eq 1 ] || fail "no Japanese summary"
[ "$(meta '<summary>')" -eq 1 ] || fail "no English summary"
[ "$(meta '<p xml:lang="ja">')" -ge 1 ] || fail "no Japanese description"

# The control fields.
[ "$(field Package)" = quelmo ] || fail "Package $(field Package)"
[ "$(field Version)" = 2.1.1.27 ] || fail "Version $(field Version)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libxcb1; do
  printf '%s' "$depends" | grep -Eq "(^|, )${lib//+/\\+}( \(>= [^)]*\))?(,|$)" \
    || fail "Depends lacks $lib: $depends"
done
recommends=$(field Recommends)
for p in fonts-noto-cjk qt6-wayland ca-certificates; do
  printf '%s' "$recommends" | grep -Eq "(^|, )$p(,|$)" || fail "Recommends lacks $p: $recommends"
  printf '%s' "$depends" | grep -Eq "(^|, )$p(,|$)" && fail "$p is a hard dependency"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(basename "$deb")"
