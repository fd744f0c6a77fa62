#!/usr/bin/env bash
# The program as a package installs it: in a folder its user cannot write (/usr/bin), run by an
# ordinary user under a private Xvfb with openbox. A normal close (Alt+F4) must end it, the
# settings go to ~/.config/quelmo/quelmo.ini (folder made at the first save), and the next start
# gets them back. A read-only settings file beside the program is read as the starting state,
# and the per-user file is written at close with its other sections; the read-only file stays.
#
# As root (CI) the program runs as nobody through setpriv; otherwise as the calling user, with
# the program's folder made read-only.
#
# usage: installed.sh QUELMO_BINARY   (needs Xvfb, openbox, xdotool, xprop)
set -euo pipefail

binary=$(realpath "${1:?usage: installed.sh QUELMO_BINARY}")
work=$(mktemp -d)
pids=()
app=
step() { echo "== $*"; }
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Shared helpers: wait_for, start_xvfb.
source "$(dirname "$(realpath "$0")")/../support/xserver.sh"

chmod 755 "$work"
start_xvfb "$work" || fail "Xvfb did not start"
pids+=("$XVFB_PID")
mkdir -p "$work/wm"
HOME=$work/wm openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
  fail "openbox did not start"

# ---------------------------------------------------------------- the installed layout
prefix=$work/usr
mkdir -p "$prefix/bin"
install -m 755 "$binary" "$prefix/bin/quelmo"
program=$prefix/bin/quelmo

if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  owner=65534:65534
else
  as_user() { "$@"; }
  owner=$(id -u):$(id -g)
  chmod 555 "$prefix/bin"
fi
as_user test ! -w "$prefix/bin" || fail "the program's folder is writable for its user"

# new_home NAME: a home folder of the user's own, with no configuration folder yet.
new_home() {
  home=$work/$1
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  chown -R "$owner" "$home"
}

start() {
  as_user env -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$home/run" DISPLAY="$DISPLAY" \
    QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
  app=$!
  wait_for 20 sh -c "xdotool search --onlyvisible --name '^Quelmo\$' >/dev/null" ||
    fail "no window"
  main=$(xdotool search --onlyvisible --name '^Quelmo$' | head -n1)
  xdotool windowactivate --sync "$main"
}

# A close as the user makes it; a save that fails would keep the window open.
close_normally() {
  xdotool windowactivate --sync "$main"
  xdotool key alt+F4
  wait_for 15 sh -c "! kill -0 $app 2>/dev/null" || fail "the window did not close"
  local status=0
  wait "$app" || status=$?
  app=
  [ "$status" = 0 ] || fail "exit status $status"
}

ini_value() { # file section key
  awk -v s="[$2]" -v k="$3" '{ sub(/\r$/, "") } $0 == s { in_s = 1; next } /^\[/ { in_s = 0 }
    in_s && index($0, k "=") == 1 { print substr($0, length(k) + 2); exit }' "$1"
}

# ---------------------------------------------------------------- first start, close, restart
step "first start: the settings go to ~/.config/quelmo/quelmo.ini"
new_home first
start
xdotool type --delay 30 255 # the red field has the focus at the first show
close_normally
config=$home/.config/quelmo/quelmo.ini
[ -f "$config" ] || fail "no $config"
[ "$(ini_value "$config" fmMain edtRed_text)" = 255 ] || fail "red field not saved: $(cat -A "$config")"
[ ! -e "$prefix/bin/quelmo.ini" ] || fail "a settings file appeared beside the program"

step "second start: the state comes back"
start
# Saving again rewrites the field from the window: the value is only still there when the
# start read it back.
xdotool key Tab
xdotool type --delay 30 128
close_normally
[ "$(ini_value "$config" fmMain edtRed_text)" = 255 ] || fail "red field did not come back"
[ "$(ini_value "$config" fmMain edtGreen_text)" = 128 ] || fail "green field not saved"

# ---------------------------------------------------------------- a read-only file beside it
step "a read-only file beside the program is the starting state"
new_home second
chmod u+w "$prefix/bin"
printf '[Mine]\r\nkeep=1\r\n[fmMain]\r\nedtBlue_text=77\r\n' >"$prefix/bin/quelmo.ini"
chmod 644 "$prefix/bin/quelmo.ini"
[ "$(id -u)" = 0 ] || chmod 444 "$prefix/bin/quelmo.ini"
[ "$(id -u)" = 0 ] || chmod 555 "$prefix/bin"
before=$(md5sum <"$prefix/bin/quelmo.ini")
start
close_normally
config=$home/.config/quelmo/quelmo.ini
[ -f "$config" ] || fail "no $config"
[ "$(ini_value "$config" fmMain edtBlue_text)" = 77 ] || fail "blue field not carried over"
[ "$(ini_value "$config" Mine keep)" = 1 ] || fail "the file's own section was not carried over"
[ "$(md5sum <"$prefix/bin/quelmo.ini")" = "$before" ] || fail "the file beside the program changed"
echo "ok"
