# shellcheck shell=bash
# What every benchmark script (bench/*/run.sh, bench/matches/flood.sh)
# needs, written once. Sourced right after `set -euo pipefail`:
#
#   source "$(dirname "$0")/../lib.sh"
#   bench_in_own_netns "$@"     # first: runs the script again in a namespace
#   bench_work_folder           # then: $work, $pid and the clean-up
#
# kestrand listens on fixed ports, so each benchmark runs in a network
# namespace of its own (only its loopback), beside whatever else runs here.

# The checkout's root, for the defaults of the build folder and the tools.
# shellcheck disable=SC2034 # used by the scripts that source this
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs the calling script again, with its arguments, in a new network
# namespace, and brings its loopback up once inside.
bench_in_own_netns() {
  if [ -z "${KESTRAN_BENCH_IN_NETNS:-}" ]; then
    exec env KESTRAN_BENCH_IN_NETNS=1 unshare -n -- bash "$0" "$@"
  fi
  ip link set lo up
}

# Makes the scratch folder $work and sets $pid (the kestrand under
# measurement, empty while none runs). On exit, whatever the reason, that
# kestrand is stopped and the folder removed, unless bench_keep_work is set.
bench_work_folder() {
  work="$(mktemp -d)"
  pid=""
  trap bench_clean_up EXIT
}

bench_clean_up() {
  if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; fi
  [ -n "${bench_keep_work:-}" ] || rm -rf "$work"
}

# Prints the rows of table $2 in database $1; 0 while the file or the table
# does not exist yet (kestrand is still starting).
bench_count_rows() {
  sqlite3 -cmd ".timeout 10000" "$1" "SELECT count(*) FROM $2" 2>/dev/null || echo 0
}

# Waits until the rows of table $2 in database $1, less $4 (default 0) that
# were there before, reach $3 or stop moving for 2 s; prints them.
bench_settle_rows() {
  local db=$1 table=$2 expected=$3 before=${4:-0}
  local previous=-1 stored
  stored=$(( $(bench_count_rows "$db" "$table") - before ))
  while [ "$stored" != "$previous" ] && [ "$stored" -lt "$expected" ]; do
    previous=$stored
    sleep 2
    stored=$(( $(bench_count_rows "$db" "$table") - before ))
  done
  echo "$stored"
}

# Starts kestrand $1 with HOME $2 (made here), its log, console and
# stderr in $2, and waits up to 10 s for its field log to open (or an
# error); sets $pid.
bench_start_kestrand() {
  mkdir -p "$2"
  HOME="$2" "$1" -file "$2/app.log" >"$2/console.txt" 2>"$2/stderr.txt" &
  pid=$!
  for _ in $(seq 200); do
    grep -q "K4 log:\|Error" "$2/stderr.txt" && break
    sleep 0.05
  done
}

# Prints process $1's resident memory in MiB: its peak (VmHWM, the default)
# or, with $2 = VmRSS, its current.
bench_resident_mib() {
  echo $(( $(awk -v key="${2:-VmHWM}:" '$1 == key {print $2}' "/proc/$1/status") / 1024 ))
}
