#!/usr/bin/env bash
# Configures and builds Zubi into build/ (the program folder is build/bin).
# Extra arguments go to CMake's configure step, e.g. -DZUBI_WERROR=ON. ZUBI_BUILD_TARGET builds those
# targets instead of everything (zubi_program: the program, its libraries, its helper and its files).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${ZUBI_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ZUBI_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target ${ZUBI_BUILD_TARGET:-all}
