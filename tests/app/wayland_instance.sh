#!/usr/bin/env bash
# One copy under a real Wayland compositor: weston's headless back end, a private session bus,
# no X display. The first copy runs natively on Wayland; a second start, given an activation
# token as a launcher would, hands over and ends with 0 within a few seconds without showing
# anything, and the first copy keeps running. (Debian 12's weston does not offer xdg-activation,
# so what the running copy does with the token is checked in app_session_instance_test.)
# usage: wayland_instance.sh <quelmo binary>
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/../support/workdir.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}

unset DISPLAY QT_QPA_PLATFORM
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" "$work/app" && chmod 700 "$XDG_RUNTIME_DIR"
cp "$binary" "$work/app/quelmo"

weston --backend=headless-backend.so --socket=wl-quelmo --idle-time=0 --no-config \
  >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/wl-quelmo" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/wl-quelmo" ] || fail "weston did not start"
export WAYLAND_DISPLAY=wl-quelmo

# The rest runs on a session bus of its own, as in a desktop session.
export work
dbus-run-session -- bash -euo pipefail -c '
  fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"
  # WAYLAND_DEBUG makes the client library log every request it sends to the compositor.
  WAYLAND_DEBUG=client "$work/app/quelmo" >"$work/first.log" 2>&1 &
  first=$!
  trap "kill $first 2>/dev/null || true" EXIT

  # Running means: holding the session socket, with its window on the compositor (a native
  # Wayland toplevel, titled as the window).
  socket="$XDG_RUNTIME_DIR/quelmo-wayland-wl-quelmo.socket"
  for _ in $(seq 200); do [ -S "$socket" ] && break; sleep 0.05; done
  [ -S "$socket" ] || fail "the first copy did not start"
  for _ in $(seq 300); do grep -q "xdg_toplevel@[0-9]*\.set_title(\"Quelmo\")" "$work/first.log" && break; sleep 0.05; done
  grep -q "xdg_toplevel@[0-9]*\.set_title(\"Quelmo\")" "$work/first.log" || fail "no Wayland window titled Quelmo"
  kill -0 $first 2>/dev/null || fail "the first copy ended on its own"
  # Desktops match the window to its desktop entry by this id.
  grep -q "xdg_toplevel@[0-9]*\.set_app_id(\"quelmo\")" "$work/first.log" || fail "app id is not quelmo"

  for n in 1 2; do
    start=$(date +%s%N)
    rc=0
    WAYLAND_DEBUG=client XDG_ACTIVATION_TOKEN="token-$n" timeout 10 "$work/app/quelmo" >"$work/second-$n.log" 2>&1 || rc=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$rc" -eq 0 ] || fail "start $n ended with $rc"
    [ "$ms" -lt 5000 ] || fail "start $n took $ms ms"
    echo "start $n handed over and ended with 0 in $ms ms"
  done
  # Neither start showed anything: no window of theirs reached the compositor.
  for n in 1 2; do
    grep -q "xdg_toplevel\|wl_surface" "$work/second-$n.log" && fail "start $n made a window"
  done
  sleep 0.5
  kill -0 $first 2>/dev/null || fail "the first copy did not keep running"
  kill -TERM $first
  for _ in $(seq 100); do kill -0 $first 2>/dev/null || break; sleep 0.05; done
  kill -0 $first 2>/dev/null && fail "the first copy did not close on SIGTERM"
  wait $first || fail "the first copy ended with $?"
  echo "PASS"
'
