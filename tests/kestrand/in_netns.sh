#!/bin/sh
# Runs a command in a network namespace of its own, with loopback up, so a
# test may use kestrand's fixed ports without meeting any other process.
# As root a plain network namespace; otherwise a user namespace with one.
set -e
if unshare -n true 2>/dev/null; then
  exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec unshare -rn -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
