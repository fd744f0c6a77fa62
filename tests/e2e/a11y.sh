#!/usr/bin/env bash
# The real program as a screen reader reads it: a private X server with a window manager, a
# private session bus with at-spi2-core's accessibility bus on it, and the window read through
# pyatspi (tests/e2e/a11y_read.py).
#
#   1. every field, box and button is named by the label beside it (the address box by its own)
#   2. the contrast panel is read with its ratio and its verdicts, and follows a code typed into
#      COLOR and confirmed with Enter
#
# Usage: a11y.sh QUELMO_BINARY   (ctest -R e2e_a11y runs it with the built binary)
# Needs: Xvfb, openbox, xdotool, dbus-run-session (dbus), at-spi2-core, python3-pyatspi.
set -euo pipefail

# Everything below runs on a session bus of its own, which ends with this script.
if [ -z "${QUELMO_A11Y_PRIVATE_BUS:-}" ]; then
  exec env QUELMO_A11Y_PRIVATE_BUS=1 dbus-run-session -- "$0" "$@"
fi

here=$(dirname "$(realpath "$0")")
binary=$(realpath "${1:?usage: a11y.sh QUELMO_BINARY}")
source "$here/../support/workdir.sh"
work=$(mktemp -d)
pids=()
step() { echo "== $*"; }
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

# Shared helpers: wait_for, start_xvfb, start_x_desktop.
source "$(dirname "$(realpath "$0")")/../support/xserver.sh"

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The system colours must be the toolkit's own, whatever desktop the caller runs.
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON

start_x_desktop "$work" || fail "no X desktop"

# A screen reader turns the desktop's accessibility on; the session bus starts at-spi2-core's
# bus launcher for that call.
step "accessibility on"
/usr/bin/python3 "$here/a11y_read.py" enable 2>"$work/enable.log" || fail "could not turn accessibility on"

step "start the program"
mkdir -p "$work/app"
cp "$binary" "$work/app/quelmo"
"$work/app/quelmo" >"$work/quelmo.log" 2>&1 &
quelmo_pid=$!
pids+=("$quelmo_pid")
wait_for 20 sh -c "xdotool search --onlyvisible --pid $quelmo_pid --name '^Quelmo\$' >/dev/null" ||
  fail "no window titled Quelmo"
main=$(xdotool search --onlyvisible --pid "$quelmo_pid" --name '^Quelmo$' | head -n1)
xdotool windowactivate --sync "$main"

step "read the window through the accessibility bus"
/usr/bin/python3 "$here/a11y_read.py" check "$quelmo_pid" || fail "the window does not read as it should"
echo "ok"
