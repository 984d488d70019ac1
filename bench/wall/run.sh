#!/usr/bin/env bash
# Live wall benchmark: kestrand in a network namespace of its own, fed by 40
# fields of 20 status reports a second, with the wall open in headless
# Chromium at 1920x1080 (bench/wall/wall.js, the tests' pinned
# playwright-core and switches). The same run measures an earlier build
# (BEFORE, a kestrand binary) and this build, one after the other, with the
# same tools:
#
#   BEFORE=/path/to/kestrand bench/wall/run.sh [build-dir] [seconds] [cpu-runs]
#
# For each, over `seconds` each, on a fresh kestrand each time:
# 1. CPU of Chromium's processes while each field makes a change that must
#    show at once (a link lost or back, a mode change) every 30 s, about
#    as often as matches make them; `cpu-runs` times (default 3), the two
#    builds taking turns, each with a browser of its own, and the medians;
# 2. while each field makes one every 2 s (20 a second in all): the time
#    from the datagram that carries the change to the page's change of that
#    team's text, and from a link lost to its entry in the strip of
#    incidents; and the CPU again.
# The machine's load average is printed before each step.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-20}"
cpu_runs="${3:-3}"
before="${BEFORE:?BEFORE must name the kestrand binary to compare with}"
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

# step <label> <kestrand binary> <cpu|latency> <run>: one step on a
# kestrand of its own (a fresh log), its line printed and kept in $line.
step() {
  local label=$1 binary=$2 kind=$3 home="$work/$1-$4"
  bench_start_kestrand "$binary" "$home"
  echo "  load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$kind" = cpu ]; then send 30000 "$home/changes.txt"; else send 2000 "$home/changes.txt"; fi
  sleep 1
  line=$(node "$root/bench/wall/wall.js" "$kind" "http://127.0.0.1:8089/live/" \
    "$home/changes.txt" "$label" "$fields" "$seconds" </dev/null)
  echo "  $line"
  stop_sending
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

# The middle of the numbers given.
median() {
  printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"
}

echo "== $fields fields x 20 reports/s, /live/ at 1920x1080, $seconds s each, $(nproc) cores"
# The two builds take turns, so a change of the machine's load between
# runs falls on both alike.
before_cpu=() after_cpu=()
for run in $(seq "$cpu_runs"); do
  step before "$before" cpu "$run"
  before_cpu+=("$(sed -n 's/.* CPU \([0-9.]*\) % .*/\1/p' <<<"$line")")
  step after "$after" cpu "$run"
  after_cpu+=("$(sed -n 's/.* CPU \([0-9.]*\) % .*/\1/p' <<<"$line")")
done
step before "$before" latency 0
step after "$after" latency 0
echo "  CPU, median of $cpu_runs runs: before $(median "${before_cpu[@]}") %," \
  "after $(median "${after_cpu[@]}") % of one core"
