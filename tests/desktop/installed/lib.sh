# Shared set-up for the tests that run the installed program. Source it first thing:
#   source "$(dirname "$0")/lib.sh"
# Environment from CTest: VXP_INSTALLED (a prefix filled by `cmake --install`), VXP_SUPPORT
# (tests/support), VXP_SCRATCH (a folder for this test's files).
set -euo pipefail

# A network namespace of the test's own, when the system allows one, so that port 8766 is
# free here whatever else runs beside it.
if [[ -z "${VXP_IN_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
  exec env VXP_IN_NETNS=1 unshare -n bash "$0" "$@"
fi
if [[ -n "${VXP_IN_NETNS:-}" ]]; then ip link set lo up; fi

HERE="$(cd "$(dirname "$0")" && pwd)"
NAME="$(basename "$0" .sh)"
mkdir -p "$VXP_SCRATCH"
T="$(mktemp -d "$VXP_SCRATCH/$NAME.XXXXXX")"
# The runtime folder holds the single-instance socket, whose path must be short.
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/vxp-run.XXXXXX)"
PIDS=()

fail() {
  echo "FAIL: $*" >&2
  for f in "$T"/app*.err "$T"/app*.out; do
    [[ -s "$f" ]] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

cleanup() {
  local status=$?
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do wait "${PIDS[i]}" 2>/dev/null || true; done
  rm -rf "$XDG_RUNTIME_DIR"
  # The web engine's helper processes can outlive the window by a moment, writing its caches.
  if [[ $status -eq 0 ]]; then rm -rf "$T" 2>/dev/null || { sleep 1 && rm -rf "$T"; }; else echo "kept: $T" >&2; fi
}
trap cleanup EXIT

# Everything the program and its web engine write below the user's folders lands here.
export HOME="$T/home" XDG_DATA_HOME="$T/data" XDG_CACHE_HOME="$T/cache"
export XDG_CONFIG_HOME="$T/config" TMPDIR="$T/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The installed copy, and fake adb and xdg-open ahead of the real ones on PATH.
cp -a "$VXP_INSTALLED" "$T/prefix"
PROGRAM="$T/prefix/bin/vexmoor-push"
mkdir -p "$T/bin" "$T/adb"
cp "$VXP_SUPPORT/fake_adb.sh" "$T/bin/adb"
cp "$HERE/fake_xdg_open.sh" "$T/bin/xdg-open"
chmod +x "$T/bin/adb" "$T/bin/xdg-open"
export PATH="$T/bin:$PATH" FAKE_ADB_DIR="$T/adb" FAKE_OPEN_LOG="$T/opened"

# wait_until SECONDS COMMAND...: polls COMMAND every 20 ms; false when time runs out.
wait_until() {
  local limit=$(($1 * 50)) i
  shift
  for ((i = 0; i < limit; i++)); do
    if "$@"; then return 0; fi
    sleep 0.02
  done
  return 1
}

# xdotool with a limit: its --sync waits on the window manager, which on a starved machine may
# never answer; a test then fails with a reason instead of hanging until CTest kills it.
xdo() { timeout 20 xdotool "$@" || fail "xdotool $* did not finish within 20 s"; }

has_content() { [[ -s "$1" ]]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# start_x [wm]: a private X server (the server picks a free display) and, with "wm", openbox.
start_x() {
  exec 3>"$T/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
  PIDS+=($!)
  exec 3>&-
  wait_until 10 has_content "$T/display" || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '\n' <"$T/display")"
  if [[ "${1:-}" == wm ]]; then
    # On a starved machine openbox now and then fails to open the display Xvfb has just
    # announced ("Failed to open the display") and exits: it is started again, at most three
    # times, while the X server answers.
    local try wm
    for try in 1 2 3; do
      openbox --sm-disable >>"$T/openbox.log" 2>&1 &
      wm=$!
      PIDS+=($wm)
      wait_until 10 wm_ready_or_gone "$wm"
      wm_ready && return 0
      gone "$wm" || fail "openbox did not start within 10 s"
      timeout 5 xprop -root >/dev/null 2>&1 || fail "Xvfb does not answer: $(tail -n 3 "$T/xvfb.log")"
      sleep 0.2
    done
    fail "openbox did not start: $(tail -n 3 "$T/openbox.log")"
  fi
}

# (With a limit: an X server that has not come up yet may leave a client waiting.)
wm_ready() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wm_ready_or_gone() { wm_ready || gone "$1"; }

# start_session_bus: a session bus of the test's own for what starts after it.
start_session_bus() {
  dbus-daemon --session --nofork --print-address=4 4>"$T/bus" >"$T/dbus.log" 2>&1 &
  PIDS+=($!)
  wait_until 10 has_content "$T/bus" || fail "dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$T/bus")"
}

# start_app TAG [ARGS...]: runs the installed program; its streams go to $T/app-TAG.out and .err.
start_app() {
  "$PROGRAM" "${@:2}" >"$T/app-$1.out" 2>"$T/app-$1.err" &
  APP=$!
  PIDS+=($APP)
}

# stop_app: ends a program left serving (the browser fallback never returns).
stop_app() {
  kill "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
}

# The page has asked for the headset status: the first request has reached adb.
page_asked() { grep -q devices "$FAKE_ADB_DIR/log" 2>/dev/null; }

# first_window SEARCH-ARGS...: the first window xdotool's search finds. The search dies with
# BadWindow when a window goes away while it walks the tree (the window manager's and the
# web engine's do, at start), so it is tried again for a moment before nothing counts.
first_window() {
  local i w
  for ((i = 0; i < 25; i++)); do
    w="$(xdotool search "$@" 2>/dev/null | head -n 1)" && [[ -n "$w" ]] && { echo "$w"; return; }
    sleep 0.02
  done
}

app_window() { first_window --name '^Vexmoor Push$'; }
has_window() { [[ -n "$(app_window)" ]]; }
# No window titled "Vexmoor Push": a search that found none, not one that died of a window
# going away (see first_window).
no_window() {
  local found
  found="$(xdotool search --name '^Vexmoor Push$' 2>"$T/search.err")"
  [[ -z "$found" && ! -s "$T/search.err" ]]
}

# Window states, for wait_until: the X server and the window manager carry out a request in
# their own time, so a test waits for its outcome rather than reading it at once.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
not_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: Is\(UnMapped\|Unviewable\)"; }
active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
# The window has the keyboard focus, itself or a window inside it, or the window manager names
# it the active window (openbox may hold the input focus on its frame).
has_focus() {
  [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ||
    "$(xdotool getwindowfocus -f 2>/dev/null)" == "$1" ]] ||
    xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -qw "$(printf '0x%x' "$1")"
}

