#!/usr/bin/env bash
# Whole-process fetch timing next to curl, and peak memory while fetching a 1 GB page, both from
# a private nginx on loopback, over plain HTTP and over TLS (a throw-away CA that only the two
# measured programs trust: SSL_CERT_FILE for ours, --cacert for curl).
#   bench/fetch/run_fetch_bench.sh [build dir, default build-rel] [rounds, default 9] [other build]
# With another build (an earlier version, say), each round also times its fetch, for a
# before/after comparison under the same load, and its memory is read too.
# Build first: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#              ninja -C build-rel quelmo_fetch_page bench_pagecolour_scan
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-rel}
rounds=${2:-9}
other=${3:-}
fetch="$build/bench/fetch/quelmo_fetch_page"
[ -x "$fetch" ] || { echo "build $fetch first" >&2; exit 2; }
otherfetch=
if [ -n "$other" ]; then
  otherfetch="$other/bench/fetch/quelmo_fetch_page"
  [ -x "$otherfetch" ] || { echo "build $otherfetch first" >&2; exit 2; }
fi
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps.sh)" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/install-deps.sh)" >&2; exit 2; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
. bench/support/throwaway_ca.sh

work=$(mktemp -d)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp"
# 64 MB of HTML with the colours at the very end, so the whole page is scanned.
# (yes ends on SIGPIPE when head has enough.)
{ yes '<tr><td class="cell" width="120"><a href="/list.html?t=1">Text of an entry</a></td></tr>' || true; } |
  head -c $((64 * 1024 * 1024 - 64)) > "$work/www/page64.html"
printf '<body text="#336699" bgcolor="#ffffcc">\n' >> "$work/www/page64.html"
# 1 GB, sparse: no disk is spent on it.
truncate -s $((1024 * 1024 * 1024 - 64)) "$work/www/page1g.html"
printf '<body text="#336699" bgcolor="#ffffcc">\n' >> "$work/www/page1g.html"

make_throwaway_ca "$work"

port=$(( 20000 + RANDOM % 20000 ))
tlsport=$(( port + 1 ))
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    types { text/html html; }
    sendfile on;
    server { listen 127.0.0.1:$port; root $work/www; }
    server {
        listen 127.0.0.1:$tlsport ssl;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        root $work/www;
    }
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break; sleep 0.1; done

export SSL_CERT_FILE=$work/ca.pem   # read by quelmo_fetch_page only; curl gets --cacert
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# $1: label, $2: base address, $3: target ratio
timing() {
  local url="$2/page64.html"
  "$fetch" "$url"   # warm the page cache and show what the fetch found
  local q=() c=() o=() t0 t1
  for _ in $(seq "$rounds"); do
    t0=$(now); "$fetch" "$url" -q; t1=$(now); q+=($(( (t1 - t0) / 1000 )))
    t0=$(now); curl -s --cacert "$work/ca.pem" -o /dev/null "$url"; t1=$(now); c+=($(( (t1 - t0) / 1000 )))
    if [ -n "$otherfetch" ]; then
      t0=$(now); "$otherfetch" "$url" -q; t1=$(now); o+=($(( (t1 - t0) / 1000 )))
    fi
  done
  local mq mc mo
  mq=$(median "${q[@]}"); mc=$(median "${c[@]}")
  echo "$1: 64 MB page, $rounds rounds alternately, median wall time:"
  echo "  quelmo_fetch_page ${mq} us   curl -s -o /dev/null ${mc} us   ratio $(awk "BEGIN{printf \"%.2f\", $mq/$mc}") (target <= $3)"
  if [ -n "$otherfetch" ]; then
    mo=$(median "${o[@]}")
    echo "  $other: ${mo} us   ratio $(awk "BEGIN{printf \"%.2f\", $mo/$mc}")"
    echo "  all $other: ${o[*]}"
  fi
  echo "  all quelmo: ${q[*]}"
  echo "  all curl:   ${c[*]}"
}

# $1: label, $2: base address, $3: the fetch program
memory() {
  local line idle peak
  line=$("$3" "$2/page1g.html")
  echo "$1: 1 GB page, memory ($3):"
  echo "  $line"
  idle=$(sed -n 's/.*idle_rss_kb=\([0-9]*\).*/\1/p' <<<"$line")
  peak=$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' <<<"$line")
  echo "  peak above idle: $(( (peak - idle) / 1024 )) MB ($(( peak - idle )) kB) (target < 64 MB)"
}

timing "HTTP" "http://127.0.0.1:$port" 1.3
timing "HTTPS" "https://127.0.0.1:$tlsport" 1.3
for program in "$fetch" $otherfetch; do
  memory "HTTP" "http://127.0.0.1:$port" "$program"
  memory "HTTPS" "https://127.0.0.1:$tlsport" "$program"
done
