#!/usr/bin/env bash
# Set-up and the script lint (the quickest check), then every test: first
# the C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short pass of every fuzz target (its
# clang build also checks the thread-safety annotations), then kestrand's
# tests in the build that takes the portable paths and sees no Python 2.7,
# then the Debian package's
# check and the whole suite on the ordinary build. Warnings are errors in
# every build here. Ends with
# CTest's summary of the ordinary build.
#
# Each stage's time is printed ("test: <stage>: N s"). Every build goes
# through ccache (installed by the set-up; scripts/compiler_cache.sh), so a
# second run, in this clone or a fresh one in another folder, recompiles
# only what changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS

# Runs one stage (a command and its arguments) and prints how long it took.
stage() {
  local name=$1
  local start=$SECONDS
  shift
  "$@"
  echo "test: $name: $((SECONDS - start)) s"
}

stage set-up "$root/scripts/setup.sh" test
stage lint "$root/scripts/lint.sh"
jobs=$(nproc)
# shellcheck source=scripts/compiler_cache.sh
source "$root/scripts/compiler_cache.sh" "$root"

# The module and promtool are required (KESTRAN_MODULE=ON,
# KESTRAN_REQUIRE_PROMTOOL=ON) wherever their tests run, so they never drop
# out of a run unnoticed.
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAN_SANITIZE=ON \
  -DKESTRAN_WERROR=ON -DBUILD_TESTING=ON -DKESTRAN_MODULE=ON -DKESTRAN_REQUIRE_PROMTOOL=ON \
  "${compiler_cache_flags[@]}" >/dev/null
stage "sanitizer build" cmake --build "$root/build/asan" -j "$jobs"
sanitizer_tests() {
  cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE nosan
}
(stage "sanitizer tests" sanitizer_tests)

# About 2 s per fuzz target: its seed corpus and fresh mutations of it, so a
# parser regression shows here (longer runs: fuzz/run.sh SECONDS).
stage fuzzing "$root/fuzz/run.sh" 2

# The paths other platforms take (one receive call per datagram, a pipe to
# wake the receivers, no mallopt), built and tested here: kestrand's tests.
# No Python 2.7 is visible to this build (PYENV_ROOT and HOME are empty
# folders), as on a stock Debian, Ubuntu or macOS machine: it proves that
# kestrand configures, builds and passes its tests without one. The page
# audit (Lighthouse, "nosan") runs once, in the ordinary build: the pages
# are the same on either path.
no_python="$root/build/no-python"
mkdir -p "$no_python/pyenv" "$no_python/home"
without_python() { env PYENV_ROOT="$no_python/pyenv" HOME="$no_python/home" "$@"; }
configured=$(without_python cmake -S "$root" -B "$root/build/portable" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAN_PORTABLE=ON -DKESTRAN_WERROR=ON -DBUILD_TESTING=ON \
  -DKESTRAN_MODULE=AUTO -DKESTRAN_PYTHON27_PREFIX= "${compiler_cache_flags[@]}")
if ! grep -q "Python 2.7 not found: building kestrand without the _zarnfieldctrl module" \
  <<<"$configured"; then
  echo "test: the portable build found a Python 2.7; it must build without one" >&2
  exit 1
fi
stage "portable build" without_python cmake --build "$root/build/portable" -j "$jobs" \
  --target kestrand_tests
portable_tests() {
  cd "$root/build/portable" && without_python ctest --output-on-failure -j "$jobs" -L kestrand -LE nosan
}
(stage "portable tests" portable_tests)

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRAN_WERROR=ON -DBUILD_TESTING=ON -DKESTRAN_MODULE=ON -DKESTRAN_REQUIRE_PROMTOOL=ON \
  "${compiler_cache_flags[@]}" >/dev/null
stage "ordinary build" cmake --build "$root/build/release" -j "$jobs"
stage "package check" "$root/scripts/package_check.sh" "$root/build/release"
ordinary_tests() {
  cd "$root/build/release" && ctest --output-on-failure -j "$jobs"
}
stage "ordinary tests" ordinary_tests
echo "test: all stages: $((SECONDS - started)) s"
