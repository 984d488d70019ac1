#!/usr/bin/env bash
# A flood of match identities on the field port: `count` status reports at
# `rate` a second, each with a match identity of its own, into a fresh
# kestrand, while two clients page /api/matches and /matches/.
#
#   bench/matches/flood.sh [build-dir] [rate] [count]
#
# Reports rows stored and lost, kestrand's peak resident memory, the match
# directory's memory and identities held (from /metrics), and the answer
# times of the pages while the flood runs (PAGERS=0: no clients), then of
# AFTER_PAGES more (50).
# KESTRAND names another binary to measure with the same tools.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
rate="${2:-50000}"
count="${3:-1000000}"
kestrand="${KESTRAND:-$build/kestrand/kestrand}"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder

db="$work/day/.cache/Brackwell/Data/k4.log"
mkdir -p "$(dirname "$db")"
http_status() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:8089$1" || true; }
metric() { curl -s http://127.0.0.1:8089/metrics | awk -v name="$1" '$1 == name {print $2}'; }

HOME="$work/day" "$kestrand" -file "$work/app.log" >/dev/null 2>"$work/stderr.txt" &
pid=$!
until [ "$(http_status /api/matches)" = 200 ]; do
  sleep 0.05
  kill -0 "$pid" 2>/dev/null || { cat "$work/stderr.txt"; exit 1; }
done

seconds=$(( (count + rate - 1) / rate ))
echo "== $count reports, each of its own match, at $rate/s ($seconds s)$( [ "${PAGERS:-1}" = 1 ] && echo ", while two clients page")"
clients=()
if [ "${PAGERS:-1}" = 1 ]; then
  "$sim" pages --target /api/matches --seconds "$seconds" --follow 3 >"$work/api.txt" &
  clients+=($!)
  "$sim" pages --target /matches/ --seconds "$seconds" --follow 3 >"$work/page.txt" &
  clients+=($!)
fi
"$sim" flood --port 5003 --rate "$rate" --count "$count" | sed 's/^/  /'
for client in "${clients[@]}"; do wait "$client" || true; done
[ "${PAGERS:-1}" = 1 ] && sed 's/^/  while flooding: /' "$work/api.txt" "$work/page.txt"
stored=$(bench_settle_rows "$db" k4comm "$count")
echo "  sent $count, stored $stored, lost $(( count - stored ))"
echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB"
bytes=$(metric kestrand_match_directory_bytes)
echo "  match directory: $(metric kestrand_match_directory_matches) identities held," \
  "$(awk -v b="${bytes:-0}" 'BEGIN {printf "%.1f", b / 1048576}') MiB," \
  "$(metric kestrand_match_directory_dropped_total || true) dropped"
"$sim" pages --target /api/matches --count "${AFTER_PAGES:-50}" | sed 's/^/  afterwards: /'
"$sim" pages --target /matches/ --count "${AFTER_PAGES:-50}" | sed 's/^/  afterwards: /'
grep -m3 "insert error\|K4 receive\|match directory" "$work/stderr.txt" | sed 's/^/  stderr: /' || true
