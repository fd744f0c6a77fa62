#!/usr/bin/env bash
# Takes the README's pictures of Quelmo under a private X server with a window manager:
#   docs/screenshot.png  the main window
#   docs/help-menu.png   the window with its Help menu open
#   docs/about.png       the About box
#   docs/tag-form-menu.png  the input box's pop-up menu with the tag's two forms
#   docs/contrast-fail.png, docs/contrast-pass.png   the contrast panel, a failing and a passing pair
#   docs/contrast-menu.png  the contrast panel's pop-up menu on the failing pair
#   docs/colour-dialog.png  the colour dialog (Qt's own, in Japanese)
#   docs/scale-2x.png    the main window at twice the size (QT_SCALE_FACTOR=2), as on a HiDPI screen
#   docs/dark.png        the main window on a desktop that prefers dark: the desktop portal on a
#                        private session bus, with the tests' back end answering color-scheme 1
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/; the binary is BUILD_DIR/app/quelmo)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
binary=${1:-build}/app/quelmo
[ -x "$binary" ] || { echo "no program at $binary: build it first (scripts/build.sh)" >&2; exit 1; }
mkdir -p docs

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own, so that no settings file of a real run is read or written.
cp "$binary" "$work/quelmo"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

Xvfb -noreset -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
xsetroot -solid '#3a6ea5' 2>/dev/null || true

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

QT_QPA_PLATFORM=xcb "$work/quelmo" >"$work/quelmo.log" 2>&1 &
quelmo_pid=$!
pids+=("$quelmo_pid")
main=$(xdotool search --sync --onlyvisible --name '^Quelmo$' | head -n1)
xdotool windowmove --sync "$main" 40 40
xdotool windowactivate --sync "$main"
sleep 0.5

# Something to look at: a line of text made into a tag (the input box is just before the first
# field in the tab order), then decimal values through the RGB button, and the tag made again.
xdotool key shift+Tab
xdotool type --delay 20 'Quelmo'
xdotool key ctrl+Return Tab
xdotool type --delay 20 '255'; xdotool key Tab; xdotool type --delay 20 '128'
xdotool key Tab; xdotool type --delay 20 '0'; xdotool key Tab space
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab ctrl+Return
sleep 0.5
import -window "$main" -frame "$root/docs/screenshot.png"

# The input box's pop-up menu, opened with the right button in the box, and closed unchanged.
eval "$(xdotool getwindowgeometry --shell "$main")" # X Y WIDTH HEIGHT of the client area
xdotool mousemove --window "$main" 200 86
sleep 0.3 # a press in the same breath as the move can arrive before the pointer does
xdotool click 3
sleep 0.7
import -window root -crop "$((WIDTH + 160))x$((HEIGHT + 90))+$((X - 30))+$((Y - 50))" +repage \
  "$root/docs/tag-form-menu.png"
xdotool key Escape
sleep 0.3

# The Help menu: its button stands right of the two colour commands on the menu row.
eval "$(xdotool getwindowgeometry --shell "$main")" # X Y WIDTH HEIGHT of the client area
xdotool mousemove --window "$main" "${HELP_X:-230}" 12 click 1
sleep 0.7
# The window and, below its menu row, the open menu.
import -window root -crop "$((WIDTH + 60))x$((HEIGHT + 90))+$((X - 30))+$((Y - 50))" +repage \
  "$root/docs/help-menu.png"

# The About box: the last item of the open menu.
xdotool key Up Return
for _ in $(seq 100); do
  about=$(xdotool search --onlyvisible --name '^Quelmo$' | grep -vx "$main" | head -n1 || true)
  [ -n "$about" ] && break
  sleep 0.05
done
[ -n "$about" ] || { echo "the About box did not open" >&2; exit 1; }
sleep 0.5
import -window "$about" -frame "$root/docs/about.png"
xdotool key Return
sleep 0.5

