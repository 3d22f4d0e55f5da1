#!/usr/bin/env bash
# The window's "Choose maps" chooser opens in the user's Downloads folder as xdg-user-dirs
# names it, and in the home folder when none is named or it is missing. Checked through the
# real dialog: the name of an archive alone, typed into it, resolves against the folder it
# opened in, and the archive installs.
source "$(dirname "$0")/lib.sh"

start_x wm
headset_ready
chooser() { xdotool search --name '^Choose maps$' 2>/dev/null | head -n 1; }
has_chooser() { [[ -n "$(chooser)" ]]; }

# choose TAG FILE: opens the chooser from the page with the keyboard, types FILE, opens it.
choose() {
  rm -f "$FAKE_ADB_DIR/log"
  start_app "$1"
  wait_until 15 page_asked || fail "$1: the page never asked for the headset status"
  wait_until 5 has_window || fail "$1: no window"
  activate "$(app_window)" "$1: the window"
  # From the page's start Shift+Tab goes round to its last control, "Choose maps" ("Clear
  # finished" is off while nothing has finished), whatever the headset bar above shows.
  press shift+Tab space
  wait_until 10 has_chooser || fail "$1: no chooser titled 'Choose maps'"
  activate "$(chooser)" "$1: the chooser"
  # Ctrl+L opens the chooser's location entry, where a name alone resolves against the folder
  # shown. (Typed into the file list, a name would start a search below that folder instead,
  # whose results arrive in their own time.)
  press ctrl+l
  xdotool type --delay 40 "$2"
  press Return
  wait_until 10 bash -c "! xdotool search --name '^Choose maps$' >/dev/null" ||
    fail "$1: the chooser did not take '$2' (not in the folder it opened in?)"
}

# Downloads named, under a name of the user's language.
DOWNLOADS="$HOME/Téléchargements"
mkdir -p "$DOWNLOADS" "$XDG_CONFIG_HOME"
echo 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$DOWNLOADS/Fetched Song.zip"
choose downloads "Fetched Song.zip"
wait_until 15 installed "Fetched Song" || fail "downloads: the map was not installed"
close_app "$(app_window)" downloads

# Nothing named: the home folder.
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$HOME/At Home.zip"
choose home "At Home.zip"
wait_until 15 installed "At Home" || fail "home: the map was not installed"
close_app "$(app_window)" home

# Named but missing: the home folder too.
echo 'XDG_DOWNLOAD_DIR="$HOME/Gone"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
rm -rf "$SONGS/At Home"
choose missing "At Home.zip"
wait_until 15 installed "At Home" || fail "missing: the map was not installed"
close_app "$(app_window)" missing
echo "chooser: ok"
