#!/usr/bin/env bash
# Builds tests with a sanitizer and runs them; any report fails the run.
#   (no argument) or --address: the unit, service and archive tests (and what they run) with
#                 AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#   --thread      the unit tests (the headset's among them) and the service tests with
#                 ThreadSanitizer, in build-tsan/; tests/tsan.supp names what it must not
#                 report (races inside libraries built without it)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:---address}
bash scripts/deps.sh --test
case $mode in
  --address)
    dir=build-asan
    flags=(-DVXP_SANITIZER=address -DVXP_TEST_AREAS="unit;service;archive")
    targets=(unit_tests multipart_tests multipart_memchr_tests service_tests launch_tests
      archive_tests pushserver)
    ;;
  --thread)
    dir=build-tsan
    flags=(-DVXP_SANITIZER=thread -DVXP_TEST_AREAS="unit;service")
    targets=(unit_tests multipart_tests multipart_memchr_tests service_tests launch_tests pushserver)
    ;;
  *)
    echo "usage: $0 [--address|--thread]" >&2
    exit 2
    ;;
esac
# -O1 as the sanitizers advise: it compiles much faster than -O2 and keeps reports readable.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DVXP_WERROR=ON -DVXP_BUILD_TESTS=ON -DVXP_BUILD_DESKTOP=OFF "${flags[@]}" >/dev/null
cmake --build "$dir" --target "${targets[@]}"
cd "$dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# With TZ unset glibc's tzset frees and copies its default zone name on every localtime call
# (libzip's time conversions, on the unpacker's threads), under a lock of its own that
# ThreadSanitizer does not see; where libc has no symbols the suppression by name cannot
# match. A TZ that stays the same makes tzset return at once.
if [[ $mode == --thread ]]; then export TZ=${TZ:-UTC}; fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../tests/tsan.supp"
ctest --output-on-failure -j"$(nproc)" --timeout 600
