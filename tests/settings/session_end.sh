#!/usr/bin/env bash
# The real program, whose settings file cannot be written, ends within a few seconds when the
# session ends with SIGTERM or SIGHUP: it tries the save, shows no error box and exits 0. Also
# checks that a FIFO or a link to /dev/zero in place of the settings file does not hold up the
# start, and that none of them is replaced.
#
# usage: session_end.sh QUELMO_BINARY   (needs Xvfb and xdotool)
set -euo pipefail

binary=$(realpath "${1:?usage: session_end.sh QUELMO_BINARY}")
work=$(mktemp -d)
xvfb= app=
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; [ -f "$work/app.log" ] && tail -n 20 "$work/app.log" >&2; exit 1; }

# Shared helpers: wait_for, start_xvfb.
source "$(dirname "$(realpath "$0")")/../support/xserver.sh"

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_xvfb "$work" || fail "Xvfb did not start"
xvfb=$XVFB_PID
export QT_QPA_PLATFORM=xcb

# The program beside its settings file, as a portable copy is used.
mkdir -p "$work/bin"
cp "$binary" "$work/bin/quelmo"
ini=$work/bin/quelmo.ini

window_shown() { xdotool search --onlyvisible --name '^Quelmo$' >/dev/null 2>&1; }

# run_case NAME SIGNAL: starts the program, waits for its window, sends SIGNAL, and expects an
# exit with status 0 within 5 s and the settings file's place exactly as it was.
run_case() {
  local name=$1 signal=$2 before after status
  before=$(stat -c '%F %N' "$ini")
  "$work/bin/quelmo" >"$work/app.log" 2>&1 &
  app=$!
  wait_for 10 window_shown || fail "$name: no window within 10 s"
  kill "-$signal" "$app"
  if ! wait_for 5 sh -c "! kill -0 $app 2>/dev/null"; then
    fail "$name: still running 5 s after SIG$signal"
  fi
  status=0
  wait "$app" || status=$?
  app=
  [ "$status" = 0 ] || fail "$name: exit status $status after SIG$signal"
  after=$(stat -c '%F %N' "$ini")
  [ "$before" = "$after" ] || fail "$name: the settings file's place changed: $before -> $after"
  echo "ok: $name, SIG$signal"
}

mkdir "$ini"
run_case "directory" TERM
run_case "directory" HUP
rmdir "$ini"

mkfifo "$ini"
run_case "FIFO" TERM
rm "$ini"

ln -s /dev/zero "$ini"
run_case "link to /dev/zero" TERM
rm "$ini"
