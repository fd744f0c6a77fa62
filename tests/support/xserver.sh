# Shell helpers of the scripts that run the real program under a private X server.
# Source it after `set -euo pipefail`; the caller owns cleanup (kill $XVFB_PID).

# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails after SECONDS.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 20))); do "$@" && return 0; sleep 0.05; done
  return 1
}

# start_xvfb FOLDER [SCREEN]: a private Xvfb on a display it picks itself (-displayfd), so that
# other users' and other tests' servers are never touched. Exports DISPLAY, sets XVFB_PID; its
# log is FOLDER/xvfb.log. Fails, leaving no server behind, when it does not come up within 10 s.
start_xvfb() {
  local folder=$1 screen=${2:-1024x768x24}
  Xvfb -noreset -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" \
    2>"$folder/xvfb.log" &
  XVFB_PID=$!
  if ! wait_for 10 test -s "$folder/display"; then
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$(head -n1 "$folder/display")"
}

# start_x_desktop FOLDER: a private Xvfb (start_xvfb) with the openbox window manager on it, so
# that windows are framed, placed and focused as on a desktop, for Qt's xcb platform. Appends
# both pids to the caller's `pids` array; openbox logs to FOLDER/openbox.log. Says which part
# did not come up and fails.
start_x_desktop() {
  local folder=$1
  start_xvfb "$folder" || { echo "Xvfb did not start" >&2; return 1; }
  pids+=("$XVFB_PID")
  export QT_QPA_PLATFORM=xcb
  openbox >"$folder/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' ||
    { echo "openbox did not start" >&2; return 1; }
}
