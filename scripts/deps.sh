#!/usr/bin/env bash
# Installs what is missing for building and running (and, with --test, for the tests;
# --stress: only the load that scripts/stress_tests.sh runs beside them).
# Idempotent: when everything is there it only asks dpkg, compares the npm lock and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages, one list per need: a new one goes into the list of what needs it.
# build_pkgs: to build and run the app; test_pkgs: for the tests only.
# cpp-httplib is built from Debian's source package (scripts/httplib_source.sh): dpkg-dev
# unpacks and patches it, python3 runs its split.py.
build_pkgs=(cmake ninja-build g++ pkg-config dpkg-dev python3
  nlohmann-json3-dev libzip-dev libssl-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils)
test_pkgs=(libgtest-dev googletest adb mksh bubblewrap
  clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool imagemagick x11-utils iproute2 dbus-daemon
  chromium
  unzip zip libarchive-tools procps curl)

# The CPU load beside the tests of scripts/stress_tests.sh.
stress_pkgs=(stress-ng)

# The Windows build (scripts/windows.sh): cross compilers, zlib for MinGW, Wine to run the
# tests (and iproute2 for their network namespace), the tools that fetch and unpack Debian's
# source packages, the Linux package whose version the Windows libzip follows, GoogleTest's
# sources.
windows_pkgs=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 iproute2
  dpkg-dev xz-utils python3 zip libzip-dev nlohmann-json3-dev googletest)

# The packages for users (scripts/package.sh, scripts/windows.sh --installer): Debian's
# package tools and checkers, debootstrap for the fresh root the .deb is tried on, and NSIS.
package_pkgs=(dpkg-dev file lintian appstream desktop-file-utils debootstrap)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--windows" ]]; then
  want=("${windows_pkgs[@]}" nsis)
fi
if [[ "${1:-}" == "--package" ]]; then
  want+=("${package_pkgs[@]}")
fi
if [[ "${1:-}" == "--stress" ]]; then
  want=("${stress_pkgs[@]}")
fi
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
  # Debian 12's own Node.js (18) is enough for the page tests; a newer one installed from
  # elsewhere is used as it is. Only a machine without npm gets Debian's.
  command -v npm >/dev/null || want+=(nodejs npm)
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The source packages that the build compiles itself, fetched once into their cache; later
# builds need no network (scripts/debian_source.sh).
bash scripts/debian_source.sh --fetch cpp-httplib "$(<deps/cpp-httplib/version)"
if [[ "${1:-}" == "--windows" ]]; then
  bash scripts/debian_source.sh --fetch libzip "$(dpkg-query -W -f='${source:Version}' libzip-dev)"
fi

# The page tests' npm packages, exactly as locked; installed again whenever the lock changes.
page=tests/page
if [[ "${1:-}" == "--test" && -f $page/package-lock.json ]] &&
  ! cmp -s $page/package-lock.json $page/node_modules/.installed-lock.json; then
  (cd $page && npm ci --engine-strict --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.installed-lock.json)
fi
