#!/usr/bin/env bash
# The page benchmark, set-up included: installs what is missing, builds the program
# (build-bench/, as the start-up benchmark does) and runs bench/page/run.mjs under Xvfb, in a
# private network namespace where one can be made (the program's bridge takes a fixed port).
#
# Usage: bench/page/run.sh [ROUNDS [CLICKS]]   (default 4 page loads x 50 clicks per state)
#   BENCH_CPUS=4-7 keeps the benchmark (browsers, program and all) on those CPUs.
# Ends with one line per engine and state:  page <engine> <state> render=<ms> save=<ms> setitem=<ms>
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ ${1:-} != --inner ]]; then
  bash scripts/install-deps.sh >&2
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHOLLET_BENCH=ON -DHOLLET_PAGE_TESTS=OFF >/dev/null
  if ! build_log=$(cmake --build build-bench --target zorvel-hollet --parallel 4 2>&1); then
    echo "$build_log" >&2
    exit 1
  fi
  pin=()
  [[ -n ${BENCH_CPUS:-} ]] && pin=(taskset -c "$BENCH_CPUS")
  inner=("${pin[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inner "$@")
  if unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "${inner[@]}"
  fi
  exec "${inner[@]}"
fi

shift
exec node bench/page/run.mjs "$PWD/build-bench/src/main/zorvel-hollet" "$@"
