#!/bin/sh
# The version graph of a 10,000-version history of 5,000 files beside `git log --name-status` on
# the same history: builds the benchmark and the driver (RelWithDebInfo, in build/ unless
# BUILD_DIR says otherwise), then runs it. The history is made once in the data folder (the first
# argument; a folder in the temporary directory by default) and kept for later runs; the second
# argument names another nuvek-invoke to time.
#   bench/graph.sh [--busy] [DATA] [NUVEK-INVOKE]
#   --busy   runs it twice: once as the machine is, then with four cores kept busy by another
#            program (stress-ng --cpu 4, started for that run and stopped after it; installed
#            with apt-get when missing)
set -eu
busy=
if [ "${1:-}" = "--busy" ]; then
  busy=1
  shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j4 --target graph_bench nuvek-invoke
if [ -z "$busy" ]; then
  echo "load: $(uptime)"
  exec "$build/bench/graph_bench" "$@"
fi
# Both runs use the same history, kept where graph_bench keeps it by default.
data=${1:-${TMPDIR:-/tmp}/nuvek-graph-bench}
[ $# -gt 0 ] && shift
. "$here/bench/busy.sh"
echo "== quiet (as the machine is)"
"$build/bench/graph_bench" "$data" "$@"
busy_start
echo "== busy (stress-ng --cpu 4 running)"
"$build/bench/graph_bench" "$data" "$@"
busy_stop
