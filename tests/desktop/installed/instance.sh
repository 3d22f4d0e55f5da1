#!/usr/bin/env bash
# One instance per user, with a session bus and without one (the lock in the runtime folder):
# a second launch while the window is up, even with the window minimised behind another,
# ends at once with 0, and the first window is mapped, in front and focused; one process and
# one service are left. A launch after the first has ended starts afresh.
source "$(dirname "$0")/lib.sh"

start_x wm

our_apps() { pgrep -P $$ -x vexmoor-push | wc -l; }

# check TAG: the whole story, in the environment as it is set.
check() {
  rm -f "$FAKE_ADB_DIR/log"
  start_app "$1"
  wait_until 15 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 5 has_window || fail "$1: no window"
  local W first="$APP"
  W="$(app_window)"
  wait_until 10 viewable "$W" || fail "$1: the window was not shown within 10 s"

  # Another window takes the front, and ours goes down to the taskbar.
  xmessage -name other "in front" &
  PIDS+=($!)
  local other=$!
  local O=""
  other_shown() { O="$(first_window --classname '^other$')" && [[ -n "$O" ]]; }
  wait_until 5 other_shown || fail "$1: no other window"
  activate "$O" "$1: the other window"
  xdo windowminimize --sync "$W"
  wait_until 5 not_viewable "$W" || fail "$1: the window did not go down within 5 s of its minimise"

  # It hands over and ends, while the first runs on (a limit, not a measure of its speed).
  timeout 30 "$PROGRAM" >"$T/app-$1-second.out" 2>"$T/app-$1-second.err" && status=0 || status=$?
  ((status != 124)) || fail "$1: the second launch did not end within 30 s"
  ((status == 0)) || fail "$1: the second launch ended with $status: $(cat "$T/app-$1-second.err")"
  wait_until 5 viewable "$W" || fail "$1: the first window was not mapped again within 5 s"
  wait_until 5 active_is "$W" ||
    fail "$1: within 5 s active is $(xdotool getactivewindow), not the app ($W)"
  wait_until 5 has_focus "$W" || fail "$1: the window did not get the focus within 5 s"
  [[ "$(our_apps)" == 1 ]] || fail "$1: $(our_apps) app processes running"
  # (A search that died of a window going away counts nothing: it is asked again.)
  one_window() { [[ "$(xdotool search --name '^Vexmoor Push$' 2>/dev/null | wc -l)" == 1 ]]; }
  wait_until 5 one_window || fail "$1: not exactly one window"
  [[ "$(listening_ports "$first")" == 8766 ]] || fail "$1: the first does not serve on 8766"
  [[ "$(ss -Hltn | wc -l)" == 1 ]] || fail "$1: listening: $(ss -Hltn)"
  kill "$other"

  close_app "$W" "$1"

  # With the first gone, a launch is the first again.
  start_app "$1-again"
  wait_until 15 has_window || fail "$1: a launch after the first ended showed no window"
  close_app "$(app_window)" "$1-again"
}

# No session bus: the lock and socket in the runtime folder.
check lock
[[ -S "$XDG_RUNTIME_DIR/vexmoor-push.sock" ]] || fail "lock: no socket in the runtime folder"

# A session bus of the test's own.
rm -f "$XDG_RUNTIME_DIR"/vexmoor-push.*
start_session_bus
check bus
[[ ! -e "$XDG_RUNTIME_DIR/vexmoor-push.lock" ]] || fail "bus: the lock was used beside the bus"
echo "instance: ok"
