#!/usr/bin/env bash
# The simulator viewer in the real program under Xvfb with openbox. The record is handed to the
# program through HOLLET_TEST_SIMULATOR (read at start and at every start handed over to it),
# which runs the same open command as the HUD's open button.
# Proves: the viewer is 620 x 760, centred, undecorated, with an alpha visual and a 500 x 620
# minimum; on top and without focus while pinned, focused otherwise; its board is drawn from
# the record at its first load (a record holding "</script>" and quotes included); a second
# open re-renders the same window and brings it back from minimized; a double press on its
# header does not maximize it; Escape and the close button close it.
# Usage (from CTest): xvfb-run -a simulator_viewer_test.sh path/to/zorvel-hollet
set -uo pipefail

binary=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "$0")/app_test_lib.sh"
shots=0
viewer_windows() { xdotool search --onlyvisible --name "$viewer_title" 2>/dev/null; }
hud_window() { xdotool search --onlyvisible --name '^Zorvel Hollet$' 2>/dev/null | head -1; }
is_gone() { ! xwininfo -id "$1" >/dev/null 2>&1 || is_not_viewable "$1"; }
is_active() { [[ $(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*') -eq $1 ]]; }
on_top() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
viewer_events() { grep -c '^simulator-viewer simulator_window_event$' "$work/trace.log" 2>/dev/null || true; }
events_reach() { (($(viewer_events) >= $1)); }
# The fill of a "none" node: drawn only on a Kelthar board, never in the legend or the card.
shows_board_nodes() {
  import -window "$1" "$work/viewer.png" 2>/dev/null || return 1
  [[ -n ${HOLLET_SCREENSHOT_DIR:-} ]] && cp "$work/viewer.png" "$HOLLET_SCREENSHOT_DIR/viewer-$((++shots)).png"
  # grep reads everything: with pipefail an early exit would fail convert with SIGPIPE.
  convert "$work/viewer.png" -format %c histogram:info:- 2>/dev/null | grep -i '#176741' >/dev/null
}
request() {  # request FILE TITLE RECORD_JSON
  printf '{"title": "%s", "simulator": %s}\n' "$2" "$3" >"$1"
}

kelthar='{"id": "k1", "type": "kelthar", "title": "Crit </script><b>\"build\"", "classKey": "mage",
  "className": "Mage", "profileName": "Aria", "selectedCount": 3,
  "entityRef": {"schemaVersion": 1, "kind": "simulator", "id": "k1", "region": "global", "patchVersion": "2.4"},
  "url": "https://norvessa.example/build-planner#share=abc", "path": "/build-planner#share=abc",
  "previewNodes": [{"cell": 0, "grade": "none", "selected": false}, {"cell": 46, "grade": "none", "selected": false},
    {"cell": 16, "grade": "rare", "selected": true}, {"cell": 224, "grade": "unique", "selected": true}]}'
gear='{"id": "g1", "type": "gear-planner", "title": "Gear loadout",
  "entityRef": {"schemaVersion": 1, "kind": "simulator", "id": "g1", "region": "global", "patchVersion": "2.4"},
  "url": "https://norvessa.example/simulators/gear/1", "path": "/simulators/gear/1"}'
viewer_title='^Crit · Mage · Aria$'

export HOLLET_COMMAND_TRACE=$work/trace.log HOLLET_TEST_SIMULATOR=$work/simulator.json
mkdir -p "$work/bin"
cp "$binary" "$work/bin/zorvel-hollet"
cd "$work"

start_window_manager

./bin/zorvel-hollet >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
# The HUD pins itself as its page starts; the viewer opens after that, through a second start,
# beside the HUD rather than under it.
hud_pinned() { grep -q '^main set_window_lock$' "$work/trace.log"; }
wait_until 60 hud_pinned || echo "# the HUD did not report its pinning"
hud=$(hud_window)
[[ -n $hud ]] && xdotool windowmove "$hud" 1120 0
request "$work/simulator.json" "Crit · Mage · Aria" "$kelthar"
timeout 30 ./bin/zorvel-hollet >"$work/first-open.out" 2>"$work/first-open.err"

if ! wait_until 60 found_framed viewer_windows; then
  fail "the viewer appears"
  cat "$work/stderr.log"
  exit 1
fi
check "exactly one viewer" 1 "${#windows[@]}"
vid=${windows[0]}

info=$(xwininfo -id "$vid")
check "content width" 620 "$(awk -F': *' '/Width/ {print $2}' <<<"$info")"
check "content height" 760 "$(awk -F': *' '/Height/ {print $2}' <<<"$info")"
check "centred horizontally" 490 "$(awk -F': *' '/Absolute upper-left X/ {print $2}' <<<"$info")"
check "centred vertically" 120 "$(awk -F': *' '/Absolute upper-left Y/ {print $2}' <<<"$info")"
check "alpha visual (transparent background)" 32 "$(awk -F': *' '/Depth/ {print $2}' <<<"$info")"
props=$(xprop -id "$vid")
grep -q 'program specified minimum size: 500 by 620' <<<"$props" &&
  pass "minimum size 500 x 620" || fail "minimum size 500 x 620: $(grep -A3 WM_NORMAL_HINTS <<<"$props")"
motif=$(grep '^_MOTIF_WM_HINTS' <<<"$props" || true)
[[ $motif =~ =\ 0x2,\ 0x0,\ 0x0 ]] && pass "undecorated" || fail "undecorated: '$motif'"

# The viewer follows the HUD's pinning as the program holds it when the viewer opens.
pinned=0
[[ -n $hud ]] && on_top "$hud" && pinned=1
if ((pinned)); then
  on_top "$vid" && pass "pinned: on top" || fail "pinned: on top"
  grep -q 'Client accepts input or input focus: False' <<<"$props" &&
    pass "pinned: does not take focus" || fail "pinned: does not take focus"
  is_active "$vid" && fail "pinned: became the active window" || pass "pinned: not the active window"
else
  on_top "$vid" && fail "unpinned: on top" || pass "unpinned: not on top"
  wait_until 10 is_active "$vid" && pass "unpinned: receives the focus" || fail "unpinned: receives the focus"
fi

wait_until 30 events_reach 1 && pass "the viewer page reported its render" || fail "the viewer page reported its render"
wait_until 15 shows_board_nodes "$vid" && pass "the board is drawn from the record at the first load" ||
  fail "the board is drawn from the record at the first load"

# A double press on the header's free space: no maximize (checked after the next open, whose
# round trips through the same event loop come after it).
xdotool mousemove --window "$vid" 300 6 click --repeat 2 --delay 60 1

# Second open while minimized: the same window re-renders the new record and comes back.
xdotool windowminimize "$vid"
wait_until 10 is_not_viewable "$vid" || echo "# the window manager did not minimize the viewer"
request "$work/simulator.json" "Another title" "$gear"
timeout 30 ./bin/zorvel-hollet >"$work/second.out" 2>"$work/second.err"
check "a second start exits with 0" 0 "$?"
wait_until 30 events_reach 2 && pass "the second record is rendered" || fail "the second record is rendered"
wait_until 20 is_viewable "$vid" && pass "the viewer comes back" || fail "the viewer comes back"
mapfile -t windows < <(viewer_windows)
check "still one viewer, with its first title" "$vid" "${windows[*]}"
shows_no_board_nodes() { ! shows_board_nodes "$1"; }
wait_until 15 shows_no_board_nodes "$vid" && pass "the generic record replaced the board" ||
  fail "the generic record replaced the board"
info=$(xwininfo -id "$vid")
check "a double press on the header did not maximize it" "620x760" \
  "$(awk -F': *' '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}' <<<"$info")"
xprop -id "$vid" _NET_WM_STATE | grep -q MAXIMIZED && fail "maximized state set" || pass "no maximized state"

if ((pinned)); then
  echo "# pinned: Escape needs the keyboard, which a pinned viewer does not take; close button only"
else
  wait_until 10 is_active "$vid" || echo "# the viewer is not active for the Escape key"
  xdotool key Escape
  wait_until 20 is_gone "$vid" && pass "Escape closes the viewer" || fail "Escape closes the viewer"
  request "$work/simulator.json" "Crit · Mage · Aria" "$kelthar"
  before=$(viewer_events)
  timeout 30 ./bin/zorvel-hollet >/dev/null 2>&1
  wait_until 30 viewer_windows && pass "a closed viewer opens anew" || fail "a closed viewer opens anew"
  vid=$(viewer_windows | head -1)
fi
wait_until 30 events_reach $((${before:-2} + 1)) || echo "# the reopened viewer did not report its render"
xdotool mousemove --window "$vid" 589 30 click 1
wait_until 20 is_gone "$vid" && pass "the close button closes the viewer" || fail "the close button closes the viewer"
kill -0 "$app_pid" 2>/dev/null && pass "the program keeps running" || fail "the program keeps running"
grep -q "HOLLET_TEST_SIMULATOR" "$work/stderr.log" && fail "an open failed: $(cat "$work/stderr.log")"

((failures == 0)) || { echo "--- stderr of the program:"; cat "$work/stderr.log"; }
exit $((failures > 0))
