#!/bin/sh
# A scripted stand-in for adb, for service tests. Install it as "adb" on PATH (or BASE/bin)
# and point FAKE_ADB_DIR at a scenario folder:
#   log            every invocation is appended: its arguments, each ended by a 0x1f byte,
#                  then a newline
#   devices        what "adb devices" prints (absent: the header alone)
#   model          what "getprop ro.product.model" prints (model_SERIAL: for that device)
#   connect        what "connect" and "disconnect" print (absent: "connected to ADDRESS",
#                  and the address is listed by "devices" as a ready device from then on)
#   wifi           what "ip -f inet addr show wlan0" prints
#   tcpip          what "tcpip PORT" prints (absent: "restarting in TCP mode port: PORT")
#   sdcard/        the headset's /sdcard: "shell" runs the command text with sh, with /sdcard
#                  standing for this folder; "push" copies into it the way adb lays folders out,
#                  "pull" copies a file out of it (sdcard_SERIAL/: that device's own)
#   df             what "df" on the headset prints (absent: nothing)
#   push_progress  "STEPS SECONDS": when its output is a terminal, "push" first prints STEPS
#                  progress lines the way adb does, SECONDS apart
#   delay_KIND     seconds to wait first (KIND: devices, getprop, probe, sweep, rm, df, push,
#                  move; maps: the map list's and the playlists' commands, the scans and their
#                  scripts' copy and run)
#   delay_aside    seconds the final move waits, once the map is in place, before the last
#                  removal of its command (the map it put aside)
#   delay_once_KIND  the same, for the next such command only
#   hold_KIND      while this file exists, such a command waits before it runs (a test removes
#                  it to let the command go on)
#   push_stderr, push_stdout, push_exit    make "push" fail this way without copying
#   hold_push      while it exists, "push" waits before it copies
#   hold_pushed    while it exists, "push" waits once it has copied (the files are in the
#                  staging folder, the copy not yet ended); it leaves "pushed" meanwhile
#   move_stdout, move_stderr               make the final move print this and do nothing
#   script_exit    the map list's copy of its script to the headset fails with this status
#   cut_once_maps  "BYTES": the next shell command of the map list prints only its first BYTES
#                  bytes, as when adb ends half-way
#   mark           if present, every command appends "KIND start" / "KIND end" to it
#   await_KIND     another KIND: the command first waits until one of that kind has started
# "-s SERIAL" first names a device: one that "devices" does not list is not found.
set -u
D="${FAKE_ADB_DIR:?FAKE_ADB_DIR is not set}"
# One write per invocation, so that commands run side by side never mix their lines.
line="$(for a in "$@"; do printf '%s\037' "$a"; done; printf x)"
printf '%s\n' "${line%x}" >>"$D/log"

serial=
if [ "${1:-}" = "-s" ]; then
  serial="$2"
  shift 2
  if ! [ -f "$D/devices" ] || ! cut -f1 "$D/devices" | grep -qxF -- "$serial"; then
    echo "error: device '$serial' not found" >&2
    exit 1
  fi
fi

kind=other
case "${1:-}" in
  devices) kind=devices ;;
  pull) kind=pull ;;
  push)
    case "${3:-}" in
      *.sh) kind=maps ;;
      *) kind=push ;;
    esac ;;
  connect | disconnect) kind=connect ;;
  tcpip) kind=tcpip ;;
  exec-out) kind=stream ;;
  shell)
    case "${2:-}" in
      "cd "* | "mkdir -p "*) kind=maps ;;
      getprop) kind=getprop ;;
      "ip -f inet addr show wlan0") kind=wifi ;;
      "[ -d "*) kind=probe ;;
      "find "*) kind=sweep ;;
      *"&& echo ok" | *"&& echo ok && "*) kind=move ;;
      "rm -rf "*) kind=rm ;;
      "df "*) kind=df ;;
    esac ;;
esac

[ -f "$D/mark" ] && echo "$kind start" >>"$D/mark"
: >"$D/started_$kind"
if [ -f "$D/await_$kind" ]; then
  other="$(cat "$D/await_$kind")"
  while ! [ -f "$D/started_$other" ]; do sleep 0.01; done
fi
if [ -f "$D/delay_once_$kind" ]; then
  d="$(cat "$D/delay_once_$kind")"; rm -f "$D/delay_once_$kind"; sleep "$d"
elif [ -f "$D/delay_$kind" ]; then
  sleep "$(cat "$D/delay_$kind")"
fi
while [ -f "$D/hold_$kind" ]; do sleep 0.01; done

finish() {
  [ -f "$D/mark" ] && echo "$kind end" >>"$D/mark"
  exit "$1"
}

