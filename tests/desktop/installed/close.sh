#!/usr/bin/env bash
# Closing the real window while an install runs asks first (the page's own question covers
# it); "Keep open" keeps it, "Quit anyway" ends the app and its copy, and the staging folder on
# the headset goes with it. A copy of the app that crashed mid-copy leaves its staging folder:
# the next start removes it at once (its pid no longer runs here), and leaves alone what a
# living copy, or another computer's copy, has there.
source "$(dirname "$0")/lib.sh"

start_x wm
headset_ready
MODS="$(dirname "$SONGS")"
add_site_map 1a2b "Held Song"
start_fake_site

# The copy puts the map in the staging folder, then waits (see fake_adb.sh).
hold_copy() { rm -f "$FAKE_ADB_DIR/pushed"; : >"$FAKE_ADB_DIR/hold_pushed"; }
copy_held() { [[ -e "$FAKE_ADB_DIR/pushed" ]]; }
staging() { find "$MODS" -maxdepth 1 -name '.vexmoor-push-*' ! -name '*-aside-*' ! -name '*.sh' -printf '%f\n' | sort; }
no_staging() { [[ -z "$(staging)" ]]; }

# The page's "Choose maps" button shows (its pink end): no question covers the page.
button_shows() {
  import -window "$1" "$T/shot.png" 2>/dev/null
  convert "$T/shot.png" -format %c histogram:info:- | awk '
    { n = $1 + 0; rgb = $0; sub(/^[^(]*\(/, "", rgb); gsub(/ /, "", rgb); split(rgb, c, /[,)]/)
      if (c[1] > 200 && c[2] < 150 && c[3] > 100) pink += n }
    END { exit !(pink > 50) }'
}
asked() { ! button_shows "$1"; }

# 1. Closing while the copy is held.
hold_copy
start_app first "beatsaver://1a2b"
wait_until 15 page_asked || fail "the page never asked for the headset status"
wait_until 5 has_window || fail "no window"
W="$(app_window)"
wait_until 30 copy_held || fail "the install never reached its copy"
[[ -n "$(staging)" ]] || fail "the copy left no staging folder to remove"
wait_until 10 button_shows "$W" || fail "the page's button does not show"

activate "$W" "the window"
xdo key --clearmodifiers alt+F4
wait_until 10 asked "$W" || fail "closing with an install under way did not ask"
viewable "$W" || fail "the window closed without asking"
press Return  # "Keep open" has the focus
wait_until 10 button_shows "$W" || fail "Keep open did not take the question away"
viewable "$W" || fail "Keep open closed the window"
gone "$APP" && fail "Keep open ended the app"

xdo key --clearmodifiers alt+F4
wait_until 10 asked "$W" || fail "the second close did not ask"
press shift+Tab Return  # "Quit anyway"
wait_until 30 closed "$W" || fail "Quit anyway did not close the window"
wait_until 30 gone "$APP" || fail "the app did not end after Quit anyway"
no_staging || fail "the staging folder was left after quitting: $(staging)"
[[ -z "$(ls "$SONGS")" ]] || fail "the cancelled map was installed: $(ls "$SONGS")"
rm -f "$FAKE_ADB_DIR/hold_pushed"

# 2. A crash mid-copy, then the next start.
hold_copy
start_app crashed "beatsaver://1a2b"
wait_until 30 copy_held || fail "the second install never reached its copy"
left="$(staging)"
[[ -n "$left" ]] || fail "the crashed copy left no staging folder"
kill -KILL "$APP"
wait "$APP" 2>/dev/null || true
rm -f "$FAKE_ADB_DIR/hold_pushed"
# Its name: .vexmoor-push-<this computer's mark>-<pid>.
mark="$(sed -n 's/^\.vexmoor-push-\([0-9a-f]\{8\}\)-[0-9]*$/\1/p' <<<"$left")"
dead="$(sed -n 's/^\.vexmoor-push-[0-9a-f]\{8\}-\([0-9]*\)$/\1/p' <<<"$left")"
[[ -n "$mark" && "$dead" == "$APP" ]] || fail "the staging folder is not named by mark and pid: $left"
# Beside it: a finished move's aside of the crashed copy (its map in place again), one cut
# between its renames (its map's folder missing), a living process's staging folder with this
# computer's mark (this shell's), and another computer's with a pid that runs nowhere here.
mkdir -p "$SONGS/Done" "$MODS/.vexmoor-push-$mark-$dead-aside-1-a/Done" \
  "$MODS/.vexmoor-push-$mark-$dead-aside-2-b/Cut" "$MODS/.vexmoor-push-$mark-$$" \
  "$MODS/.vexmoor-push-0000ffff-$dead"
echo new >"$SONGS/Done/Info.dat"
echo old >"$MODS/.vexmoor-push-$mark-$dead-aside-1-a/Done/Info.dat"
echo only >"$MODS/.vexmoor-push-$mark-$dead-aside-2-b/Cut/Info.dat"

: >"$FAKE_ADB_DIR/log"
start_app restarted
wait_until 15 page_asked || fail "the restarted app never asked for the headset status"
swept() { [[ ! -e "$MODS/$left" && ! -e "$MODS/.vexmoor-push-$mark-$dead-aside-1-a" ]]; }
wait_until 20 swept || fail "the crashed copy's leftovers stayed: $(ls -a "$MODS")"
[[ -d "$MODS/.vexmoor-push-$mark-$$" ]] || fail "a living process's staging folder was removed"
[[ -d "$MODS/.vexmoor-push-0000ffff-$dead" ]] || fail "another computer's staging folder was removed"
[[ "$(cat "$SONGS/Done/Info.dat")" == new ]] || fail "the map in place was touched"
[[ "$(cat "$MODS/.vexmoor-push-$mark-$dead-aside-2-b/Cut/Info.dat" 2>/dev/null || cat "$SONGS/Cut/Info.dat")" == only ]] ||
  fail "the map left aside by a cut move was lost"
wait_until 5 has_window || fail "no window after the restart"
close_app "$(app_window)" "restarted"
echo "close: ok"
