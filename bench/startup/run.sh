#!/usr/bin/env bash
# Start-up time and memory of the HUD beside a minimal WebKitGTK window, in the same run and
# under the same Xvfb, alternating the two programs round by round.
#
#   start-up  from exec to the page's first script reaching the host: the HUD's first
#             page command (HOLLET_COMMAND_TRACE), the floor page's first script message
#   memory    after a 2 s settle, summed over the program and every process it started
#             (the web and network processes): RSS, and PSS (shared pages split fairly)
#
# Usage: bench/startup/run.sh [ROUNDS]   (default 5; builds build-bench/ with -DHOLLET_BENCH=ON)
# Prints the medians of each program and the ratios HUD / minimal window.
set -euo pipefail

if [[ ${1:-} != --inner ]]; then
  cd "$(dirname "$0")/../.."
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHOLLET_BENCH=ON -DHOLLET_PAGE_TESTS=OFF >/dev/null
  if ! build_log=$(cmake --build build-bench --target zorvel-hollet hollet_bench_minimal_webview \
      --parallel 4 2>&1); then
    echo "$build_log" >&2
    exit 1
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inner "${1:-5}" \
    "$PWD/build-bench/src/main/zorvel-hollet" "$PWD/build-bench/bench/startup/hollet_bench_minimal_webview"
fi

rounds=$2
hud=$3
floor=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

descendants() {  # the pid and every process below it
  local -a queue=("$1")
  local pid child
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do queue+=("$child"); done
  done
}

tree_memory_kib() {  # prints "RSS PSS" in KiB for the tree
  local rss=0 pss=0 pid value
  for pid in $(descendants "$1"); do
    value=$(awk '/^VmRSS:/ {print $2}' /proc/"$pid"/status 2>/dev/null || true)
    rss=$((rss + ${value:-0}))
    value=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    pss=$((pss + ${value:-0}))
  done
  echo "$rss $pss"
}

# run_once NAME BINARY MARKER_VARIABLE -> "startup_ms rss_kib pss_kib"
run_once() {
  local dir=$work/$1-$RANDOM
  mkdir -p "$dir"/{home,data,config,cache,run}
  chmod 700 "$dir/run"
  local marker=$dir/marker
  local start end pid
  start=$(now_ms)
  env HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" "$3=$marker" \
    "$2" >/dev/null 2>&1 &
  pid=$!
  until [[ -s $marker ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$1 ended before its page ran" >&2
      return 1
    fi
    sleep 0.005
  done
  end=$(now_ms)
  sleep 2
  local memory
  memory=$(tree_memory_kib "$pid")
  local -a tree
  mapfile -t tree < <(descendants "$pid")
  kill "${tree[@]}" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 0.3
  echo "$((end - start)) $memory"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

declare -A startup rss pss
for ((round = 1; round <= rounds; round++)); do
  for name in floor hud; do
    if [[ $name == hud ]]; then
      read -r t r p < <(run_once hud "$hud" HOLLET_COMMAND_TRACE)
    else
      read -r t r p < <(run_once floor "$floor" HOLLET_BENCH_READY)
    fi
    startup[$name]+="$t"$'\n'
    rss[$name]+="$r"$'\n'
    pss[$name]+="$p"$'\n'
    echo "round $round $name: start-up ${t} ms, RSS $((r / 1024)) MiB, PSS $((p / 1024)) MiB" >&2
  done
done

printf '\n%-28s %14s %14s %14s\n' "program (median of $rounds)" "start-up ms" "tree RSS MiB" "tree PSS MiB"
for name in floor hud; do
  label=$([[ $name == hud ]] && echo "Zorvel Hollet" || echo "minimal WebKitGTK window")
  printf '%-28s %14s %14s %14s\n' "$label" \
    "$(printf '%s' "${startup[$name]}" | median)" \
    "$(($(printf '%s' "${rss[$name]}" | median) / 1024))" \
    "$(($(printf '%s' "${pss[$name]}" | median) / 1024))"
done
ratio() {  # HUD median over the minimal window's median, two decimals
  awk -v a="$(printf '%s' "$1" | median)" -v b="$(printf '%s' "$2" | median)" 'BEGIN {printf "%.2f", a / b}'
}
printf '%-28s %14s %14s %14s\n' "ratio" "$(ratio "${startup[hud]}" "${startup[floor]}")" \
  "$(ratio "${rss[hud]}" "${rss[floor]}")" "$(ratio "${pss[hud]}" "${pss[floor]}")"
