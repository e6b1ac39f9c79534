#!/usr/bin/env bash
# Prints the path of the baseline filter program for bench/run_bench.sh: the build before the performance work
# (commit 9686c20 by default), made once in DIR from the repository's own history, Release, the filter alone.
#
#   bash bench/build_baseline.sh DIR [COMMIT]
#
# Prints nothing (and the benchmark then runs without a baseline) when the history does not hold the commit,
# as in a shallow clone or an exported tree.
set -euo pipefail

dir=$1
commit=${2:-9686c20}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="$dir/build/bin/TavroBatimFilter"

if [[ -x $program && -f $dir/commit && $(cat "$dir/commit") == "$commit" ]]; then
  echo "$program"
  exit 0
fi
if ! git -C "$repo" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "build_baseline.sh: commit $commit is not in this repository's history; no baseline" >&2
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir/src"
git -C "$repo" archive "$commit" | tar -x -C "$dir/src"
{
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF
  cmake --build "$dir/build" -j "$(nproc)" --target TavroBatimFilter
} >"$dir/build.log" 2>&1 || {
  echo "build_baseline.sh: the baseline did not build (see $dir/build.log); no baseline" >&2
  exit 0
}
echo "$commit" >"$dir/commit"
echo "$program"
