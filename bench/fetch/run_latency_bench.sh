#!/usr/bin/env bash
# Round trips of a whole fetch over a slow network: a private nginx on loopback behind a relay
# that delays every byte 25 ms each way (a 50 ms round trip, as to a server in another country),
# over plain HTTP and over TLS (a throw-away CA trusted through SSL_CERT_FILE by the fetch alone).
# Four page shapes: colours in attributes, and no attributes with four stylesheets linked from
# the page's own host. Each figure is the median of the fetch's own time (from its start to its
# end inside the process, without the process's start-up) divided by the relay's round trip.
#   bench/fetch/run_latency_bench.sh [build dir, default build-rel] [rounds, default 7]
# Build first: ninja -C build-rel quelmo_fetch_page
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-rel}
rounds=${2:-7}
delay_ms=25
fetch="$build/bench/fetch/quelmo_fetch_page"
[ -x "$fetch" ] || { echo "build $fetch first" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/install-deps.sh)" >&2; exit 2; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
. bench/support/throwaway_ca.sh

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp"
printf '<html><body text="#336699" bgcolor="#ffffcc">attributes</body></html>\n' \
  > "$work/www/attributes.html"
{
  printf '<!doctype html><html><head>\n'
  for s in a b c d; do printf '<link rel="stylesheet" href="/%s.css">\n' "$s"; done
  printf '</head><body>four stylesheets</body></html>\n'
} > "$work/www/sheets.html"
printf 'body { color: #111111 }\n' > "$work/www/a.css"
printf 'p { margin: 0 }\n' > "$work/www/b.css"
printf 'h1 { color: #222222 }\n' > "$work/www/c.css"
printf 'body { background-color: #fafafa }\n' > "$work/www/d.css"

make_throwaway_ca "$work"

port=$(( 20000 + RANDOM % 20000 ))
tlsport=$(( port + 1 )) relay=$(( port + 2 )) tlsrelay=$(( port + 3 ))
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    log_format timing '\$msec conn=\$connection \$request';
    access_log $work/access.log timing;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    types { text/html html; text/css css; }
    server { listen 127.0.0.1:$port; root $work/www; }
    server {
        listen 127.0.0.1:$tlsport ssl;
        # As today's servers speak (Debian 12's nginx offers TLS 1.2 at most unless told).
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        root $work/www;
    }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
pids+=($!)
python3 bench/fetch/latency_relay.py "$relay" "$port" "$delay_ms" &
pids+=($!)
python3 bench/fetch/latency_relay.py "$tlsrelay" "$tlsport" "$delay_ms" &
pids+=($!)
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$relay) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/$tlsrelay) 2>/dev/null && break; sleep 0.1; done

export SSL_CERT_FILE=$work/ca.pem
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
rtt_ms=$(( 2 * delay_ms ))

# $1: label, $2: address, $3: target in round trips
measure() {
  local t=() t0 t1 m
  "$fetch" "$2" > "$work/last.txt" || { echo "$1: fetch failed" >&2; cat "$work/last.txt" >&2; return 1; }
  for _ in $(seq "$rounds"); do
    t+=($("$fetch" "$2" | sed -n 's/.* ms=\([0-9]*\) .*/\1/p'))
  done
  m=$(median "${t[@]}")
  printf '%-34s median %4d ms = %s round trips (target <= %s)   all: %s\n' "$1" "$m" \
    "$(awk "BEGIN{printf \"%.2f\", $m/$rtt_ms}")" "$3" "${t[*]}"
}

echo "relay round trip ${rtt_ms} ms, ${rounds} rounds each; what the fetch found:"
measure "HTTP, colours in attributes" "http://127.0.0.1:$relay/attributes.html" 2
sed 's/^/    /' "$work/last.txt"
measure "HTTP, four linked stylesheets" "http://127.0.0.1:$relay/sheets.html" 4.4
sed 's/^/    /' "$work/last.txt"
measure "HTTPS, colours in attributes" "https://127.0.0.1:$tlsrelay/attributes.html" 3
measure "HTTPS, four linked stylesheets" "https://127.0.0.1:$tlsrelay/sheets.html" 5.5
: > "$work/access.log"
"$fetch" "http://127.0.0.1:$relay/sheets.html" -q || true
sleep 0.2
echo "nginx's log of one HTTP fetch of the four-sheet page (time, connection, request):"
sed 's/^/    /' "$work/access.log"
