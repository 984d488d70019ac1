#!/usr/bin/env bash
# Live events benchmark: kestrand in a network namespace of its own, fed by
# 40 fields of 20 status reports a second, with event-stream clients.
#
#   bench/live/run.sh [--before BUILD] [--only-links] [build-dir] [seconds]
#
# 1. no client: kestrand's CPU for the intake alone (the baseline);
# 2. 100 clients that read: datagram-to-client latency, CPU;
# 3. the same with 10 more clients that never read: the others' latency,
#    kestrand's memory, the stalled ones cut off;
# 4. 100 clients while field_sim sends 50,000 reports/s from 40 fields:
#    rows stored, lost;
# 5. link changes: 100 clients, 40 fields x 20 reports/s, each field's first
#    station losing or regaining its link once a second: from the datagram
#    that flips a link to the status event that shows it, on each client.
#    With --before, the kestrand of that build first, then this build's,
#    each fresh, with this build's live_bench. --only-links runs step 5 alone.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

before_build=""
only_links=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before_build="$2"; shift 2 ;;
    --only-links) only_links=1; shift ;;
    *) break ;;
  esac
done
build="${1:-$root/build/release}"
seconds="${2:-20}"
kestrand="$build/kestrand/kestrand"
bench="$build/bench/live/live_bench"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder
db="$work/.cache/Brackwell/Data/k4.log"

# Starts kestrand $1 with HOME $2 and gives its receivers a moment to bind;
# sets $pid.
start_kestrand() {
  bench_start_kestrand "$1" "$2"
  sleep 0.5
}

stop_kestrand() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

# Step 5 against kestrand $2, labelled $1.
link_changes() {
  start_kestrand "$2" "$work/links-$1"
  echo "== $1 ($2): link changes, 100 clients, 40 fields x 20 reports/s ($seconds s)"
  echo "  load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$bench" run --clients 100 --link-every 20 --seconds "$seconds" --pid "$pid" | sed 's/^/  /'
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_kestrand
}

if [ -n "$only_links" ]; then
  if [ -n "$before_build" ]; then link_changes before "$before_build/kestrand/kestrand"; fi
  link_changes after "$kestrand"
  exit 0
fi

start_kestrand "$kestrand" "$work"

echo "== 40 fields x 20 reports/s, no event-stream client ($seconds s)"
"$bench" run --clients 0 --seconds "$seconds" --pid "$pid" | tail -1 | sed 's/^/  /'
echo "== the same with 100 clients"
"$bench" run --clients 100 --seconds "$seconds" --pid "$pid" | sed 's/^/  /'
echo "== the same with 100 clients and 10 that never read"
"$bench" run --clients 100 --stalled 10 --seconds "$seconds" --pid "$pid" | sed 's/^/  /'
echo "== 100 clients while 50,000 reports/s come from 40 fields ($seconds s)"
before=$(bench_count_rows "$db" k4comm)
# Its own fields (sets 9 and 10), so its events are told from field_sim's.
"$bench" run --clients 100 --per-field 1 --set-base 9 --seconds $(( seconds + 2 )) --pid "$pid" \
  >"$work/live.txt" &
live=$!
sleep 1
"$sim" send --port 5003 --fields 40 --rate 50000 --seconds "$seconds" | sed 's/^/  /'
wait "$live"
sed 's/^/  /' "$work/live.txt"
sent=$(( 50000 * seconds + $(sed -n 's/.*(\([0-9]*\) sent).*/\1/p' "$work/live.txt") ))
stored=$(bench_settle_rows "$db" k4comm "$sent" "$before")
echo "  sent $sent, stored $stored, lost $(( sent - stored ))"
grep -m3 "insert error\|K4 receive" "$work/stderr.txt" | sed 's/^/  stderr: /' || true
stop_kestrand

if [ -n "$before_build" ]; then link_changes before "$before_build/kestrand/kestrand"; fi
link_changes after "$kestrand"
