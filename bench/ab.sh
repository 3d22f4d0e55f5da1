#!/usr/bin/env bash
# Figures before and after a change, side by side in one run: the working tree's pushserver
# (built into build-bench/) and that of an earlier commit BASE (its files exported and built
# into build-bench/base/, a tree of their own), measured in turn by the same benchmark
# programs, ROUNDS times each (default 2), every benchmark against its own baseline as it
# always is. The multipart benchmark's
# source is this tree's on both sides, built against each side's HTTP library.
#   bash bench/ab.sh BASE [ROUNDS]      (needs what bench/e2e/run.sh needs; 8766 free)
# $VXP_AB_BENCHES picks benchmarks (default: "status install multipart e2e maps maps5000
# large": the last three are maps_bench with 1,000 maps, 5,000 maps, and "large"; "playlist"
# too).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:?usage: bench/ab.sh BASE [ROUNDS]}
rounds=${2:-2}
benches=${VXP_AB_BENCHES:-status install multipart e2e maps maps5000 large}
jobs=${VXP_BENCH_JOBS:-6}

rev=$(git rev-parse --verify "$base^{commit}")
bash bench/build.sh pushserver fakeheadset bench_service bench_multipart e2e_bench maps_bench

old=$root/build-bench/base
if [[ ! -f $old/rev || $(<"$old/rev") != "$rev" ]]; then
  rm -rf "$old"
  mkdir -p "$old/src"
  git archive "$rev" | tar -x -C "$old/src"
  echo "$rev" >"$old/rev.pending"
fi
# This tree's multipart benchmark, on the base's HTTP library.
cmp -s bench/multipart_bench.cpp "$old/src/bench/multipart_bench.cpp" ||
  cp bench/multipart_bench.cpp "$old/src/bench/"
if ! grep -q bench_multipart "$old/src/bench/CMakeLists.txt"; then
  printf '%s\n' 'add_executable(bench_multipart multipart_bench.cpp)' \
    'target_link_libraries(bench_multipart PRIVATE vxp_httplib)' >>"$old/src/bench/CMakeLists.txt"
fi
cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXP_BUILD_TESTS=OFF \
  -DVXP_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$old/build" -j"$jobs" --target pushserver bench_multipart >/dev/null
[[ -f $old/rev.pending ]] && mv "$old/rev.pending" "$old/rev"

new_server=$root/build-bench/pushserver
old_server=$old/build/pushserver
run_side() {  # label server multipart-bench
  local label=$1 server=$2 multipart=$3 b
  for b in $benches; do
    case $b in
      status) VXP_BENCH_PUSHSERVER=$server build-bench/bench_service status ;;
      install) VXP_BENCH_PUSHSERVER=$server build-bench/bench_service install ;;
      multipart) "$multipart" ;;
      e2e) VXP_BENCH_PUSHSERVER=$server build-bench/e2e_bench ;;
      playlist) VXP_BENCH_PUSHSERVER=$server build-bench/bench_service playlist ;;
      maps) VXP_BENCH_PUSHSERVER=$server build-bench/maps_bench 3 ;;
      maps5000) VXP_BENCH_PUSHSERVER=$server build-bench/maps_bench 1 5000 ;;
      large) VXP_BENCH_PUSHSERVER=$server build-bench/maps_bench large ;;
    esac 2>&1 | sed "s/^/[$label] $b: /"
  done
}
echo "after: the working tree ($(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo +changes)); before: $(git rev-parse --short "$rev")"
for ((i = 1; i <= rounds; i++)); do
  echo "round $i of $rounds"
  run_side after "$new_server" build-bench/bench_multipart
  run_side before "$old_server" "$old/build/bench_multipart"
done
