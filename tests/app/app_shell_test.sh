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
  /usr/bin/python3 "$here/sni_watcher.py" watcher "$work/watcher.log" &
  pids+=($!)
  wait_until 20 grep -q ready "$work/watcher.log" || { fail "the test watcher starts"; exit 1; }
  registrations() { grep -c '^registered ' "$work/watcher.log"; }
  asked() { grep -c '^asked host' "$work/watcher.log"; }
  asked_more_than() { (($(asked) > $1)); }
  # Starts the program and waits until its item registered and asked the watcher for a host.
  start_item() {
    local before_registrations before_asked
    before_registrations=$(registrations) before_asked=$(asked)
    start_app
    wait_until 20 test "$(registrations)" -gt "$before_registrations" || fail "the item registers with the watcher"
    wait_until 20 asked_more_than "$before_asked" || fail "the item asks the watcher for a host"
    sleep 0.5  # the answer reaches the program's loop
    item=$(awk '/^registered / {print $2}' "$work/watcher.log" | tail -1)
  }
  sni() { gdbus call --session --dest "$item" --object-path /StatusNotifierItem "$@"; }
  prop() { sni --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
  menu() { gdbus call --session --dest "$item" --object-path "$menu_path" --method "com.canonical.dbusmenu.$1" "${@:2}"; }

  # A watcher without a host: the item registers, yet nothing shows it, so a close quits.
  start_item
  check "Id" "(<'app.norvessa.hollet'>,)" "$(prop Id)"
  check "Category" "(<'ApplicationStatus'>,)" "$(prop Category)"
  check "Status" "(<'Active'>,)" "$(prop Status)"
  check "Title" "(<'Zorvel Hollet'>,)" "$(prop Title)"
  [[ $(prop ToolTip) == *"'Zorvel Hollet'"* ]] && pass "tooltip Zorvel Hollet" || fail "tooltip: $(prop ToolTip)"
  [[ $(prop IconPixmap) == "(<[("* ]] && pass "the item carries the icon" ||
    fail "icon: $(prop IconPixmap | head -c 80)"
  check "the item is not a menu-only item" "(<false>,)" "$(prop ItemIsMenu)"
  menu_path=$(prop Menu | sed -n "s/^(<objectpath '\(.*\)'>,)$/\1/p")
  [[ -n $menu_path ]] && pass "the item names its menu ($menu_path)" || fail "Menu: $(prop Menu)"
  layout=$(menu GetLayout -- 0 -1 '@as []')
  [[ $layout =~ \'label\':\ \<\'Show\ Tavrin\'\>.*\'label\':\ \<\'Hide\ Tavrin\'\>.*\'label\':\ \<\'Quit\'\> ]] &&
    pass "the D-Bus menu lists Show Tavrin, Hide Tavrin, Quit in order" || fail "menu layout: $layout"
  check "the D-Bus menu speaks version 3" "(<uint32 3>,)" \
    "$(gdbus call --session --dest "$item" --object-path "$menu_path" --method org.freedesktop.DBus.Properties.Get com.canonical.dbusmenu Version)"
  gdbus call --session --dest "$item" --object-path "$menu_path" --method com.canonical.dbusmenu.Event 9 clicked '<0>' 0 \
    >/dev/null 2>&1 && fail "an unknown menu item is refused" || pass "an unknown menu item is refused"
  wmctrl -i -c "$wid"
  wait_until 20 exited && check "with a watcher but no host a close quits with 0" 0 "$(exit_code)" ||
    fail "close quits without a host"

  # A host: closing hides to the item, Activate and the menu's events bring it back.
  /usr/bin/python3 "$here/sni_watcher.py" host &
  host_pid=$!
  pids+=("$host_pid")
  wait_until 20 grep -q '^host on' "$work/watcher.log" || fail "the test host registers"
  start_item
  wmctrl -i -c "$wid"
  wait_until 10 is_hidden "$wid" && ! exited && pass "closing hides the HUD to the item a host shows" ||
    fail "closing hides the HUD"
  sni --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
  wait_until 10 is_viewable "$wid" && pass "Activate reveals the HUD" || fail "Activate reveals the HUD"
  menu Event 2 clicked '<0>' 0 >/dev/null
  wait_until 10 is_hidden "$wid" && pass "the menu's Hide Tavrin hides the HUD" || fail "menu: Hide Tavrin"
  menu Event 1 clicked '<0>' 0 >/dev/null
  wait_until 10 is_viewable "$wid" && pass "the menu's Show Tavrin shows the HUD" || fail "menu: Show Tavrin"
  # A host that asks for the menu by ContextMenu gets it popped up.
  xdotool mousemove 800 500
  sni --method org.kde.StatusNotifierItem.ContextMenu 800 500 >/dev/null
  choose_menu_item 2
  wait_until 10 is_hidden "$wid" && pass "ContextMenu's second item hides the HUD" || fail "ContextMenu: Hide Tavrin"
  menu Event 1 clicked '<0>' 0 >/dev/null
  wait_until 10 is_viewable "$wid"

  # The host goes away: nothing shows the icon any more, so a close quits.
  before=$(asked)
  stop_process "$host_pid"
  wait_until 10 grep -q '^host off' "$work/watcher.log" || fail "the test host leaves"
  wait_until 10 asked_more_than "$before" || fail "the item asks again when the host leaves"
  sleep 0.5
  wmctrl -i -c "$wid"
  wait_until 20 exited && check "after the host left a close quits with 0" 0 "$(exit_code)" ||
    fail "close quits after the host left"

  # Quit from the D-Bus menu saves the placement first and takes the item off the watcher.
  /usr/bin/python3 "$here/sni_watcher.py" host &
  pids+=($!)
  start_item
  rm -f "$placement"
  menu Event 3 clicked '<0>' 0 >/dev/null
  wait_until 20 exited && check "the menu's Quit exits with 0" 0 "$(exit_code)" || fail "menu: Quit"
  [[ -s $placement ]] && pass "Quit saved the placement first" || fail "Quit saved the placement"
  wait_until 10 test "$(grep -c '^gone ' "$work/watcher.log")" -ge 3 && pass "the item leaves the watcher on exit" ||
    fail "the item leaves the watcher"
  ((failures == 0)) || { echo "--- stderr:"; cat "$work/stderr.log"; echo "--- watcher:"; cat "$work/watcher.log"; }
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
# The file is written off the UI thread, a moment after the hide.
wait_until 10 test -s "$placement" && pass "the close saved the placement" || fail "the close saved the placement"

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

# ---- The tray goes away: the placement came back, and closing quits ----
start_app
wait_until 30 tray_icon || fail "the icon embeds again"
wait_until 10 test "$(position "$wid")" == "$moved_to"
check "the window comes back where it was left" "$moved_to" "$(position "$wid")"
stop_process "$trayer_pid"
sleep 1  # the icon learns that it lost its tray
wmctrl -i -c "$wid"
wait_until 20 exited && check "once the tray is gone a close quits with 0" 0 "$(exit_code)" || fail "close quits after the tray left"

printf '{"schemaVersion":1,"xRatio":0.9,"xRatio":0.1,"yRatio":0.5}' >"$placement"
start_app  # no tray host from the start
check "a damaged placement file is ignored" 1 "$([[ $(position "$wid") != "$moved_to" ]] && echo 1)"
wmctrl -i -c "$wid"
wait_until 20 exited && check "the program still closes with 0" 0 "$(exit_code)" || fail "closes after a damaged file"
[[ $(cat "$placement") == '{"schemaVersion":1,'* ]] && pass "the close replaced the damaged file" || fail "the damaged file was replaced"

grep -q 'Failed to setup app\|error while running' "$work/stderr.log" && fail "start-up failed: $(cat "$work/stderr.log")"
((failures == 0)) || { echo "--- stderr:"; cat "$work/stderr.log"; }
exit $((failures > 0))
