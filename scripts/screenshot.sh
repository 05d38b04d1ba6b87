#!/usr/bin/env bash
# Screenshots of the program as a desktop user meets it, on a virtual display (Xvfb, on a display
# number that no one else uses) with a window manager (metacity, which draws the frame each window
# asks for; it and xdotool are installed here when missing), each run from a fresh copy of the
# program folder so that the database starts clean:
#   docs/splash.png          the splash while start-up scans for adapters (in a network namespace
#                            without any adapter)
#   docs/message-dialog.png  the message dialog that follows: no usable network adapter
#   docs/raw-access-box.png  the box that says raw network access is refused (an adapter, but the
#                            helper without its capability and zubi run as an ordinary user)
#   docs/discovery-dialog.png and docs/main-window.png: the first discovery and the main window
#                            listing the simulated devices (tests/sim/try-zubi.sh)
#   docs/profile-editor.png  the profile editor of the first device
#   docs/firmware-wizard-step2.png  the firmware wizard's confirmation step for a file deep in folders
#   docs/firmware-wizard-step2-again.png  the same step after going back to step 1 and on again with
#                            the same file, three times
#   docs/firmware-wizard-upload-failed.png  the upload page with its box, after the device came back
#                            running its old firmware
# QT_FONT_DPI=144 (or another value) in the environment takes them at that resolution.
# Needs root (network namespaces); asks sudo when you are not root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUBI_BUILD_DIR:-$root/build}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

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

# Steps that tests/sim/try-zubi.sh runs (as root) while zubi shows the devices; $2 is the main window.
if [ "${1:-}" = "--then-editor" ]; then
  # The first device's row, then Configure (Alt+O).
  xdotool windowactivate --sync "$2" >/dev/null 2>&1 || true
  xdotool mousemove --window "$2" 60 "${ZUBI_FIRST_ROW_Y:-88}" click 1
  sleep 0.3
  xdotool key alt+o
  capture_when_shown "Wireless Audio Adapter Profiles" "$root/docs/profile-editor.png" 150
  exit
fi
if [ "${1:-}" = "--then-firmware" ]; then
  capture_when_shown "ZUBI - Firmware Upload" "$root/docs/firmware-wizard-step2.png" 150
  # Previous (Alt+P), then Next (Alt+N) and the same file in the file dialog, three times.
  wizard=$(window_named "ZUBI - Firmware Upload")
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$wizard" >/dev/null 2>&1 || true
    xdotool key alt+p
    sleep 0.5
    xdotool key alt+n
    for _ in $(seq 1 50); do
      [ -n "$(window_named "ZUBI - Select Firmware File")" ] && break
      sleep 0.1
    done
    sleep 0.5
    xdotool type --delay 10 "$ZUBI_SHOT_FIRMWARE"
    xdotool key Return
    sleep 1
  done
  capture_when_shown "ZUBI - Firmware Upload" "$root/docs/firmware-wizard-step2-again.png" 150
  exit
