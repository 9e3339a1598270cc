#!/bin/sh
# The merge dialog's fetches through the command driver, beside git: builds the benchmark and
# the driver (RelWithDebInfo, in build/ unless BUILD_DIR says otherwise), then runs both cases.
# Arguments go to the benchmark: [data folder] [log3000|py20000 ...]. RUNS sets the runs per
# figure (5 by default).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j4 --target merge_fetch_bench nuvek-invoke
exec "$build/bench/merge_fetch_bench" "$@"