# A device named by -s has a /sdcard of its own when the folder sdcard_SERIAL exists.
sd="$D/sdcard"
[ -n "$serial" ] && [ -d "$D/sdcard_$serial" ] && sd="$D/sdcard_$serial"
map() { printf '%s' "$1" | sed "s#/sdcard#$sd#g"; }

case "$kind" in
  devices)
    if [ -f "$D/devices" ]; then cat "$D/devices"; else printf 'List of devices attached\n\n'; fi
    finish 0 ;;
  getprop)
    if [ -n "$serial" ] && [ -f "$D/model_$serial" ]; then cat "$D/model_$serial"
    elif [ -f "$D/model" ]; then cat "$D/model"; fi
    finish 0 ;;
  connect)
    if [ -f "$D/connect" ]; then cat "$D/connect"; finish 0; fi
    if [ "$1" = disconnect ]; then echo "disconnected $2"; finish 0; fi
    echo "connected to $2"
    [ -f "$D/devices" ] || printf 'List of devices attached\n' >"$D/devices"
    cut -f1 "$D/devices" | grep -qxF -- "$2" || printf '%s\tdevice\n' "$2" >>"$D/devices"
    finish 0 ;;
  tcpip)
    if [ -f "$D/tcpip" ]; then cat "$D/tcpip"; else echo "restarting in TCP mode port: $2"; fi
    finish 0 ;;
  wifi)
    [ -f "$D/wifi" ] && cat "$D/wifi"
    finish 0 ;;
  df)
    [ -f "$D/df" ] && cat "$D/df"
    finish 0 ;;
  push)
    if [ -f "$D/push_exit" ]; then
      [ -f "$D/push_stdout" ] && cat "$D/push_stdout"
      [ -f "$D/push_stderr" ] && cat "$D/push_stderr" >&2
      finish "$(cat "$D/push_exit")"
    fi
    while [ -f "$D/hold_push" ]; do sleep 0.02; done
    if [ -t 1 ] && [ -f "$D/push_progress" ]; then
      read -r steps pause <"$D/push_progress"
      i=1
      while [ "$i" -le "$steps" ]; do
        printf '\r[%3d%%] %s\033[K' $((i * 100 / steps)) "$3"
        sleep "$pause"
        i=$((i + 1))
      done
    fi
    src="$2"; dst="$(map "$3")"
    if [ -d "$dst" ]; then dst="$dst/$(basename "$src")"; fi
    mkdir -p "$(dirname "$dst")"
    cp -R "$src" "$dst" || finish 1
    if [ -f "$D/hold_pushed" ]; then
      : >"$D/pushed"
      while [ -f "$D/hold_pushed" ]; do sleep 0.02; done
    fi
    echo "$2: pushed"
    finish 0 ;;
  move)
    if [ -f "$D/move_stdout" ] || [ -f "$D/move_stderr" ]; then
      [ -f "$D/move_stdout" ] && cat "$D/move_stdout"
      [ -f "$D/move_stderr" ] && cat "$D/move_stderr" >&2
      finish 1
    fi
    cmd="$(map "$2")"
    if [ -f "$D/delay_aside" ]; then
      cmd="$(printf '%s' "$cmd" | sed "s/\(.*\); { \[ ! -e /\1; sleep $(cat "$D/delay_aside"); { [ ! -e /")"
    fi
    sh -c "$cmd"
    finish $? ;;
  probe | rm | sweep)
    sh -c "$(map "$2")"
    finish $? ;;
  stream)
    # exec-out runs a script copied over before; the headset paths inside it are mapped too.
    script="$(printf '%s' "$2" | sed -n "s/^sh '\{0,1\}\([^' ;]*\).*/\1/p")"
    sed "s#/sdcard#$sd#g" "$(map "$script")" | sh
    rm -f "$(map "$script")"
    finish 0 ;;
  pull)
    cp "$(map "$2")" "$3" || finish 1
    finish 0 ;;
  maps)
    if [ "$1" = push ]; then
      if [ -f "$D/script_exit" ]; then
        echo "adb: error: failed to copy '$2' to '$3': remote couldn't create file" >&2
        finish "$(cat "$D/script_exit")"
      fi
      cp "$2" "$(map "$3")" || finish 1
      finish 0
    fi
    if [ -f "$D/cut_once_maps" ]; then
      n="$(cat "$D/cut_once_maps")"; rm -f "$D/cut_once_maps"
      sh -c "$(map "$2")" | head -c "$n"
      finish 1
    fi
    sh -c "$(map "$2")"
    finish $? ;;
  *)
    echo "fake adb: unexpected command: $*" >&2
    finish 2 ;;
esac
