#!/usr/bin/env bash
# Makes (or removes) a simulated segment: two network namespaces joined by a veth pair.
#   netns-veth.sh up PREFIX     namespaces PREFIX-sim and PREFIX-pc; interfaces veth-sim and veth-pc
#   netns-veth.sh down PREFIX
# The PC side gets 10.77.0.1/24, the simulator side 10.77.0.2/24 and ignores echo requests, so an
# unanswered ping has a target that lives on this machine only; on the PC side only group 0 may use
# ping sockets. Nothing touches the real adapters.
set -euo pipefail
action=${1:-}
prefix=${2:-}
if [ -z "$action" ] || [ -z "$prefix" ]; then
  echo "usage: $0 up|down PREFIX" >&2
  exit 2
fi
sim="$prefix-sim"
pc="$prefix-pc"
case "$action" in
up)
  ip netns add "$sim"
  ip netns add "$pc"
  ip -n "$pc" link add veth-pc type veth peer name veth-sim netns "$sim"
  ip -n "$pc" link set lo up
  ip -n "$sim" link set lo up
  ip -n "$pc" addr add 10.77.0.1/24 dev veth-pc
  ip -n "$sim" addr add 10.77.0.2/24 dev veth-sim
  ip -n "$pc" link set veth-pc up
  ip -n "$sim" link set veth-sim up
  ip netns exec "$sim" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  # Root on the PC side may use ping sockets, other users need the raw-socket helper: both echo
  # paths get exercised.
  ip netns exec "$pc" sysctl -q -w net.ipv4.ping_group_range="0 0"
  ;;
down)
  ip netns del "$sim" 2>/dev/null || true
  ip netns del "$pc" 2>/dev/null || true
  ;;
*)
  echo "usage: $0 up|down PREFIX" >&2
  exit 2
  ;;
esac
