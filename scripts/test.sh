#!/usr/bin/env bash
# Installs what is missing, checks the layering and the C++ formatting, builds, and runs every
# test (the Windows build's under Wine too), and builds and tries both packages for users.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test
bash scripts/check_layers.sh
bash scripts/check_format.sh
bash scripts/build.sh -DVXP_BUILD_TESTS=ON -DVXP_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# The Windows build and its tests under Wine, the installer's among them.
bash scripts/windows.sh --test
# The .deb, built in a folder of its own, and tried on a fresh Debian root.
bash scripts/package.sh --check
