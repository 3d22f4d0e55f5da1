#!/usr/bin/env bash
# A real drag of files, and then of unzipped map folders, from another program onto the window
# installs them (drag_over in lib.sh: a small GTK drag source dragged from with the X server's
# own pointer).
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

# The page's "Choose maps" button shows (its pink end): the drop overlay does not cover it.
button_shows() {
  import -window "$W" "$T/shot.png" 2>/dev/null
  convert "$T/shot.png" -format %c histogram:info:- | awk '
    { n = $1 + 0; rgb = $0; sub(/^[^(]*\(/, "", rgb); gsub(/ /, "", rgb); split(rgb, c, /[,)]/)
      if (c[1] > 200 && c[2] < 150 && c[3] > 100) pink += n }
    END { exit !(pink > 50) }'
}
wait_until 10 button_shows || fail "the page's button does not show before the drag"

drag_over "$W" "$HOME/Downloads/Dragged One.zip" "$HOME/Downloads/Dragged Two.zip"
# While files are over the window the page's drop overlay covers it.
overlay_shows() { ! button_shows; }
wait_until 5 overlay_shows || fail "no drop overlay while the files are over the window"
drop_now

wait_until 20 installed "Dragged One" || fail "the first dragged map was not installed"
wait_until 20 installed "Dragged Two" || fail "the second dragged map was not installed"
wait_until 5 button_shows || fail "the drop overlay stayed after the drop"

# Unzipped map folders in one drop beside a zip: a map (with a folder of its own inside), a
# folder of two maps (a pack), and two folders of one name from two places, each its own map.
make_map "$HOME/Downloads/Beside.zip"
make_map_folder "$HOME/Maps/Loose Map"
mkdir -p "$HOME/Maps/Loose Map/sub"
echo 'lights' >"$HOME/Maps/Loose Map/sub/extra.dat"
make_map_folder "$HOME/Maps/Pack/Pack Song A"
make_map_folder "$HOME/Maps/Pack/Pack Song B"
make_map_folder "$HOME/Maps/One/Twin" "Twin One"
make_map_folder "$HOME/Maps/Two/Twin" "Twin Two"
drag_over "$W" "$HOME/Downloads/Beside.zip" "$HOME/Maps/Loose Map" "$HOME/Maps/Pack" \
  "$HOME/Maps/One/Twin" "$HOME/Maps/Two/Twin"
drop_now
for map in Beside "Loose Map" "Pack Song A" "Pack Song B" Twin "Twin (2)"; do
  wait_until 20 installed "$map" || fail "the dropped $map was not installed"
done
[[ "$(cat "$SONGS/Loose Map/sub/extra.dat")" == lights ]] ||
  fail "the folder inside the dropped map did not come with it"
songs="$(cat "$SONGS/Twin/Info.dat" "$SONGS/Twin (2)/Info.dat")"
[[ "$songs" == *'"Twin One"'* && "$songs" == *'"Twin Two"'* ]] ||
  fail "the two folders named Twin were not installed as two maps: $songs"
close_when_done "$W" "$APP" run
echo "drag: ok"
