#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix (build-win/wine), which the
# first start creates (slow, once) and later starts reuse. CTest uses it as the emulator of
# the Windows build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${VXP_WINEPREFIX:-$root/build-win/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts in a fresh prefix; nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec /usr/lib/wine/wine64 "$@"
