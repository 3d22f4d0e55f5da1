#!/usr/bin/env bash
# One-click links with the real window, with a session bus and without one: a launch with
# `beatsaver://<key>` while the app runs ends at once with 0, raises the first window, and the
# map is downloaded from a fake site and installed there; a link that is no key installs
# nothing and reaches no shell; a first launch with a link installs it too. A playlist's link
# `bsplaylist://playlist/<address>` is handed over the same way: the page adds the playlist from
# the fake site and installs its song that the headset lacks.
source "$(dirname "$0")/lib.sh"

start_x wm
headset_ready

# The fake site: two maps, each with its zip, hashed as the site hashes them.
add_site_map 1a2b "Linked Song"
add_site_map 3c4d "First Song"
add_site_map 5e6f "Listed Song"
printf '{"playlistTitle":"Linked Mix","playlistAuthor":"Curator","songs":[{"hash":"%s","songName":"Listed Song"}]}' \
  "$HASH" >"$SITE/playlists/mix.bplist"
PLAYLISTS="$FAKE_ADB_DIR/sdcard/ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists"
start_fake_site

viewable() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
our_apps() { pgrep -P $$ -x vexmoor-push | wc -l; }
asked_site() { grep -qx "$1" "$T/site.log" 2>/dev/null; }

check() {
  rm -rf "$SONGS"/*
  : >"$T/site.log"
  start_app "$1"
  wait_until 15 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 5 has_window || fail "$1: no window"
  local W first="$APP"
  W="$(app_window)"
  xdo windowminimize --sync "$W"
  wait_until 5 not_viewable "$W" || fail "$1: the window did not go down"

  local started=$SECONDS status
  "$PROGRAM" "beatsaver://1a2b/" >"$T/app-$1-link.out" 2>"$T/app-$1-link.err" && status=0 || status=$?
  ((status == 0)) || fail "$1: the launch with a link ended with $status"
  ((SECONDS - started <= 5)) || fail "$1: the launch with a link took $((SECONDS - started)) s"
  wait_until 5 viewable "$W" || fail "$1: the window was not raised"
  wait_until 20 installed "1a2b (Linked Song - Mapper)" || fail "$1: the linked map was not installed: $(ls "$SONGS")"
  asked_site /maps/id/1a2b || fail "$1: the site was not asked for the map"

  # A link that is no key: nothing asked of the site, nothing run.
  "$PROGRAM" 'beatsaver://1a;touch${IFS}'"$T/ran" >"$T/app-$1-bad.out" 2>"$T/app-$1-bad.err" ||
    fail "$1: the launch with a bad link failed"
  "$PROGRAM" 'beatsaver://$(touch '"$T/ran"')' >>"$T/app-$1-bad.out" 2>>"$T/app-$1-bad.err" ||
    fail "$1: the launch with a bad link failed"
  wait_until 10 grep -q "not a map link" "$T/app-$1.err" || fail "$1: the bad link was not refused"
  [[ ! -e "$T/ran" ]] || fail "$1: a link reached a shell"
  [[ "$(wc -l <"$T/site.log")" -le 3 ]] || fail "$1: the site was asked: $(cat "$T/site.log")"
  [[ "$(our_apps)" == 1 ]] || fail "$1: $(our_apps) app processes running"

  # A playlist's link: the playlist is fetched from its address and its song installed.
  rm -rf "$PLAYLISTS"
  xdo windowminimize --sync "$W"
  "$PROGRAM" "bsplaylist://playlist/$VXP_MAP_SITE/playlists/mix.bplist" \
    >"$T/app-$1-list.out" 2>"$T/app-$1-list.err" || fail "$1: the launch with a playlist link failed"
  wait_until 5 viewable "$W" || fail "$1: the window was not raised for the playlist link"
  wait_until 20 test -f "$PLAYLISTS/Linked Mix.bplist" || fail "$1: the linked playlist was not added"
  wait_until 20 installed "5e6f (Listed Song - Mapper)" || fail "$1: the playlist's song was not installed"
  asked_site /playlists/mix.bplist || fail "$1: the site was not asked for the playlist"
  [[ "$(our_apps)" == 1 ]] || fail "$1: $(our_apps) app processes running"

  xdo windowactivate --sync "$W" key --clearmodifiers alt+F4
  wait_until 10 gone "$first" || fail "$1: closing the window did not end the process"

  # A first launch with a link installs it.
  start_app "$1-first" "beatsaver://3c4d"
  wait_until 20 installed "3c4d (First Song - Mapper)" || fail "$1: the first launch's link was not installed"
  wait_until 5 has_window || fail "$1: no window for the first launch with a link"
  xdo windowactivate --sync "$(app_window)" key --clearmodifiers alt+F4
  wait_until 10 gone "$APP" || fail "$1-first: closing the window did not end the process"
}

check lock

rm -f "$XDG_RUNTIME_DIR"/vexmoor-push.*
start_session_bus
check bus
[[ ! -e "$XDG_RUNTIME_DIR/vexmoor-push.lock" ]] || fail "bus: the lock was used beside the bus"
echo "one_click: ok"
