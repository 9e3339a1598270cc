#!/bin/sh
# A merge preview's cost against what the merge changes, through the command driver beside git:
# builds the benchmark and the driver (RelWithDebInfo, in build/ unless BUILD_DIR says
# otherwise), then runs the cases. Arguments go to the benchmark: [data folder]
# [one60k|all60k|three20k ...]. RUNS sets the runs per figure (5 by default); NUVEK_INVOKE times
# another build's driver on the same repositories.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j3 --target merge_changes_bench nuvek-invoke
exec "$build/bench/merge_changes_bench" "$@"
