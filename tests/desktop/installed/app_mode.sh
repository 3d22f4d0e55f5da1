#!/usr/bin/env bash
# The app-mode browser window, where WebKitGTK cannot start (here GTK is sent to a Wayland
# display that does not exist) but Chromium can: the page shows in Chromium's window of its
# own, its storage persists in the program's storage folder from one run to the next, and
# closing the window ends the program.
source "$(dirname "$0")/lib.sh"

cp "$HERE/storage_page.html" "$T/prefix/share/vexmoor-push/static/index.html"
PROFILE="$XDG_DATA_HOME/Vexmoor Push/webview"
start_x wm

# Debian's Chromium, as the program finds it on PATH. As root it needs --no-sandbox.
cat >"$T/bin/chromium" <<'SH'
#!/bin/sh
# (Its singleton socket needs a short path: the test's own TMPDIR is too long for one.)
TMPDIR=/tmp exec /usr/bin/chromium --no-sandbox --disable-gpu --password-store=basic "$@"
SH
chmod +x "$T/bin/chromium"

browser_window() { xdotool search --onlyvisible --class chromium 2>/dev/null | tail -n 1; }
has_browser_window() { [[ -n "$(browser_window)" ]]; }

# colour_at Y: the colour in the middle of the browser window's row Y.
colour_at() {
  local x y
  read -r x y < <(xwininfo -id "$(browser_window)" | awk -v dy="$1" '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x + 200, y + dy }')
  import -window root -crop "1x1+$x+$y" "$T/pixel.png" 2>/dev/null
  convert "$T/pixel.png" -format '%[hex:p{0,0}]' info:- 2>/dev/null | cut -c1-6
}
shows() { [[ "$(colour_at 150)" == "$1" ]]; }

# run TAG COLOUR: one run until the page shows COLOUR, then the window closed.
run() {
  rm -f "$FAKE_ADB_DIR/log"
  GDK_BACKEND=wayland start_app "$1"
  wait_until 30 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 10 has_browser_window || fail "$1: no browser window"
  wait_until 10 shows "$2" || fail "$1: the page shows $(colour_at 150), not $2"
  ! has_window || fail "$1: a WebKitGTK window opened after all"
  close_app "$(browser_window)" "$1"
  [[ ! -s "$FAKE_OPEN_LOG" ]] || fail "$1: the default browser was asked as well"
}

run first 0000FF
[[ -d "$PROFILE/Default" ]] || fail "the browser's profile is not in the storage folder"
run second 00FF00
echo "app_mode: ok"
