#!/usr/bin/env bash
# Set-up, then every test: first the C++ tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short pass of every fuzz target, then
# the whole suite on the ordinary build. Ends with CTest's summary of the
# ordinary build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAN_SANITIZE=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE nosan)

# About 2 s per fuzz target: its seed corpus and fresh mutations of it, so a
# parser regression shows here (longer runs: fuzz/run.sh SECONDS).
"$root/fuzz/run.sh" 2

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$jobs"
cd "$root/build/release" && ctest --output-on-failure -j "$jobs"
