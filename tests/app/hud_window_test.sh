#!/usr/bin/env bash
# The HUD window's behaviour in the real program under Xvfb with openbox, read through X tools:
# a plain window (xev) lies beneath the HUD and plays the game. Proves: the pinned HUD has
# WM_HINTS input False and _NET_WM_STATE_ABOVE; its shape is the panel plus the tab rail, so a
# click in a transparent part reaches the window beneath while a click on the panel does not;
# a click on the HUD leaves the keyboard focus with the window beneath; the side switch sends
# a new outline that moves the rail's free column; the pin switch unpins (input True, not above)
# without taking the keyboard. With a probe script in the page: while pinned, a click into the
# Search field hands it the keyboard and typed text arrives there; unpinned, dragging the
# header moves the window and dragging the south-east handle resizes it, never below its
# minimum; after a restart the HUD stays unpinned.
# Usage (from CTest): xvfb-run -a hud_window_test.sh path/to/zorvel-hollet
set -uo pipefail

binary=$(realpath "$1")
probe_script=$(dirname "$(realpath "$0")")/hud_window_probe.js
source "$(dirname "$(realpath "$0")")/app_test_lib.sh"
cd "$work"

start_window_manager

# The game: a plain window over the whole screen that reports its button presses.
stdbuf -oL xev -geometry 1600x1000+0+0 -name beneath >"$work/xev.log" 2>&1 &
pids+=($!)
beneath_framed() {
  beneath=$(xdotool search --onlyvisible --name '^beneath$' 2>/dev/null | head -1)
  framed "$beneath"
}
wait_until 60 beneath_framed || { fail "the window beneath appears"; exit 1; }
presses() { grep -c '^ButtonPress' "$work/xev.log"; }
presses_are() { [[ $(presses) == "$1" ]]; }

HOLLET_PAGE_PROBE=$probe_script HOLLET_COMMAND_TRACE=$work/trace.log "$binary" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
# The HUD's own X window: the one with the alpha visual among those with its title.
hud_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Zorvel Hollet$' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Depth: 32' && { echo "$w"; return 0; }
  done
  return 1
}
hud_framed() { wid=$(hud_window) && framed "$wid"; }
wait_until 60 hud_framed || { fail "the HUD appears"; cat "$work/stderr.log"; exit 1; }

# Pinned by default: the page's first pinning call makes it so.
is_above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
shape_sent() { grep -q '^main set_hud_shape' "$work/trace.log"; }
wait_until 60 is_above && pass "pinned: _NET_WM_STATE_ABOVE" || fail "pinned: _NET_WM_STATE_ABOVE ($(xprop -id "$wid" _NET_WM_STATE))"
xprop -id "$wid" WM_HINTS | grep -q 'Client accepts input or input focus: False' &&
  pass "pinned: WM_HINTS input False" || fail "pinned: WM_HINTS input False"
wait_until 60 shape_sent || fail "the page sent its outline"

# The outline: panel (x 68..610) plus the tabs (x 10..68), 10 px inside the 620 x 760 window.
extents() { xwininfo -id "$wid" -shape | awk -F': *' '/Window shape extents/ {print $2}'; }
has_extents() { [[ $(extents) == "$1" ]]; }
wait_until 20 has_extents "600x740+10+10" && pass "the window's shape is the panel and the tab rail" ||
  fail "the window's shape is the panel and the tab rail (extents '$(extents)')"

# Over the middle of the window beneath, clear of its title bar.
position() { xwininfo -id "$wid" | awk -F': *' '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} END {print x "," y}'; }
at() { [[ $(position) == "$1" ]]; }
x=500 y=150
xdotool windowmove "$wid" $x $y
wait_until 10 at "$x,$y" || fail "the HUD moves to $x,$y (at $(position))"

click_at() { xdotool mousemove --sync "$1" "$2" click 1; }
lock_calls() { grep -c '^main set_window_lock' "$work/trace.log"; }
lock_calls_are() { [[ $(lock_calls) == "$1" ]]; }
shape_calls() { grep -c '^main set_hud_shape' "$work/trace.log"; }
shape_calls_above() { (($(shape_calls) > $1)); }

# Give the window beneath the keyboard, then click: a transparent corner of the HUD, the
# rail's column above the tabs, the panel, and the corner again. Only the two transparent
# clicks reach the window beneath, in order, so the panel's click did not.
xdotool windowactivate --sync "$beneath" 2>/dev/null
before=$(presses)
click_at 1400 900
wait_until 10 presses_are $((before + 1)) || fail "the window beneath receives a plain click"
before=$(presses)
click_at $((x + 4)) $((y + 4))
wait_until 10 presses_are $((before + 1)) && pass "a click beside the panel reaches the window beneath" ||
  fail "a click beside the panel reaches the window beneath"
