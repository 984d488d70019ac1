#!/usr/bin/env bash
# Field log benchmark: kestrand in a network namespace of its own, fed by
# field_sim, with its ceilings measured in the same run.
#
#   bench/fieldlog/run.sh [build-dir] [seconds]
#
# 1. ceilings: a bare UDP socket's receive rate; SQLite inserting one
#    million k4comm rows in one transaction (that table is used in step 3).
# 2. 50,000 reports/s from 40 fields: rows stored, lost, every field's page
#    showing its last report.
# 3. 5,000 reports/s while exports of the million-row table run back to
#    back; the time of one export on the idle server before that.
# 4. the field page at 100 concurrent connections (wrk, when installed),
#    beside the server's shortest reply at the same load (its ceiling).
# Each kestrand run starts fresh; its peak resident memory is reported.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-30}"
kestrand="$build/kestrand/kestrand"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder

k4_of() { echo "$work/$1/.cache/Brackwell/Data/k4.log"; }
# Starts kestrand with HOME=$work/$1; waits until the field log is up.
start_kestrand() {
  HOME="$work/$1" "$kestrand" -file "$work/$1.app.log" >"$work/$1.console.txt" 2>"$work/$1.stderr.txt" &
  pid=$!
  for _ in $(seq 200); do
    grep -q "K4 log:\|Error" "$work/$1.stderr.txt" && break
    sleep 0.05
  done
  sleep 0.3
}
stop_kestrand() {
  echo "  kestrand peak RSS: $(bench_resident_mib "$pid") MiB"
  if grep -q "insert error\|K4 receive" "$work/$1.stderr.txt"; then
    echo "  stderr: $(grep -m3 "insert error\|K4 receive" "$work/$1.stderr.txt")"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

echo "== ceilings"
"$sim" udp-ceiling --seconds 5
mkdir -p "$(dirname "$(k4_of million)")"
"$sim" prefill --db "$(k4_of million)" --rows 1000000 --matches 100 --fields 40

echo "== 50,000 reports/s from 40 fields for $seconds s"
start_kestrand fast
sent=$(( 50000 * seconds ))
"$sim" send --port 5003 --fields 40 --rate 50000 --seconds "$seconds"
stored=$(bench_settle_rows "$(k4_of fast)" k4comm "$sent")
echo "  sent $sent, stored $stored, lost $(( sent - stored ))"
"$sim" check --http 8089 --fields 40 --sent "$sent" | sed 's/^/  /' || true
if command -v wrk >/dev/null; then
  # The ceiling: the same server answering its shortest reply ("Not found").
  for target in fields/1/2 fields/status; do
    echo "== /$target, 100 connections, 2 threads, 20 s (wrk)"
    wrk -t2 -c100 -d20s --latency "http://127.0.0.1:8089/$target" |
      grep -E "50%|90%|99%|Requests/sec|Socket errors" | sed 's/^/  /'
  done
else
  echo "== field page: wrk is not installed (apt-get install wrk)"
fi
stop_kestrand fast

echo "== 5,000 reports/s for $seconds s while exports of a million-row table run back to back"
start_kestrand million
"$sim" export --http 8089 --match 50 --count 3 | sed 's/^/  idle server: /'
"$sim" export --http 8089 --match 50 --seconds $(( seconds + 5 )) >"$work/exports.txt" &
exports=$!
sleep 1
"$sim" send --port 5003 --fields 40 --rate 5000 --seconds "$seconds"
wait "$exports"
sed 's/^/  under load: /' "$work/exports.txt"
sent=$(( 5000 * seconds ))
stored=$(bench_settle_rows "$(k4_of million)" k4comm "$sent" 1000000)
echo "  sent $sent, stored $stored, lost $(( sent - stored ))"
"$sim" check --http 8089 --fields 40 --sent "$sent" | sed 's/^/  /' || true
stop_kestrand million
