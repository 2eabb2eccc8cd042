#!/usr/bin/env bash
# The website link end to end in the real program under Xvfb: pair with the code from the data
# folder, post a batch of commands, and see the page drain, apply and acknowledge them: receipts
# on a second post, an empty queue file, and the records in GET /v1/state.
# Usage (from CTest): xvfb-run -a bridge_link_test.sh path/to/zorvel-hollet
set -uo pipefail

binary=$(realpath "$1")
source "$(dirname "$0")/app_test_lib.sh"

use_bridge

"$binary" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!

wait_until 60 test -s "$data_dir/bridge-pairing-token" || { fail "pairing code stored"; cat "$work/stderr.log"; exit 1; }
key=$(cat "$data_dir/bridge-pairing-token")
bridge_write_out=' %{http_code}'  # every reply below is "BODY STATUS"
snapshot_ready() { bridge GET /v1/state | grep -q '"ready":true'; }
wait_until 60 snapshot_ready && pass "the page published its snapshot" || fail "the page published its snapshot"

check "pairing with the stored code" '{"paired":true} 200' "$(bridge POST /v1/pair)"

sent=$(($(date +%s) * 1000))
message() {  # message ID COMMAND-JSON
  printf '{"protocolVersion":1,"source":"norvessa-web","messageId":"%s","sentAt":%s,"command":%s}' "$1" "$sent" "$2"
}
ids=(m-profile m-task m-target m-route m-favorite m-refused)
commands=(
  '{"type":"add-profile","profile":{"id":"aria","name":"Aria","className":"Mage","level":42,"role":"main"}}'
  '{"type":"add-task","profileId":"aria","task":{"taskId":"gather-moss","name":"Gather glimmer moss","total":5,"reset":"daily"}}'
  '{"type":"add-target","profileId":"aria","target":{"id":"target-sword","name":"Storm sword","materials":[{"id":"ore","name":"Ore","current":1,"total":3}]}}'
  '{"type":"add-map-route","route":{"id":"route-1","title":"Moss run","routeType":"farming","locations":[{"id":"loc-1","mapKey":"forest","name":"Glade","x":10,"y":20,"xPercent":10,"yPercent":20}]}}'
  '{"type":"add-search-favorite","favorite":{"id":"item-9","kind":"item","title":"Glimmer moss","path":"/items/glimmer-moss"}}'
  '{"type":"delete-task","profileId":"aria","taskId":"no-such-task"}'
)
for i in "${!ids[@]}"; do
  reply=$(bridge POST /v1/commands "$(message "${ids[$i]}" "${commands[$i]}")")
  check "${ids[$i]} is queued" "{\"accepted\":true,\"messageId\":\"${ids[$i]}\",\"protocolVersion\":1} 202" "$reply"
done

queue_empty() { [[ $(cat "$data_dir/bridge-pending-commands.json" 2>/dev/null) == "[]" ]]; }
wait_until 30 queue_empty && pass "the page drained the queue" || fail "the queue file is empty after the drain: $(cat "$data_dir/bridge-pending-commands.json")"

receipt() { bridge POST /v1/commands "$(message "$1" "${commands[$2]}")"; }
for i in "${!ids[@]}"; do
  reply=$(receipt "${ids[$i]}" "$i")
  applied=true
  [[ ${ids[$i]} == m-refused ]] && applied=false
  [[ $reply == *'"applied":'$applied* && $reply == *' 200' ]] &&
    pass "${ids[$i]} answers with its receipt (applied $applied)" || fail "${ids[$i]} receipt: $reply"
done
[[ $(receipt m-refused 5) == *'"error":"Hollet did not accept this command for its current state"'* ]] &&
  pass "the refused command's receipt says why" || fail "the refused command's receipt"

state=$(bridge GET /v1/state)
state=${state% 200}
python3 - "$state" <<'PY' && pass "GET /v1/state holds the applied records, keys in byte order" || fail "the published state"
import json, sys
reply = json.loads(sys.argv[1])
state = reply["state"]
def sorted_keys(value):
    if isinstance(value, dict):
        keys = list(value)
        assert keys == sorted(keys, key=lambda k: k.encode()), keys
        for v in value.values(): sorted_keys(v)
    elif isinstance(value, list):
        for v in value: sorted_keys(v)
sorted_keys(reply)
assert state["ready"] is True
assert [p["name"] for p in state["profiles"]] == ["Aria"], state["profiles"]
assert [t["name"] for t in state["profileTasks"]["aria"]] == ["Gather glimmer moss"], state["profileTasks"]
assert [t["name"] for t in state["profileTargets"]["aria"]] == ["Storm sword"], state["profileTargets"]
assert [r["id"] for r in state["map"]["routes"]] == ["route-1"], state["map"]
assert [f["path"] for f in state["searchFavorites"]] == ["/items/glimmer-moss"], state["searchFavorites"]
PY

((failures == 0)) || { echo "--- stderr of the program:"; cat "$work/stderr.log"; }
exit $((failures > 0))
