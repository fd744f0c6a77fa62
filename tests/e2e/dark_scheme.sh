#!/usr/bin/env bash
# The desktop's dark preference through the real desktop portal: Debian's xdg-desktop-portal
# frontend on a private session bus, with the test back end (portal/test_portal_backend.py)
# answering org.freedesktop.appearance color-scheme, and the program on a private X server.
# For each setting the window's background is read off the screen, and the preview box, whose
# remembered colours are light grey on near-black, must show them whatever the desktop prefers.
#
#   1 (dark)            the window turns dark
#   0 (no preference)   the window stays light
#   2 (light)           the window stays light
#
# Usage: dark_scheme.sh QUELMO_BINARY
# Needs: xdg-desktop-portal, dbus-daemon, python3-dbus, python3-gi, Xvfb, xdotool, imagemagick.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
binary=$(realpath "${1:?usage: dark_scheme.sh QUELMO_BINARY}")

source "$here/../support/sessionbus.sh"
on_private_session_bus "org.freedesktop.impl.portal.PermissionStore" "$0" "$@"

work=$QUELMO_PORTAL_WORK
pids=()
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }; done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
source "$here/../support/xserver.sh"

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE WAYLAND_DISPLAY
export XDG_CURRENT_DESKTOP=quelmotest QT_QPA_PLATFORM=xcb
start_xvfb "$work" || fail "Xvfb did not start"
pids+=("$XVFB_PID")

has_owner() {
  /usr/bin/python3 -c 'import sys, dbus; sys.exit(0 if dbus.SessionBus().name_has_owner(sys.argv[1]) else 1)' "$1"
}
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# The colour of one pixel of a window, client coordinates, as "R G B" (0..255).
pixel() {
  import -window "$1" "$work/shot.png"
  convert "$work/shot.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

for case in "1 dark" "0 light" "2 light"; do
  read -r scheme expect <<<"$case"
  echo "== color-scheme $scheme: $expect"
  /usr/bin/python3 "$here/portal/test_portal_backend.py" never "$work/picks.txt" "$scheme" \
    >"$work/backend.log" 2>&1 &
  backend_pid=$!
  pids+=("$backend_pid")
  wait_for 10 has_owner org.freedesktop.impl.portal.desktop.quelmotest || fail "no back end"
  XDG_DESKTOP_PORTAL_DIR=$here/portal /usr/libexec/xdg-desktop-portal >"$work/portal.log" 2>&1 &
  portal_pid=$!
  pids+=("$portal_pid")
  wait_for 10 has_owner org.freedesktop.portal.Desktop || fail "the portal did not start"

  rm -rf "$work/app" && mkdir -p "$work/app" && cp "$binary" "$work/app/quelmo"
  # Remembered colours: text 0x202020, background 0xE0E0E0 (grey, so byte order is moot).
  printf '[Vandrels]\r\nFColor=2105376\r\nBGColor=14737632\r\n' >"$work/app/quelmo.ini"
  "$work/app/quelmo" >"$work/quelmo.log" 2>&1 &
  quelmo_pid=$!
  pids+=("$quelmo_pid")
  main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quelmo$' | head -n1) ||
    fail "no window"
  # The portal answers without the window waiting for it: give the answer a moment to land.
  background=
  for _ in $(seq 40); do
    # Inside the decimal group, below the RGB button; then inside the empty preview box.
    read -r r g b <<<"$(pixel "$main" 50 200)"
    case "$expect" in
      dark) [ "$r" -lt 100 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] && background=ok ;;
      light) [ "$r" -gt 180 ] && [ "$g" -gt 180 ] && [ "$b" -gt 180 ] && background=ok ;;
    esac
    [ -n "$background" ] && [ "$expect" = dark ] && break
    sleep 0.1
  done
  [ -n "$background" ] || fail "scheme $scheme: the window's background is $r $g $b, not $expect"
  preview=$(pixel "$main" 250 240)
  [ "$preview" = "224 224 224" ] || fail "scheme $scheme: the preview shows $preview, not 224 224 224"
  stop "$quelmo_pid"
  stop "$portal_pid"
  stop "$backend_pid"
done
echo "PASS"
