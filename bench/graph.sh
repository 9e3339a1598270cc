#!/bin/sh
# The version graph of a 10,000-version history of 5,000 files beside `git log --name-status` on
# the same history: builds the benchmark and the driver (RelWithDebInfo, in build/ unless
# BUILD_DIR says otherwise), then runs it. The history is made once in the data folder (the first
# argument; a folder in the temporary directory by default) and kept for later runs; the second
# argument names another nuvek-invoke to time.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j4 --target graph_bench nuvek-invoke
echo "load: $(uptime)"
exec "$build/bench/graph_bench" "$@"
