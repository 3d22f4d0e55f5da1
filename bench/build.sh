#!/usr/bin/env bash
# Builds benchmark targets into a Release tree of their own, build-bench/, leaving build/ as
# the user configured it. Arguments: the targets (default: all the
# benchmarks). $VXP_BENCH_JOBS caps the build's jobs (default 6: the machine may be shared).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build-bench
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXP_BUILD_TESTS=ON \
  -DVXP_BUILD_DESKTOP=OFF -DVXP_TEST_AREAS=e2e >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(pushserver fakeheadset bench_service bench_unpack bench_soak bench_multipart e2e_bench
    maps_bench playlists_bench backups_bench)
fi
cmake --build "$tree" -j"${VXP_BENCH_JOBS:-6}" --target "${targets[@]}" >/dev/null
