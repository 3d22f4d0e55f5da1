#!/usr/bin/env bash
# Builds (into build-bench/, Release: bench/build.sh) and runs the end-to-end benchmark: whole
# installs and status requests through the pushserver program, each divided by the same adb
# commands run by hand in the same run, with the fake headset unthrottled and at 40 MB/s. Pass --quick for a short run without the
# 290 MB map. Needs 127.0.0.1:8766 free, adb, bubblewrap, mksh and unzip.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash bench/build.sh pushserver fakeheadset e2e_bench
exec ./build-bench/e2e_bench "$@"
