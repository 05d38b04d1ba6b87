#!/usr/bin/env bash
# Builds Zubi with warnings as errors and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DZUBI_WERROR=ON
build="${ZUBI_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
