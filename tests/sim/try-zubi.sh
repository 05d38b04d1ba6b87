#!/usr/bin/env bash
# Try Zubi without devices: two network namespaces joined by a veth pair, zubisim with a few simulated
# devices in one of them, and zubi in the other on your display. No frame leaves this machine on its
# real adapters. The namespaces go away when zubi ends (or on Ctrl-C).
#   tests/sim/try-zubi.sh [zubi's command line...]
# Needs root for the namespaces (it asks sudo when you are not root); zubi itself runs as you.
# ZUBI_PROGRAM_DIR runs zubi from another program folder (a copy); ZUBI_TRY_SCREENSHOT=FILE (as root)
# saves the main window to FILE once the first discovery has listed the devices, then runs the command
# ZUBI_TRY_THEN (if set, with the main window's id as its argument) and closes zubi.
# ZUBI_TRY_AFTER_IMAGE=old (or loader, noversion) makes Kitchen come back after a firmware upload with
# its old firmware (or not at all, or without its version) instead of the new one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${ZUBI_BUILD_DIR:-$root/build}"
bin="$build/bin"
if [ ! -x "$bin/zubi" ] || [ ! -x "$bin/zubisim" ]; then
  "$root/scripts/build.sh"
fi
program="${ZUBI_PROGRAM_DIR:-$bin}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
prefix="zubitry$$"
sim_log=$(mktemp)
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ]; then
    $SUDO kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  $SUDO "$bin/netns-veth.sh" down "$prefix" || true
  rm -f "$sim_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

$SUDO "$bin/netns-veth.sh" up "$prefix"

# Three devices with different names; the second runs its loader (download mode), the third has
# hardware that differs from the others (greyed in automated mode with a firmware file for them). The
# first and the third carry everyday profiles to open in the profile editor (Configure); the first has
# as many profiles as a device can have.
$SUDO ip netns exec "$prefix-sim" "$bin/zubisim" --interface veth-sim \
  --device "02AA00000001,name=Kitchen,realistic,profiles=9${ZUBI_TRY_AFTER_IMAGE:+,afterimage=$ZUBI_TRY_AFTER_IMAGE}" \
  --device 02AA00000002,name=Lounge,loader \
  --device 02AA00000003,name=Garage,hw=0x4321,realistic >"$sim_log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 50); do
  grep -q "ready" "$sim_log" && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    cat "$sim_log" >&2
    exit 1
  fi
  sleep 0.1
done
cat "$sim_log"

if [ -n "${ZUBI_TRY_SCREENSHOT:-}" ]; then
  ip netns exec "$prefix-pc" "$program/zubi" "$@" &
  zubi_pid=$!
  found=""
  for _ in $(seq 1 300); do
    found=$(sqlite3 -readonly "$program/db1.mdb" \
      "select count(*) from tblStatus where Message like 'frmDiscover_Activate:%ZUBs found.'" 2>/dev/null || true)
    [ "${found:-0}" -gt 0 ] && break
    sleep 0.1
  done
  sleep 0.5
  window=$(xwininfo -root -tree | awk '!found && /"Zubi v/ {print $1; found = 1}')
  if [ -z "$window" ] || [ "${found:-0}" -eq 0 ]; then
    echo "try-zubi: the main window did not list the devices" >&2
    kill "$zubi_pid"
    exit 1
  fi
  import -frame -window "$window" "$ZUBI_TRY_SCREENSHOT"
  if [ -n "${ZUBI_TRY_THEN:-}" ]; then
    $ZUBI_TRY_THEN "$window" || echo "try-zubi: '$ZUBI_TRY_THEN' failed" >&2
  fi
  kill "$zubi_pid"
  # A window that asks before it closes (the firmware wizard) keeps zubi up: it gets five seconds.
  for _ in $(seq 1 50); do
    kill -0 "$zubi_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$zubi_pid" 2>/dev/null || true
  wait "$zubi_pid" || true
elif [ "$(id -u)" -eq 0 ]; then
  ip netns exec "$prefix-pc" "$program/zubi" "$@"
else
  # Only the small helper holds the raw-socket capability; zubi runs as the user who started this.
  $SUDO setcap cap_net_raw+ep "$program/zubi-rawsock"
  $SUDO ip netns exec "$prefix-pc" setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups \
    env HOME="$HOME" USER="$(id -un)" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-}" "$program/zubi" "$@"
fi
