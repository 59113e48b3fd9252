#!/usr/bin/env bash
# The test network namespace: loopback up, a multicast route, a veth pair on 198.18.0.0/15.
#   netns.sh setup NAME | cleanup NAME | run NAME COMMAND...
# run makes a namespace of its own for the command (NAME-<pid>) and removes it after: another
# test run's setup or cleanup of NAME, or what an earlier program left running, never meets it.
# Exit 77 (skipped) without the right to make namespaces, but 1 under CI=true, where a skip would
# hide the multicast tests; no traffic leaves the namespace.
set -euo pipefail
# Skipped on a workstation, failed in CI.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "netns.sh: $1 (CI)" >&2
    exit 1
  fi
  echo "netns.sh: $1: skipped"
  exit 77
}
action=${1:-}
name=${2:-}
[ -n "$name" ] || { echo "netns.sh: no namespace name" >&2; exit 2; }

make_namespace() {
  local name=$1
  ip netns del "$name" 2>/dev/null || true
  if ! ip netns add "$name" 2>/dev/null; then
    skip "cannot make network namespaces here (CAP_NET_ADMIN)"
  fi
  ip -n "$name" link set lo up
  ip -n "$name" link add vxa type veth peer name vxb
  ip -n "$name" addr add 198.18.0.1/24 dev vxa
  ip -n "$name" addr add 198.18.0.2/24 dev vxb
  ip -n "$name" link set vxa up
  ip -n "$name" link set vxb up
  # The two ends take each other's packets, although both addresses are this namespace's own:
  # a peer on one end answers a search sent from the other.
  for dev in all vxa vxb; do
    ip netns exec "$name" sysctl -qw "net.ipv4.conf.$dev.accept_local=1" "net.ipv4.conf.$dev.rp_filter=0"
  done
  ip -n "$name" route add 224.0.0.0/4 dev vxa
  # The limited broadcast stays on loopback: the camera search sends to 255.255.255.255.
  ip -n "$name" route add broadcast 255.255.255.255 dev lo table local
}

case "$action" in
  setup)
    make_namespace "$name"
    ;;
  cleanup)
    ip netns del "$name" 2>/dev/null || true
    ;;
  run)
    shift 2
    own="$name-$$"
    trap 'ip netns del "$own" 2>/dev/null || true' EXIT
    make_namespace "$own"
    status=0
    ip netns exec "$own" env VX_NETNS="$own" "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "netns.sh: setup, cleanup or run" >&2
    exit 2
    ;;
esac
