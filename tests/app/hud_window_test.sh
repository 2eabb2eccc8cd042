#!/usr/bin/env bash
# The HUD window's behaviour in the real program under Xvfb with openbox, read through X tools:
# a plain window (xev) lies beneath the HUD and plays the game. Proves: the pinned HUD has
# WM_HINTS input False and _NET_WM_STATE_ABOVE; its shape is the panel plus the tab rail, so a
# click in a transparent part reaches the window beneath while a click on the panel does not;
# a click on the HUD leaves the keyboard focus with the window beneath; the side switch sends
# a new outline that moves the rail's free column; the pin switch unpins (input True, not above)
# without taking the keyboard.
# Usage (from CTest): xvfb-run -a hud_window_test.sh path/to/zorvel-hollet
set -uo pipefail

binary=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/app_test_lib.sh"
pids=()

# This test starts several processes of its own.
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
cd "$work"

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_until 20 xprop -root _NET_SUPPORTING_WM_CHECK || echo "# openbox did not come up; going on without it"

# The game: a plain window over the whole screen that reports its button presses.
stdbuf -oL xev -geometry 1600x1000+0+0 -name beneath >"$work/xev.log" 2>&1 &
pids+=($!)
wait_until 60 xdotool search --onlyvisible --name '^beneath$' || { fail "the window beneath appears"; exit 1; }
beneath=$(xdotool search --onlyvisible --name '^beneath$' | head -1)
presses() { grep -c '^ButtonPress' "$work/xev.log"; }
presses_are() { [[ $(presses) == "$1" ]]; }

HOLLET_COMMAND_TRACE=$work/trace.log "$binary" >"$work/stdout.log" 2>"$work/stderr.log" &
pids+=($!)
# The HUD's own X window: the one with the alpha visual among those with its title.
hud_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Zorvel Hollet$' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Depth: 32' && { echo "$w"; return 0; }
  done
  return 1
}
wait_until 60 hud_window || { fail "the HUD appears"; cat "$work/stderr.log"; exit 1; }
wid=$(hud_window)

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

grep -q 'Failed to setup app\|error while running' "$work/stderr.log" && fail "start-up failed: $(cat "$work/stderr.log")"
((failures == 0)) || { echo "--- stderr of the program:"; cat "$work/stderr.log"; echo "--- events beneath:"; grep -A2 "^Button" "$work/xev.log" | head -30; }
exit $((failures > 0))