# activate WINDOW WHAT: brings WINDOW, once it is shown, to the front and waits until it has
# the focus, so that keys typed next go to it. WHAT names it in a failure.
activate() {
  wait_until 10 viewable "$1" || fail "$2 was not shown within 10 s"
  xdo windowactivate --sync "$1"
  wait_until 5 has_focus "$1" || fail "$2 did not get the focus within 5 s of its activation"
}

# closed WINDOW: the window is gone, or at least no longer shown.
closed() { ! xwininfo -id "$1" >/dev/null 2>&1 || not_viewable "$1"; }

# close_app WINDOW WHAT: closes WINDOW through the window manager (Alt+F4, with the window in
# front) and waits until the program ($APP) has ended, with 0. (On a busy machine the web
# engine may take its time to let the window go and to end: both limits are long.)
close_app() {
  activate "$1" "$2: the window"
  xdo key --clearmodifiers alt+F4
  wait_until 30 closed "$1" || fail "$2: the window was still shown 30 s after Alt+F4"
  wait_until 30 gone "$APP" || fail "$2: the process did not end within 30 s of its window's close"
  local status=0
  wait "$APP" || status=$?
  ((status == 0)) || fail "$2: exit status $status after the window closed"
}

# close_when_done WINDOW PID WHAT: Alt+F4 on the window until its process (a child of this
# shell) ends (30 s at most), with 0. While the page still counts an install as unfinished (its
# reply on the way after the map is in place) the window asks first; an Alt+F4 once it has
# finished closes.
close_when_done() {
  local i status=0
  for ((i = 0; i < 15; i++)); do
    timeout 20 xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 2>/dev/null || true
    if wait_until 2 gone "$2"; then
      wait "$2" || status=$?
      ((status == 0)) || fail "$3: exit status $status after the window closed"
      return 0
    fi
  done
  fail "$3: closing the window did not end the process"
}

# The ports the process listens on.
listening_ports() {
  ss -Hltnp | awk -v p="pid=$1," 'index($0, p) { n = split($4, a, ":"); print a[n] }' | sort -u
}

# A ready headset with SongCore's folder, for installs.
SONGS="$FAKE_ADB_DIR/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels"
headset_ready() {
  printf 'List of devices attached\n1WMHH000000000\tdevice\n\n' >"$FAKE_ADB_DIR/devices"
  echo "Quest 3" >"$FAKE_ADB_DIR/model"
  mkdir -p "$SONGS"
}
# installed NAME: the map NAME is on the headset.
installed() { [[ -f "$SONGS/$1/Info.dat" ]]; }

