#!/usr/bin/env bash
# One instance per user, with a session bus and without one (the lock in the runtime folder):
# a second launch while the window is up, even with the window minimised behind another,
# ends at once with 0, and the first window is mapped, in front and focused; one process and
# one service are left. A launch after the first has ended starts afresh.
source "$(dirname "$0")/lib.sh"

start_x wm

active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
viewable() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
our_apps() { pgrep -P $$ -x vexmoor-push | wc -l; }

# check TAG: the whole story, in the environment as it is set.
check() {
  rm -f "$FAKE_ADB_DIR/log"
  start_app "$1"
  wait_until 15 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 5 has_window || fail "$1: no window"
  local W first="$APP"
  W="$(app_window)"

  # Another window takes the front, and ours goes down to the taskbar.
  xmessage -name other "in front" &
  PIDS+=($!)
  local other=$!
  local O=""
  other_shown() { O="$(first_window --classname '^other$')" && [[ -n "$O" ]]; }
  wait_until 5 other_shown || fail "$1: no other window"
  xdo windowactivate --sync "$O"
  xdo windowminimize --sync "$W"
  ! viewable "$W" || fail "$1: the window did not go down"

  local started=$SECONDS
  "$PROGRAM" >"$T/app-$1-second.out" 2>"$T/app-$1-second.err" && status=0 || status=$?
  ((status == 0)) || fail "$1: the second launch ended with $status: $(cat "$T/app-$1-second.err")"
  ((SECONDS - started <= 5)) || fail "$1: the second launch took $((SECONDS - started)) s"
  wait_until 5 viewable "$W" || fail "$1: the first window was not mapped again"
  wait_until 5 active_is "$W" || fail "$1: active is $(xdotool getactivewindow), not the app ($W)"
  [[ "$(xdotool getwindowfocus)" == "$W" || "$(xdotool getwindowfocus -f)" == "$W" ]] ||
    xprop -root _NET_ACTIVE_WINDOW | grep -q "$(printf '0x%x' "$W")" ||
    fail "$1: the window does not have the focus"
  [[ "$(our_apps)" == 1 ]] || fail "$1: $(our_apps) app processes running"
  # (A search that died of a window going away counts nothing: it is asked again.)
  one_window() { [[ "$(xdotool search --name '^Vexmoor Push$' 2>/dev/null | wc -l)" == 1 ]]; }
  wait_until 5 one_window || fail "$1: not exactly one window"
  [[ "$(listening_ports "$first")" == 8766 ]] || fail "$1: the first does not serve on 8766"
  [[ "$(ss -Hltn | wc -l)" == 1 ]] || fail "$1: listening: $(ss -Hltn)"
  kill "$other"

  xdo windowactivate --sync "$W" key --clearmodifiers alt+F4
  wait_until 10 gone "$first" || fail "$1: closing the window did not end the process"
  wait "$first" || fail "$1: exit status $?"

  # With the first gone, a launch is the first again.
  start_app "$1-again"
  wait_until 15 has_window || fail "$1: a launch after the first ended showed no window"
  xdo windowactivate --sync "$(app_window)" key --clearmodifiers alt+F4
  wait_until 10 gone "$APP" || fail "$1-again: closing the window did not end the process"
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
