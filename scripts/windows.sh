#!/usr/bin/env bash
# Builds the Windows program with Debian's MinGW-w64 cross compilers and lays out the folder a
# Windows user unzips and runs: build-win/Vexmoor Push/ and build-win/vexmoor-push-windows.zip.
# With --test it also builds the Windows tests and runs them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
test=OFF
if [[ "${1:-}" == "--test" ]]; then test=ON; fi

bash scripts/deps.sh --windows
deps=$(bash scripts/windows_deps.sh)
cmake -S . -B build-win/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVXP_WIN_DEPS="$deps" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine_run.sh" \
  -DVXP_BUILD_TESTS=$test -DVXP_BUILD_DESKTOP=ON -DVXP_WERROR=ON >/dev/null
if [[ $test == ON ]]; then
  # One Wine server for the whole build and test run: every start after the first is quick.
  # (-p fails harmlessly when a server of this prefix is already running.)
  export WINEPREFIX=$root/build-win/wine
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver64 -p || true
  trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
  bash scripts/wine_run.sh wineboot --init >/dev/null 2>&1 || true
fi
cmake --build build-win/build

package="build-win/Vexmoor Push"
rm -rf "$package" build-win/vexmoor-push-windows.zip
cmake --install build-win/build --prefix "$package" >/dev/null
(cd build-win && zip -qr vexmoor-push-windows.zip "Vexmoor Push")
echo "built: $package/ and build-win/vexmoor-push-windows.zip"

if [[ $test == ON ]]; then
  (cd build-win/build && ctest --output-on-failure -j"${VXP_WIN_JOBS:-4}" --timeout 300)
fi
