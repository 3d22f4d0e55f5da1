#!/usr/bin/env bash
# Builds the unpacker's fuzz target with clang (libFuzzer, ASan, UBSan) below the build tree,
# seeds it with the archives that the archive tests build, and runs it for a bounded time.
# Usage: run_fuzz.sh <source root> <build folder> <archive_tests executable> [seconds]
set -euo pipefail
src=$1
out=$2/fuzz
tests=$3
seconds=${4:-${VXP_FUZZ_SECONDS:-30}}
mkdir -p "$out/seeds" "$out/corpus" "$out/tmp"

# The fuzz tree: the same libraries from the same source lists, built by clang with libFuzzer's
# coverage, ASan and UBSan; only what the target needs is built.
cmake -S "$src" -B "$out/tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${VXP_FUZZ_CXX:-clang++}" -DVXP_BUILD_FUZZ=ON -DVXP_BUILD_TESTS=OFF \
  -DVXP_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$out/tree" --target extract_fuzz
bin="$out/tree/extract_fuzz"

# The archive tests copy every archive they write into the seed folder.
rm -rf "$out/seeds" && mkdir -p "$out/seeds"
VXP_SEED_DIR="$out/seeds" "$tests" --gtest_brief=1 >/dev/null

export TMPDIR="$out/tmp"
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
