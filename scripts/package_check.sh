#!/usr/bin/env bash
# package_check.sh DEB: tries the Debian package where users install it, on a fresh minimal
# Debian 12 root (debootstrap --variant=minbase), entered through private mount, PID, UTS and
# IPC namespaces with pivot_root, as root. In it (tests/package/deb_in_root.sh):
#   apt-get install ./DEB pulls every dependency; in a network namespace of its own,
#   pushserver answers /api/quest/status on 127.0.0.1:8766 and the desktop app shows its
#   window under Xvfb; desktop-file-validate accepts the installed menu entry; apt-get purge
#   leaves nothing of the package.
# The pristine root is built once per mirror and kept in $VXP_ROOT_CACHE
# (default /var/tmp/vexmoor-push-roots); each run unpacks a new copy and removes it after.
# Runs as root (through sudo otherwise); the root's network is the machine's own (apt needs it).
set -euo pipefail
SELF=$(realpath "${BASH_SOURCE[0]}")
SUITE=bookworm
CHROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { printf 'package check: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }
now() { date +%s; }

# --- inside the namespaces: PID 1, mounts what a booted machine has, enters the root -------
if [[ "${1:-}" == --inner ]]; then
  root=$2
  [[ $$ == 1 ]] || die "the inner part must be PID 1 of its PID namespace"
  mount --bind "$root" "$root"
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  mount -t tmpfs -o nosuid,nodev,mode=755 run "$root/run"
  mkdir -m 1777 "$root/run/lock"
  cd "$root"
  pivot_root . .
  umount -l .
  cd /
  rc=0
  chroot . /usr/bin/env -i PATH=$CHROOT_PATH HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/bash /check/deb_in_root.sh /check/package.deb ||
    rc=$?
  # PID 1 of this namespace: -1 reaches only what the check left running (adb's server).
  kill -KILL -1 2>/dev/null || true
  exit "$rc"
fi

# --- outside ---------------------------------------------------------------------------------
[[ $# == 1 && -f "$1" ]] || die "usage: package_check.sh DEB"
if [[ $(id -u) != 0 ]]; then exec sudo bash "$SELF" "$@"; fi   # debootstrap, namespaces
DEB=$(realpath "$1")
CHECK_SCRIPT=$(dirname "$SELF")/../tests/package/deb_in_root.sh
CACHE=${VXP_ROOT_CACHE:-/var/tmp/vexmoor-push-roots}
mkdir -p "$CACHE"
WORK=$(mktemp -d "$CACHE/run.XXXXXX")
NS_PID=

# Nothing is mounted under WORK in this namespace (the mounts live in the check's own), and
# rm never crosses into another file system.
cleanup() {
  if [[ -n "$NS_PID" ]]; then kill -KILL "$NS_PID" 2>/dev/null || true; fi
  rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mirror() {
  apt-get update --print-uris 2>/dev/null |
    sed -nE "s#^'(.*)/dists/$SUITE/InRelease'.*#\\1#p" | head -n 1
}

# The machine's apt sources, keyrings they name, and apt settings no package owns (mirror
# options, a proxy): the root fetches from where this machine does.
configure_apt() {
  local r=$1 f k
  rm -f "$r/etc/apt/sources.list"
  if [[ -f /etc/apt/sources.list ]]; then cp /etc/apt/sources.list "$r/etc/apt/"; fi
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [[ -f "$f" ]]; then cp "$f" "$r/etc/apt/sources.list.d/"; fi
  done
  for k in $(cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
    grep -oiE '(signed-by:|signed-by=)[[:space:]]*/[^] ,]+' | sed -E 's/^[^/]*//' | sort -u); do
    if [[ -f "$k" && ! -e "$r$k" ]]; then cp --parents "$k" "$r"; fi
  done
  for f in /etc/apt/apt.conf /etc/apt/apt.conf.d/* /etc/apt/preferences.d/* \
    /etc/apt/trusted.gpg.d/* /etc/dpkg/dpkg.cfg.d/*; do
    if [[ -f "$f" ]] && ! dpkg -S "$f" >/dev/null 2>&1; then
      mkdir -p "$r$(dirname "$f")"
      cp -p "$f" "$r$f"
    fi
  done
  local proxy=${http_proxy:-${HTTP_PROXY:-}}
  if [[ -n "$proxy" ]] && ! grep -rqs 'Acquire::http::Proxy' "$r/etc/apt/apt.conf.d"; then
    printf 'Acquire::http::Proxy "%s";\n' "$proxy" >"$r/etc/apt/apt.conf.d/99proxy"
  fi
}

m=$(mirror)
[[ -n "$m" ]] || die "this machine's apt has no source for $SUITE (apt-get update first?)"
key=$(printf '%s %s minbase' "$m" "$SUITE" | sha1sum | cut -c1-12)
base=$CACHE/$SUITE-$key.tar
t=$(now)
exec 9>"$CACHE/$SUITE-$key.lock"
flock 9
if [[ ! -f "$base" ]]; then
  say "building a pristine Debian $SUITE root from $m (once)"
  command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/deps.sh --package)"
  if ! unshare --mount --propagation private -- \
    debootstrap --variant=minbase "$SUITE" "$WORK/build" "$m" >"$WORK/debootstrap.log" 2>&1; then
    tail -n 30 "$WORK/debootstrap.log" >&2
    die "debootstrap failed"
  fi
  configure_apt "$WORK/build"
  rm -rf "$WORK/build/var/lib/apt/lists/"* "$WORK/build/var/cache/apt/"*.bin
  tar --numeric-owner -C "$WORK/build" -cpf "$base.tmp" .
  mv -f "$base.tmp" "$base"
  rm -rf --one-file-system "$WORK/build"
fi
exec 9>&-
say "pristine root ready in $(($(now) - t)) s"

root=$WORK/root
mkdir "$root"
tar --numeric-owner -C "$root" -xpf "$base"
for f in /etc/resolv.conf /etc/hosts; do
  if [[ -e "$f" ]]; then rm -f "$root$f" && cp -L "$f" "$root$f"; fi
done
mkdir "$root/check"
cp "$DEB" "$root/check/package.deb"
cp "$CHECK_SCRIPT" "$(dirname "$CHECK_SCRIPT")/wait_until.sh" "$root/check/"

t=$(now)
unshare --mount --pid --fork --kill-child --mount-proc --uts --ipc --propagation private -- \
  /bin/bash "$SELF" --inner "$root" &
NS_PID=$!
rc=0
wait "$NS_PID" || rc=$?
NS_PID=
say "checked in the fresh root in $(($(now) - t)) s: exit $rc"
exit "$rc"
