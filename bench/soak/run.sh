#!/usr/bin/env bash
# Soak run: kestrand in a network namespace of its own under a tournament's
# load for ten minutes (kestrand_soak: 40 fields x 20 reports/s, 2,000 GELF
# messages/s, 20 browsers refreshing field pages, an export every 10 s),
# then zero loss, page latency percentiles, export times and kestrand's
# resident memory over the run. Run it niced on an otherwise idle machine:
#
#   nice bench/soak/run.sh [build-dir] [seconds] [kestrand_soak options...]
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
bench_in_own_netns "$@"

build="$(cd "${1:-$root/build/release}" && pwd)"
seconds="${2:-600}"
shift $(( $# > 2 ? 2 : $# ))
kestrand="$build/kestrand/kestrand"
soak="$build/bench/soak/kestrand_soak"
# SOAK_KEEP=1 keeps the work folder (databases, console output) to look at.
bench_keep_work="${SOAK_KEEP:-}"
bench_work_folder

mkdir -p "$work/home"
(cd "$work" && exec env HOME="$work/home" TZ=UTC "$kestrand" -file "$work/app.log" \
  >"$work/console.txt" 2>"$work/stderr.txt") &
pid=$!
for _ in $(seq 200); do
  grep -q "K4 log:" "$work/stderr.txt" 2>/dev/null && break
  sleep 0.05
done
sleep 0.3  # the GELF receiver binds right after

status=0
"$soak" --pid "$pid" --app-db "$work/app.log" \
  --field-db "$work/home/.cache/Brackwell/Data/k4.log" --seconds "$seconds" "$@" || status=$?
if grep -q "err:\|insert error" "$work/stderr.txt"; then
  echo "stderr: $(grep -c "err:\|insert error" "$work/stderr.txt") error lines, first: $(grep -m3 "err:\|insert error" "$work/stderr.txt")"
fi
exit $status
