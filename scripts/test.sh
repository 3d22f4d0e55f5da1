#!/usr/bin/env bash
# Installs what is missing, checks the layering and the C++ formatting, builds, and runs every
# test (the Windows build's under Wine too).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --test
bash scripts/check_layers.sh
bash scripts/check_format.sh
bash scripts/build.sh -DVXP_BUILD_TESTS=ON -DVXP_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# The Windows build and its tests under Wine.
bash scripts/windows.sh --test
