#!/bin/sh
# Runs a command in network and mount namespaces of its own (as root), with
# loopback up: kestrand's fixed ports are free there, and a filesystem the
# test mounts is seen by nobody else and goes away with the test.
set -e
exec unshare -n -m --propagation private -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
