#!/usr/bin/env bash
# The nginx site of docs/REVERSE-PROXY.md in front of a real coilrush-server: nginx takes the
# site (its ports, the server's address and the certificate's files moved to this test's),
# answers on HTTP with a redirect and on HTTPS with the server's board, and passes each
# client's address on, so that the server, trusting the proxy alone, limits two clients
# apart and a client's forged X-Forwarded-For changes nothing.
#
#   reverse_proxy_test.sh NGINX_SITE COILRUSH_SERVER_BINARY
set -euo pipefail
source "$(dirname "$0")/common.bash"
site="$1"
binary="$2"
need nginx nginx-light
need openssl openssl
need curl curl
need python3 python3

server_pid=""
nginx_pid=""
cleanup() {
  [ -z "$nginx_pid" ] || kill -TERM "$nginx_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$binary" --data "$work/data" --listen 127.0.0.1:0 --trusted-proxy 127.0.0.1,::1 \
  --submissions-per-minute 1 --burst 1 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 1 600); do
  port="$(sed -n 's|.* on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server.log" | head -n 1)"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "the server ended at its start"; }
  sleep 0.1
done
[ -n "$port" ] || fail "the server did not start listening"

http_port="$(free_port)"
https_port="$(free_port)"
name=halloffame.example.org
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=$name" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; fail "openssl could not make a certificate"; }
mkdir -p "$work/www" "$work/temp"
# The site as an operator adapts it: only addresses, ports and files change.
sed -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$http_port;|" \
  -e "s|^\( *\)listen 443 ssl http2;|\1listen 127.0.0.1:$https_port ssl http2;|" \
  -e '/listen \[::\]:/d' \
  -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$port;|" \
  -e "s|/etc/letsencrypt/live/$name/fullchain.pem|$work/cert.pem|" \
  -e "s|/etc/letsencrypt/live/$name/privkey.pem|$work/key.pem|" \
  -e "s|root /var/www/html;|root $work/www;|" "$site" >"$work/site.conf"
for changed in "127.0.0.1:$http_port" "127.0.0.1:$https_port" "127.0.0.1:$port;" "$work/cert.pem"; do
  grep -qF "$changed" "$work/site.conf" || fail "the site no longer has the line this test changes to $changed"
done
cat >"$work/nginx.conf" <<CONF
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
    access_log off;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
nginx -t -p "$work" -c "$work/nginx.conf" >"$work/nginx-t.log" 2>&1 ||
  { cat "$work/nginx-t.log" >&2; fail "nginx -t refuses the site"; }
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>"$work/nginx.err" &
nginx_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$http_port/" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx.err" "$work/error.log" >&2; fail "nginx ended at its start"; }
  sleep 0.1
done

# CLIENT_ADDRESS [HEADER...]: a submission that is no demo (400, counted all the same) sent
# through the proxy's HTTPS from that loopback address; prints the status.
submit() {
  local from="$1"
  shift
  curl -s -o /dev/null -w '%{http_code}' --cacert "$work/cert.pem" --interface "$from" \
    --resolve "$name:$https_port:127.0.0.1" -H 'Content-Type: application/json' "$@" \
    --data '{"name": "ANNA", "demo": "not even a demo"}' "https://$name:$https_port/api/v1/submissions"
}

got="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$http_port/api/v1/boards/all")"
[ "$got" = "301 https://127.0.0.1/api/v1/boards/all" ] || fail "HTTP is not sent to HTTPS: $got"
board="$(curl -s --cacert "$work/cert.pem" --resolve "$name:$https_port:127.0.0.1" \
  -w '\n%{http_code}' "https://$name:$https_port/api/v1/boards/all")"
if [ "$(tail -n 1 <<<"$board")" != 200 ] || ! grep -q '"rows"' <<<"$board"; then
  fail "no board through the proxy: $board"
fi

[ "$(submit 127.0.0.2)" = 400 ] || fail "the first submission of 127.0.0.2 was not taken"
[ "$(submit 127.0.0.2 -H 'X-Forwarded-For: 192.0.2.1')" = 429 ] ||
  fail "a client's own X-Forwarded-For got it past its limit through the proxy"
[ "$(submit 127.0.0.3)" = 400 ] || fail "127.0.0.3 shares the limit of 127.0.0.2: no client address passed on"
[ "$(submit 127.0.0.3 -H 'X-Forwarded-For: 127.0.0.4')" = 429 ] || fail "127.0.0.3 was taken for 127.0.0.4"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server did not stop cleanly"
server_pid=""
echo "reverse proxy test: nginx takes the site, serves the board on HTTPS and passes the client address on"
