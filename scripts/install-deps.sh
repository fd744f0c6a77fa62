#!/usr/bin/env bash
# Installs what Quelmo needs on Debian 12.
#   scripts/install-deps.sh run    building and running the program only (scripts/run.sh)
#   scripts/install-deps.sh        everything: also the test suite, benchmarks, screenshots and
#                                  the package check (scripts/test.sh)
set -euo pipefail

# Building and running the program.
run_packages=(
  cmake
  ninja-build
  g++
  pkg-config
  qt6-base-dev
  qt6-base-dev-tools
  libboost1.81-dev
  libxcb1-dev
  fonts-noto-cjk
  qt6-wayland            # runs natively on a Wayland desktop
  qt6-translations-l10n  # Qt's own dialogs and buttons in Japanese
  ca-certificates        # HTTPS: the system's trusted certificates
  libssl3                # the OpenSSL library Qt's TLS backend loads at run time
)

# The test suite, the benchmarks, the README's pictures and the Debian package, on top of those.
test_packages=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  xvfb
  xauth
  openbox
  xdotool
  xclip
  x11-utils
  imagemagick
  nginx-light
  tinyproxy           # the real HTTP proxy the page fetch is tested through
  curl
  binutils
  weston              # the single-instance test under a real Wayland compositor
  dbus-daemon         # dbus-run-session: a private session bus for that test
  dpkg-dev            # dpkg-shlibdeps: the package's Depends
  file                # CPack finds the binaries to give dpkg-shlibdeps with it
  desktop-file-utils  # desktop-file-validate
  appstream           # appstreamcli validate
  # The window read through the accessibility bus in tests/e2e/a11y.sh:
  at-spi2-core        # the accessibility bus and its registry
  python3-pyatspi     # reads the window as a screen reader does
  openssl             # makes the tests' throw-away CA and server certificates
  clang-format        # the format check of the test suite (tests/format)
  util-linux          # setpriv: tests that need an unwritable folder run as an ordinary user
  # Screen picking through the desktop portal in tests/e2e/portal_pick.sh:
  xdg-desktop-portal  # the real portal frontend, run on a private session bus
  python3-dbus        # the test's portal back end and its accessibility-bus driver
  python3-gi          # the back end's GLib main loop
  gir1.2-glib-2.0     # GLib's introspection data for python3-gi
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all | test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|all]" >&2; exit 2 ;;
esac

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_if_needed apt-get update
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
