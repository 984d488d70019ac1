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
# For each, over `seconds` each:
# 1. CPU of Chromium's processes while each field makes a change that must
#    show at once (a link lost or back, a mode change) every 30 s, about
#    as often as matches make them; `cpu-runs` times (default 3), each
#    with a browser of its own, and their median;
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
  local step run line cpus=()
  for step in $(seq "$cpu_runs" | sed 's/.*/cpu/') latency; do
    run=$(( ${run:-0} + 1 ))
    echo "  load average $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ "$step" = cpu ]; then send 30000 "$home/changes-$run.txt"; else send 2000 "$home/changes-$run.txt"; fi
    sleep 1
    line=$(node "$root/bench/wall/wall.js" "$step" "http://127.0.0.1:8089/live/" \
      "$home/changes-$run.txt" "$label" "$fields" "$seconds" </dev/null)
    echo "  $line"
    if [ "$step" = cpu ]; then cpus+=("$(sed -n 's/.* CPU \([0-9.]*\) % .*/\1/p' <<<"$line" | head -1)"); fi
    stop_sending
  done
  echo "  $label: CPU median of ${#cpus[@]} runs: $(printf '%s\n' "${cpus[@]}" | sort -n |
    sed -n "$(( (${#cpus[@]} + 1) / 2 ))p") % of one core"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

echo "== $fields fields x 20 reports/s, /live/ at 1920x1080, $seconds s each, $(nproc) cores"
measure before "$before"
measure after "$after"
