#!/usr/bin/env bash
# Log viewer benchmark: kestrand in a network namespace of its own.
#
#   bench/logs/run.sh [build-dir] [rows] [seconds] [viewers]
#   bench/logs/run.sh --before BUILD --after BUILD [rows] [seconds] [viewers]
#
# The second form measures two kestrand binaries side by side in one run,
# with the same tools (logs_bench, gelf_load) from this checkout's
# build/release (or --tools DIR); the first measures one build with its own
# tools. Environment: QUERY_RUNS (default 30) runs of each query kind on a
# warm page cache, COLD_RUNS (default 30) right after a start on a cold
# one, though a kind stops repeating once its cold runs took COLD_SECONDS
# (default 120) in all: without an index a cold whole-table search reads
# the file backwards at disk speed, tens of seconds each.
#
# 1. logs_bench fill: a log of `rows` made-up rows (default 5,000,000) over
#    one day.
# 2. For each binary, kestrand on that log: the time to build its log index
#    from nothing (when it keeps one), then the first page of each query
#    kind, files in the page cache and then out of it right after a start;
#    the newest page and HTML pages as before; the histogram (with an index).
# 3. With an index: its lag while gelf_load sends 800 and 20,000 messages/s
#    into the filled log.
# 4. For each binary, a fresh kestrand taking GELF messages at 20,000/s for
#    `seconds` (default 30): alone, then with `viewers` (default 10) paging
#    and searching; rows sent, stored, lost.
# 5. For each binary, bench/gelf/run.sh's zero-loss check at 100,000/s
#    plain, with its ceiling (gelf_load's rows in one SQLite transaction).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

