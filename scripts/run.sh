#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh -DVXP_BUILD_TESTS=OFF
exec ./build/vexmoor-push
