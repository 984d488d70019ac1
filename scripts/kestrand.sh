#!/usr/bin/env bash
# Set-up, an optimised build, then kestrand in the foreground in the caller's
# working directory. Arguments are passed on to kestrand (-addr, -file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" run
# Only the server: no tests, so none of the test packages are needed.
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target kestrand
exec "$root/build/release/kestrand/kestrand" "$@"
