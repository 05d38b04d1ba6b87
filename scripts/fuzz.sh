#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/fuzz_<name>.cpp) with clang, ASan and UBSan in their own
# build folder and runs each for a bounded time, seeded from tests/fuzz/corpus/<name>/.
# Fails when any target reports a finding; the input that caused it is kept under
# build-fuzz/fuzz-work/<name>/artifacts/. FUZZ_SECONDS sets the time per target (default 50, so that
# the six targets together run five minutes and the whole step, build included, stays under eight).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${ZUBI_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-50}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZUBI_FUZZ=ON -DZUBI_TESTS=OFF -DZUBI_BENCH=OFF -DZUBI_WERROR=OFF >/dev/null
cmake --build "$build" --target fuzz_targets --parallel "${FUZZ_JOBS:-$(nproc)}"

failed=()
shopt -s nullglob
# The targets are the sources: a binary left in the build folder by a removed target is not run,
# and a target that did not come out of the build counts as a failure.
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  target="$build/bin/$name"
  name=${name#fuzz_}
  if [ ! -x "$target" ]; then
    echo "fuzz: $name was not built ($target)"
    failed+=("$name")
    continue
  fi
  work="$build/fuzz-work/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  # New inputs go to the scratch corpus (first folder); the checked-in seeds are only read.
  seeds=()
  [ -d "$root/tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  # libFuzzer stops itself after max_total_time (and on any input slower than -timeout); the outer
  # timeout keeps CI bounded even if the process itself wedges.
  if timeout --kill-after=10 $((seconds + 120)) \
      "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    grep -E "^stat::number_of_executed_units" "$work/log" || true
  else
    echo "fuzz: $name FAILED (log: $work/log)"
    tail -n 60 "$work/log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
