#!/bin/sh
# A merge preview's cost against what the merge changes, through the command driver beside git:
# builds the benchmarks and the driver (RelWithDebInfo, in build/ unless BUILD_DIR says
# otherwise), then runs the cases. Arguments: [data folder] [case ...], the cases of
# merge_changes_bench (one60k all60k conf20k three20k deep60k wide60k flat100k flat20kall
# flat100kall wide60kall wide100kdecided)
# and log40 (merge_blocks_bench's 40 MB log merged with block picks beside git merge); every case
# when none is named. RUNS sets the runs per figure (3 by default); NUVEK_INVOKE times another
# build's driver on the same repositories.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRN_BUILD_HOST=OFF
fi
cmake --build "$build" -j3 --target merge_changes_bench merge_blocks_bench nuvek-invoke
data=${1:-/tmp/nuvek-merge-changes}
[ $# -gt 0 ] && shift
cases=""
log40=no
if [ $# -eq 0 ]; then
  log40=yes
fi
for name in "$@"; do
  if [ "$name" = log40 ]; then log40=yes; else cases="$cases $name"; fi
done
status=0
if [ -n "$cases" ] || [ $# -eq 0 ]; then
  # shellcheck disable=SC2086
  "$build/bench/merge_changes_bench" "$data" $cases || status=1
fi
if [ "$log40" = yes ]; then
  RUNS=${RUNS:-3} "$build/bench/merge_blocks_bench" "$data/blocks" log40 || status=1
fi
exit $status
