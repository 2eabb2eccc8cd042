#!/usr/bin/env bash
# The real program's shell under Xvfb with openbox: closing to a real XEmbed tray (Debian's
# trayer) or quitting without one, the tray's left click and its menu, a second start that
# reveals the hidden HUD, the placement round trip and a damaged placement file, and the tray
# as a StatusNotifierItem on a private session bus with a small watcher written for the test.
# Usage (from CTest): xvfb-run -a app_shell_test.sh path/to/zorvel-hollet
# (The StatusNotifierItem part re-runs this script under dbus-run-session with --sni.)
set -uo pipefail

binary=$(realpath "$1")
mode=${2:-}
here=$(dirname "$(realpath "$0")")
source "$here/app_test_lib.sh"
placement=$XDG_DATA_HOME/app.norvessa.hollet/main-window-placement.json
cd "$work"

hud_window() { xdotool search --name '^Zorvel Hollet$' 2>/dev/null | while read -r id; do
  [[ $(xwininfo -id "$id" 2>/dev/null | awk -F': *' '/Width/ {print $2}') -gt 100 ]] && echo "$id"; done | head -1; }
map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ {print $2}'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_hidden() { [[ $(map_state "$1") == IsUnMapped ]]; }
position() { xwininfo -id "$1" | awk -F': *' '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} END {print x "," y}'; }
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
exit_code() { wait "$app_pid"; echo $?; }

start_app() {  # starts the program and waits for its window; sets app_pid and wid
  "$binary" >>"$work/stdout.log" 2>>"$work/stderr.log" &
  app_pid=$!
  pids+=("$app_pid")
  wid=""
  local deadline=$((SECONDS + 60))
  until [[ -n $wid ]] && is_viewable "$wid"; do
    ((SECONDS < deadline)) || { fail "the window appears"; cat "$work/stderr.log"; exit 1; }
    sleep 0.2
    wid=$(hud_window)
  done
}

# A mapped top-level window of the popup-menu type (GTK grabs the keyboard before mapping it).
menu_open() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    [[ $(map_state "$id") == IsViewable ]] &&
      xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && return 0
  done
  return 1
}
# The menu takes the keyboard: the n-th item is n presses of Down, then Return.
choose_menu_item() {  # choose_menu_item N
  local keys=()
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  wait_until 10 menu_open || fail "the tray menu opens"
  xdotool key "${keys[@]}" Return
  wait_until 10 menu_closed
}
menu_closed() { ! menu_open; }

start_window_manager

if [[ $mode == --sni ]]; then
  # ---- StatusNotifierItem on this private session bus ----
  /usr/bin/python3 "$here/sni_watcher.py" "$work/watcher.log" &
  pids+=($!)
  wait_until 20 grep -q ready "$work/watcher.log" || { fail "the test watcher starts"; exit 1; }
  start_app
  wait_until 20 grep -q '^registered ' "$work/watcher.log" && pass "the item registers with the watcher" ||
    fail "the item registers with the watcher: $(cat "$work/watcher.log")"
  item=$(awk '/^registered / {print $2}' "$work/watcher.log" | tail -1)
  sni() { gdbus call --session --dest "$item" --object-path /StatusNotifierItem "$@"; }
  tooltip=$(sni --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)
  [[ $tooltip == *"'Zorvel Hollet'"* ]] && pass "tooltip Zorvel Hollet" || fail "tooltip: $tooltip"
  check "the item is not a menu-only item" "(<false>,)" \
    "$(sni --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ItemIsMenu)"

  wmctrl -i -c "$wid"
  wait_until 10 is_hidden "$wid" && ! exited && pass "closing hides the HUD to the registered item" ||
    fail "closing hides the HUD"
  sni --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
  wait_until 10 is_viewable "$wid" && pass "Activate reveals the HUD" || fail "Activate reveals the HUD"
  xdotool mousemove 800 500
  sni --method org.kde.StatusNotifierItem.ContextMenu 800 500 >/dev/null
  choose_menu_item 2
  wait_until 10 is_hidden "$wid" && pass "the menu's second item hides the HUD" || fail "menu: Hide Tavrin"
  sni --method org.kde.StatusNotifierItem.ContextMenu 800 500 >/dev/null
  choose_menu_item 1
  wait_until 10 is_viewable "$wid" && pass "the menu's first item shows the HUD" || fail "menu: Show Tavrin"
  rm -f "$placement"
  sni --method org.kde.StatusNotifierItem.ContextMenu 800 500 >/dev/null
  choose_menu_item 3
  wait_until 20 exited && check "the menu's third item quits with 0" 0 "$(exit_code)" || fail "menu: Quit"
  [[ -s $placement ]] && pass "Quit saved the placement first" || fail "Quit saved the placement"
  wait_until 10 grep -q '^gone ' "$work/watcher.log" && pass "the item leaves the watcher on exit" ||
    fail "the item leaves the watcher"
  ((failures == 0)) || { echo "--- stderr:"; cat "$work/stderr.log"; }
  exit $((failures > 0))
