# Shared by the app test scripts (sourced): a private work folder with fresh HOME and XDG
# folders, TAP-style results, cleanup of the program and the window manager they start, and
# polling. A script may set `work` before sourcing; it sets `app_pid`/`wm_pid` as it starts them.
work=${work:-$(mktemp -d)}
app_pid=""
wm_pid=""
failures=0

cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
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
map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ {print $2}'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_not_viewable() { [[ $(map_state "$1") != IsViewable ]]; }

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