# The colour dialog of 文字色変更, the second command on the menu row.
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" "${COLOUR_X:-150}" 12 click 1
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^色を選択$' | head -n1 || true)
  [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || { echo "the colour dialog did not open (in Japanese)" >&2; exit 1; }
sleep 0.5
import -window "$dialog" -frame "$root/docs/colour-dialog.png"
xdotool key Escape

# The contrast panel: grey text on white one step under AA for normal text, with its tooltip,
# then the grey one step darker that passes. The focus is back in the input box; COLOR is three
# fields before it in the tab order, BGCOLOR two.
xdotool windowactivate --sync "$main"
sleep 0.3
xdotool key shift+Tab shift+Tab
xdotool key ctrl+a; xdotool type --delay 20 '#FFFFFF'; xdotool key Return
xdotool key shift+Tab
xdotool key ctrl+a; xdotool type --delay 20 '#777777'; xdotool key Return
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 25 $((HEIGHT - 9))
sleep 1.5
# The tooltip opens below the pointer, past the window's bottom edge and wider than the window:
# the picture runs to the right edge of the 800-pixel screen.
import -window root -crop "$((800 - X + 30))x$((HEIGHT + 110))+$((X - 30))+$((Y - 50))" +repage \
  "$root/docs/contrast-fail.png"
# Its pop-up menu: the right button on the panel.
xdotool click 3
sleep 0.7
import -window root -crop "$((800 - X + 30))x$((HEIGHT + 110))+$((X - 30))+$((Y - 50))" +repage \
  "$root/docs/contrast-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove 5 5
xdotool key ctrl+a; xdotool type --delay 20 '#767676'; xdotool key Return
sleep 0.5
import -window "$main" -frame "$root/docs/contrast-pass.png"

# The same window at twice the size: the copy above saves its state as it ends (one copy runs
# at a time), and a copy at scale factor 2 starts from it.
kill -TERM "$quelmo_pid"
for _ in $(seq 100); do kill -0 "$quelmo_pid" 2>/dev/null || break; sleep 0.05; done
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$work/quelmo" >>"$work/quelmo.log" 2>&1 &
pids+=($!)
big=$(xdotool search --sync --onlyvisible --name '^Quelmo$' | head -n1)
xdotool windowmove --sync "$big" 20 20
sleep 1
import -window "$big" -frame "$root/docs/scale-2x.png"
kill -TERM "${pids[-1]}"
for _ in $(seq 100); do kill -0 "${pids[-1]}" 2>/dev/null || break; sleep 0.05; done

# On a dark desktop: the portal's frontend and the tests' back end on a bus of their own, the
# back end stating a preference for dark; the window is the one the scale-1 copy left behind.
cat >"$work/dark.sh" <<'DARK'
set -euo pipefail
portal=$1 work=$2 out=$3
owned() {
  for _ in $(seq 200); do
    /usr/bin/python3 -c 'import sys, dbus; sys.exit(0 if dbus.SessionBus().name_has_owner(sys.argv[1]) else 1)' \
      "$1" && return 0
    sleep 0.05
  done
  return 1
}
/usr/bin/python3 "$portal/test_portal_backend.py" never "$work/picks.txt" 1 >"$work/backend.log" 2>&1 &
owned org.freedesktop.impl.portal.desktop.quelmotest
XDG_CURRENT_DESKTOP=quelmotest XDG_DESKTOP_PORTAL_DIR=$portal /usr/libexec/xdg-desktop-portal \
  >"$work/portal.log" 2>&1 &
# Before the program asks, or the bus would start the desktop's own portal for it.
owned org.freedesktop.portal.Desktop
QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=quelmotest "$work/quelmo" >>"$work/quelmo.log" 2>&1 &
quelmo=$!
win=$(xdotool search --sync --onlyvisible --name '^Quelmo$' | head -n1)
xdotool windowmove --sync "$win" 40 40
sleep 1.5
import -window "$win" -frame "$out"
kill $quelmo
wait $quelmo || true
kill $(jobs -p) 2>/dev/null || true
DARK
dbus-run-session -- bash "$work/dark.sh" "$root/tests/e2e/portal" "$work" "$root/docs/dark.png" \
  2>>"$work/dark.log" || { cat "$work/dark.log" "$work/quelmo.log" >&2; exit 1; }
echo "wrote docs/screenshot.png docs/tag-form-menu.png docs/help-menu.png docs/about.png" \
  "docs/colour-dialog.png docs/contrast-fail.png docs/contrast-menu.png docs/contrast-pass.png" \
  "docs/scale-2x.png docs/dark.png"
