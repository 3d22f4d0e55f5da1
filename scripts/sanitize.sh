#!/usr/bin/env bash
# Builds the unit, service and archive tests (and what they run) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test
# -O1 as the sanitizers advise: it compiles much faster than -O2 and keeps reports readable.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DVXP_SANITIZE=ON -DVXP_WERROR=ON -DVXP_BUILD_TESTS=ON -DVXP_BUILD_DESKTOP=OFF \
  -DVXP_TEST_AREAS="unit;service;archive" >/dev/null
cmake --build build-asan --target unit_tests multipart_tests multipart_memchr_tests service_tests \
  launch_tests archive_tests pushserver
cd build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j"$(nproc)" --timeout 600
