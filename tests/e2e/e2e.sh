#!/usr/bin/env bash
# End-to-end run of the real program, as a user would drive it: keyboard and X clipboard only.
#
#   1. start with no settings file
#   2. a second start hands over to the running copy and ends
#   3. type text into the input box and make a tag with Ctrl+Enter
#   4. decimal R, G, B and the RGB button; a font size
#   5. fetch a page's colours from a loopback nginx
#   6. close; check the settings file that was written
#   7. start again: every field came back; closing again writes the same file
#   8. a session that ends with SIGTERM saves what was typed, exactly as a close does
#   9. fetch a page over HTTPS (a throw-away CA that only the program's process trusts, given
#      through SSL_CERT_FILE; the machine's store is not touched), through a redirect from http
#  10. the SPAN form chosen in the input box's menu (right button, then keys), a colour taken
#      from the contrast panel's menu; both kept across a restart
#
# Usage: e2e.sh QUELMO_BINARY   (ctest -R e2e runs it with the built binary)
# Needs: Xvfb, openbox, xdotool, xclip, xprop, nginx, curl, openssl (scripts/install-deps.sh).
set -euo pipefail

binary=$(realpath "${1:?usage: e2e.sh QUELMO_BINARY}")
work=$(mktemp -d)
pids=()
step() { echo "== $*"; }
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  [ -f "$work/app/quelmo.ini" ] && { echo "--- settings file" >&2; cat -A "$work/app/quelmo.ini" >&2; }
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Shared helpers: wait_for, start_xvfb, start_x_desktop.
source "$(dirname "$(realpath "$0")")/../support/xserver.sh"

# ---------------------------------------------------------------- private X server and window manager
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_x_desktop "$work" || fail "no X desktop"

