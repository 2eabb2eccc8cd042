#!/usr/bin/env bash
# A data folder that turns read-only after a normal session, in the real program under Xvfb:
# the page must not start as a new player's. It shows the notice that its data could not be
# read, and GET /v1/state keeps answering {"ready":false} instead of an empty character list.
# The folder is made read-only by a bind mount in a private mount namespace, so the test needs
# root (in a user namespace is enough); without it the test is skipped.
# Usage (from CTest): xvfb-run -a storage_readonly_test.sh path/to/zorvel-hollet
set -uo pipefail

if [[ ${HOLLET_IN_MOUNT_NS:-} != 1 ]]; then
  if ! unshare -m true 2>/dev/null; then
    echo "# no private mount namespace here (needs root); skipped"
    exit 0
  fi
  HOLLET_IN_MOUNT_NS=1 exec unshare -m --propagation private "$0" "$@"
fi

binary=$(realpath "$1")
source "$(dirname "$0")/app_test_lib.sh"
# The folder must be writable again before the shared cleanup removes it.
trap 'umount "$XDG_DATA_HOME" 2>/dev/null; cleanup' EXIT

use_bridge

# Writes the notice's title to the console once start-up has shown it (or "none").
probe=$work/notice-probe.js
cat >"$probe" <<'EOF'
setTimeout(() => {
  const notice = document.getElementById('app-notice');
  console.log('HOLLET-NOTICE ' + (notice && !notice.hidden ? document.getElementById('app-notice-title').textContent : 'none'));
}, 1500);
EOF

# The web engine's helper processes outlive the host for a moment. One still writing into the
# data folder keeps it from turning read-only ("mount point is busy"), and one holding it open
# keeps it from being unmounted, so a session ends when its helpers have ended. Only the
# sessions started here run in this private mount namespace.
web_helpers() {
  local ours proc
  ours=$(readlink /proc/$$/ns/mnt)
  for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/ns/mnt" 2>/dev/null) == "$ours" && $(cat "$proc/comm" 2>/dev/null) == WebKit* ]] &&
      echo "${proc#/proc/} $(cat "$proc/comm")"
  done
}
helpers_ended() { [[ -z $(web_helpers) ]]; }
stop_app() {
  stop_process "$app_pid"
  app_pid=""
  wait_until 20 helpers_ended || echo "# web helpers still run: $(web_helpers | tr '\n' ' ')"
}

# 1. A normal session: the website adds a character, and the page stores it.
HOLLET_PAGE_PROBE=$probe "$binary" >"$work/out-1.log" 2>&1 &
app_pid=$!
wait_until 60 test -s "$data_dir/bridge-pairing-token" || { fail "pairing code stored"; cat "$work/out-1.log"; exit 1; }
key=$(cat "$data_dir/bridge-pairing-token")
wait_until 60 eval 'bridge GET /v1/state | grep -q "\"ready\":true"' || fail "the first session published its snapshot"
bridge POST /v1/pair >/dev/null
bridge POST /v1/commands "$(printf '{"protocolVersion":1,"source":"norvessa-web","messageId":"m-1","sentAt":%s,"command":{"type":"add-profile","profile":{"id":"aria","name":"Aria","className":"Mage","level":42,"role":"main"}}}' "$(($(date +%s) * 1000))")" >/dev/null
wait_until 30 eval 'bridge GET /v1/state | grep -q "\"aria\""' && pass "the first session holds the character" ||
  fail "the first session holds the character"
wait_until 30 grep -q HOLLET-NOTICE "$work/out-1.log"
check "the first session shows no notice" "HOLLET-NOTICE none" "$(grep -o 'HOLLET-NOTICE.*' "$work/out-1.log" | head -1)"
sleep 2  # the web view writes local storage back a moment after the page's save
stop_app

# 2. The same folder, read-only.
# A write still under way through the new mount refuses the remount for its moment.
mount --bind "$XDG_DATA_HOME" "$XDG_DATA_HOME" && wait_until 10 mount -o remount,ro,bind "$XDG_DATA_HOME" ||
  { fail "the data folder is made read-only"; echo "# web helpers: $(web_helpers | tr '\n' ' ')"; exit 1; }
HOLLET_PAGE_PROBE=$probe "$binary" >"$work/out-2.log" 2>&1 &
app_pid=$!
wait_until 60 grep -q HOLLET-NOTICE "$work/out-2.log"
check "the page says its data could not be read" "HOLLET-NOTICE Local data could not be read" \
  "$(grep -o 'HOLLET-NOTICE.*' "$work/out-2.log" | head -1)"
sleep 1
check "no empty state is published as the player's" '{"revision":0,"state":{"ready":false}}' "$(bridge GET /v1/state)"
stop_app
umount "$XDG_DATA_HOME"

# 3. Writable again, the character is still there.
HOLLET_PAGE_PROBE=$probe "$binary" >"$work/out-3.log" 2>&1 &
app_pid=$!
wait_until 60 eval 'bridge GET /v1/state | grep -q "\"aria\""' && pass "the stored character survived" ||
  fail "the stored character survived"
stop_app

((failures == 0))