# make_map_folder FOLDER [SONG]: an unzipped map in FOLDER (made), whose song is SONG (else the
# folder's name): a song of its own, as the service does not copy a map already on the headset
# again.
make_map_folder() {
  mkdir -p "$1"
  printf '{"_songName":"%s"}\n' "${2:-$(basename "$1")}" >"$1/Info.dat"
  echo 'not really audio' >"$1/song.egg"
}

# make_map PATH: a map archive (Info.dat at its root) at PATH, its song named after it.
make_map() {
  local src
  src="$(mktemp -d "$T/map.XXXXXX")"
  make_map_folder "$src" "$(basename "$1" .zip)"
  (cd "$src" && zip -q -r "$1" .)
  rm -rf "$src"
}

# press KEY...: keys to whatever window has the focus.
press() { xdotool key --clearmodifiers --delay 60 "$@"; }

# Drags from another program onto the window, with the X server's own pointer: drag_source (a
# small GTK drag source offering text/uri-list, as file managers do) is moved by xdotool.
# drag_over WINDOW PATH...: shows a drag source for PATH... and drags from it until the pointer
# rests over WINDOW's middle, the button still held; drop_now then lets go and waits for the
# drag's end.
drag_over() {
  local window="$1" source
  shift
  "$VXP_DRAG_SOURCE" "$@" >"$T/source.out" 2>"$T/source.err" &
  DRAG_SOURCE=$!
  PIDS+=($DRAG_SOURCE)
  wait_until 10 grep -q ready "$T/source.out" || fail "the drag source did not show"
  source="$(first_window --onlyvisible --name '^drag source$')"
  wait_until 10 viewable "$source" || fail "the drag source's window was not shown within 10 s"
  xdo windowmove --sync "$source" 100 100
  local sx sy wx wy i
  read -r sx sy < <(centre "$source")
  read -r wx wy < <(centre "$window")
  xdo mousemove --sync "$sx" "$sy" mousedown 1
  # Past the drag threshold in small steps, then across to the window, pausing as a hand does.
  for ((i = 1; i <= 20; i++)); do
    xdo mousemove --sync $((sx + (wx - sx) * i / 20)) $((sy + (wy - sy) * i / 20))
    sleep 0.05
  done
  sleep 0.5
  xdo mousemove --sync $((wx + 5)) $((wy + 5))
}
drop_now() {
  xdotool mouseup 1
  wait_until 5 grep -q dropped "$T/source.out" || fail "the drag did not end"
  kill "$DRAG_SOURCE" 2>/dev/null || true
}

# centre WINDOW: its middle on the screen.
centre() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print int(x + w / 2), int(y + h / 2) }'
}

# A fake map site of the test's own (tests/desktop/fake_site_server), reached through
# VXP_MAP_SITE. add_site_map KEY SONG first, for each map: its zip, hashed as the site hashes
# them (the hash left in $HASH); start_fake_site then serves them, logging each request to $T/site.log.
SITE="$T/site"
add_site_map() {
  local src hash
  mkdir -p "$SITE/maps/id" "$SITE/maps/hash" "$SITE/cdn" "$SITE/playlists"
  src="$(mktemp -d "$T/src.XXXXXX")"
  printf '{"_songName":"%s","_difficultyBeatmapSets":[{"_difficultyBeatmaps":[{"_beatmapFilename":"E.dat"}]}]}' "$2" >"$src/Info.dat"
  echo "notes of $2" >"$src/E.dat"
  echo 'not really audio' >"$src/song.egg"
  hash="$(cat "$src/Info.dat" "$src/E.dat" | sha1sum | cut -d' ' -f1)"
  (cd "$src" && zip -q -r "$SITE/cdn/$hash.zip" .)
  printf '{"id":"%s","name":"%s","uploader":{"name":"u"},"metadata":{"songName":"%s","levelAuthorName":"Mapper"},"versions":[{"hash":"%s","state":"Published","createdAt":"2024-01-01T00:00:00Z","downloadURL":"@BASE@/cdn/%s.zip"}]}' \
    "$1" "$2" "$2" "$hash" "$hash" >"$SITE/maps/id/$1"
  cp "$SITE/maps/id/$1" "$SITE/maps/hash/$hash"
  HASH="$hash"
}
start_fake_site() {
  coproc FAKE_SITE { exec "$VXP_FAKE_SITE" "$SITE" "$T/site.log"; }
  PIDS+=($FAKE_SITE_PID)
  read -r -u "${FAKE_SITE[0]}" SITE_PORT || fail "the fake site did not start"
  export VXP_MAP_SITE="http://127.0.0.1:$SITE_PORT"
}
