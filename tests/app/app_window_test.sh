#!/usr/bin/env bash
# The real program under Xvfb with openbox, in fresh HOME and XDG folders, run from a copy of
# the binary outside the source tree (so the page can only come from the compiled-in assets).
# Proves: one window "Zorvel Hollet", 620 x 760 with a 540 x 700 minimum, undecorated, with an
# alpha visual, not taking focus at creation; its page reached a native command; start-up made
# the pairing-code file and the bridge answers; a second start exits 0, adds no window and
# brings the minimized main window back; an unusable pairing-code file ends start-up with 101.
# Then, with a probe script injected into the page, each view and the empty character menu
# are opened by clicks as a player would: after the page's first full redraw and after each
# switch the view's key elements must have boxes, and a screenshot of each lands in SCREENS.
# Leftover temporary files of an interrupted write are gone from the data folder after start.
# Usage (from CTest): xvfb-run -a app_window_test.sh path/to/zorvel-hollet path/to/source/ui SCREENS
set -uo pipefail

binary=$(realpath "$1")
source_ui=$(realpath "$2")
screens=${3:-}
probe_script=$(dirname "$(realpath "$0")")/page_probe.js
source "$(dirname "$0")/app_test_lib.sh"
bridge_answers() {
  { exec 3<>/dev/tcp/127.0.0.1/32147; } 2>/dev/null || return 1
  printf 'GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:32147\r\nConnection: close\r\n\r\n' >&3
  local status
  IFS= read -r status <&3
  exec 3<&-
  [[ $status == "HTTP/1.1 "* ]]
}
hud_windows() { xdotool search --onlyvisible --name '^Zorvel Hollet$' 2>/dev/null; }
trace_has_main_call() { grep -q '^main ' "$work/trace.log"; }

mkdir -p "$work/bin"
cp "$binary" "$work/bin/zorvel-hollet"
if grep -qF "$source_ui" "$binary"; then fail "the binary names the source folder $source_ui"; else pass "the binary does not name the source ui folder"; fi
cd "$work"

start_window_manager

port_was_free=1
bridge_answers && port_was_free=0

# What a write that was cut short leaves behind, next to files that merely look alike.
data_dir=$XDG_DATA_HOME/app.norvessa.hollet
mkdir -p -m 700 "$XDG_DATA_HOME" "$data_dir"
leftover=$data_dir/.bridge-pairing-token.tmp-0123456789ab
lookalike=$data_dir/.bridge-pairing-token.tmp-keep
printf '12' >"$leftover"
printf 'keep' >"$lookalike"

HOLLET_PAGE_PROBE=$probe_script HOLLET_COMMAND_TRACE=$work/trace.log ./bin/zorvel-hollet >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
app_started=$SECONDS

if ! wait_until 60 found_framed hud_windows; then
  fail "the window appears"
  describe_windows '^Zorvel Hollet$'
  cat "$work/stderr.log"
  exit 1
fi
echo "# framed window found after $((SECONDS - app_started)) s"
check "exactly one visible window is titled Zorvel Hollet" 1 "${#windows[@]}"
wid=${windows[0]}

info=$(xwininfo -id "$wid")
check "content width" 620 "$(awk -F': *' '/Width/ {print $2}' <<<"$info")"
check "content height" 760 "$(awk -F': *' '/Height/ {print $2}' <<<"$info")"
check "alpha visual (transparent background)" 32 "$(awk -F': *' '/Depth/ {print $2}' <<<"$info")"

props=$(xprop -id "$wid")
grep -q 'program specified minimum size: 540 by 700' <<<"$props" &&
  pass "minimum size 540 x 700" || fail "minimum size 540 x 700: $(grep -A3 WM_NORMAL_HINTS <<<"$props")"
grep -q 'Client accepts input or input focus: False' <<<"$props" &&
  pass "does not take focus at creation" || fail "does not take focus at creation: $(grep -A2 WM_HINTS <<<"$props")"
motif=$(grep '^_MOTIF_WM_HINTS' <<<"$props" || true)
[[ $motif =~ =\ 0x2,\ 0x0,\ 0x0 ]] && pass "undecorated" || fail "undecorated: '$motif'"
active=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' || true)
if [[ -n $active ]] && ((active == wid)); then fail "became the active window"; else pass "not the active window at start"; fi

if wait_until 60 trace_has_main_call; then
  pass "the page from the embedded assets called a native command ($(head -1 "$work/trace.log"))"
else
  fail "the page called a native command"
fi

token_file=$data_dir/bridge-pairing-token
if wait_until 10 test -s "$token_file"; then
  [[ $(cat "$token_file") =~ ^[0-9]{6}$ ]] && pass "pairing code stored" || fail "pairing code has six digits"
  check "data folder is private" 700 "$(stat -c %a "$data_dir")"
