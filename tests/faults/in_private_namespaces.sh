#!/bin/sh
# Runs a command in network and mount namespaces of its own, with loopback
# up: kestrand's fixed ports are free there, and a filesystem the test
# mounts is seen by nobody else and goes away with the test. As root plain
# namespaces; otherwise inside a user namespace of its own.
set -e
if unshare -n -m true 2>/dev/null; then
  exec unshare -n -m --propagation private -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec unshare -r -n -m --propagation private -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
