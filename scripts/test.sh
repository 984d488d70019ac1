#!/usr/bin/env bash
# Set-up and the script lint (the quickest check), then every test: first
# the C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short pass of every fuzz target (its
# clang build also checks the thread-safety annotations), then kestrand's
# tests in the build that takes the portable paths, then the Debian package's
# check and the whole suite on the ordinary build. Warnings are errors in
# every build here. Ends with
# CTest's summary of the ordinary build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" test
"$root/scripts/lint.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAN_SANITIZE=ON \
  -DKESTRAN_WERROR=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE nosan)

# About 2 s per fuzz target: its seed corpus and fresh mutations of it, so a
# parser regression shows here (longer runs: fuzz/run.sh SECONDS).
"$root/fuzz/run.sh" 2

# The paths other platforms take (one receive call per datagram, a pipe to
# wake the receivers, no mallopt), built and tested here: kestrand's tests.
cmake -S "$root" -B "$root/build/portable" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRAN_PORTABLE=ON -DKESTRAN_WERROR=ON >/dev/null
cmake --build "$root/build/portable" -j "$jobs" --target kestrand_tests
(cd "$root/build/portable" && ctest --output-on-failure -j "$jobs" -L kestrand)

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRAN_WERROR=ON >/dev/null
cmake --build "$root/build/release" -j "$jobs"
"$root/scripts/package_check.sh" "$root/build/release"
cd "$root/build/release" && ctest --output-on-failure -j "$jobs"