fi
if [ "${1:-}" = "--then-failed-upload" ]; then
  # Next starts the upload; the box that says why it failed comes after the device's restart.
  for _ in $(seq 1 150); do
    wizard=$(window_named "ZUBI - Firmware Upload")
    [ -n "$wizard" ] && break
    sleep 0.1
  done
  sleep 0.5
  xdotool windowactivate --sync "$wizard" >/dev/null 2>&1 || true
  xdotool key alt+n
  for _ in $(seq 1 600); do
    [ -n "$(window_named "Veltrona Zorvo audio Manager")" ] && break
    sleep 0.1
  done
  sleep 0.5
  # The box is a window of its own over the wizard: the part of the screen where the wizard and its
  # frame (_NET_FRAME_EXTENTS: left, right, top, bottom) lie holds both.
  extents=$(xprop -id "$wizard" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  area=$(xwininfo -id "$wizard" | awk -v e="$extents" 'BEGIN {split(e, f, " ")}
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
    END {printf "%dx%d+%d+%d", w + f[1] + f[2], h + f[3] + f[4], x - f[1], y - f[3]}')
  import -window root -crop "$area" +repage "$root/docs/firmware-wizard-upload-failed.png"
  echo "screenshot: $root/docs/firmware-wizard-upload-failed.png"
  exit
fi

"$root/scripts/setup.sh"
# The program and the tools of these runs (simulator, firmware file maker); no test is built.
ZUBI_BUILD_TARGET="zubi_program zubisim zubi-kpfgen" "$root/scripts/build.sh"
for tool in metacity xdotool; do
  if ! command -v "$tool" >/dev/null; then
    $SUDO apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
  fi
done

netns="zubishot$$"
rawns="zubiraw$$"
folders=()
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  $SUDO ip netns del "$netns" 2>/dev/null || true
  $SUDO ip netns del "$rawns" 2>/dev/null || true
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


# Xvfb takes the first display number that is free (no lock file, no socket) and says which.
display_file=$(mktemp)
folders+=("$display_file")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "screenshot: Xvfb did not start" >&2
  exit 1
fi
display=":$(head -n 1 "$display_file")"
export DISPLAY="$display"
# Its default frame shows only a close button; this one shows every button a window allows.
wm_config=$(mktemp -d)
folders+=("$wm_config")
mkdir -p "$wm_config/glib-2.0/settings"
printf "[org/gnome/desktop/wm/preferences]\nbutton-layout=':minimize,maximize,close'\n" \
  >"$wm_config/glib-2.0/settings/keyfile"
XDG_CONFIG_HOME="$wm_config" GSETTINGS_BACKEND=keyfile metacity >/dev/null 2>&1 &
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
  QT_FONT_DPI="${QT_FONT_DPI:-}" ZUBI_TRY_SCREENSHOT="$root/docs/main-window.png" ZUBI_TRY_THEN="$root/scripts/screenshot.sh --then-editor" "$root/tests/sim/try-zubi.sh"
wait "$watcher" || true
if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$root/docs/main-window.png" "$root/docs/profile-editor.png"; fi
echo "screenshot: $root/docs/main-window.png"

# Raw network access refused: an adapter, but zubi runs as an ordinary user and the helper lacks its
# capability.
copy_program
chmod 755 "$program"
data=$(mktemp -d)
folders+=("$data")
$SUDO chown nobody "$data"
$SUDO ip netns add "$rawns"
$SUDO ip -n "$rawns" link add zubi0 type veth peer name zubi1
$SUDO ip -n "$rawns" link set zubi0 up
$SUDO ip -n "$rawns" link set zubi1 up
$SUDO ip netns exec "$rawns" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env DISPLAY="$display" HOME="$data" XDG_DATA_HOME="$data" "$program/zubi" &
zubi_pid=$!
pids+=("$zubi_pid")
capture_when_shown 'Zubi"' "$root/docs/raw-access-box.png" 150
$SUDO kill "$zubi_pid" 2>/dev/null || true
wait "$zubi_pid" 2>/dev/null || true

# The firmware wizard's confirmation step, as a command line to upload a file deep in folders opens it.
copy_program
firmware="$program/firmware for the living room adapters/release 2.7 (candidate)/zub-firmware-2.7.kpf"
mkdir -p "$(dirname "$firmware")"
"$build/bin/zubi-kpfgen" "$firmware" --hw 0x1234 --hwver 2 --swid 0x77 --version 299 >/dev/null
# In a session of its own: nothing that ends this run can reach the script.
$SUDO setsid --wait env DISPLAY="$display" ZUBI_BUILD_DIR="$build" ZUBI_PROGRAM_DIR="$program" \
  QT_FONT_DPI="${QT_FONT_DPI:-}" ZUBI_TRY_SCREENSHOT="$program/main-window.png" ZUBI_SHOT_FIRMWARE="$firmware" \
  ZUBI_TRY_THEN="$root/scripts/screenshot.sh --then-firmware" \
  "$root/tests/sim/try-zubi.sh" /D "$firmware" /M 02AA00000001 || true
if [ -n "$SUDO" ]; then
  $SUDO chown "$(id -u):$(id -g)" "$root/docs/firmware-wizard-step2.png" "$root/docs/firmware-wizard-step2-again.png"
fi

# The upload page after an upload that Kitchen did not confirm: it came back running its old firmware.
copy_program
firmware="$program/zub-firmware-2.7.kpf"
"$build/bin/zubi-kpfgen" "$firmware" --hw 0x1234 --hwver 2 --swid 0x77 --version 299 >/dev/null
$SUDO setsid --wait env DISPLAY="$display" ZUBI_BUILD_DIR="$build" ZUBI_PROGRAM_DIR="$program" \
  QT_FONT_DPI="${QT_FONT_DPI:-}" ZUBI_TRY_SCREENSHOT="$program/main-window.png" ZUBI_TRY_AFTER_IMAGE=old \
  ZUBI_TRY_THEN="$root/scripts/screenshot.sh --then-failed-upload" \
  "$root/tests/sim/try-zubi.sh" /D "$firmware" /M 02AA00000001 || true
if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$root/docs/firmware-wizard-upload-failed.png"; fi
