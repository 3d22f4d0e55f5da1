#!/usr/bin/env bash
# Configures and builds the project into build/. Arguments are CMake options (-DNAME=VALUE);
# configuring again when nothing changed takes a moment only.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build
