#!/bin/sh
# One text conflict's whole texts through the command driver, beside git merge-file: builds the
# benchmark and the driver (RelWithDebInfo, in build/ unless BUILD_DIR says otherwise), then runs
# the cases. Arguments go to the benchmark: [data folder] [text4|text4crlf|text16 ...]. RUNS sets
# the runs per figure (5 by default).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j4 --target merge_texts_bench nuvek-invoke
exec "$build/bench/merge_texts_bench" "$@"
