#!/usr/bin/env bash
# The browser fallback: with no display, and when the web view's process dies under a shown
# window. Either way the failure is reported on standard error, the default browser (a fake
# xdg-open) gets the page address, and the service goes on answering.
source "$(dirname "$0")/lib.sh"

opened() { has_content "$FAKE_OPEN_LOG"; }

# check_fallback TAG WHAT: the common outcome; WHAT is expected in the report.
check_fallback() {
  wait_until 10 opened || fail "$1: the browser was not asked to open the page"
  [[ "$(cat "$FAKE_OPEN_LOG")" == "http://127.0.0.1:8766" ]] ||
    fail "$1: the browser was asked for: $(cat "$FAKE_OPEN_LOG")"
  grep -q "http://127.0.0.1:8766" "$T/app-$1.err" || fail "$1: the report lacks the address"
  grep -q "$2" "$T/app-$1.err" || fail "$1: the report lacks '$2'"
  rm -f "$FAKE_ADB_DIR/log"
  [[ "$(curl -sf http://127.0.0.1:8766/api/quest/status)" == '{"devices":[],"state":"none"}' ]] ||
    fail "$1: the service does not answer"
  page_asked || fail "$1: the status request did not reach adb"
  sleep 0.3
  kill -0 "$APP" || fail "$1: the process did not keep serving"
  stop_app
  rm -f "$FAKE_OPEN_LOG"
}

# No display at all.
start_app nodisplay
check_fallback nodisplay "cannot open display"

# A window that was shown, whose web process is then killed.
start_x
rm -f "$FAKE_ADB_DIR/log"
start_app crash
wait_until 15 page_asked || fail "crash: the page never asked for the headset status"
web_process="$(pgrep -P "$APP" -f WebKitWebProcess | head -n 1 || true)"
[[ -n "$web_process" ]] || fail "crash: no web process found"
kill -KILL "$web_process"
wait_until 10 opened || fail "crash: the browser was not asked to open the page"
wait_until 5 no_window || fail "crash: the window was still there 5 s after the page was opened"
check_fallback crash "the web view's process crashed"
echo "fallback: ok"
