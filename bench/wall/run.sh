#!/usr/bin/env bash
# Live wall benchmark: kestrand in a network namespace of its own, fed by 40
# fields of 20 status reports a second, with the wall open in headless
# Chromium at 1920x1080 (bench/wall/wall.js, the tests' pinned
# playwright-core and switches). The same run measures the build before the
# wall was made light (BEFORE, default /work/before-wall/kestrand) and this
# build, one after the other, with the same tools:
#
#   bench/wall/run.sh [build-dir] [seconds]
#
# For each, over `seconds` each:
# 1. CPU of Chromium's processes while each field makes a change that must
#    show at once (a link lost or back, a mode change) every 30 s, about
#    as often as matches make them;
# 2. while each field makes one every 2 s (20 a second in all): the time
#    from the datagram that carries the change to the page's change of that
#    team's text, and the CPU again.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-20}"
before="${BEFORE:-/work/before-wall/kestrand}"
after="$build/kestrand/kestrand"
sender="$build/bench/wall/wall_bench"
fields=40
bench_work_folder
send_pid=""
# The sender too, before the common clean-up.
clean_up_sender() {
  if [ -n "$send_pid" ]; then kill "$send_pid" 2>/dev/null || true; fi
  bench_clean_up
}
trap clean_up_sender EXIT

# send <change-every-ms> <changes file>: fields report from now on.
send() {
  "$sender" send --fields "$fields" --per-field 20 --change-every-ms "$1" \
    --seconds $(( seconds + 90 )) --changes "$2" >/dev/null &
  send_pid=$!
}

stop_sending() {
  kill "$send_pid"
  wait "$send_pid" 2>/dev/null || true
  send_pid=""
}

# measure <label> <kestrand binary>
measure() {
  local label=$1 binary=$2 home="$work/$1"
  mkdir -p "$home"
  HOME="$home" "$binary" -file "$home/app.log" >"$home/console.txt" 2>"$home/stderr.txt" &
  pid=$!
  for _ in $(seq 200); do
    grep -q "K4 log:" "$home/stderr.txt" && break
    sleep 0.05
  done
  local step
  for step in "cpu 30000" "latency 2000"; do
    set -- $step
    send "$2" "$home/changes-$1.txt"
    sleep 1
    node "$root/bench/wall/wall.js" "$1" "http://127.0.0.1:8089/live/" "$home/changes-$1.txt" \
      "$label" "$fields" "$seconds" </dev/null | sed 's/^/  /'
    stop_sending
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

echo "== $fields fields x 20 reports/s, /live/ at 1920x1080, $seconds s each"
measure before "$before"
measure after "$after"
