#!/usr/bin/env bash
# One keyed GET /v1/status per connection on loopback, measured with wrk (Connection: close),
# beside nginx with one worker serving a JSON file of the same size, in the same run.
#   bench/bridge/run.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
connections=${2:-4}
build=build-bench-bridge
bridge_port=32190
nginx_port=32191
token=246810

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLLET_BENCH=ON -DHOLLET_GTK=OFF -DHOLLET_PAGE_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_bridge_server -j "$(nproc)" >/dev/null

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/bridge/bench_bridge_server" "$bridge_port" "$token" "$work/data" &
server_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$bridge_port/" && break; sleep 0.1; done

headers=(-H "Origin: https://norvessa.example" -H "X-VELMORA-Hollet-Key: $token" -H "Connection: close")
body=$(curl -s "${headers[@]}" "http://127.0.0.1:$bridge_port/v1/status")
chmod 755 "$work"
mkdir -p "$work/www"
printf '%s' "$body" >"$work/www/status.json"
chmod 644 "$work/www/status.json"

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/json; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/status.json" && break; sleep 0.1; done

summary() {
  awk '/Requests\/sec/ {rps=$2} / 50%/ {p50=$2} / 99%/ {p99=$2} /Non-2xx/ {bad=$NF}
       END {printf "%-8s %10s req/s   p50 %-9s p99 %-9s%s\n", name, rps, p50, p99, (bad ? "  non-2xx " bad : "")}' name="$1"
}

echo "body: ${#body} bytes; ${seconds}s, ${connections} connections, one request per connection"
wrk -t 1 -c "$connections" -d "${seconds}s" --latency "${headers[@]}" "http://127.0.0.1:$bridge_port/v1/status" | summary bridge
wrk -t 1 -c "$connections" -d "${seconds}s" --latency -H "Connection: close" "http://127.0.0.1:$nginx_port/status.json" | summary nginx
