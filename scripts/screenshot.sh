#!/usr/bin/env bash
# Screenshots of the program as a desktop user meets it, on a virtual display (Xvfb) with a window
# manager (openbox, installed here when missing), each run from a fresh copy of the program folder
# so that the database starts clean:
#   docs/splash.png          the splash while start-up scans for adapters (in a network namespace
#                            without any adapter)
#   docs/message-dialog.png  the message dialog that follows: no usable network adapter
#   docs/discovery-dialog.png and docs/main-window.png: the first discovery and the main window
#                            listing the simulated devices (tests/sim/try-zubi.sh)
#   docs/profile-editor.png  the profile editor of the first of them, opened with Configure
# QT_FONT_DPI=144 (or another value) in the environment takes them at that resolution.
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
for tool in openbox xdotool; do
  if ! command -v "$tool" >/dev/null; then
    $SUDO apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
  fi
done

display=":$((90 + RANDOM % 9))"
export DISPLAY="$display"
netns="zubishot$$"
folders=()
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  $SUDO ip netns del "$netns" 2>/dev/null || true
  for folder in "${folders[@]}"; do $SUDO rm -rf "$folder"; done
}
trap cleanup EXIT

# A fresh copy of the program folder; its path in $program.
copy_program() {
  program=$(mktemp -d)
  folders+=("$program")
  cp "$build/bin/zubi" "$build/bin/libzubi_utils.so" "$build/bin/libzubisupp.so" "$build/bin/zubi-rawsock" \
    "$build/bin/db1_clean.mdb" "$program/"
  for folder in help pic; do
    if [ -d "$build/bin/$folder" ]; then cp -r "$build/bin/$folder" "$program/"; fi
  done
}

# The id of the first window whose name starts with $1, or nothing.
window_named() {
  # awk reads to the end: an early exit would break xwininfo's pipe, a failure under pipefail.
  xwininfo -root -tree 2>/dev/null | awk -v name="\"$1" '!found && index($0, name) {print $1; found = 1}'
}

# Saves the window named $1, with the window manager's frame, to $2 once it has been shown for a
# moment; gives up after $3 tenths of a second.
capture_when_shown() {
  local window=""
  for _ in $(seq 1 "$3"); do
    window=$(window_named "$1")
    if [ -n "$window" ]; then
      sleep 0.4
      if import -frame -window "$window" "$2" 2>/dev/null; then
        if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$2" 2>/dev/null || true; fi
        echo "screenshot: $2"
        return 0
      fi
    fi
    sleep 0.1
  done
  echo "screenshot: no window '$1' to save as $2" >&2
  return 1
}

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  xwininfo -root >/dev/null 2>&1 && break
  sleep 0.1
done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
mkdir -p "$root/docs"

# No usable adapter: the splash stands while start-up scans (three times, two seconds apart), then
# the message dialog says so.
copy_program
$SUDO ip netns add "$netns"
$SUDO ip netns exec "$netns" env DISPLAY="$display" "$program/zubi" &
zubi_pid=$!
pids+=("$zubi_pid")
sleep 2
# The splash has no name of its own: the only window of the program at this point.
splash=$(xwininfo -root -tree | awk '!found && /\("zubi" "zubi"\)/ {print $1; found = 1}')
if [ -n "$splash" ]; then
  import -window "$splash" "$root/docs/splash.png"
  echo "screenshot: $root/docs/splash.png"
else
  echo "screenshot: no splash window" >&2
fi
capture_when_shown "ZUBI - Message" "$root/docs/message-dialog.png" 150
$SUDO kill "$zubi_pid" 2>/dev/null || true
wait "$zubi_pid" 2>/dev/null || true

# The simulated devices: the discovery dialog while it runs, then the main window that lists them.
copy_program
capture_when_shown "ZUBI - Discovering" "$root/docs/discovery-dialog.png" 300 &
watcher=$!
$SUDO env DISPLAY="$display" ZUBI_BUILD_DIR="$build" ZUBI_PROGRAM_DIR="$program" \
  QT_FONT_DPI="${QT_FONT_DPI:-}" ZUBI_TRY_SCREENSHOT="$root/docs/main-window.png" \
  ZUBI_TRY_EDITOR_SCREENSHOT="$root/docs/profile-editor.png" "$root/tests/sim/try-zubi.sh"
wait "$watcher" || true
for shot in main-window profile-editor; do
  if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$root/docs/$shot.png"; fi
  echo "screenshot: $root/docs/$shot.png"
done
