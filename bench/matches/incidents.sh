#!/usr/bin/env bash
# The incidents on a tournament day, over HTTP: kestrand on the
# 8.8-million-row field log of `match_bench tournament`, how long after start
# its indexes are ready and its resident memory then, and the answer times
# and sizes of /api/incidents (first page, a field's, a team's) and of
# /incidents/ with the day's summary.
#
#   bench/matches/incidents.sh [build-dir] [tournament-file]
#
# The file is made (4 hours of 40 fields, dated today so that /incidents/
# has a day to show) when none is named. BEFORE names
# an earlier kestrand, measured on the same file first: when its indexes
# were ready (/api/teams) and its resident memory then.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
tournament="${2:-}"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder

db="$work/day/.cache/Brackwell/Data/k4.log"
mkdir -p "$(dirname "$db")"
if [ -n "$tournament" ]; then
  cp "$tournament" "$db"
else
  "$build/bench/matches/match_bench" tournament --db "$db" --hours 4 --fields 40 --day "$(date +%F)"
fi
http_status() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:8089$1" || true; }

# Starts `binary` on the day and waits for `ready` to answer 200.
start_on_day() {
  local binary="$1" ready="$2" start
  start=$(date +%s%N)
  HOME="$work/day" "$binary" -file "$work/app.log" >/dev/null 2>"$work/stderr.txt" &
  pid=$!
  until [ "$(http_status "$ready")" = 200 ]; do
    sleep 0.05
    kill -0 "$pid" 2>/dev/null || { cat "$work/stderr.txt"; exit 1; }
  done
  echo "  $ready answers $(( ($(date +%s%N) - start) / 1000000 )) ms after start;" \
    "resident $(bench_resident_mib "$pid" VmRSS) MiB"
}

stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

if [ -n "${BEFORE:-}" ]; then
  echo "== before: $BEFORE"
  start_on_day "$BEFORE" /api/teams
  stop
fi

echo "== now: $build/kestrand/kestrand"
start_on_day "$build/kestrand/kestrand" /api/incidents
curl -s http://127.0.0.1:8089/metrics | awk '$1 ~ /^kestrand_incident_index_(incidents|bytes)$/ {print "  " $1 " " $2}'
for target in /api/incidents "/api/incidents?field=1-5" "/api/incidents?team=1000A" /incidents/; do
  "$sim" pages --target "$target" --count 100 | sed 's/^/  /' || true
done
stop
