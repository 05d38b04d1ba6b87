#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build folder (build-asan/) and runs every test there: a memory error, undefined behaviour or a leak
# left at exit (LeakSanitizer) fails the test, in the test binaries and in every program they start
# (zubi, zubisim, zubi-rawsock), which inherit the settings below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${ZUBI_ASAN_BUILD_DIR:-$root/build-asan}"

# Debug: compiling without optimisation keeps the second build short; the checks are the same.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUBI_SANITIZE=address,undefined \
  -DZUBI_BENCH=OFF >/dev/null
# LeakSanitizer runs inside AddressSanitizer: a leak found at exit makes the process fail.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
