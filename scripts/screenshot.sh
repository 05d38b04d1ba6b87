#!/usr/bin/env bash
# docs/main-window.png: the main window listing the simulated devices (tests/sim/try-zubi.sh), on a
# virtual display (Xvfb), run from a copy of the program folder so that the database starts clean.
# Needs root (network namespaces); asks sudo when you are not root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUBI_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
if [ ! -x "$build/bin/zubi" ] || [ ! -x "$build/bin/zubisim" ]; then
  "$root/scripts/build.sh"
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

program=$(mktemp -d)
display=":$((90 + RANDOM % 9))"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$program"
}
trap cleanup EXIT
cp "$build/bin/zubi" "$build/bin/libzubi_utils.so" "$build/bin/libzubisupp.so" "$build/bin/zubi-rawsock" \
  "$build/bin/db1_clean.mdb" "$program/"
for folder in help pic; do
  if [ -d "$build/bin/$folder" ]; then cp -r "$build/bin/$folder" "$program/"; fi
done

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do
  DISPLAY="$display" xwininfo -root >/dev/null 2>&1 && break
  sleep 0.1
done
mkdir -p "$root/docs"
out="$root/docs/main-window.png"
$SUDO env DISPLAY="$display" ZUBI_BUILD_DIR="$build" ZUBI_PROGRAM_DIR="$program" ZUBI_TRY_SCREENSHOT="$out" \
  "$root/tests/sim/try-zubi.sh"
if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$out"; fi
echo "screenshot: $out"
