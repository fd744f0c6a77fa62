#!/usr/bin/env bash
# Screen picking through the real desktop portal: Debian's xdg-desktop-portal frontend on a
# private session bus, with a back end of the test's own (portal/test_portal_backend.py) chosen
# through the frontend's own configuration: a .portal file in a folder given by
# XDG_DESKTOP_PORTAL_DIR, for the desktop name in XDG_CURRENT_DESKTOP. The program runs on a
# private X server or under weston's headless compositor, and is driven through the
# accessibility bus (portal/portal_drive.py).
#
#   answer  the back end answers #336699: the dialog takes it; after OK, COLOR, the tag and the
#           preview carry it, and the portal was given the dialog as parent ("x11:<id>" on X11)
#   cancel  the back end cancels: nothing changes, nothing is said
#   refuse  the pick ends another way: nothing changes, the dialog says so in a line of its own
#   never   the back end never answers: the window keeps answering, Escape closes the dialog
#   none    no portal on the bus: no pick button on Wayland, Qt's own on X11
#
# Usage: portal_pick.sh x11|wayland QUELMO_BINARY
# Needs: xdg-desktop-portal, dbus-daemon, at-spi2-core, python3-dbus, python3-gi, and Xvfb,
# openbox, xdotool or weston (scripts/install-deps.sh).
set -euo pipefail

here=$(dirname "$(realpath "$0")")
platform=${1:?usage: portal_pick.sh x11|wayland QUELMO_BINARY}
binary=$(realpath "${2:?usage: portal_pick.sh x11|wayland QUELMO_BINARY}")
case "$platform" in x11 | wayland) ;; *) echo "unknown platform $platform" >&2; exit 2 ;; esac

# A session bus of our own that can start the accessibility bus and the permission store, and
# nothing else: no portal is on it unless a step starts one.
source "$here/../support/sessionbus.sh"
on_private_session_bus "org.a11y.Bus org.freedesktop.impl.portal.PermissionStore" "$0" "$@"

work=$QUELMO_PORTAL_WORK
pids=()
step() { echo "== $platform: $*"; }
fail() {
  echo "FAILED: $platform: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }; done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Shared helpers: wait_for, start_xvfb, start_x_desktop.
source "$here/../support/xserver.sh"

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Colours and style are the toolkit's own, whatever desktop the caller runs.
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
export XDG_CURRENT_DESKTOP=quelmotest

if [ "$platform" = wayland ]; then
  unset DISPLAY
  weston --backend=headless-backend.so --socket=wl-quelmo --idle-time=0 --no-config \
    >"$work/weston.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/wl-quelmo" || fail "weston did not start"
  export WAYLAND_DISPLAY=wl-quelmo QT_QPA_PLATFORM=wayland
else
  unset WAYLAND_DISPLAY
  start_x_desktop "$work" || fail "no X desktop"
fi

step "accessibility on"
/usr/bin/python3 "$here/portal/portal_drive.py" enable 2>"$work/enable.log" ||
  fail "could not turn accessibility on"

has_owner() {
  /usr/bin/python3 -c 'import sys, dbus; sys.exit(0 if dbus.SessionBus().name_has_owner(sys.argv[1]) else 1)' "$1"
}

# The back end first, then the frontend, which reads the .portal files once at its start.
start_portal() {
  /usr/bin/python3 "$here/portal/test_portal_backend.py" "$1" "$work/picks.txt" >"$work/backend.log" 2>&1 &
  backend_pid=$!
  pids+=("$backend_pid")
  wait_for 10 has_owner org.freedesktop.impl.portal.desktop.quelmotest ||
    fail "the test back end did not start"
  XDG_DESKTOP_PORTAL_DIR=$here/portal /usr/libexec/xdg-desktop-portal --verbose \
    >"$work/portal.log" 2>&1 &
  portal_pid=$!
  pids+=("$portal_pid")
  wait_for 10 has_owner org.freedesktop.portal.Desktop || fail "the portal did not start"
}
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

for scenario in answer cancel refuse never none; do
  step "$scenario"
  rm -f "$work/picks.txt"
  [ "$scenario" = none ] || start_portal "$(
    case "$scenario" in answer) echo answer:0.2,0.4,0.6 ;; *) echo "$scenario" ;; esac
  )"
  # A fresh copy each time: no settings file of an earlier step.
  rm -rf "$work/app" && mkdir -p "$work/app" && cp "$binary" "$work/app/quelmo"
  # Text in the input box, so that the text colour dialog's OK makes a tag.
  printf '[fmMain]\r\nedtMoji_text=Quelmo\r\n' >"$work/app/quelmo.ini"
  # The bridge is turned on for the program itself: the screen-reader switch alone leaves it off
  # on this private bus (no desktop session starts the registry for it).
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$work/app/quelmo" >"$work/quelmo.log" 2>&1 &
  quelmo_pid=$!
  pids+=("$quelmo_pid")
  /usr/bin/python3 "$here/portal/portal_drive.py" "$scenario" "$quelmo_pid" "$platform" "$work/picks.txt" ||
    fail "$scenario"
  kill -0 "$quelmo_pid" 2>/dev/null || fail "$scenario: the program ended"
  stop "$quelmo_pid"
  if [ "$scenario" != none ]; then
    stop "$portal_pid"
    stop "$backend_pid"
  fi
done
echo "PASS"