labels=()
builds=()
tools=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) labels+=(before); builds+=("$2"); shift 2 ;;
    --after) labels+=(after); builds+=("$2"); shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ ${#builds[@]} -eq 0 ]; then
  builds=("${1:-$root/build/release}")
  labels=(build)
  shift $(( $# > 0 ? 1 : 0 ))
  tools="${tools:-${builds[0]}}"
fi
tools="${tools:-$root/build/release}"
rows="${1:-5000000}"
seconds="${2:-30}"
viewers="${3:-10}"
query_runs="${QUERY_RUNS:-30}"
cold_runs="${COLD_RUNS:-30}"
cold_seconds="${COLD_SECONDS:-120}"
rate=20000
bench="$tools/bench/logs/logs_bench"
load="$tools/bench/gelf/gelf_load"
url="http://127.0.0.1:8089"
kinds=(newest host level needle rare nowhere level+text hour)
bench_work_folder
log="$work/filled.log"

for build in "${builds[@]}"; do
  [ -x "$build/kestrand/kestrand" ] || { echo "no kestrand in $build" >&2; exit 2; }
done

load_average() { cut -d' ' -f1 /proc/loadavg; }
note() { echo "(load $(load_average))"; }
http_status() { curl -s -o /dev/null -w '%{http_code}' "$url$1" || true; }

# kestrand of build $1 on the log file $2, in the background ($pid).
launch_kestrand() {
  rm -rf "${work:?}/home"
  HOME="$work/home" "$1/kestrand/kestrand" -file "$2" >"$work/console.txt" 2>"$work/stderr.txt" &
  pid=$!
}

# Waits until kestrand has mounted every page (its field log line comes
# last) without asking for a page that reads the log.
await_kestrand() {
  local tries=0
  until grep -q "K4 log:" "$work/stderr.txt" && [ "$(http_status /metrics)" = 200 ]; do
    sleep 0.05
    tries=$(( tries + 1 ))
    if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -gt 1200 ]; then
      echo "kestrand did not start within 60 s:" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    fi
  done
}

start_kestrand() {
  launch_kestrand "$1" "$2"
  await_kestrand
  sleep 0.3  # the GELF receiver may bind after the HTTP server
}

stop_kestrand() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

# How the files leave the page cache: the kernel's whole cache when this
# may write drop_caches, else each file's pages (posix_fadvise DONTNEED,
# through dd's nocache flag).
if echo 1 >/proc/sys/vm/drop_caches 2>/dev/null; then
  drop_method="echo 1 > /proc/sys/vm/drop_caches"
else
  drop_method="posix_fadvise(POSIX_FADV_DONTNEED) on the log and its index (dd iflag=nocache)"
fi
drop_cache() {
  if [ "$drop_method" = "echo 1 > /proc/sys/vm/drop_caches" ]; then
    echo 1 >/proc/sys/vm/drop_caches
  else
    local file
    for file in "$log" "$log"-*; do
      [ -f "$file" ] && dd if="$file" iflag=nocache count=0 status=none
    done
  fi
}

# The index's files (with its write-ahead log) and their sizes.
index_files() {
  local file
  for file in "$log"-index*; do
    [ -f "$file" ] && printf '%s %s MiB; ' "${file##*/}" "$(( $(stat -c %s "$file") / 1048576 ))"
  done
}

declare -A has_index
echo "== $rows rows over one day $(note)"
"$bench" fill --file "$log" --rows "$rows" | sed 's/^/  /'
echo "  log file: $(( $(stat -c %s "$log") / 1048576 )) MiB"
sync "$log"

for i in "${!builds[@]}"; do
  label="${labels[$i]}" build="${builds[$i]}"
  echo "== [$label] $build/kestrand on the filled log"
  rm -f "$log"-index*
  launch_kestrand "$build" "$log"
  if "$bench" index-wait --url "$url" --rows "$rows" >"$work/index.txt"; then
    has_index[$label]=1
    sed 's/^/  /' "$work/index.txt"
    echo "  index files $(index_files) beside the log's $(( $(stat -c %s "$log") / 1048576 )) MiB"
    echo "  kestrand peak resident while indexing: $(bench_resident_mib "$pid") MiB"
  else
    has_index[$label]=0
    echo "  $(cat "$work/index.txt")"
  fi
  await_kestrand
  echo "  kestrand resident: $(bench_resident_mib "$pid" VmRSS) MiB $(note)"
  echo "  -- first pages, files in the page cache, $query_runs runs each"
  "$bench" queries --url "$url" --rows "$rows" --runs "$query_runs" | sed 's/^/  /'
  echo "  -- the newest page and the HTML pages"
  "$bench" pages --url "$url" --runs "$query_runs" | sed 's/^/  /'
  if [ "${has_index[$label]}" = 1 ]; then
    echo "  -- histogram, $query_runs runs each"
    "$bench" histogram --url "$url" --rows "$rows" --runs "$query_runs" | sed 's/^/  /'
  fi
  echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB $(note)"
  stop_kestrand
  sync "$log" "$log"-* 2>/dev/null || true

  echo "  -- first pages right after a start, files out of the page cache ($drop_method), $cold_runs runs each, fewer where a kind's runs passed $cold_seconds s"
  rm -f "$work/cold.txt"
  declare -A spent=()
  for (( run = 0; run < cold_runs; ++run )); do
    for kind in "${kinds[@]}"; do
      [ "${spent[$kind]:-0}" -lt "$cold_seconds" ] || continue
      start_kestrand "$build" "$log"
      if [ "${has_index[$label]}" = 1 ]; then
        "$bench" index-wait --url "$url" --rows "$rows" --timeout 120 >/dev/null
      fi
      drop_cache
      started=$SECONDS
      "$bench" queries --url "$url" --rows "$rows" --runs 1 --kinds "$kind" --append "$work/cold.txt"
      spent[$kind]=$(( ${spent[$kind]:-0} + SECONDS - started ))
      stop_kestrand
    done
  done
  unset spent
  "$bench" report --rows "$rows" --from "$work/cold.txt" | sed 's/^/  /'
done

# The index's lag while GELF messages arrive into the filled log.
for i in "${!builds[@]}"; do
  label="${labels[$i]}" build="${builds[$i]}"
  [ "${has_index[$label]}" = 1 ] || continue
  echo "== [$label] the index's lag while GELF messages arrive into the filled log"
  start_kestrand "$build" "$log"
  "$bench" index-wait --url "$url" --rows "$rows" --timeout 300 >/dev/null
  before_rows=$rows
  for lag_rate in 800 20000; do
    "$bench" index-lag --url "$url" --seconds "$seconds" >"$work/lag.txt" &
    sampler=$!
    "$load" send --port 5002 --kind plain --rate "$lag_rate" --seconds "$seconds" >/dev/null
    wait "$sampler"
    "$bench" index-wait --url "$url" --rows 0 --any-rows 1 --timeout 300 >"$work/caught.txt" || true
    sent=$(( lag_rate * seconds ))
    stored=$(bench_settle_rows "$log" logs "$sent" "$before_rows")
    echo "  $lag_rate/s for $seconds s: $(cat "$work/lag.txt")"
    echo "    sent $sent, stored $stored, lost $(( sent - stored )); no lag again $(sed 's/.* in \([0-9.]* s\).*/\1/' "$work/caught.txt") after the load"
    before_rows=$(( before_rows + stored ))
  done
  echo "  index files $(index_files); kestrand peak resident $(bench_resident_mib "$pid") MiB"
  stop_kestrand
done
rm -f "$log" "$log"-*

# GELF plain at $rate/s for $seconds s into a fresh kestrand of build $1,
# with $2 viewers paging and searching the same server.
intake() {
  rm -f "$work/app.log" "$work/app.log"-*
  start_kestrand "$1" "$work/app.log"
  local viewer_pid=""
  if [ "$2" -gt 0 ]; then
    "$bench" viewers --url "$url" --viewers "$2" --seconds $(( seconds + 2 )) >"$work/viewers.txt" &
    viewer_pid=$!
    sleep 1
  fi
  "$load" send --port 5002 --kind plain --rate "$rate" --seconds "$seconds" | sed 's/^/  /'
  if [ -n "$viewer_pid" ]; then
    wait "$viewer_pid"
    sed 's/^/  /' "$work/viewers.txt"
  fi
  local sent=$(( rate * seconds ))
  local stored
  stored=$(bench_settle_rows "$work/app.log" logs "$sent")
  echo "  sent $sent, stored $stored, lost $(( sent - stored )) $(note)"
  echo "  kestrand peak resident: $(bench_resident_mib "$pid") MiB"
  grep -m3 "insert error\|err:" "$work/stderr.txt" | sed 's/^/  stderr: /' || true
  stop_kestrand
}

for i in "${!builds[@]}"; do
  echo "== [${labels[$i]}] GELF plain at $rate/s for $seconds s, no viewer $(note)"
  intake "${builds[$i]}" 0
  echo "== [${labels[$i]}] the same with $viewers viewers paging and searching $(note)"
  intake "${builds[$i]}" "$viewers"
done

for i in "${!builds[@]}"; do
  echo "== [${labels[$i]}] GELF plain zero loss at 100,000/s (bench/gelf/run.sh) $(note)"
  bash "$root/bench/gelf/run.sh" "${builds[$i]}" "$seconds" plain:100000 | sed 's/^/  /'
done
