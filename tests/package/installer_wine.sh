#!/usr/bin/env bash
# installer_wine.sh SETUP.EXE: the Windows installer's round trip under Wine, in a copy of the
# project's prefix and a network namespace of its own (port 8766 is then free whatever runs
# beside it):
#   a silent install; the files, the Start-menu shortcut and the HKCU keys (uninstall entry,
#   link schemes) checked; the installed pushserver.exe started and asked for its status;
#   a silent uninstall that leaves the user's data and an adb.exe put in bin\; a second
#   install and an uninstall with /PURGE that leaves nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z "${VXP_IN_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
  exec env VXP_IN_NETNS=1 unshare -n bash "$0" "$@"
fi
if [[ -n "${VXP_IN_NETNS:-}" ]]; then ip link set lo up; fi

SETUP=$(realpath "$1")
T=$(mktemp -d "${TMPDIR:-/tmp}/vxp-installer.XXXXXX")
export WINEPREFIX=$T/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
SERVER=
cleanup() {
  local status=$?
  if [[ -n "$SERVER" ]]; then kill "$SERVER" 2>/dev/null || true; fi
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  if [[ $status -eq 0 ]]; then rm -rf "$T"; else echo "kept: $T" >&2; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
source "$(dirname "$0")/wait_until.sh"
wine() { /usr/lib/wine/wine64 "$@"; }

# The project's prefix when there is one (quick), else a new one.
if [[ -d "$root/build-win/wine/drive_c" ]]; then cp -a "$root/build-win/wine" "$WINEPREFIX"; fi
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p
wine wineboot --init >/dev/null 2>&1 || true

win_var() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
LOCAL=$(win_var LOCALAPPDATA)
APPDATA_U=$(unix_path "$(win_var APPDATA)")
INSTDIR_W="$LOCAL\\Programs\\Vexmoor Push"
INSTDIR=$(unix_path "$INSTDIR_W")
DATA=$(unix_path "$LOCAL\\Vexmoor Push")
SHORTCUT="$APPDATA_U/Microsoft/Windows/Start Menu/Programs/Vexmoor Push.lnk"
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VexmoorPush'
[[ -n "$LOCAL" && -n "$INSTDIR" ]] || fail "no LOCALAPPDATA in the prefix"

# reg_value KEY [NAME]: a value's data (the key's default without NAME); fails when absent.
reg_value() {
  local out
  if [[ -n "${2:-}" ]]; then out=$(wine reg query "$1" /v "$2" 2>/dev/null); else
    out=$(wine reg query "$1" /ve 2>/dev/null)
  fi || return 1
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    .*    REG_[A-Z_]*    //p' | head -n 1
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
key_gone() { ! key_exists "$1"; }

install_silently() {
  wine "$SETUP" /S || fail "the silent install failed ($?)"
  [[ -f "$INSTDIR/vexmoor-push.exe" ]] || fail "no vexmoor-push.exe in $INSTDIR"
}

# The uninstaller runs from a copy of itself in the temporary folder and returns at once:
# done is when its last step, the uninstall entry's removal, has happened.
uninstall_silently() {
  wine "$INSTDIR/uninstall.exe" /S "$@" || fail "the silent uninstall failed ($?)"
  wait_until 60 key_gone "$UNINSTALL_KEY" || fail "the uninstall entry is still there"
}

version=$(basename "$SETUP" | sed -n 's/^vexmoor-push-\(.*\)-setup\.exe$/\1/p')
[[ -n "$version" ]] || fail "no version in the installer's name: $SETUP"

echo "== silent install"
install_silently
for f in vexmoor-push.exe pushserver.exe static/index.html static/js/main.js README.txt \
  appicon/icon_512.png vexmoor-push.ico uninstall.exe; do
  [[ -f "$INSTDIR/$f" ]] || fail "not installed: $f"
done
[[ -d "$INSTDIR/bin" ]] || fail "no bin folder for adb.exe"
[[ -f "$SHORTCUT" ]] || fail "no Start-menu shortcut at $SHORTCUT"

check_value() {
  local got
  got=$(reg_value "$1" "${2:-}") || fail "no value ${2:-(default)} in $1"
  [[ "$got" == "$3" ]] || fail "$1 ${2:-(default)} is '$got', not '$3'"
}
check_value "$UNINSTALL_KEY" DisplayName "Vexmoor Push"
check_value "$UNINSTALL_KEY" DisplayVersion "$version"
check_value "$UNINSTALL_KEY" Publisher "Vexmoor Push developers"
check_value "$UNINSTALL_KEY" DisplayIcon "$INSTDIR_W\\vexmoor-push.ico"
check_value "$UNINSTALL_KEY" UninstallString "\"$INSTDIR_W\\uninstall.exe\""
check_value "$UNINSTALL_KEY" QuietUninstallString "\"$INSTDIR_W\\uninstall.exe\" /S"
size=$(reg_value "$UNINSTALL_KEY" EstimatedSize) || fail "no EstimatedSize"
kib=$(du -sk "$INSTDIR" | cut -f1)
((size > kib / 2 && size < kib * 2)) || fail "EstimatedSize $size KiB for $kib KiB on disk"
for scheme in beatsaver bsplaylist; do
  key="HKCU\\Software\\Classes\\$scheme"
  check_value "$key" "URL Protocol" ""
  check_value "$key\\shell\\open\\command" "" "\"$INSTDIR_W\\vexmoor-push.exe\" \"%1\""
  check_value "$key\\DefaultIcon" "" "$INSTDIR_W\\vexmoor-push.ico"
done
check_value 'HKCU\Software\Classes\beatsaver' "" "URL:BeatSaver One-Click"

echo "== the installed pushserver.exe"
wine "$INSTDIR/pushserver.exe" >"$T/pushserver.log" 2>&1 &
SERVER=$!
# Asked by a Windows program: the service answers only the programs of its own user, and a
# Linux process is nobody's on Wine's side.
http_get() { wine "$root/build-win/build/http_get.exe" 8766 "$1"; }
status_answered() { http_get /api/quest/status >"$T/status" 2>/dev/null; }
wait_until 60 status_answered || fail "pushserver.exe never answered: $(cat "$T/pushserver.log")"
# No adb.exe in the prefix: the service says so.
grep -q '"state":"no_adb"' "$T/status" || fail "status: $(cat "$T/status")"
http_get / >"$T/page" || fail "the installed page is not served"
grep -q "<title>Vexmoor Push</title>" "$T/page" || fail "the installed page is not the page"
refused=$(curl -s --max-time 5 -o /dev/null -w '%{http_code}' http://127.0.0.1:8766/api/quest/status)
[[ $refused == 403 ]] || fail "a program of no Windows user got $refused, not 403"
# Ended the Windows way: the shell's child is Wine's loader, not the program.
wine taskkill /F /IM pushserver.exe >/dev/null 2>&1 || fail "taskkill pushserver.exe"
wait "$SERVER" 2>/dev/null || true
SERVER=
port_free() { ! curl -s --max-time 1 -o /dev/null http://127.0.0.1:8766/; }
wait_until 20 port_free || fail "pushserver.exe still answers after it was stopped"

echo "== silent uninstall: the user's data stays"
mkdir -p "$DATA/webview"
echo prefs >"$DATA/webview/storage"
echo adb >"$INSTDIR/bin/adb.exe"
uninstall_silently
[[ -f "$DATA/webview/storage" ]] || fail "the user's data went without being asked"
[[ -f "$INSTDIR/bin/adb.exe" ]] || fail "the user's adb.exe went without being asked"
left=$(cd "$INSTDIR" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ "$left" == "./bin ./bin/adb.exe " ]] || fail "left in the install folder: $left"
[[ ! -e "$SHORTCUT" ]] || fail "the shortcut is still there"
for key in 'HKCU\Software\Classes\beatsaver' 'HKCU\Software\Classes\bsplaylist'; do
  key_gone "$key" || fail "$key is still there"
done

echo "== install again, uninstall with /PURGE: nothing left"
install_silently
# A scheme claimed by another program since is left to it.
wine reg add 'HKCU\Software\Classes\bsplaylist\shell\open\command' /ve /d '"C:\other.exe" "%1"' /f \
  >/dev/null 2>&1 || fail "reg add"
uninstall_silently /PURGE
[[ ! -e "$INSTDIR" ]] || fail "left: $(find "$INSTDIR" | head)"
[[ ! -e "$DATA" ]] || fail "the user's data stayed despite /PURGE"
[[ ! -e "$SHORTCUT" ]] || fail "the shortcut is still there"
key_gone 'HKCU\Software\Classes\beatsaver' || fail "beatsaver is still claimed"
check_value 'HKCU\Software\Classes\bsplaylist\shell\open\command' "" '"C:\other.exe" "%1"'
echo "installer: ok"