click_at $((x + 30)) $((y + 40))
wait_until 10 presses_are $((before + 2)) && pass "a click beside the tabs reaches the window beneath" ||
  fail "a click beside the tabs reaches the window beneath"
click_at $((x + 300)) $((y + 700))
click_at $((x + 4)) $((y + 4))
wait_until 10 presses_are $((before + 3)) && pass "a click on the panel stays with the HUD" ||
  fail "a click on the panel stays with the HUD ($(presses) presses, expected $((before + 3)))"
active=$(xdotool getactivewindow 2>/dev/null)
check "the window beneath keeps the keyboard after a click on the pinned HUD" "$beneath" "$active"

# Put away the first-start pairing card (its close button), then switch the side: the rail
# moves to the panel's right, so the column beside the tabs is now on the right.
click_at $((x + 560)) $((y + 271))
shapes=$(shape_calls)
click_at $((x + 461)) $((y + 46))
wait_until 20 shape_calls_above "$shapes" && pass "the side switch sends a new outline" || fail "the side switch sends a new outline"
before=$(presses)
click_at $((x + 30)) $((y + 40))
click_at $((x + 590)) $((y + 40))
wait_until 10 presses_are $((before + 1)) && pass "after the side switch the rail's free column is on the right" ||
  fail "after the side switch the rail's free column is on the right ($(presses) presses, expected $((before + 1)))"

# The probe's latest points (client CSS pixels, scale 1 under Xvfb) and the text fields' edits.
latest_points() { grep -ho 'HUD-POINTS {.*' "$work/stderr.log" "$work/stdout.log" | tail -1 | sed 's/^HUD-POINTS //'; }
shown_view_is() { latest_points | node -e 'process.exit(JSON.parse(require("fs").readFileSync(0, "utf8")).view === process.argv[1] ? 0 : 1)' "$1"; }
point() {  # point NAME: "x y" on the screen, or nothing when the page has no such point
  local origin
  origin=$(position)
  latest_points | node -e '
    const p = JSON.parse(require("fs").readFileSync(0, "utf8")).points[process.argv[1]];
    const [x, y] = process.argv[2].split(",").map(Number);
    if (p) process.stdout.write(`${x + p[0]} ${y + p[1]}`);' "$1" "$origin"
}
field_text_is() { grep -hF "HUD-TEXT {\"id\":\"$1\",\"value\":\"$2\"}" "$work/stderr.log" "$work/stdout.log"; }
focus_calls() { grep -c '^main request_keyboard_focus' "$work/trace.log"; }
focus_calls_above() { (($(focus_calls) > $1)); }
hud_is_active() { [[ $(xdotool getactivewindow 2>/dev/null) == "$wid" ]]; }

# Pinned, the Search view's field takes typed text: the click hands the HUD the keyboard.
xdotool windowactivate --sync "$beneath" 2>/dev/null
read -r tab_x tab_y <<<"$(point searchTab)"
click_at "$tab_x" "$tab_y"
wait_until 20 shown_view_is search || fail "the Search tab shows the Search view"
read -r field_x field_y <<<"$(point searchField)"
focuses=$(focus_calls)
click_at "$field_x" "$field_y"
wait_until 20 focus_calls_above "$focuses" && wait_until 20 hud_is_active &&
  pass "pinned: a click into the Search field gives the HUD the keyboard" ||
  fail "pinned: a click into the Search field gives the HUD the keyboard (active $(xdotool getactivewindow 2>/dev/null), HUD $wid)"
xdotool type --delay 20 'velmora'
wait_until 20 field_text_is search-input velmora && pass "pinned: typed text arrives in the Search field" ||
  fail "pinned: typed text arrives in the Search field ($(grep -ho 'HUD-TEXT .*' "$work/stderr.log" "$work/stdout.log" | tail -1))"

# The pin switch (its place moved with the panel): unpinned, the HUD is focusable and no
# longer above.
xdotool windowactivate --sync "$beneath" 2>/dev/null
locks=$(lock_calls)
click_at $((x + 479)) $((y + 46))  # the panel now starts at the left edge
not_above() { ! is_above; }
wait_until 20 lock_calls_are $((locks + 1)) && wait_until 20 not_above && pass "unpinned: not above" ||
  fail "unpinned: not above ($(xprop -id "$wid" _NET_WM_STATE))"
xprop -id "$wid" WM_HINTS | grep -q 'Client accepts input or input focus: True' &&
  pass "unpinned: WM_HINTS input True" || fail "unpinned: WM_HINTS input True"
check "the click on the pin switch left the keyboard with the window beneath" "$beneath" "$(xdotool getactivewindow 2>/dev/null)"

