#!/usr/bin/env bash
# A real drag of files from another program onto the window installs them: a small GTK drag
# source (drag_source, offering text/uri-list as file managers do) is dragged from with the
# X server's own pointer, driven by xdotool, and dropped on the app's window.
source "$(dirname "$0")/lib.sh"

start_x wm
headset_ready
mkdir -p "$HOME/Downloads"
make_map "$HOME/Downloads/Dragged One.zip"
make_map "$HOME/Downloads/Dragged Two.zip"

start_app run
wait_until 15 page_asked || fail "the page never asked for the headset status"
wait_until 5 has_window || fail "no window"
W="$(app_window)"
wait_until 10 viewable "$W" || fail "the window was not shown within 10 s"
xdo windowmove --sync "$W" 600 100

"$VXP_DRAG_SOURCE" "$HOME/Downloads/Dragged One.zip" "$HOME/Downloads/Dragged Two.zip" \
  >"$T/source.out" 2>"$T/source.err" &
PIDS+=($!)
source_window() { xdotool search --name '^drag source$' 2>/dev/null | head -n 1; }
wait_until 10 grep -q ready "$T/source.out" || fail "the drag source did not show"
S="$(source_window)"
wait_until 10 viewable "$S" || fail "the drag source's window was not shown within 10 s"
xdo windowmove --sync "$S" 100 100

# The page's "Choose maps" button shows (its pink end): the drop overlay does not cover it.
button_shows() {
  import -window "$W" "$T/shot.png" 2>/dev/null
  convert "$T/shot.png" -format %c histogram:info:- | awk '
    { n = $1 + 0; rgb = $0; sub(/^[^(]*\(/, "", rgb); gsub(/ /, "", rgb); split(rgb, c, /[,)]/)
      if (c[1] > 200 && c[2] < 150 && c[3] > 100) pink += n }
    END { exit !(pink > 50) }'
}
wait_until 10 button_shows || fail "the page's button does not show before the drag"

# centre WINDOW: its middle on the screen.
centre() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print int(x + w / 2), int(y + h / 2) }'
}
read -r sx sy < <(centre "$S")
read -r wx wy < <(centre "$W")
xdo mousemove --sync "$sx" "$sy" mousedown 1
# Past the drag threshold in small steps, then across to the window, pausing as a hand does.
for ((i = 1; i <= 20; i++)); do
  xdo mousemove --sync $((sx + (wx - sx) * i / 20)) $((sy + (wy - sy) * i / 20))
  sleep 0.05
done
sleep 0.5
xdo mousemove --sync $((wx + 5)) $((wy + 5))
# While files are over the window the page's drop overlay covers it.
overlay_shows() { ! button_shows; }
wait_until 5 overlay_shows || fail "no drop overlay while the files are over the window"
xdotool mouseup 1
wait_until 5 grep -q dropped "$T/source.out" || fail "the drag did not end"

wait_until 20 installed "Dragged One" || fail "the first dragged map was not installed"
wait_until 20 installed "Dragged Two" || fail "the second dragged map was not installed"
wait_until 5 button_shows || fail "the drop overlay stayed after the drop"
close_app "$W" run
echo "drag: ok"
