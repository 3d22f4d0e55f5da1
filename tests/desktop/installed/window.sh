#!/usr/bin/env bash
# The app window of the installed program under Xvfb and openbox: title, size, size hints,
# icon, a painted page, and closing through the window manager ends the process with 0.
source "$(dirname "$0")/lib.sh"

start_x wm
start_app run
wait_until 15 page_asked || fail "the page never asked for the headset status"
wait_until 5 has_window || fail "no window titled 'Vexmoor Push'"
W="$(app_window)"
wait_until 10 viewable "$W" || fail "the window was not shown within 10 s"

# Served on the preferred port, from the installed page. (Outputs are read whole before they
# are searched: `grep -q` would stop reading at its match, and the writer, still writing,
# would fail the pipeline.)
curl -sf "http://127.0.0.1:8766/" | grep -F "<title>Vexmoor Push</title>" >/dev/null ||
  fail "the installed page is not served on 8766"
[[ "$(listening_ports "$APP")" == 8766 ]] || fail "listens on: $(listening_ports "$APP")"

geometry() { xwininfo -id "$W" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
[[ "$(geometry)" == 560x760 ]] || fail "window size $(geometry), not 560x760"
xprop -id "$W" WM_NORMAL_HINTS | grep -F "program specified minimum size: 480 by 640" >/dev/null ||
  fail "size hints: $(xprop -id "$W" WM_NORMAL_HINTS)"
xprop -id "$W" WM_CLASS | grep -F '"vexmoor-push"' >/dev/null || fail "WM_CLASS: $(xprop -id "$W" WM_CLASS)"
# The start-up callback gave the window the installed icon.
xprop -id "$W" _NET_WM_ICON | grep -F "Icon (" >/dev/null || fail "the window has no icon"

# The page has painted: its dark background shows, with light text on it. A view that has
# not painted is one flat colour (white, or the view's background).
painted() {
  local x y
  read -r x y < <(xwininfo -id "$W" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
  import -window root -crop "560x760+$x+$y" "$T/shot.png" 2>/dev/null
  convert "$T/shot.png" -format %c histogram:info:- | awk '
    { n = $1 + 0; total += n }
    /#0B0D14/ { bg += n }
    { rgb = $0; sub(/^[^(]*\(/, "", rgb); gsub(/ /, "", rgb); split(rgb, c, /[,)]/)
      if (c[1] > 200 && c[2] > 200 && c[3] > 200) light += n }
    END { exit !(bg > total / 10 && light > 200) }'
}
wait_until 10 painted || fail "the page did not paint (see $T/shot.png)"

# Asked for less, the window manager makes the window its minimum size.
xdo windowsize "$W" 300 300
at_minimum() { [[ "$(geometry)" == 480x640 ]]; }
wait_until 5 at_minimum || fail "within 5 s of a resize to 300x300 the window is $(geometry), not 480x640"

# Web storage in the folder for this user.
[[ -d "$XDG_DATA_HOME/Vexmoor Push/webview" ]] || fail "no web storage folder"

close_app "$W" run

# Both streams were present: no log file.
[[ ! -e "$TMPDIR/vexmoor-push.log" ]] || fail "a log file was created"

# The desktop integration that came with the install.
entry="$T/prefix/share/applications/vexmoor-push.desktop"
for line in "Type=Application" "Name=Vexmoor Push" "Exec=vexmoor-push %u" "Icon=vexmoor-push"; do
  grep -qx "$line" "$entry" || fail "$entry lacks $line"
done
[[ -s "$T/prefix/share/icons/hicolor/512x512/apps/vexmoor-push.png" ]] || fail "no hicolor icon"
echo "window: ok"