else
  fail "pairing code stored in $token_file"
fi
[[ ! -e $leftover ]] && pass "start-up removed the leftover temporary file" || fail "start-up removed $leftover"
[[ -e $lookalike ]] && pass "start-up kept a file the writer does not make" || fail "start-up kept $lookalike"

# ---- Views, as drawn by the real web view ----
# The probe's last report on a view: HOLLET-PROBE {...} among the console lines the web view
# writes to the program's standard error.
probe_report() { grep -o 'HOLLET-PROBE {.*' "$work/stderr.log" | sed 's/^HOLLET-PROBE //' | grep -F "\"label\":\"main\",\"view\":\"$1\"" | tail -1; }
has_report() { [[ -n $(probe_report "$1") ]]; }
# Prints the key elements without a box; nothing when all have one.
empty_boxes() {
  probe_report "$1" | node -e '
    const report = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const empty = Object.entries(report.boxes).filter(([, box]) => !box || box[0] <= 0 || box[1] <= 0);
    process.stdout.write(empty.map(([selector, box]) => `${selector}=${JSON.stringify(box)}`).join(" "));'
}
click_target() {  # click_target VIEW TARGET: clicks where the report on VIEW placed TARGET
  local at
  at=$(probe_report "$1" | node -e '
    const report = JSON.parse(require("fs").readFileSync(0, "utf8"));
    process.stdout.write(report.targets[process.argv[1]].join(" "));' "$2")
  # shellcheck disable=SC2086
  xdotool mousemove --window "$wid" $at click 1
}
screenshot() {
  [[ -n $screens ]] || return 0
  mkdir -p "$screens"
  # The whole screen: xwdtopnm cannot read a capture of the window's own alpha visual.
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$screens/$1.png" 2>/dev/null
}
check_view() {  # check_view VIEW
  if ! wait_until 30 has_report "$1"; then
    fail "view $1: the page reports it drawn"
    return 1
  fi
  local empty
  empty=$(empty_boxes "$1")
  [[ -z $empty ]] && pass "view $1: key elements have boxes" || fail "view $1: key elements without a box: $empty"
  screenshot "$1"
}
if check_view now; then
  language=$(probe_report now | node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(0, "utf8")).language)')
  pass "the page's first full redraw ran (language tag '$language', LANG=${LANG:-})"
  previous=now
  for view in missions targets search map simulators; do
    click_target "$previous" "$view"
    check_view "$view" || break
    previous=$view
  done
  # The start-up card covers the panel until it is closed.
  click_target "$previous" startup-dismiss
  click_target "$previous" profile-switcher
  check_view character-menu
  click_target character-menu profile-switcher
fi

if ((port_was_free)); then
  wait_until 20 bridge_answers && pass "the bridge answers on 127.0.0.1:32147" || fail "the bridge answers"
else
  echo "# port 32147 was already taken; bridge check skipped"
fi

# Second start: minimize first so the hand-over has something to bring back.
xdotool windowminimize "$wid"
wait_until 10 is_not_viewable "$wid" || echo "# the window manager did not minimize the window"
timeout 30 ./bin/zorvel-hollet >"$work/second.out" 2>"$work/second.err"
check "a second start exits with 0" 0 "$?"
check "the second start writes nothing to standard error" "" "$(cat "$work/second.err")"
wait_until 20 is_viewable "$wid" && pass "the main window comes forward" || fail "the main window comes forward"
mapfile -t windows < <(hud_windows)
check "still exactly one window" 1 "${#windows[@]}"
kill -0 "$app_pid" 2>/dev/null && pass "the first instance keeps running" || fail "the first instance keeps running"

# A pairing-code file that can be neither read nor written (here a folder in its place) ends
# start-up with 101 and the setup failure on one line. Own folders, so no hand-over happens.
bad=$work/bad
mkdir -p "$bad/data/app.norvessa.hollet/bridge-pairing-token" "$bad/run"
chmod 700 "$bad/run"
XDG_DATA_HOME=$bad/data XDG_RUNTIME_DIR=$bad/run timeout 120 ./bin/zorvel-hollet 2>"$work/bad.err"
check "an unusable pairing-code file ends start-up with 101" 101 "$?"
line=$(grep -m1 '^Failed to setup app: ' "$work/bad.err" || true)
[[ $line == "Failed to setup app: error encountered during setup hook: Could not read or persist the pairing code: "?* ]] &&
  pass "the setup failure is written on one line" || fail "setup failure line: $(cat "$work/bad.err")"

if grep -q 'Failed to setup app\|error while running' "$work/stderr.log"; then
  fail "start-up wrote a failure: $(cat "$work/stderr.log")"
fi

((failures == 0)) || { echo "--- stderr of the program:"; cat "$work/stderr.log"; }
exit $((failures > 0))
