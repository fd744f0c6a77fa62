#!/usr/bin/env bash
# Installs everything Quelmo needs to build, run and test on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools
  libboost1.81-dev
  libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick
  nginx-light curl binutils
  fonts-noto-cjk
  # HTTPS: the system's trusted certificates, which Qt's OpenSSL backend verifies against
  ca-certificates
  # the OpenSSL library the backend loads at run time (libqt6network6 depends on it too)
  libssl3
  # tests: the openssl tool makes the throw-away CA and server certificates
  openssl
)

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
