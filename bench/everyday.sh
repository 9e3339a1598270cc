#!/bin/sh
# The everyday actions on a large real folder, beside git, and the strict status beside a plain
# parallel read of the same files. Builds the benchmarks and the driver (RelWithDebInfo, in build/
# unless BUILD_DIR says otherwise), then runs them with the machine's load printed beside them.
#   bench/everyday.sh [TREE] [ROUNDS]
#   bench/everyday.sh --status [TREE] [ROUNDS]   only the backtrack and save rounds, which hold
#                                                the two status figures
# TREE defaults to a copy of /usr/share (about 60,000 files, 1 GB); links are dropped on copying.
# Scratch copies go to SCRATCH (default: a folder under /tmp), removed afterwards.
set -eu
mode=
if [ "${1:-}" = "--status" ]; then
  mode=status
  export EVERYDAY_ONLY=backtrack,save
  shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tree=${1:-/usr/share}
rounds=${2:-7}
scratch=${SCRATCH:-$(mktemp -d /tmp/everyday.XXXXXX)}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j3 --target everyday_bench nuvek-invoke
echo "load before: $(uptime)"
"$build/bench/everyday_bench" "$tree" "$scratch/everyday" "$rounds"
echo "load: $(uptime)"
if [ -n "$mode" ]; then
  rm -rf "$scratch"
  exit 0
fi
"$build/bench/everyday_bench" --read-limit "$tree" "$scratch/limit" "$rounds"
echo "load after: $(uptime)"
rm -rf "$scratch"
