#!/usr/bin/env bash
# Log viewer benchmark: kestrand in a network namespace of its own.
#
#   bench/logs/run.sh [build-dir] [rows] [seconds] [viewers]
#
# 1. logs_bench fill: a log file of `rows` made-up rows (default 5,000,000);
#    kestrand on it; logs_bench pages: the newest page (JSON and HTML) and
#    the search for a word in 1 row of 1000, against the targets.
# 2. A fresh kestrand taking GELF messages at 20,000/s for `seconds`
#    (default 30) from gelf_load: rows sent, stored, lost; then the same
#    while `viewers` (default 10) page and search that server, with the
#    viewers' requests and latency.
# 3. The ceiling: gelf_load's rows inserted in one SQLite transaction.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="${1:-$root/build/release}"
rows="${2:-5000000}"
seconds="${3:-30}"
viewers="${4:-10}"
rate=20000
kestrand="$build/kestrand/kestrand"
bench="$build/bench/logs/logs_bench"
load="$build/bench/gelf/gelf_load"
url="http://127.0.0.1:8089"
bench_work_folder

http_status() { curl -s -o /dev/null -w '%{http_code}' "$url$1" || true; }

# kestrand on the log file $1, once /api/logs answers.
start_kestrand() {
  rm -rf "${work:?}/home"
  HOME="$work/home" "$kestrand" -file "$1" >"$work/console.txt" 2>"$work/stderr.txt" &
  pid=$!
  local tries=0
  until [ "$(http_status /api/logs)" = 200 ]; do
    sleep 0.05
    tries=$(( tries + 1 ))
    if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -gt 1200 ]; then
      echo "kestrand did not answer GET /api/logs within 60 s:" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    fi
  done
  sleep 0.3  # the GELF receiver may bind after the HTTP server
}

stop_kestrand() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

echo "== $rows rows: the newest page and a search"
"$bench" fill --file "$work/filled.log" --rows "$rows" | sed 's/^/  /'
start_kestrand "$work/filled.log"
echo "  kestrand resident at start: $(bench_resident_mib "$pid" VmRSS) MiB"
"$bench" pages --url "$url" --runs 30 | sed 's/^/  /'
echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB"
stop_kestrand
rm -f "$work/filled.log"

# GELF plain at $rate/s for $seconds s into a fresh kestrand, with $1
# viewers paging and searching the same server.
intake() {
  rm -f "$work/app.log"
  start_kestrand "$work/app.log"
  local viewers=""
  if [ "$1" -gt 0 ]; then
    "$bench" viewers --url "$url" --viewers "$1" --seconds $(( seconds + 2 )) >"$work/viewers.txt" &
    viewers=$!
    sleep 1
  fi
  "$load" send --port 5002 --kind plain --rate "$rate" --seconds "$seconds" | sed 's/^/  /'
  if [ -n "$viewers" ]; then
    wait "$viewers"
    sed 's/^/  /' "$work/viewers.txt"
  fi
  local sent=$(( rate * seconds ))
  local stored
  stored=$(bench_settle_rows "$work/app.log" logs "$sent")
  echo "  sent $sent, stored $stored, lost $(( sent - stored ))"
  echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB"
  grep -m3 "insert error\|err:" "$work/stderr.txt" | sed 's/^/  stderr: /' || true
  stop_kestrand
}

echo "== GELF plain at $rate/s for $seconds s, no viewer"
intake 0
echo "== the same with $viewers viewers paging and searching"
intake "$viewers"

echo "== ceiling"
"$load" ceiling --rows 1000000 --db "$work/ceiling.log" | sed 's/^/  /'
