#!/usr/bin/env bash
# Hiding the pinned HUD to a real XEmbed tray (Debian's trayer) and showing it again under the
# window manager named: it comes back exactly where it was, still kept above and still not
# taking the input focus; the placement saved by the hide survives a focus loss and a quit
# while hidden, so the next start opens at the same place.
# Usage (from CTest): xvfb-run -a tray_reveal_test.sh path/to/zorvel-hollet openbox|xfwm4
set -uo pipefail

binary=$(realpath "$1")
wm=$2
source "$(dirname "$(realpath "$0")")/app_test_lib.sh"
placement=$XDG_DATA_HOME/app.norvessa.hollet/main-window-placement.json
cd "$work"

start_window_manager "$wm" || { fail "$wm starts"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS
trayer --edge bottom --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --SetDockType true --expand false >/dev/null 2>&1 &
pids+=($!)
panel=""
wait_until 20 bash -c "xdotool search --name '^panel$' >/dev/null" && panel=$(xdotool search --name '^panel$' | head -1)
tray_icon() { xwininfo -id "$panel" -children 2>/dev/null | awk '/^ +0x/ {print $1; exit}'; }

hud_window() {
  local w
  for w in $(xdotool search --name '^Zorvel Hollet$' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Depth: 32' && { echo "$w"; return 0; }
  done
  return 1
}
is_hidden() { [[ $(map_state "$wid") == IsUnMapped ]]; }
shown() { is_viewable "$wid" && framed "$wid"; }
position() { xwininfo -id "$wid" | awk -F': *' '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} END {print x "," y}'; }
at() { [[ $(position) == "$1" ]]; }
is_above() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
no_input() { xprop -id "$wid" WM_HINTS | grep -q 'Client accepts input or input focus: False'; }
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
start_app() {
  "$binary" >>"$work/stdout.log" 2>>"$work/stderr.log" &
  app_pid=$!
  wait_until 60 eval 'wid=$(hud_window) && shown' || { fail "the HUD appears"; cat "$work/stderr.log"; exit 1; }
}
menu_open() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    [[ $(map_state "$id") == IsViewable ]] && xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && return 0
  done
  return 1
}
tray_menu() {  # tray_menu N: the n-th item of the icon's menu
  local keys=() icon
  icon=$(tray_icon)
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool mousemove --sync "$(($(xwininfo -id "$icon" | awk -F': *' '/Absolute upper-left X/ {print $2}') + 5))" \
    "$(($(xwininfo -id "$icon" | awk -F': *' '/Absolute upper-left Y/ {print $2}') + 5))" click 3
  wait_until 10 menu_open || fail "the tray menu opens"
  xdotool key "${keys[@]}" Return
  wait_until 10 eval '! menu_open'
}
# Kept above, not taking the input focus, and at the place given.
in_its_state() {  # in_its_state DESCRIPTION X,Y
  wait_until 10 at "$2" && pass "$1: back at $2" || fail "$1: back at $2 (at $(position))"
  wait_until 60 is_above && pass "$1: kept above" || fail "$1: kept above ($(xprop -id "$wid" _NET_WM_STATE))"
  no_input && pass "$1: still not taking the input focus" || fail "$1: WM_HINTS input ($(xprop -id "$wid" WM_HINTS))"
}

start_app
wait_until 30 tray_icon || { fail "the tray icon embeds in trayer"; exit 1; }
wait_until 60 is_above || fail "the HUD is pinned at start"
xdotool windowmove "$wid" 300 200
wait_until 10 at 300,200 || fail "the HUD moves to 300,200 (at $(position))"

wmctrl -i -c "$wid"
wait_until 10 is_hidden && pass "a close hides the HUD to the tray" || fail "a close hides the HUD"
wait_until 10 test -s "$placement" || fail "the close saved the placement"  # written off the UI thread
saved=$(cat "$placement" 2>/dev/null)
timeout 30 "$binary" >/dev/null 2>>"$work/second.err"
wait_until 10 shown || fail "a second start shows the HUD"
in_its_state "after a second start" 300,200

tray_menu 2
wait_until 10 is_hidden && pass "Hide Tavrin hides the HUD" || fail "Hide Tavrin"
tray_menu 1
wait_until 10 shown || fail "Show Tavrin shows the HUD"
in_its_state "after Hide and Show Tavrin" 300,200

# Quit while hidden: the placement the hide saved stays.
tray_menu 2
wait_until 10 is_hidden
sleep 0.5
check "the hide saved the same placement" "$saved" "$(cat "$placement")"
tray_menu 3
wait_until 20 exited && pass "Quit ends the program" || fail "Quit ends the program"
check "a quit while hidden keeps the placement" "$saved" "$(cat "$placement")"
start_app
in_its_state "after a restart" 300,200

((failures == 0)) || { echo "--- stderr:"; cat "$work/stderr.log"; }
exit $((failures > 0))
