#!/usr/bin/env bash
# Standard output and/or standard error closed at start: the log file in the system's
# temporary folder takes what would have gone there (the program's own report and what its
# child, xdg-open, writes), later runs append, and with both streams present there is none.
# Runs without a display, so the program reports the missing window and opens the browser.
source "$(dirname "$0")/lib.sh"

LOG="$TMPDIR/vexmoor-push.log"
REPORT="the window failed"
OUT_LINE="xdg-open out: http://127.0.0.1:8766"
ERR_LINE="xdg-open err: http://127.0.0.1:8766"

# run TAG REDIRECTIONS: starts the program with its streams closed as the shell words say,
# waits for the browser fallback and stops it.
run() {
  rm -f "$FAKE_OPEN_LOG"
  case "$2" in
    none) "$PROGRAM" >"$T/app-$1.out" 2>"$T/app-$1.err" & ;;
    out) "$PROGRAM" >&- 2>"$T/app-$1.err" & ;;
    err) "$PROGRAM" >"$T/app-$1.out" 2>&- & ;;
    both) "$PROGRAM" >&- 2>&- & ;;
  esac
  APP=$!
  PIDS+=($APP)
  wait_until 10 has_content "$FAKE_OPEN_LOG" || fail "$1: no browser fallback within 10 s"
  stop_app
  touch "$T/app-$1.out" "$T/app-$1.err"
}

count() { grep -c -F -- "$1" "$2" || true; }

# expect TAG FILE REPORTS OUT_LINES ERR_LINES
expect() {
  local got="$(count "$REPORT" "$2") $(count "$OUT_LINE" "$2") $(count "$ERR_LINE" "$2")"
  [[ "$got" == "$3 $4 $5" ]] || fail "$1: $2 holds report/out/err $got, not $3 $4 $5"
}

run present none
[[ ! -e "$LOG" ]] || fail "present: a log file was created"
expect present "$T/app-present.out" 0 1 0
expect present "$T/app-present.err" 1 0 1

run no-out out
expect no-out "$LOG" 0 1 0
expect no-out "$T/app-no-out.err" 1 0 1
[[ "$(stat -c %a "$LOG")" == 600 ]] || fail "the log file is not private: $(stat -c %a "$LOG")"

run no-err err
expect no-err "$LOG" 1 1 1
expect no-err "$T/app-no-err.out" 0 1 0

run no-both both
run no-both-again both
expect both "$LOG" 3 3 3

# A link planted at the log's name is refused: the program stops before it serves, and the
# file behind the link is left alone.
rm -f "$LOG" "$FAKE_OPEN_LOG"
echo precious >"$T/victim"
ln -s "$T/victim" "$LOG"
"$PROGRAM" >&- 2>"$T/app-link.err" && status=0 || status=$?
[[ $status -ne 0 ]] || fail "link: the program ran on"
[[ "$(cat "$T/victim")" == precious ]] || fail "link: the victim's file was written"
grep -q "cannot open the log file" "$T/app-link.err" || fail "link: no message on standard error"
[[ ! -e "$FAKE_OPEN_LOG" ]] || fail "link: the browser was opened"
echo "streams: ok"