# ---------------------------------------------------------------- nginx on a free loopback port
mkdir -p "$work/www" "$work/nginx"
cat >"$work/www/page.html" <<'HTML'
<HTML><BODY TEXT="#336699" BGCOLOR="#FFFFCC">Quelmo end-to-end page</BODY></HTML>
HTML
cat >"$work/www/page2.html" <<'HTML'
<html><body text="#996633" bgcolor="#eeffee">Quelmo end-to-end page over TLS</body></html>
HTML
# A CA and a certificate for localhost, made here and trusted by the program's process only.
mkdir -p "$work/tls"
(
  cd "$work/tls"
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ca.key
  openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Quelmo e2e CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out server.key
  openssl req -new -key server.key -subj "/CN=localhost" -out server.csr
  printf 'subjectAltName=DNS:localhost\n' > ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ext.cnf -out server.pem
) >"$work/openssl.log" 2>&1 || fail "openssl could not make the test certificates"
start_nginx() {
  port=$((20000 + RANDOM % 40000))
  tlsport=$((port + 1))
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx.log;
events { worker_connections 16; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/www; location = /secure { return 301 https://localhost:$tlsport/page2.html; } }
  server {
    listen 127.0.0.1:$tlsport ssl;
    ssl_certificate $work/tls/server.pem;
    ssl_certificate_key $work/tls/server.key;
    root $work/www;
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx.log" &
  nginx_pid=$!
  wait_for 5 curl -fs -o /dev/null "http://127.0.0.1:$port/page.html" && return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  return 1
}
for _ in 1 2 3 4 5; do start_nginx && break; done
curl -fs -o /dev/null "http://127.0.0.1:$port/page.html" || fail "nginx did not start"
pids+=("$nginx_pid")

# ---------------------------------------------------------------- helpers for the program
app=$work/app
mkdir -p "$app"
cp "$binary" "$app/quelmo"
ini=$app/quelmo.ini

start_quelmo() {
  "$app/quelmo" >>"$work/quelmo.log" 2>&1 &
  quelmo_pid=$!
  pids+=("$quelmo_pid")
  if ! wait_for 20 sh -c "xdotool search --onlyvisible --pid $quelmo_pid --name '^Quelmo\$' >/dev/null"; then
    kill -0 "$quelmo_pid" 2>/dev/null && fail "no window titled Quelmo (the program runs)"
    wait "$quelmo_pid" && rc=0 || rc=$?
    fail "no window titled Quelmo: the program ended with $rc"
  fi
  main=$(xdotool search --onlyvisible --pid "$quelmo_pid" --name '^Quelmo$' | head -n1)
  xdotool windowactivate --sync "$main"
  sleep 0.5
}

close_quelmo() {
  xdotool windowactivate --sync "$main"
  xdotool key alt+F4
  wait_for 15 sh -c "! kill -0 $quelmo_pid 2>/dev/null" || fail "the window did not close"
}

clipboard() { xclip -o -selection clipboard 2>/dev/null; }

# Waits until the clipboard holds exactly $1.
expect_clipboard() {
  wait_for 10 sh -c '[ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]' _ "$1" ||
    fail "clipboard: expected [$1], got [$(clipboard || true)]"
}

# Copies the focused field's whole text (Ctrl+A, Ctrl+C) and checks it.
expect_field() {
  local what=$1 expected=$2
  printf 'sentinel-%s' "$RANDOM" | xclip -i -selection clipboard
  xdotool key ctrl+a ctrl+c
  wait_for 10 sh -c '[ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]' _ "$expected" ||
    fail "$what: expected [$expected], got [$(clipboard || true)]"
}

ini_value() { # section key
  awk -v s="[$1]" -v k="$2" '
    { sub(/\r$/, "") }
    /^\[/ { in_s = ($0 == s); next }
    in_s { i = index($0, "="); if (i && substr($0, 1, i - 1) == k) { print substr($0, i + 1); exit } }
  ' "$ini"
}

expect_ini() { # section key expected
  local got
  got=$(ini_value "$1" "$2")
  [ "$got" = "$3" ] || fail "settings [$1] $2: expected [$3], got [$got]"
}

# ---------------------------------------------------------------- 1. first start, no settings file
step "first start without a settings file"
[ ! -e "$ini" ] || fail "a settings file exists before the first start"
start_quelmo
first_pid=$quelmo_pid

# ---------------------------------------------------------------- 2. a second start hands over
step "second start hands over"
xdotool windowminimize --sync "$main"
set +e
timeout 20 "$app/quelmo" >>"$work/quelmo.log" 2>&1
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the second copy ended with $rc, expected 0"
kill -0 "$first_pid" 2>/dev/null || fail "the running copy ended"
[ "$(xdotool search --onlyvisible --name '^Quelmo$' | wc -l)" -eq 1 ] ||
  fail "expected exactly one window titled Quelmo"
wait_for 5 sh -c "[ \"\$(xdotool getactivewindow)\" = $main ]" ||
  fail "the running copy's window was not restored and brought to the front"
xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "the window is still minimised"
[ ! -e "$ini" ] || fail "the second copy touched the settings file"

# ---------------------------------------------------------------- 3. text and Ctrl+Enter
# The focus starts in the red field; the input box comes just before it in the tab order.
step "type text and make a tag with Ctrl+Enter"
text='e2e text'
xdotool key shift+Tab
xdotool type --delay 30 "$text"
xdotool key ctrl+Return
expect_clipboard "<FONT>$text</FONT>"

# ---------------------------------------------------------------- 4. RGB button and size
step "decimal R, G, B and the RGB button"
xdotool key Tab # the red field
xdotool type --delay 30 255; xdotool key Tab
xdotool type --delay 30 128; xdotool key Tab
xdotool type --delay 30 0;   xdotool key Tab # the RGB button
xdotool key space
xdotool key Tab Tab Tab # address box, size box, COLOR field
expect_field "COLOR after the RGB button" '#FF8000'
xdotool key shift+Tab # the size box: each change rebuilds the tag
xdotool type --delay 30 '+2'
expect_clipboard "<FONT SIZE=\"+2\" COLOR=\"#FF8000\">$text</FONT>"

# ---------------------------------------------------------------- 5. page fetch
step "fetch a page's colours from nginx on port $port"
address="127.0.0.1:$port/page.html"
xdotool key shift+Tab # the address box
xdotool type --delay 30 "$address"
xdotool key Return
expect_clipboard "<FONT SIZE=\"+2\" COLOR=\"#336699\">$text</FONT>"
grep -q 'GET /page.html HTTP/1.1" 200' "$work/nginx/access.log" || fail "nginx saw no GET of the page"
xdotool key Tab Tab # size box, COLOR field
expect_field "COLOR after the fetch" '#336699'
xdotool key Tab
expect_field "BGCOLOR after the fetch" '#ffffcc'
geometry=$(xdotool getwindowgeometry "$main" | tail -n +2)

# ---------------------------------------------------------------- 6. close and check the file
step "close and check the settings file"
close_quelmo
[ -f "$ini" ] || fail "no settings file was written"
for key in Left Top Width Height; do
  [[ "$(ini_value fmMain "$key")" =~ ^-?[0-9]+$ ]] || fail "settings [fmMain] $key is no integer"
done
[[ "$(ini_value GroupBoxTextInput Height)" =~ ^[0-9]+$ ]] || fail "settings input group height"
# The fetch shows the page's text colour #336699 in the decimal fields.
expect_ini fmMain edtRed_text 51
expect_ini fmMain edtGreen_text 102
expect_ini fmMain edtBlue_text 153
expect_ini fmMain edtMoji_text "\"$text\",<!Quelmo>"
expect_ini fmMain edtSize_text +2
expect_ini fmMain edtColor_text '#336699'
expect_ini fmMain edtBgColor_text '#ffffcc'
expect_ini fmMain edtOutHtml_text "\"<FONT SIZE=\"\"+2\"\" COLOR=\"\"#336699\"\">$text</FONT>\",<!Quelmo>"
expect_ini fmMain edtUrl_CommaText "http://quelmo.example/,http://$address"
expect_ini fmMain edtUrl_Text "http://$address"
expect_ini Vandrels FColor 33023 # #FF8000 from the RGB button; the fetch changes no remembered colour
expect_ini Vandrels BGColor 0
cp "$ini" "$work/first.ini"

# ---------------------------------------------------------------- 7. everything comes back
step "start again: everything came back"
start_quelmo
[ "$(xdotool getwindowgeometry "$main" | tail -n +2)" = "$geometry" ] ||
  fail "window place and size: expected [$geometry], got [$(xdotool getwindowgeometry "$main" | tail -n +2)]"
expect_field "red" 51;                      xdotool key Tab
expect_field "green" 102;                   xdotool key Tab
expect_field "blue" 153;                    xdotool key Tab Tab # past the RGB button
expect_field "address" "http://$address";  xdotool key Tab
expect_field "size" '+2';                   xdotool key Tab
expect_field "COLOR" '#336699';             xdotool key Tab
expect_field "BGCOLOR" '#ffffcc';           xdotool key Tab
expect_field "output box" "<FONT SIZE=\"+2\" COLOR=\"#336699\">$text</FONT>"; xdotool key Tab
expect_field "input box" "$text"
close_quelmo
# The history, the colours and the window's place went through a load and a save unchanged.
diff -u "$work/first.ini" "$ini" >&2 || fail "the second close wrote a different settings file"

# ---------------------------------------------------------------- 8. the session ends
step "SIGTERM saves as a close does"
start_quelmo
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab # from 赤(R) to the input box
xdotool key ctrl+End
xdotool type --delay 20 "X"
kill -TERM "$quelmo_pid"
wait_for 15 sh -c "! kill -0 $quelmo_pid 2>/dev/null" || fail "SIGTERM did not close the window"
wait "$quelmo_pid" 2>/dev/null && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "the program ended with $rc after SIGTERM"
expect_ini fmMain edtMoji_text "\"${text}X\",<!Quelmo>"

# ---------------------------------------------------------------- 9. HTTPS
step "fetch a page over HTTPS, directly and through a redirect from http"
SSL_CERT_FILE=$work/tls/ca.pem start_quelmo
xdotool key Tab Tab Tab Tab # from 赤(R) to the address box
xdotool key ctrl+a
xdotool type --delay 20 "https://localhost:$tlsport/page2.html"
xdotool key Return
expect_clipboard "<FONT SIZE=\"+2\" COLOR=\"#996633\">${text}X</FONT>"
grep -q 'GET /page2.html HTTP/1.1" 200' "$work/nginx/access.log" || fail "nginx saw no GET of the page over TLS"
printf 'sentinel-%s' "$RANDOM" | xclip -i -selection clipboard
xdotool key ctrl+a
xdotool type --delay 20 "localhost:$port/secure"
xdotool key Return
expect_clipboard "<FONT SIZE=\"+2\" COLOR=\"#996633\">${text}X</FONT>"
close_quelmo
expect_ini fmMain edtUrl_Text "http://localhost:$port/secure"
# Each fetch recorded the address once, the redirected one too.
expect_ini fmMain edtUrl_CommaText "http://quelmo.example/,http://$address,https://localhost:$tlsport/page2.html,http://localhost:$port/secure"
expect_ini fmMain edtColor_text '#996633'

# ---------------------------------------------------------------- 10. SPAN form, contrast menu
step "the SPAN form from the input box's menu, a readable colour from the contrast panel's"
start_quelmo
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab # from 赤(R) to the input box
eval "$(xdotool getwindowgeometry --shell "$main")" # WIDTH and HEIGHT of the client area
# The pointer first, then the button: pressed in the same breath as the move, the press was
# at times taken before the pointer had arrived, and no menu opened.
xdotool mousemove --window "$main" 200 86
sleep 0.3
xdotool click 3
sleep 0.7
xdotool key Up Return # the last item: SPAN タグ（style 属性）
sleep 0.3
xdotool key ctrl+Return
expect_clipboard "<span style=\"font-size: x-large; color: #996633\">${text}X</span>"
# Grey on white one step under AA: BGCOLOR is two fields before the input box, COLOR three.
xdotool key shift+Tab shift+Tab ctrl+a
xdotool type --delay 20 '#FFFFFF'; xdotool key Return
xdotool key shift+Tab ctrl+a
xdotool type --delay 20 '#777777'; xdotool key Return
expect_clipboard "<span style=\"font-size: x-large; color: #777777\">${text}X</span>"
xdotool mousemove --window "$main" 25 $((HEIGHT - 9))
sleep 0.3
xdotool click 3
sleep 0.7
xdotool key Down Return # the first available item: 文字色を AA に合わせる
expect_clipboard "<span style=\"font-size: x-large; color: #767676\">${text}X</span>"
expect_field "COLOR after 文字色を AA に合わせる" '#767676'
close_quelmo
expect_ini Options TagForm SPAN
expect_ini fmMain edtColor_text '#767676'
expect_ini Vandrels FColor 7763574 # #767676: taken as the colour dialog takes a colour
start_quelmo
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab
xdotool key ctrl+Return
expect_clipboard "<span style=\"font-size: x-large; color: #767676\">${text}X</span>"
close_quelmo
expect_ini Options TagForm SPAN

echo "PASSED"
