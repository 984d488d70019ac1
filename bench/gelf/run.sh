#!/usr/bin/env bash
# GELF intake benchmark: starts kestrand (console output to a file) in a
# network namespace of its own, sends GELF load at given rates with
# gelf_load, waits for the rows to settle and reports sent, stored, lost and
# kestrand's peak resident memory; then the ceiling: the same rows inserted
# in one SQLite transaction.
#
#   bench/gelf/run.sh [build-dir] [seconds] [kind:rate ...]
#
# Defaults: build/release, 30 s, the targets plain:50000 gzip:20000 chunked:20000.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-30}"
shift $(( $# > 2 ? 2 : $# ))
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(plain:50000 gzip:20000 chunked:20000)

kestrand="$build/kestrand/kestrand"
load="$build/bench/gelf/gelf_load"
bench_work_folder

printf "%-8s %8s %5s %9s %9s %7s %9s\n" kind rate secs sent stored lost peak_rss
for run in "${runs[@]}"; do
  kind="${run%%:*}"
  rate="${run##*:}"
  rm -rf "${work:?}/app.log" "${work:?}/home"
  HOME="$work/home" "$kestrand" -file "$work/app.log" >"$work/console.txt" 2>"$work/stderr.txt" &
  pid=$!
  for _ in $(seq 100); do
    grep -q "K4 log:\|Error" "$work/stderr.txt" && break
    sleep 0.05
  done
  sleep 0.3  # the GELF receiver binds right after
  expected=$(( rate * seconds ))
  "$load" send --port 5002 --kind "$kind" --rate "$rate" --seconds "$seconds" >"$work/load.txt"
  stored=$(bench_settle_rows "$work/app.log" logs "$expected")
  rss_mib=$(bench_resident_mib "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  printf "%-8s %8s %5s %9s %9s %7s %6d MiB\n" "$kind" "$rate" "$seconds" "$expected" "$stored" \
    $(( expected - stored )) "$rss_mib"
  if grep -q "err:\|insert error" "$work/stderr.txt"; then
    echo "  stderr: $(grep -m3 "err:\|insert error" "$work/stderr.txt")"
  fi
done

"$load" ceiling --rows 1000000 --db "$work/ceiling.log"
