#!/usr/bin/env bash
# Installs what is missing for building and running (and, with --test, for the tests).
# Idempotent: when everything is there it only asks dpkg and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(cmake ninja-build g++ pkg-config
  libcpp-httplib-dev nlohmann-json3-dev libzip-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils)
test_pkgs=(libgtest-dev googletest adb mksh bubblewrap
  clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool imagemagick x11-utils iproute2 dbus-daemon
  chromium
  unzip zip libarchive-tools procps curl)

# The Windows build (scripts/windows.sh): cross compilers, zlib for MinGW, Wine to run the
# tests, the tools that fetch and unpack Debian's source packages, the Linux packages whose
# versions the Windows dependencies follow, GoogleTest's sources.
windows_pkgs=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  dpkg-dev xz-utils python3 zip libzip-dev libcpp-httplib-dev nlohmann-json3-dev googletest)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--windows" ]]; then
  want=("${windows_pkgs[@]}")
fi
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
  # Node.js may come from elsewhere than Debian; only a machine without npm gets Debian's.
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

if [[ "${1:-}" == "--test" && -f tests/page/package.json && ! -d tests/page/node_modules/playwright-core ]]; then
  (cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
fi
