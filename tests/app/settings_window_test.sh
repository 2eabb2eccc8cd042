#!/usr/bin/env bash
# The settings window in the real program under Xvfb with openbox: the gear opens it beside
# the HUD, its start-at-login switch writes the autostart entry, choosing Korea and APPLY
# closes and destroys it, and the main window takes the new settings over through the
# storage event (it synchronises the Korean clock itself) without reloading.
# Usage (from CTest): xvfb-run -a -s "-screen 0 1600x1000x24" settings_window_test.sh zorvel-hollet [shot.png]
set -uo pipefail

binary=$(realpath "$1")
screenshot=${2:-}
source "$(dirname "$0")/app_test_lib.sh"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if wait_until 20 "$@"; then echo "ok - $description"; else echo "not ok - $description"; failures=$((failures + 1)); fi
}
traced() { grep -q "^$1\$" "$work/trace.log"; }
lock_calls_reach() { (($(grep -c "^main set_window_lock$" "$work/trace.log") >= $1)); }
settings_shown() { xdotool search --onlyvisible --name '^Zorvel Hollet Settings$'; }
settings_gone() { ! xdotool search --name '^Zorvel Hollet Settings$'; }
origin() {  # origin WINDOW -> "x y"
  xwininfo -id "$1" | awk -F': *' '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} END {print x, y}'
}
click_at() {  # click_at WINDOW DX DY
  local x y
  read -r x y < <(origin "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}

export HOLLET_COMMAND_TRACE=$work/trace.log

start_window_manager
"$binary" >"$work/app.log" 2>&1 &
app_pid=$!

check "the main page has started" traced "main startup_status"
main=$(xdotool search --onlyvisible --name '^Zorvel Hollet$' | head -1)
click_at "$main" 560 272   # dismiss the pairing overlay
click_at "$main" 537 46    # unpin, so the settings window takes keyboard input
check "the HUD is unpinned" lock_calls_reach 2
click_at "$main" 499 46    # the gear
check "the gear opens the settings window" settings_shown
check "its page announced itself ready" traced "settings settings_window_ready"
settings=$(settings_shown | head -1)
wait_until 10 traced "settings reset_notification_status"

click_at "$settings" 569 538   # Start at login
check "the start-at-login switch writes the autostart entry" test -f "$XDG_CONFIG_HOME/autostart/zorvel-hollet.desktop"

click_at "$settings" 308 161   # the server list; the next item is Korea
sleep 0.5                      # the list's popup has no signal of its own to wait on
xdotool key Down Return
click_at "$settings" 309 656   # APPLY SETTINGS
check "APPLY closes and destroys the settings window" settings_gone
check "the main window took the settings over and synchronised the Korean clock" traced "main sync_game_clock"
check "the main window was not reloaded" test "$(grep -c '^main set_window_lock$' "$work/trace.log")" = 2
[[ -n $screenshot ]] && import -window root "$screenshot"

exit $((failures > 0))
