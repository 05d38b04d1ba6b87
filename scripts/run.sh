#!/usr/bin/env bash
# Builds Zubi and starts it. Extra arguments are passed to zubi (its command line).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what running needs: no test or benchmark is built.
ZUBI_BUILD_TARGET=zubi_program "$root/scripts/build.sh"
build="${ZUBI_BUILD_DIR:-$root/build}"
# Raw frames need CAP_NET_RAW. Only the small helper holds it, as a file capability; the program itself
# never runs privileged. A rebuild of the helper drops the capability, so it is set on every run.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! $SUDO setcap cap_net_raw+ep "$build/bin/zubi-rawsock"; then
  echo "run: could not give zubi-rawsock its capability; devices cannot be reached until" >&2
  echo "     sudo setcap cap_net_raw+ep '$build/bin/zubi-rawsock' succeeds" >&2
fi
exec "$build/bin/zubi" "$@"
