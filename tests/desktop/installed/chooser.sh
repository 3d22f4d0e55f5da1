#!/usr/bin/env bash
# The window's "Choose maps" chooser opens in the user's Downloads folder as xdg-user-dirs
# names it, and in the home folder when none is named or it is missing. Checked through the
# real dialog: the name of an archive alone, typed into it, resolves against the folder it
# opened in, and the archive installs. "Choose a map folder" chooses a folder the same way.
source "$(dirname "$0")/lib.sh"

start_x wm
headset_ready
# The page's two choosers: "Choose maps" is its last control, which Shift+Tab from the page's
# start goes round to ("Clear finished" is off while nothing has finished), whatever the
# headset bar above shows; "Choose a map folder" comes just before it.
TITLE_FILES='Choose maps'
TITLE_FOLDER='Choose a map folder'
dialog() { xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
has_dialog() { [[ -n "$(dialog "$1")" ]]; }
dialog_gone() { ! has_dialog "$1"; }

# open_chooser TAG TITLE: starts the app and opens the chooser of that title from the page with
# the keyboard. On a loaded machine keys typed while the window and its page are still starting
# may be lost (the page then never opens it): the app is then started again, at most 3 times.
open_chooser() {
  local tag="$1" title="$2" attempt
  for ((attempt = 1; attempt <= 3; attempt++)); do
    rm -f "$FAKE_ADB_DIR/log"
    start_app "$tag"
    wait_until 15 page_asked || fail "$tag: the page never asked for the headset status"
    wait_until 5 has_window || fail "$tag: no window"
    activate "$(app_window)" "$tag: the window"
    if [[ "$title" == "$TITLE_FOLDER" ]]; then press shift+Tab shift+Tab space; else press shift+Tab space; fi
    wait_until 10 has_dialog "$title" && return 0
    echo "$tag: no chooser titled '$title' 10 s after the keys (attempt $attempt); starting again"
    stop_app
  done
  fail "$tag: no chooser titled '$title' in 3 starts"
}

# choose TAG TITLE NAME: opens the chooser of that title, types NAME (a file, or a folder for the
# folder chooser) and takes it.
choose() {
  local tag="$1" title="$2" name="$3"
  open_chooser "$tag" "$title"
  activate "$(dialog "$title")" "$tag: the chooser"
  # Ctrl+L opens the chooser's location entry, where a name alone resolves against the folder
  # shown. (Typed into the file list, a name would start a search below that folder instead,
  # whose results arrive in their own time.)
  press ctrl+l
  xdotool type --delay 40 "$name"
  press Return
  wait_until 10 dialog_gone "$title" ||
    fail "$tag: the chooser did not take '$name' (not in the folder it opened in?)"
}

# Downloads named, under a name of the user's language.
DOWNLOADS="$HOME/Téléchargements"
mkdir -p "$DOWNLOADS" "$XDG_CONFIG_HOME"
echo 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$DOWNLOADS/Fetched Song.zip"
choose downloads "$TITLE_FILES" "Fetched Song.zip"
wait_until 15 installed "Fetched Song" || fail "downloads: the map was not installed"
close_when_done "$(app_window)" "$APP" downloads

# Nothing named: the home folder.
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$HOME/At Home.zip"
choose home "$TITLE_FILES" "At Home.zip"
wait_until 15 installed "At Home" || fail "home: the map was not installed"
close_when_done "$(app_window)" "$APP" home

# Named but missing: the home folder too.
echo 'XDG_DOWNLOAD_DIR="$HOME/Gone"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
rm -rf "$SONGS/At Home"
choose missing "$TITLE_FILES" "At Home.zip"
wait_until 15 installed "At Home" || fail "missing: the map was not installed"
close_when_done "$(app_window)" "$APP" missing

# "Choose a map folder" opens a folder chooser (the view's request does not say which input
# asked): the unzipped map folder chosen installs as its zip would.
make_map_folder "$HOME/Loose Song"
choose folder "$TITLE_FOLDER" "Loose Song"
wait_until 15 installed "Loose Song" || fail "folder: the chosen map folder was not installed"
close_when_done "$(app_window)" "$APP" folder
echo "chooser: ok"
