#!/usr/bin/env bash
# Live events benchmark: kestrand in a network namespace of its own, fed by
# 40 fields of 20 status reports a second, with event-stream clients.
#
#   bench/live/run.sh [build-dir] [seconds]
#
# 1. no client: kestrand's CPU for the intake alone (the baseline);
# 2. 100 clients that read: datagram-to-client latency, CPU;
# 3. the same with 10 more clients that never read: the others' latency,
#    kestrand's memory, the stalled ones cut off;
# 4. 100 clients while field_sim sends 50,000 reports/s from 40 fields:
#    rows stored, lost.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-20}"
kestrand="$build/kestrand/kestrand"
bench="$build/bench/live/live_bench"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder
db="$work/.cache/Brackwell/Data/k4.log"

HOME="$work" "$kestrand" -file "$work/app.log" >"$work/console.txt" 2>"$work/stderr.txt" &
pid=$!
for _ in $(seq 200); do
  grep -q "K4 log:" "$work/stderr.txt" && break
  sleep 0.05
done
sleep 0.5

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
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
