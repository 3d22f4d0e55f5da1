#!/bin/sh
# A scripted stand-in for adb, for service tests. Install it as "adb" on PATH (or BASE/bin)
# and point FAKE_ADB_DIR at a scenario folder:
#   log            every invocation is appended: its arguments, each ended by a 0x1f byte,
#                  then a newline
#   devices        what "adb devices" prints (absent: the header alone)
#   model          what "getprop ro.product.model" prints
#   sdcard/        the headset's /sdcard: "shell" runs the command text with sh, with /sdcard
#                  standing for this folder; "push" copies into it the way adb lays folders out
#   delay_KIND     seconds to wait first (KIND: devices, getprop, probe, sweep, rm, push, move,
#                  aside: the removal of the map that the move put aside)
#   delay_once_KIND  the same, for the next such command only
#   push_stderr, push_stdout, push_exit    make "push" fail this way without copying
#   move_stdout, move_stderr               make the final move print this and do nothing
#   mark           if present, every command appends "KIND start" / "KIND end" to it
set -u
D="${FAKE_ADB_DIR:?FAKE_ADB_DIR is not set}"
for a in "$@"; do printf '%s\037' "$a"; done >>"$D/log"
printf '\n' >>"$D/log"

kind=other
case "${1:-}" in
  devices) kind=devices ;;
  push) kind=push ;;
  shell)
    case "${2:-}" in
      getprop) kind=getprop ;;
      "[ -d "*) kind=probe ;;
      "find "*) kind=sweep ;;
      *"&& echo ok") kind=move ;;
      "rm -rf "*-old-*) kind=aside ;;
      "rm -rf "*) kind=rm ;;
    esac ;;
esac

[ -f "$D/mark" ] && echo "$kind start" >>"$D/mark"
if [ -f "$D/delay_once_$kind" ]; then
  d="$(cat "$D/delay_once_$kind")"; rm -f "$D/delay_once_$kind"; sleep "$d"
elif [ -f "$D/delay_$kind" ]; then
  sleep "$(cat "$D/delay_$kind")"
fi

finish() {
  [ -f "$D/mark" ] && echo "$kind end" >>"$D/mark"
  exit "$1"
}

map() { printf '%s' "$1" | sed "s#/sdcard#$D/sdcard#g"; }

case "$kind" in
  devices)
    if [ -f "$D/devices" ]; then cat "$D/devices"; else printf 'List of devices attached\n\n'; fi
    finish 0 ;;
  getprop)
    [ -f "$D/model" ] && cat "$D/model"
    finish 0 ;;
  push)
    if [ -f "$D/push_exit" ]; then
      [ -f "$D/push_stdout" ] && cat "$D/push_stdout"
      [ -f "$D/push_stderr" ] && cat "$D/push_stderr" >&2
      finish "$(cat "$D/push_exit")"
    fi
    src="$2"; dst="$(map "$3")"
    if [ -d "$dst" ]; then dst="$dst/$(basename "$src")"; fi
    mkdir -p "$(dirname "$dst")"
    cp -R "$src" "$dst" || finish 1
    echo "$2: pushed"
    finish 0 ;;
  move)
    if [ -f "$D/move_stdout" ] || [ -f "$D/move_stderr" ]; then
      [ -f "$D/move_stdout" ] && cat "$D/move_stdout"
      [ -f "$D/move_stderr" ] && cat "$D/move_stderr" >&2
      finish 1
    fi
    sh -c "$(map "$2")"
    finish $? ;;
  probe | rm | sweep | aside)
    sh -c "$(map "$2")"
    finish $? ;;
  *)
    echo "fake adb: unexpected command: $*" >&2
    finish 2 ;;
esac
