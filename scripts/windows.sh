#!/usr/bin/env bash
# Builds the Windows program with Debian's MinGW-w64 cross compilers and lays out the folder a
# Windows user unzips and runs: build-win/Vexmoor Push/ and build-win/vexmoor-push-windows.zip.
# With --installer it also builds the installer build-win/vexmoor-push-<version>-setup.exe
# (packaging/windows/installer.nsi, with Debian's makensis). With --test it does both, builds
# the Windows tests and runs them under Wine, the installer's round trip among them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
test=OFF
installer=0
for arg in "$@"; do
  case $arg in
    --test) test=ON installer=1 ;;
    --installer) installer=1 ;;
    *) echo "usage: windows.sh [--installer] [--test]" >&2 && exit 2 ;;
  esac
done

bash scripts/deps.sh --windows
deps=$(bash scripts/windows_deps.sh)
cmake -S . -B build-win/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVXP_WIN_DEPS="$deps" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine_run.sh" \
  -DVXP_BUILD_TESTS=$test -DVXP_BUILD_DESKTOP=ON -DVXP_WERROR=ON >/dev/null
# One Wine server and its services for the whole build or test run, started with no pipe of a
# caller's (a test's output would stay open): every start after the first is quick. (-p fails
# harmlessly when a server of this prefix is already running.)
start_wine() {
  /usr/lib/wine/wineserver64 -p || true
  bash scripts/wine_run.sh wineboot --init >/dev/null 2>&1 || true
}
run_tests() { cd build-win/build && ctest --output-on-failure -j"${VXP_WIN_JOBS:-4}" --timeout 300; }
if [[ $test == ON ]]; then
  export WINEPREFIX=$root/build-win/wine
  mkdir -p "$WINEPREFIX"
  trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
  start_wine
fi
cmake --build build-win/build

package="build-win/Vexmoor Push"
rm -rf "$package" build-win/vexmoor-push-windows.zip
cmake --install build-win/build --prefix "$package" >/dev/null
(cd build-win && zip -qr vexmoor-push-windows.zip "Vexmoor Push")
echo "built: $package/ and build-win/vexmoor-push-windows.zip"

if ((installer)); then
  version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' build-win/build/installer.nsh)
  setup=build-win/vexmoor-push-$version-setup.exe
  # What the uninstaller removes: every file of the package, then its folders once empty.
  list=build-win/build/uninstall_list.nsh
  (
    cd "$package"
    find . -type f | sort | sed 's#^\./##; s#/#\\#g; s#.*#  Delete "$INSTDIR\\&"#'
    find . -mindepth 1 -type d | sort -r | sed 's#^\./##; s#/#\\#g; s#.*#  RMDir "$INSTDIR\\&"#'
  ) >"$list"
  rm -f build-win/vexmoor-push-*-setup.exe
  makensis -V2 -DSETTINGS="$root/build-win/build/installer.nsh" -DFILES="$root/$package" \
    -DUNINSTALL_LIST="$root/$list" -DOUTFILE="$root/$setup" packaging/windows/installer.nsi
  echo "built: $setup"
fi

if [[ $test == ON ]]; then
  # In a network namespace of their own when the system allows one, so that port 8766 is free
  # for the launch test whatever else runs beside it (the app itself, another test run). Wine's
  # server makes the programs' sockets, so the build's server gives way to one started inside.
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  export -f start_wine run_tests
  bash tests/support/own_network.sh bash -c 'start_wine && run_tests'
  # The installer's round trip, after the tests that take port 8766.
  bash tests/package/installer_wine.sh "$setup"
fi
