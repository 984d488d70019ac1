#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for SECONDS on a
# scratch copy of its seed corpus, so the committed corpus never grows.
# Fails when any target finds a crash, a leak, a time-out or a failed
# property; the reproducer is kept under build/fuzz/findings/<target>/.
#
#   fuzz/run.sh SECONDS [TARGET...]     (all targets when none is named)
#
# Prints one summary line per target: executions and the final coverage
# (cov: edges, ft: features) of libFuzzer's last status line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# A single input taking longer than this is a hang, even on a loaded machine.
timeout_seconds=25
# Above this the target is taken to grow without bound.
rss_limit_mb=2048

# Warnings are errors here, clang's thread-safety analysis among them; the
# server itself is built too, so every annotated lock of kestrand is checked.
# Through ccache when it is installed (scripts/compiler_cache.sh).
# shellcheck source=scripts/compiler_cache.sh
source "$root/scripts/compiler_cache.sh" "$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRAN_FUZZ=ON -DKESTRAN_WERROR=ON \
  "${compiler_cache_flags[@]}" >/dev/null
build_start=$SECONDS
cmake --build "$build" --target kestran_fuzzers kestrand -j 2 >/dev/null
echo "fuzz: build: $((SECONDS - build_start)) s"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  if [ ! -x "$binary" ] || [ ! -d "$root/fuzz/corpus/$target" ]; then
    echo "fuzz: no target or corpus named $target" >&2
    exit 2
  fi
  corpus="$scratch/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp "$root/fuzz/corpus/$target"/* "$corpus/"
  log="$build/findings/$target.log"
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$binary" -max_total_time="$seconds" -timeout="$timeout_seconds" \
    -rss_limit_mb="$rss_limit_mb" -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, ${coverage:-no coverage line}"
  else
    echo "fuzz: $target FAILED (exit $status) after ${runs:-?} runs; log $log, input in $findings/"
    grep -E 'ERROR:|fuzz check failed|runtime error|SUMMARY' "$log" | head -n 5 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
  exit 1
fi