fi

# ---- XEmbed tray (trayer) ----
unset DBUS_SESSION_BUS_ADDRESS
trayer --edge top --align left --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --SetDockType true --expand false >/dev/null 2>&1 &
trayer_pid=$!
pids+=("$trayer_pid")
panel=""
wait_until 20 bash -c "xdotool search --name '^panel$' >/dev/null" && panel=$(xdotool search --name '^panel$' | head -1)
tray_icon() { xwininfo -id "$panel" -children 2>/dev/null | awk '/^ +0x/ {print $1; exit}'; }

start_app
if wait_until 30 tray_icon; then pass "the tray icon embeds in trayer"; else fail "the tray icon embeds in trayer"; fi
icon=$(tray_icon)
icon_x=$(xwininfo -id "$icon" | awk -F': *' '/Absolute upper-left X/ {print $2 + 5}')
icon_y=$(xwininfo -id "$icon" | awk -F': *' '/Absolute upper-left Y/ {print $2 + 5}')
# The page sends the stored tray setting (on) once it has loaded; a close before that also hides.

wmctrl -i -c "$wid"
wait_until 10 is_hidden "$wid" && ! exited && pass "a window-manager close hides the HUD to the tray" ||
  fail "close hides to the tray"
[[ -s $placement ]] && pass "the close saved the placement" || fail "the close saved the placement"

timeout 30 "$binary" >/dev/null 2>"$work/second.err"
check "a second start exits with 0" 0 "$?"
wait_until 10 is_viewable "$wid" && pass "a second start reveals the hidden HUD" || fail "a second start reveals the HUD"

wmctrl -i -c "$wid"
wait_until 10 is_hidden "$wid"
xdotool mousemove "$icon_x" "$icon_y" click 1
wait_until 10 is_viewable "$wid" && pass "a left click on the icon reveals the HUD" || fail "left click reveals"

xdotool mousemove "$icon_x" "$icon_y" click 3
choose_menu_item 2
wait_until 10 is_hidden "$wid" && pass "menu item 2 (Hide Tavrin) hides the HUD" || fail "menu: Hide Tavrin"
xdotool mousemove "$icon_x" "$icon_y" click 3
choose_menu_item 1
wait_until 10 is_viewable "$wid" && pass "menu item 1 (Show Tavrin) shows the HUD" || fail "menu: Show Tavrin"

xdotool windowmove "$wid" 300 200
wait_until 10 test "$(position "$wid")" == 300,200
moved_to=$(position "$wid")
rm -f "$placement"
xdotool mousemove "$icon_x" "$icon_y" click 3
choose_menu_item 3
wait_until 20 exited && check "menu item 3 (Quit) exits with 0" 0 "$(exit_code)" || fail "menu: Quit"
saved=$(cat "$placement" 2>/dev/null)
[[ $saved =~ ^\{\"schemaVersion\":1,\"monitorName\":(null|\"[^\"]*\"),\"xRatio\":[0-9.e-]+,\"yRatio\":[0-9.e-]+\}$ ]] &&
  pass "Quit saved the placement ($saved)" || fail "Quit saved the placement: '$saved'"

# ---- No tray host: the placement comes back, and closing quits ----
stop_process "$trayer_pid"
start_app
wait_until 10 test "$(position "$wid")" == "$moved_to"
check "the window comes back where it was left" "$moved_to" "$(position "$wid")"
wmctrl -i -c "$wid"
wait_until 20 exited && check "without a tray host a close quits with 0" 0 "$(exit_code)" || fail "close quits without a tray host"

printf '{"schemaVersion":1,"xRatio":0.9,"xRatio":0.1,"yRatio":0.5}' >"$placement"
start_app
check "a damaged placement file is ignored" 1 "$([[ $(position "$wid") != "$moved_to" ]] && echo 1)"
wmctrl -i -c "$wid"
wait_until 20 exited && check "the program still closes with 0" 0 "$(exit_code)" || fail "closes after a damaged file"
[[ $(cat "$placement") == '{"schemaVersion":1,'* ]] && pass "the close replaced the damaged file" || fail "the damaged file was replaced"

grep -q 'Failed to setup app\|error while running' "$work/stderr.log" && fail "start-up failed: $(cat "$work/stderr.log")"
((failures == 0)) || { echo "--- stderr:"; cat "$work/stderr.log"; }
exit $((failures > 0))
