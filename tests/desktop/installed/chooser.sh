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
  xdo windowactivate --sync "$(app_window)"
  sleep 0.5
  # From the page's start Shift+Tab goes round to its last control, "Choose maps" ("Clear
  # finished" is off while nothing has finished), whatever the headset bar above shows.
  press shift+Tab space
  wait_until 10 has_chooser || fail "$1: no chooser titled 'Choose maps'"
  xdo windowactivate --sync "$(chooser)"
  sleep 0.5
  xdotool type --delay 40 "$2"
  sleep 0.3
  press Return
  wait_until 10 bash -c "! xdotool search --name '^Choose maps$' >/dev/null" ||
    fail "$1: the chooser did not take '$2' (not in the folder it opened in?)"
}

# close TAG: closes the window.
close() {
  xdo windowactivate --sync "$(app_window)" key --clearmodifiers alt+F4
  wait_until 10 gone "$APP" || fail "$1: closing the window did not end the process"
  wait "$APP" || fail "$1: exit status $? after the window closed"
}

# Downloads named, under a name of the user's language.
DOWNLOADS="$HOME/Téléchargements"
mkdir -p "$DOWNLOADS" "$XDG_CONFIG_HOME"
echo 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$DOWNLOADS/Fetched Song.zip"
choose downloads "Fetched Song.zip"
wait_until 15 installed "Fetched Song" || fail "downloads: the map was not installed"
close downloads

# Nothing named: the home folder.
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
make_map "$HOME/At Home.zip"
choose home "At Home.zip"
wait_until 15 installed "At Home" || fail "home: the map was not installed"
close home

# Named but missing: the home folder too.
echo 'XDG_DOWNLOAD_DIR="$HOME/Gone"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
rm -rf "$SONGS/At Home"
choose missing "At Home.zip"
wait_until 15 installed "At Home" || fail "missing: the map was not installed"
close missing
echo "chooser: ok"
