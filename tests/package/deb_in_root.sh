#!/bin/bash
# deb_in_root.sh DEB: run as root inside a fresh minimal Debian root by
# scripts/package_check.sh. Installs the package as a user would, tries both programs and the
# menu entry, purges it, and looks for anything it left.
set -euo pipefail
step() { printf '== %s (%s s)\n' "$*" "$SECONDS"; }
fail() {
  echo "FAIL: $*" >&2
  for f in "$T"/*.log; do [[ -s "$f" ]] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}
source "$(dirname "$0")/wait_until.sh"
gone() { ! kill -0 "$1" 2>/dev/null; }

# Every file on the root's own file system, but for what apt, dpkg and logs keep changing.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /check -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/lib/dpkg \
    -o -path /var/log -o -path /root \) -prune -o -print | sort
}

# GET PATH from 127.0.0.1:8766 over bash's own /dev/tcp (the fresh root has no curl): prints
# the reply, head and body.
get() {
  local reply
  { exec 5<>/dev/tcp/127.0.0.1/8766; } 2>/dev/null || return 1
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:8766\r\nConnection: close\r\n\r\n' "$1" >&5
  reply=$(timeout 10 cat <&5) || true
  exec 5>&-
  printf '%s' "$reply"
}

# Both programs, run in a network namespace of the check's own: port 8766 is free there
# whatever else runs on this machine, whose network the root shares.
programs() {
  step "pushserver on 127.0.0.1:8766"
  # The headset state needs adb's server; with no device attached it says so.
  pushserver >"$T/pushserver.log" 2>&1 &
  server=$!
  status_answered() { get /api/quest/status >"$T/status" && grep -q '^HTTP/1.1 200' "$T/status"; }
  wait_until 30 status_answered || fail "no status from pushserver: $(cat "$T/status")"
  grep -q '"state":"none"' "$T/status" || fail "not the state of no headset: $(tail -n 1 "$T/status")"
  get / | grep -q "<title>Vexmoor Push</title>" || fail "the installed page is not served"
  kill "$server"
  wait "$server" 2>/dev/null || true

  step "the desktop app under Xvfb"
  exec 3>"$T/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  has_display() { [[ -s "$T/display" ]]; }
  wait_until 10 has_display || fail "Xvfb did not start"
  DISPLAY=":$(tr -d '\n' <"$T/display")"
  export DISPLAY
  # The user's folders of a user of its own, so that purging is judged apart from user data.
  export HOME=$T/home XDG_RUNTIME_DIR=$T/runtime
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  vexmoor-push >"$T/app.log" 2>&1 &
  app=$!
  # The top-level window titled and classed as the app, mapped and viewable.
  app_window() {
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Vexmoor Push": \("vexmoor-push"/ { print $1; exit }')
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"
  }
  wait_until 60 app_window || fail "no window 'Vexmoor Push' of class vexmoor-push shown"
  xwininfo -root -tree | grep '"Vexmoor Push": ("vexmoor-push"' | sed 's/^ */   window /'
  about=$(get /api/about) || true
  [[ "$about" == *"\"version\":\"$version\""* ]] || fail "the app's service says: $about"
  kill "$app"
  wait_until 10 gone "$app" || fail "the app did not end on SIGTERM"
  adb kill-server >/dev/null 2>&1 || true
  kill "$xvfb"
}

if [[ "$1" == --programs ]]; then
  T=$2 version=$3 SECONDS=$4
  ip link set lo up
  programs
  exit 0
fi
DEB=$1
T=$(mktemp -d /tmp/check.XXXXXX)

step "apt-get update"
apt-get update -q >"$T/update.log" 2>&1 || fail "apt-get update"
snapshot >"$T/before"

step "apt-get install ./$(basename "$DEB")"
cp "$DEB" "$T/"
apt-get install -y -q --no-install-recommends "$T/$(basename "$DEB")" >"$T/install.log" 2>&1 ||
  fail "apt-get install of the package"
grep -E '^(Get|Setting up)' "$T/install.log" | wc -l | xargs printf '   %s downloads and set-ups\n'
dpkg-query -W -f='${Status}\n' vexmoor-push | grep -qx "install ok installed" ||
  fail "vexmoor-push is not installed"

# Every library the programs link is there, and both answer with the package's version.
version=$(dpkg-query -W -f='${Version}' vexmoor-push)
for program in pushserver vexmoor-push; do
  if ldd "/usr/bin/$program" | grep -q "not found"; then
    fail "$program lacks libraries: $(ldd "/usr/bin/$program" | grep "not found")"
  fi
  [[ "$("$program" --version)" == "$program $version" ]] ||
    fail "$program --version says '$("$program" --version)', not $version"
done
command -v adb >/dev/null || fail "adb did not come with the package"

# The check's own tools, once the package has shown that its dependencies are enough.
apt-get install -y -q --no-install-recommends xvfb x11-utils desktop-file-utils iproute2 \
  >"$T/tools.log" 2>&1 || fail "installing the check's own tools"
desktop-file-validate /usr/share/applications/vexmoor-push.desktop ||
  fail "the menu entry does not validate"
unshare -n bash "$0" --programs "$T" "$version" "$SECONDS"

step "apt-get purge"
apt-get purge -y -q vexmoor-push >"$T/purge.log" 2>&1 || fail "apt-get purge"
if dpkg-query -W -f='${Status}\n' vexmoor-push 2>/dev/null | grep -q "installed"; then
  fail "dpkg still knows vexmoor-push: $(dpkg-query -W -f='${Status}' vexmoor-push)"
fi
# What is new since before the install is a file of a package still installed (the
# dependencies, the check's own tools), or something their set-up made (a machine id, a
# cache a trigger rebuilt). Nothing of it may be of the package or speak of it.
snapshot >"$T/after"
# Packages list /lib, /bin and /sbin paths that live under /usr on a merged root.
cat /var/lib/dpkg/info/*.list | sed -E 's#^/(lib|lib64|bin|sbin)/#/usr/\1/#' |
  cat - /var/lib/dpkg/info/*.list | sort -u >"$T/owned"
comm -13 "$T/before" "$T/after" | comm -23 - "$T/owned" >"$T/new"
if grep -iE 'vexmoor|pushserver' "$T/new"; then fail "left after the purge (above)"; fi
tr '\n' '\0' <"$T/new" | xargs -0 -r grep -lis -e vexmoor -e pushserver >"$T/left" || true
if [[ -s "$T/left" ]]; then fail "left after the purge, naming the package: $(cat "$T/left")"; fi
if grep -iE 'vexmoor|pushserver' "$T/after"; then fail "left after the purge (above)"; fi
echo "   new after the purge, not of the package: $(wc -l <"$T/new") paths"
step "done"
rm -rf "$T"