# Unpinned: the header drags the window, the south-east handle resizes it within 540 x 700.
size() { xwininfo -id "$wid" | awk -F': *' '/^ *Width/ {w=$2} /^ *Height/ {h=$2} END {print w "x" h}'; }
size_is() { [[ $(size) == "$1" ]]; }
# Presses the primary button at FROM, drags by D and releases once CONDITION holds. The window
# manager takes over only when the page has asked it to, on a busy machine a while after the
# press, and measures the drag from wherever the pointer was by then. So the pointer wiggles
# by a pixel until READING (the window's position or size) changes, rests until the reading
# settles, and then goes to the drag's own start plus D.
drag_until() {  # drag_until READING FROM_X FROM_Y DX DY CONDITION...
  local reading=$1 from_x=$2 from_y=$3 dx=$4 dy=$5
  shift 5
  local before now settled px=$from_x deadline=$((SECONDS + 20))
  before=$($reading)
  xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
  until [[ $($reading) != "$before" ]]; do
    ((SECONDS < deadline)) || { xdotool mouseup 1; return 1; }
    px=$((px == from_x ? from_x + 1 : from_x))
    xdotool mousemove --sync "$px" "$from_y"
    sleep 0.05
  done
  now=$($reading)
  while sleep 0.2 && settled=$($reading) && [[ $settled != "$now" ]] && ((SECONDS < deadline)); do now=$settled; done
  local b1 b2 n1 n2
  read -r b1 b2 <<<"${before//[x,]/ }"
  read -r n1 n2 <<<"${now//[x,]/ }"
  local tx=$((px - (n1 - b1) + dx)) ty=$((from_y - (n2 - b2) + dy))
  nudge() { xdotool mousemove --sync $((tx + 1)) "$ty" mousemove --sync "$tx" "$ty"; "$@"; }
  wait_until 20 nudge "$@"
  local result=$?
  xdotool mouseup 1
  return $result
}
# Unpinned, the HUD lies below the window beneath until the player brings it forward.
xdotool windowactivate --sync "$wid" 2>/dev/null || fail "the unpinned HUD comes forward"
IFS=, read -r x y <<<"$(position)"
read -r head_x head_y <<<"$(point header)"
if [[ -n ${head_x:-} ]]; then
  drag_until position "$head_x" "$head_y" -120 -60 at "$((x - 120)),$((y - 60))" && pass "dragging the header moves the window" ||
    fail "dragging the header moves the window (at $(position), expected $((x - 120)),$((y - 60)))"
else
  fail "the header has a bare spot to drag"
fi
IFS=x read -r w h <<<"$(size)"
read -r corner_x corner_y <<<"$(point southEast)"
if [[ -n ${corner_x:-} ]]; then
  drag_until size "$corner_x" "$corner_y" 40 30 size_is "$((w + 40))x$((h + 30))" && pass "dragging the south-east handle resizes the window" ||
    fail "dragging the south-east handle resizes the window ($(size), expected $((w + 40))x$((h + 30)))"
  # The handle followed the corner.
  drag_until size $((corner_x + 40)) $((corner_y + 30)) -300 -300 size_is 540x700 && pass "a resize stops at the minimum size" ||
    fail "a resize stops at the minimum size ($(size), expected 540x700)"
else
  fail "the south-east handle has a spot inside the panel ($(latest_points))"
fi

# A restart keeps the HUD unpinned once the page has stored the choice.
stored_unpinned() {
  python3 - "$XDG_DATA_HOME" <<'PY'
import pathlib, sys
needle = '"pinned":false'
for path in pathlib.Path(sys.argv[1]).rglob('*'):
    if 'localstorage' in str(path).lower() and path.is_file():
        data = path.read_bytes()
        if needle.encode() in data or needle.encode('utf-16-le') in data:
            sys.exit(0)
sys.exit(1)
PY
}
wait_until 30 stored_unpinned || fail "the page stored the unpinned choice"
stop_process "$app_pid"
: >"$work/trace.log"
HOLLET_PAGE_PROBE=$probe_script HOLLET_COMMAND_TRACE=$work/trace.log "$binary" >>"$work/stdout.log" 2>>"$work/stderr.log" &
app_pid=$!
wait_until 60 hud_window || { fail "the HUD appears again"; cat "$work/stderr.log"; exit 1; }
wid=$(hud_window)
accepts_input() { xprop -id "$wid" WM_HINTS | grep -q 'Client accepts input or input focus: True'; }
wait_until 60 lock_calls_are 1 && wait_until 20 accepts_input && pass "after a restart: WM_HINTS input True" ||
  fail "after a restart: WM_HINTS input True ($(xprop -id "$wid" WM_HINTS | tr '\n' ' '))"
not_above && pass "after a restart: not above" || fail "after a restart: not above ($(xprop -id "$wid" _NET_WM_STATE))"

grep -q 'Failed to setup app\|error while running' "$work/stderr.log" && fail "start-up failed: $(cat "$work/stderr.log")"
((failures == 0)) || { echo "--- stderr of the program:"; cat "$work/stderr.log"; echo "--- events beneath:"; grep -A2 "^Button" "$work/xev.log" | head -30; }
exit $((failures > 0))
