#!/bin/sh
# The everyday actions on a large real folder, beside git, and the strict status beside a plain
# parallel read of the same files. Builds the benchmarks and the driver (RelWithDebInfo, in build/
# unless BUILD_DIR says otherwise), then runs them with the machine's load printed beside them.
#   bench/everyday.sh [--status] [--busy] [TREE] [ROUNDS]
#   --status   only the backtrack and save rounds, which hold the two status figures
#   --busy     runs everything twice: once as the machine is, then with four cores kept busy by
#              another program (stress-ng --cpu 4, started for that run and stopped after it)
# TREE defaults to a copy of /usr/share (about 60,000 files, 1 GB); links are dropped on copying.
# Scratch copies go to SCRATCH (default: a folder under /tmp), removed afterwards unless
# EVERYDAY_KEEP is set (then kept and reused by a later run).
# stress-ng is installed with apt-get when --busy finds it missing.
set -eu
mode=
busy=
keep=${EVERYDAY_KEEP:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --status) mode=status; export EVERYDAY_ONLY=backtrack,save ;;
    --busy) busy=1 ;;
    *) break ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tree=${1:-/usr/share}
rounds=${2:-7}
scratch=${SCRATCH:-$(mktemp -d /tmp/everyday.XXXXXX)}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j3 --target everyday_bench nuvek-invoke

. "$here/bench/busy.sh"

# One pass over every figure, headed by `label`.
run_pass() {
  echo "== $1"
  echo "load before: $(cat /proc/loadavg)"
  "$build/bench/everyday_bench" "$tree" "$scratch/everyday" "$rounds"
  echo "load: $(cat /proc/loadavg)"
  if [ -z "$mode" ]; then
    "$build/bench/everyday_bench" --read-limit "$tree" "$scratch/limit" "$rounds"
    echo "load after: $(cat /proc/loadavg)"
  fi
}

if [ -z "$busy" ]; then
  run_pass "as the machine is"
else
  # Both passes work on the same copies, made once.
  export EVERYDAY_KEEP=1
  run_pass "quiet (as the machine is)"
  busy_start
  run_pass "busy (stress-ng --cpu 4 running)"
  busy_stop
fi
if [ -z "$keep" ]; then
  rm -rf "$scratch"
fi
