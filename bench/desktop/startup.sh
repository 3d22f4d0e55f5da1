#!/usr/bin/env bash
# Start-up time and memory of the desktop app, against a bare WebKitGTK window beside it.
#
#   bash bench/desktop/startup.sh [runs]      (default 7; needs a build in build/)
#
# Time: from starting the program to the page's first status request reaching adb (a fake
# one that notes the moment). The baseline is the bare window of bare_window.cpp loading the
# same page from pushserver, already serving. Runs alternate; medians are reported.
# Memory: resident memory (RSS, and PSS, which counts shared pages once) of the program with
# all its processes (the web engine's included), once the page has asked for the status;
# the baseline counts the bare window's processes and pushserver.
set -euo pipefail
if [[ -z "${VXP_IN_NETNS:-}" ]] && unshare -n true 2>/dev/null; then
  exec env VXP_IN_NETNS=1 unshare -n bash "$0" "$@"  # port 8766 of our own
fi
[[ -n "${VXP_IN_NETNS:-}" ]] && ip link set lo up

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
RUNS="${1:-7}"
OUT="$ROOT/bench/out/desktop"
mkdir -p "$OUT"
W="$(mktemp -d "$OUT/run.XXXXXX")"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT

g++ -std=c++20 -O2 -o "$OUT/bare_window" "$ROOT/bench/desktop/bare_window.cpp" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
[[ -x "$ROOT/build/vexmoor-push" && -x "$ROOT/build/pushserver" ]] || {
  echo "build first: bash scripts/build.sh" >&2
  exit 1
}

export HOME="$W/home" XDG_DATA_HOME="$W/data" XDG_CACHE_HOME="$W/cache" XDG_CONFIG_HOME="$W/config"
export TMPDIR="$W/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$TMPDIR" "$W/bin" "$W/adb"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export FAKE_ADB_DIR="$W/adb" MARK="$W/first-adb" REAL_FAKE="$ROOT/tests/support/fake_adb.sh"
cat >"$W/bin/adb" <<'ADB'
#!/bin/bash
[[ -e "$MARK" ]] || echo "$EPOCHREALTIME" >"$MARK"
exec sh "$REAL_FAKE" "$@"
ADB
chmod +x "$W/bin/adb"
export PATH="$W/bin:$PATH"

exec 3>"$W/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
exec 3>&-
for _ in $(seq 500); do [[ -s "$W/display" ]] && break; sleep 0.01; done
export DISPLAY=":$(tr -d '\n' <"$W/display")"

descendants() {
  local p c
  for p in "$@"; do
    echo "$p"
    for c in $(pgrep -P "$p" || true); do descendants "$c"; done
  done
}

# memory PID...: "RSS_kB PSS_kB" summed over the processes and their descendants.
memory() {
  local rss=0 pss=0 p r s
  for p in $(descendants "$@"); do
    read -r r s < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } END { print r + 0, s + 0 }' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
    rss=$((rss + r))
    pss=$((pss + s))
  done
  echo "$rss $pss"
}

# Waits for the fake adb's mark; prints the milliseconds since START.
time_to_mark() {
  for _ in $(seq 3000); do [[ -s "$MARK" ]] && break; sleep 0.005; done
  [[ -s "$MARK" ]] || { echo "no status request within 15 s" >&2; exit 1; }
  awk -v a="$1" -v b="$(cat "$MARK")" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

# end PID...: stops the processes and waits until their whole trees are gone.
end() {
  local all
  all="$(descendants "$@")"
  kill $all 2>/dev/null || true
  for _ in $(seq 500); do
    local alive=0
    for p in $all; do kill -0 "$p" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.01
  done
}

ours=() base=() ours_mem="" base_mem=""
run_ours() {
  rm -f "$MARK"
  local start="$EPOCHREALTIME"
  "$ROOT/build/vexmoor-push" >/dev/null 2>&1 &
  local pid=$!
  ours+=("$(time_to_mark "$start")")
  if [[ -z "$ours_mem" ]]; then sleep 1; ours_mem="$(memory "$pid")"; fi
  end "$pid"
}
run_base() {
  "$ROOT/build/pushserver" >/dev/null 2>&1 &
  local server=$!
  for _ in $(seq 500); do curl -sf -o /dev/null http://127.0.0.1:8766/ && break; sleep 0.01; done
  rm -f "$MARK"
  local start="$EPOCHREALTIME"
  "$OUT/bare_window" http://127.0.0.1:8766 >/dev/null 2>&1 &
  local pid=$!
  base+=("$(time_to_mark "$start")")
  if [[ -z "$base_mem" ]]; then sleep 1; base_mem="$(memory "$pid" "$server")"; fi
  end "$pid" "$server"
}

# One of each first, not counted: the disk cache warms up.
run_ours; run_base; ours=() base=() ours_mem="" base_mem=""
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2)); then run_base; run_ours; else run_ours; run_base; fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
mo="$(median "${ours[@]}")" mb="$(median "${base[@]}")"
read -r ours_rss ours_pss <<<"$ours_mem"
read -r base_rss base_pss <<<"$base_mem"
echo "runs: $RUNS each"
echo "vexmoor-push, start to first status request (ms): ${ours[*]}"
echo "bare window,  start to first status request (ms): ${base[*]}"
awk -v o="$mo" -v b="$mb" 'BEGIN { printf "median: %.1f ms vs %.1f ms; ratio %.3f (goal <= 1.15)\n", o, b, o / b }'
awk -v r="$ours_rss" -v p="$ours_pss" -v br="$base_rss" -v bp="$base_pss" 'BEGIN {
  printf "memory after start, all processes: vexmoor-push RSS %.1f MiB, PSS %.1f MiB\n", r / 1024, p / 1024
  printf "  bare window + pushserver: RSS %.1f MiB, PSS %.1f MiB; ratio RSS %.3f, PSS %.3f\n", br / 1024, bp / 1024, r / br, p / bp }'
