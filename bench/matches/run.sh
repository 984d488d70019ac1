#!/usr/bin/env bash
# Match directory benchmark: a tournament-sized field log, the directory
# over it in process, then kestrand on the same file.
#
#   bench/matches/run.sh [build-dir] [seconds]
#
# 1. match_bench tournament: 4 hours of 40 fields (about 8.8 million rows),
#    each play's stations carrying teams of a pool of 565 (20 matches each).
# 2. match_bench directory: the build's time and memory; one match's export
#    through the directory beside the whole-table read, same bytes checked;
#    match_bench teams: both indexes built from one read (when each is
#    ready), then each alone, and the history of a team with 20 matches.
# 3. kestrand on that file: how long after start /api/matches answers (the
#    directory is ready), exports over HTTP, resident memory, the directory's
#    memory, and the match list's answer times (first page, a field's page).
#    KESTRAND names another binary to measure with the same tools.
# 4. the same kestrand receiving 50,000 reports/s from 40 fields for
#    `seconds`: rows stored, lost.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
seconds="${2:-30}"
kestrand="${KESTRAND:-$build/kestrand/kestrand}"
bench="$build/bench/matches/match_bench"
sim="$build/bench/fieldlog/field_sim"
bench_work_folder

db="$work/day/.cache/Brackwell/Data/k4.log"
mkdir -p "$(dirname "$db")"
http_status() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:8089$1" || true; }

echo "== a tournament day"
"$bench" tournament --db "$db" --hours 4 --fields 40

echo "== the directory in process"
"$bench" directory --db "$db" --runs 30 | sed 's/^/  /'

echo "== the team index in process"
"$bench" teams --db "$db" --runs 30 | sed 's/^/  /'

echo "== kestrand on that file"
start=$(date +%s%N)
HOME="$work/day" "$kestrand" -file "$work/app.log" >"$work/console.txt" 2>"$work/stderr.txt" &
pid=$!
until [ "$(http_status /api/matches)" = 200 ]; do
  sleep 0.05
  kill -0 "$pid" 2>/dev/null || { cat "$work/stderr.txt"; exit 1; }
done
echo "  directory ready $(( ($(date +%s%N) - start) / 1000000 )) ms after start"
until [ "$(http_status /api/teams)" = 200 ]; do sleep 0.05; done
echo "  team index ready $(( ($(date +%s%N) - start) / 1000000 )) ms after start"
# Team 1000A plays 20 matches of the day.
for _ in $(seq 30); do
  curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:8089/api/teams/1000A"
done | sort -n | awk '{t[NR] = $1 * 1000}
  END {printf "  GET /api/teams/1000A (20 matches): median %.1f ms (min %.1f, max %.1f, %d runs, with curl'"'"'s start)\n",
       t[int((NR + 1) / 2)], t[1], t[NR], NR}'
echo "  kestrand resident: $(bench_resident_mib "$pid" VmRSS) MiB"
"$sim" export --http 8089 --match 1386 --count 30 | sed 's/^/  POST export: /'
"$sim" export --http 8089 --match 40 --count 30 | sed 's/^/  POST export (played twice): /'
csv_start=$(date +%s%N)
curl -s -o /dev/null "http://127.0.0.1:8089/matches/1-1-1386.csv"
echo "  GET /matches/1-1-1386.csv: $(( ($(date +%s%N) - csv_start) / 1000000 )) ms (with curl's start)"
bytes=$(curl -s http://127.0.0.1:8089/metrics | awk '$1 == "kestrand_match_directory_bytes" {print $2}')
echo "  match directory: $(awk -v b="${bytes:-0}" 'BEGIN {printf "%.1f", b / 1048576}') MiB"
for target in /api/matches /matches/ "/api/matches?field=1-5" "/matches/?field=1-5"; do
  "$sim" pages --target "$target" --count 30 | sed 's/^/  /' || true
done

echo "== 50,000 reports/s from 40 fields for $seconds s into that file"
before=$(bench_count_rows "$db" k4comm)
sent=$(( 50000 * seconds ))
"$sim" send --port 5003 --fields 40 --rate 50000 --seconds "$seconds"
stored=$(bench_settle_rows "$db" k4comm "$sent" "$before")
echo "  sent $sent, stored $stored, lost $(( sent - stored ))"
echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB"
grep -m3 "insert error\|K4 receive\|match directory" "$work/stderr.txt" | sed 's/^/  stderr: /' || true
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
