#!/usr/bin/env bash
# One keyed GET /v1/status per connection on loopback, measured with wrk (Connection: close),
# beside nginx with one worker serving a JSON file of the same size. Rounds alternate between
# the two at 1, 4 and 16 connections; the last round runs beside clients that idle, trickle
# and linger (stall_clients.py), which must cost the others nothing.
#   bench/bridge/run.sh [seconds per run] [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
rounds=${2:-3}
build=build-bench-bridge
bridge_port=32190
nginx_port=32191
token=246810

# The servers get the first CPU this run may use and wrk the others, so no one waits for a core:
# with all of them on the same cores the busier server is the one preempted, and its p99 then
# measures the scheduler.
read -ra cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
if ((${#cpus[@]} >= 2)); then
  pin_server=(taskset -c "${cpus[0]}")
  pin_client=(taskset -c "$(IFS=,; echo "${cpus[*]:1}")")
  client_threads=$((${#cpus[@]} - 1))
else
  pin_server=()
  pin_client=()
  client_threads=1
fi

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

"${pin_server[@]}" "$build/bench/bridge/bench_bridge_server" "$bridge_port" "$token" "$work/data" &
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
"${pin_server[@]}" nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/status.json" && break; sleep 0.1; done

measure() {  # measure NAME CONNECTIONS -> "req/s p99" of one wrk run
  local name=$1 c=$2 threads=$(( $2 < client_threads ? $2 : client_threads ))
  local request=("${headers[@]}" "http://127.0.0.1:$bridge_port/v1/status")
  [[ $name == bridge ]] || request=(-H "Connection: close" "http://127.0.0.1:$nginx_port/status.json")
  "${pin_client[@]}" wrk -t "$threads" -c "$c" -d "${seconds}s" --latency "${request[@]}" \
    | awk '/Requests\/sec/ {rps=$2} / 99%/ {p99=$2} END {print rps, p99}'
}

run_table() {  # run_table LABEL
  echo "== $1: body ${#body} bytes, ${seconds}s per run, ${rounds} alternating rounds (medians)"
  printf '%-5s %12s %10s %12s %10s %7s\n' conns bridge_rps bridge_p99 nginx_rps nginx_p99 ratio
  for c in 1 4 16; do
    local b=() n=()
    for _ in $(seq "$rounds"); do
      b+=("$(measure bridge "$c")")
      n+=("$(measure nginx "$c")")
    done
    python3 - "$c" "${b[@]}" -- "${n[@]}" <<'PY'
import statistics, sys
args = sys.argv[2:]
cut = args.index("--")
UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}
def millis(text):  # wrk prints 980.00us, 1.52ms or 1.01s
    number = text.rstrip("usm")
    return float(number) * UNITS[text[len(number):]]
def parse(runs):
    rps = statistics.median(float(r.split()[0]) for r in runs)
    p99 = statistics.median(millis(r.split()[1]) for r in runs)
    return rps, p99
(br, bp), (nr, np_) = parse(args[:cut]), parse(args[cut + 1:])
print(f"{sys.argv[1]:<5} {br:12,.0f} {bp:>8.2f}ms {nr:12,.0f} {np_:>8.2f}ms {br / nr:7.2f}")
PY
  done
}

run_table "quiet"
"${pin_client[@]}" python3 bench/bridge/stall_clients.py "$bridge_port" 8 &
stall_pid=$!
"${pin_client[@]}" python3 bench/bridge/stall_clients.py "$nginx_port" 8 &
stall_nginx_pid=$!
run_table "beside 8 idle, 8 trickling and 8 lingering clients on each server"
kill "$stall_pid" "$stall_nginx_pid" 2>/dev/null || true
