#!/usr/bin/env bash
# Web storage persists between runs, per origin: a test page in the installed copy stores a
# mark in one run and finds it in the next; a run on another port (8766 taken by a second
# service) finds nothing and files what it stores under its own port.
source "$(dirname "$0")/lib.sh"

cp "$HERE/storage_page.html" "$T/prefix/share/vexmoor-push/static/index.html"
STORE="$XDG_DATA_HOME/Vexmoor Push/webview/localstorage"
start_x wm

# colour_at Y: the colour in the middle of the window's row Y.
colour_at() {
  local W x y
  W="$(app_window)"
  read -r x y < <(xwininfo -id "$W" | awk -v dy="$1" '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x + 280, y + dy }')
  import -window root -crop "1x1+$x+$y" "$T/pixel.png" 2>/dev/null
  convert "$T/pixel.png" -format '%[hex:p{0,0}]' info:- 2>/dev/null | cut -c1-6
}
shows() { [[ "$(colour_at 190)" == "$1" ]]; }

# run TAG COLOUR: one run of the program until the page shows COLOUR, then the window closed.
run() {
  rm -f "$FAKE_ADB_DIR/log"
  start_app "$1"
  wait_until 15 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 5 shows "$2" || fail "$1: within 5 s the page shows $(colour_at 190), not $2"
  below_shows() { [[ "$(colour_at 600)" == 0B0D14 ]]; }
  wait_until 5 below_shows || fail "$1: within 5 s below the page is $(colour_at 600), not 0B0D14"
  PORT="$(listening_ports "$APP")"
  close_app "$(app_window)" "$1"
}

# The web engine's storage process writes its file as it ends, which may be just after the
# window has gone.
stored() { [[ -s "$1" ]]; }

run first 0000FF
[[ "$PORT" == 8766 ]] || fail "first run on port $PORT"
wait_until 10 stored "$STORE/http_127.0.0.1_8766.localstorage" || fail "nothing stored for 8766: $(ls "$STORE")"
run second 00FF00

# Another service holds 8766 (with an adb of its own, which the page must not reach).
mkdir -p "$T/adb-other"
FAKE_ADB_DIR="$T/adb-other" "$T/prefix/bin/pushserver" >"$T/pushserver.log" 2>&1 &
SERVER=$!
PIDS+=($SERVER)
wait_until 10 curl -sf -o /dev/null "http://127.0.0.1:8766/" || fail "pushserver did not start"
run third 0000FF
[[ "$PORT" =~ ^[0-9]+$ && "$PORT" != 8766 ]] || fail "third run listened on '$PORT'"
wait_until 10 stored "$STORE/http_127.0.0.1_$PORT.localstorage" || fail "nothing stored for $PORT: $(ls "$STORE")"
[[ ! -e "$T/adb-other/log" ]] || fail "the page reached the service on 8766"
kill "$SERVER"
wait "$SERVER" || true

# No storage folder can be made (a file in the way): the window still keeps what the page
# stores, in the web engine's own persistent folder (named after the program).
mv "$XDG_DATA_HOME/Vexmoor Push" "$T/storage-before"
echo "in the way" >"$XDG_DATA_HOME/Vexmoor Push"
run fourth 0000FF
run fifth 00FF00
wait_until 10 stored "$XDG_DATA_HOME/vexmoor-push/localstorage/http_127.0.0.1_8766.localstorage" ||
  fail "the web engine's own folder holds nothing for 8766"
echo "persistence: ok"
