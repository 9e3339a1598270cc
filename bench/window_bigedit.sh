#!/bin/sh
# Manual edit of big conflicted texts in the real window: builds the page, the program and the
# driver (RelWithDebInfo, in build/ unless NUVEK_BUILD_DIR says otherwise), prepares the 4, 12 and
# 16 MiB projects in a folder of its own (or in $1, kept for later runs) and measures them.
# BENCH_RUNS sets the runs per project (3), BENCH_ONLY which projects (mib4,mib12,mib16).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVEK_BUILD_DIR:-$here/build}
(cd "$here/ui" && npm run build >/dev/null)
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j3 --target nuvek nuvek-invoke
data=${1:-}
if [ -z "$data" ]; then
  data=$(mktemp -d /tmp/nuvek-bigedit-XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
export NUVEK_BUILD_DIR="$build"
if [ ! -d "$data/mib4" ] || [ ! -d "$data/mib12" ] || [ ! -d "$data/mib16" ]; then
  node "$here/bench/window_bigedit.mjs" prepare "$data"
fi
node "$here/bench/window_bigedit.mjs" "$data"
