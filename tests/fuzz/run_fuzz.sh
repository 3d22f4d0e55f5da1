#!/usr/bin/env bash
# Builds the unpacker's fuzz target with clang (libFuzzer, ASan, UBSan) into the build tree,
# seeds it with the archives that the archive tests build, and runs it for a bounded time.
# Usage: run_fuzz.sh <source root> <build folder> <archive_tests executable> [seconds]
set -euo pipefail
src=$1
out=$2/fuzz
tests=$3
seconds=${4:-${VXP_FUZZ_SECONDS:-30}}
mkdir -p "$out/seeds" "$out/corpus" "$out/tmp"

sources=(archive_source_posix.cpp map_archive.cpp map_name.cpp member_path.cpp zip_extract.cpp zip_spans.cpp
  extract_fs_posix.cpp)
bin="$out/extract_fuzz"
inputs=("$src/tests/fuzz/extract_fuzz.cpp" "$src/tests/fuzz/run_fuzz.sh")
for s in "${sources[@]}"; do inputs+=("$src/pusher/archive/$s"); done
stale=0
if [[ ! -x $bin ]]; then stale=1; fi
for f in "${inputs[@]}" "$src"/pusher/archive/*.h "$src"/pusher/base/*.h; do
  if [[ $stale == 0 && $f -nt $bin ]]; then stale=1; fi
done
if [[ $stale == 1 ]]; then
  echo "building $bin"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$src/pusher" "$src/tests/fuzz/extract_fuzz.cpp" \
    "${sources[@]/#/$src/pusher/archive/}" \
    $(pkg-config --cflags --libs libzip) -pthread -o "$bin"
fi

# The archive tests copy every archive they write into the seed folder.
rm -rf "$out/seeds" && mkdir -p "$out/seeds"
VXP_SEED_DIR="$out/seeds" "$tests" --gtest_brief=1 >/dev/null

export TMPDIR="$out/tmp"
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
