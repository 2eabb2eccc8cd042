#!/usr/bin/env bash
# Website commands through crashes, at length, in the real program under Xvfb:
#   1. how long WebKit takes to write a save back to disk, and when the receipt follows it
#      (quiet, then beside a storm of 20 commands a second);
#   2. a long storm of website commands with SIGKILLs of the host alone and of the whole
#      process tree at random moments (lost with an applied receipt, applied twice, torn files).
# Usage: bench/bridge-storm/run.sh path/to/zorvel-hollet [ROUNDS] [COMMANDS]
# Uses the bridge port 127.0.0.1:32147: run it inside a private network namespace, e.g.
#   unshare -n bash -c 'ip link set lo up && bench/bridge-storm/run.sh build/src/main/zorvel-hollet'
set -euo pipefail
here=$(dirname "$(realpath "$0")")
binary=$(realpath "$1")
rounds=${2:-74}
commands=${3:-6000}
echo "== write-back, quiet"
xvfb-run -a -s "-screen 0 1600x1000x24" "$here/writeback.py" "$binary" --samples 10
echo "== write-back beside 20 commands a second"
xvfb-run -a -s "-screen 0 1600x1000x24" "$here/writeback.py" "$binary" --samples 10 --load 20
echo "== storm: $rounds rounds, $commands commands"
xvfb-run -a -s "-screen 0 1600x1000x24" "$here/../../tests/app/bridge_storm_test.py" "$binary" \
  --rounds "$rounds" --commands "$commands" --kill-after 0 8
