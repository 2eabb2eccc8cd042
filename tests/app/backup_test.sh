#!/usr/bin/env bash
# Backups in the real program under Xvfb with openbox, the HUD pinned (it and the settings
# window take no keyboard focus): the settings window's EXPORT writes the backup through the
# native writer into the Downloads folder that the XDG user dirs name; IMPORT's file chooser
# takes a changed backup, the confirmation is answered from the keyboard, and both windows
# reload with the imported data.
# Usage (from CTest): xvfb-run -a -s "-screen 0 1600x1000x24" backup_test.sh zorvel-hollet [shot.png]
set -uo pipefail

binary=$(realpath "$1")
screenshot=${2:-}
here=$(dirname "$(realpath "$0")")
source "$here/app_test_lib.sh"

expect() {  # expect DESCRIPTION COMMAND...
  local description=$1
  shift
  if wait_until 30 "$@"; then pass "$description"; else fail "$description"; fi
}
traced() { grep -q "^$1\$" "$work/trace.log"; }
# The probe's reports: reported LABEL EVENT [JQ-CONDITION]
reports() { grep -o '^.*HOLLET-BACKUP .*' "$work/stderr.log" | sed 's/^.*HOLLET-BACKUP //'; }
reported() { reports | jq -e --arg l "$1" --arg e "$2" "select(.label == \$l and .event == \$e${3:+ and ($3)})" >/dev/null; }
last_report() { reports | jq -c --arg l "$1" --arg e "$2" 'select(.label == $l and .event == $e)' | tail -1; }
settings_shown() { xdotool search --onlyvisible --name '^Zorvel Hollet Settings$'; }
origin() {  # origin WINDOW -> "x y"
  xwininfo -id "$1" | awk -F': *' '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} END {print x, y}'
}
click_at() {  # click_at WINDOW DX DY
  local x y
  read -r x y < <(origin "$1")
  xdotool mousemove --sync $((x + $2)) $((y + $3)) click 1
}
click_button() {  # click_button WINDOW LABEL export|import
  local x y
  read -r x y < <(last_report "$2" load | jq -r ".$3 | @tsv")
  click_at "$1" "$x" "$y"
}

# The Downloads folder is where the XDG user dirs say, not $HOME/Downloads.
downloads=$HOME/Fetched
printf 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

export HOLLET_COMMAND_TRACE=$work/trace.log HOLLET_PAGE_PROBE=$here/backup_probe.js

start_window_manager
"$binary" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!

expect "the main page has started" reported main load
main=$(xdotool search --onlyvisible --name '^Zorvel Hollet$' | head -1)
click_at "$main" 560 272   # dismiss the pairing overlay
click_at "$main" 499 46    # the gear; the HUD stays pinned
expect "the gear opens the settings window" settings_shown
expect "the settings page has started" reported settings load
settings=$(settings_shown | head -1)

# Export.
day_before=$(date -u +%F)
click_button "$settings" settings export
expect "EXPORT reports the backup saved" reported settings status '.text == "BACKUP SAVED TO DOWNLOADS"'
day_after=$(date -u +%F)
backup=$(ls "$downloads"/Zorvel-Hollet-backup-{"$day_before","$day_after"}.json 2>/dev/null | head -1)
check "the backup is in the Downloads folder under the day's name" 1 "$([[ -f $backup ]] && echo 1)"
[[ -f $backup ]] || { cat "$work/stderr.log"; exit 1; }
check "the file holds the product, format 1 and the stored settings" '"Zorvel Hollet" 1 "Global"' \
  "$(jq -r '[.product, .formatVersion, .data["velmora-hollet:hud-state:v6"].serverSettings.name] | @json | .[1:-1] | gsub(",";" ")' "$backup")"
check "the file is the page's text: two-space indentation and a final line feed" \
  "$(jq --indent 2 . "$backup" | md5sum)" "$(md5sum <"$backup")"

# Import a copy whose server is Korea.
jq '.data["velmora-hollet:hud-state:v6"].serverSettings += {preset: "korea", name: "Korea", timezone: "Asia/Seoul"}' \
  "$backup" >"$HOME/restore.json"
chooser() { xdotool search --onlyvisible --name '^(Open|Select|Choose|File Upload)'; }
# The page's question: a window of its own, titled like the window that asks.
question() { xdotool search --onlyvisible --name '^Zorvel Hollet Settings$' | grep -vx "$settings"; }
question_has_keyboard() { [[ $(xdotool getactivewindow 2>/dev/null) == "$(question | head -1)" ]]; }
no_question() { ! question; }
no_chooser() { ! chooser; }
chooser_has_keyboard() { [[ $(xdotool getactivewindow 2>/dev/null) == "$(chooser | head -1)" ]]; }
choose_backup() {  # IMPORT, then the chooser takes the path typed in and the page asks
  local attempt
  # Keys typed while a freshly mapped chooser is still settling can be lost (the path then
  # lands in its search): such a chooser is closed and opened again.
  for attempt in 1 2 3; do
    click_button "$settings" settings import
    wait_until 30 chooser && wait_until 10 chooser_has_keyboard || continue
    xdotool type --delay 20 "$HOME/restore.json"
    xdotool key Return
    wait_until 10 question && break
    xdotool key Escape
    wait_until 10 no_chooser
  done
  expect "IMPORT's file chooser takes the backup" question
  expect "the confirmation has the keyboard although the HUD is pinned" question_has_keyboard
}

choose_backup
xdotool key Escape
expect "Escape refuses the import" reported settings status '.text == "IMPORT CANCELLED"'
expect "the confirmation and the file chooser have gone" no_question
wait_until 10 no_chooser
check "the page asked once, with the backup's date" 1 "$(reports | jq -r 'select(.event == "confirm") | .question' |
  grep -c '^Import backup from [^?]*[0-9][^?]*? Current local data will be replaced\.$')"

loads=$(reports | jq -r 'select(.event == "load") | .label' | sort | tr '\n' ' ')
choose_backup
[[ -n $screenshot ]] && import -window root "$screenshot"
xdotool key Return
expect "OK restores the backup" reported settings status '.text == "BACKUP RESTORED - RESTARTING"'
expect "the main window reloads with the imported settings" reported main load '.server == "Korea"'
expect "the settings window reloads with the imported settings" reported settings load '.server == "Korea"'
check "each window loaded before as the exported settings" "main settings " "$loads"

grep -q 'Failed to setup app\|error while running' "$work/stderr.log" && fail "start-up failed"
if ((failures > 0)); then
  echo "--- the probe's reports:"
  reports
  # The raw lines too: a report that jq could not read would not show above.
  echo "--- the last lines the program wrote to standard error:"
  tail -n 30 "$work/stderr.log"
fi
exit $((failures > 0))
