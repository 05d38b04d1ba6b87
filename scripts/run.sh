#!/usr/bin/env bash
# Builds Zubi and starts it. Extra arguments are passed to zubi (its command line).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build="${ZUBI_BUILD_DIR:-$root/build}"
exec "$build/bin/zubi" "$@"
