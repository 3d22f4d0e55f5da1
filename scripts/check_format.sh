#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format (the root
# .clang-format) makes of it; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.mm' |
  xargs -0 -r clang-format --dry-run -Werror
