# Shared by the app test scripts (sourced): a private work folder with fresh HOME and XDG
# folders, TAP-style results, cleanup of the program and the window manager they start, and
# polling. A script may set `work` before sourcing; it sets `app_pid`/`wm_pid` as it starts them
# and adds any other process it starts to `pids`.
work=${work:-$(mktemp -d)}
app_pid=""
wm_pid=""
pids=()
failures=0

process_gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [[ -z $state || $state == Z* ]]
}
# Stops a process this script started, if it still runs: politely, then by force after five
# seconds, so one stuck process cannot hold the test until its time-out. A process that already
# ended is left alone, as its number may belong to someone else by now.
stop_process() {  # stop_process PID
  [[ -n $1 && $(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ') == "$$" ]] || return 0
  kill "$1" 2>/dev/null
  wait_until 5 process_gone "$1" || {
    echo "# $(ps -o comm= -p "$1") ($1) outlived SIGTERM; killing it"
    kill -KILL "$1" 2>/dev/null
  }
  wait "$1" 2>/dev/null
}

# Starts the window manager the tests run under: openbox, or the one named (xfwm4), and waits
# until it has finished starting. Openbox takes the screen, and with it every window's map
# request, seconds before it handles them (longer on a cold, busy machine: theme and fonts are
# loaded in between), so a window mapped meanwhile stays unmapped though its page draws. Its
# --startup command runs once it handles events; it writes a line into a pipe this shell waits
# on. xfwm4 has no such hook: its supporting-WM property is waited for instead. When the window
# manager does not get there it is stopped, so it cannot hold map requests later, the test goes
# on without it, `wm_up` stays false and the call answers false.
wm_up=false
start_window_manager() {  # start_window_manager [openbox|xfwm4]
  local name=${1:-openbox} ready=$work/wm-ready started=$SECONDS line
  if [[ $name == xfwm4 ]]; then
    xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
    wm_pid=$!
    wait_until 20 xprop -root _NET_SUPPORTING_WM_CHECK && wm_up=true && return 0
  else
    rm -f "$ready"
    mkfifo "$ready"
    exec {wm_ready_fd}<>"$ready"  # read-write: opening does not wait for the writer
    openbox --sm-disable --startup "sh -c 'echo ready >$ready'" >/dev/null 2>&1 &
    wm_pid=$!
    if IFS= read -r -t 60 -u "$wm_ready_fd" line && [[ $line == ready ]]; then
      exec {wm_ready_fd}<&-
      wm_up=true
      echo "# openbox ready after $((SECONDS - started)) s"
      return 0
    fi
    exec {wm_ready_fd}<&-
  fi
  echo "# $name did not finish starting; going on without it"
  stop_process "$wm_pid"
  wm_pid=""
  return 1
}
# The window manager frames a new window, unmapping it for a moment, before it settles: a
# search in that moment finds nothing. True once WID has its frame (at once without one).
framed() {  # framed WID
  [[ -n $1 ]] && { ! $wm_up || xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; }
}
# Sets `windows` to the ids COMMAND prints; true once there is one and the first is framed.
found_framed() {  # found_framed COMMAND...
  mapfile -t windows < <("$@")
  ((${#windows[@]} > 0)) && framed "${windows[0]}"
}

# What the X server holds when a window was not found: every window titled NAME with its map
# state and frame, and whether the window manager still runs. Written as TAP comments.
describe_windows() {  # describe_windows NAME
  local id
  {
    echo "window manager: $($wm_up && echo up || echo down), $(process_gone "$wm_pid" && echo gone || echo running)"
    for id in $(xdotool search --name "$1" 2>/dev/null); do
      echo "window $id: $(map_state "$id"), $(xprop -id "$id" _NET_FRAME_EXTENTS WM_STATE 2>&1 | tr '\n' ' ')"
    done
  } | sed 's/^/# /'
}

cleanup() {
  local pid
  for pid in "$app_pid" "${pids[@]}" "$wm_pid"; do stop_process "$pid"; done
  # The web processes may still be writing their caches for a moment after the host ends.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT

pass() { echo "ok - $1"; }
fail() {
  echo "not ok - $1"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then pass "$1"; else fail "$1 (expected '$2', got '$3')"; fi
}
# Polls a command until it succeeds; the bound only keeps a broken run from hanging.
wait_until() {  # wait_until SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# For a test that talks to the bridge as the website does: the program's data folder, the
# website's origin and the bridge's address. The port is fixed, so where another program holds
# it the test is skipped.
use_bridge() {
  data_dir=$XDG_DATA_HOME/app.norvessa.hollet
  origin=https://norvessa.example
  base=http://127.0.0.1:32147
  if curl -s -o /dev/null "$base/v1/status"; then
    echo "# port 32147 is taken by another program; skipped"
    exit 0
  fi
}
# A request to the bridge as the website makes it, with the pairing code in `key`. The body
# of the reply is written out, followed by curl's `bridge_write_out` format when one is set.
bridge() {  # bridge METHOD PATH [BODY]
  curl -s -X "$1" -H "Origin: $origin" -H "X-VELMORA-Hollet-Key: $key" \
    ${3:+-H 'Content-Type: application/json' --data-binary "$3"} ${bridge_write_out:+-w "$bridge_write_out"} "$base$2"
}
map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ {print $2}'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_not_viewable() { [[ $(map_state "$1") != IsViewable ]]; }

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
