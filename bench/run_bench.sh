#!/usr/bin/env bash
# Whole-run benchmark of TavroBatimFilter: generates square grids with bench/make_grid.py, runs a complete
# filter run (read, filter, write) with each filter under /usr/bin/time -v, and reports wall time, cells per
# second and peak memory.
#
#   bash bench/run_bench.sh [path/to/TavroBatimFilter] [N ...]
#
# N is the number of rows and of columns of a grid (default: 2000 4000). The grids and the runs go to a fresh
# directory under ${TMPDIR:-/tmp}, removed at the end unless KEEP=1. FILTER_RADIUS (default 2) and
# SLOPE_PARAMETER (default 0.2) set the options of the two runs. Needs Debian's /usr/bin/python3 with numpy and
# GNU time (package "time", installed here when missing and running as root).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$repo/build/bin/TavroBatimFilter}
shift $(( $# > 0 ? 1 : 0 ))
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(2000 4000)
radius=${FILTER_RADIUS:-2}
slope=${SLOPE_PARAMETER:-0.2}

if [[ ! -x "$binary" ]]; then
  echo "run_bench.sh: no filter program at '$binary' (build it first: make build)" >&2
  exit 1
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

if [[ ! -x /usr/bin/time ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y time >/dev/null || (apt-get update >/dev/null && apt-get install -y time >/dev/null)
  else
    echo "run_bench.sh: /usr/bin/time is missing: apt-get install time" >&2
    exit 1
  fi
fi
python=/usr/bin/python3
[[ -x $python ]] || python=python3

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-bench-XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "Files kept in $work" || rm -rf "$work"; }
trap cleanup EXIT

# Wall-clock seconds from GNU time's "h:mm:ss" or "m:ss.ss".
seconds() { awk -F: '{ s = 0; for (k = 1; k <= NF; k++) s = s * 60 + $k; printf "%.2f", s }'; }
field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }

echo "TavroBatimFilter whole runs on $(nproc) cores ($(uname -m)); FILTER_RADIUS $radius, SLOPE_PARAMETER $slope"
printf '%-11s %-7s %10s %10s %10s %14s %12s %7s\n' grid filter "wall (s)" "user (s)" "sys (s)" "cells/s" "peak (MiB)" passes

for n in "${sizes[@]}"; do
  grid="$work/grid_${n}.dat"
  "$python" "$repo/bench/make_grid.py" "$n" "$n" "$grid" >/dev/null
  for filter in radius slope; do
    dir="$work/${filter}_${n}"
    mkdir -p "$dir"
    ln -s "$grid" "$dir/in.dat"
    {
      echo "IN_BATIM        : in.dat"
      echo "OUT_BATIM       : out.dat"
      echo "FILTER_RADIUS   : $radius"
      echo "FACTOR          : 0.5"
      if [[ $filter == slope ]]; then echo "SIGMA_SMOOTH    : 1"; else echo "SIGMA_SMOOTH    : 0"; fi
      echo "SLOPE_PARAMETER : $slope"
    } >"$dir/Filter.dat"
    if ! (cd "$dir" && /usr/bin/time -v -o time.txt "$binary" >console.txt 2>errors.txt); then
      echo "run_bench.sh: the $filter run on ${n}x${n} failed:" >&2
      cat "$dir/errors.txt" >&2
      exit 1
    fi
    wall=$(field "Elapsed (wall clock) time (h:mm:ss or m:ss)" "$dir/time.txt" | seconds)
    user=$(field "User time (seconds)" "$dir/time.txt")
    sys=$(field "System time (seconds)" "$dir/time.txt")
    peak=$(field "Maximum resident set size (kbytes)" "$dir/time.txt")
    passes=$(grep -c "slope is greater than the limit" "$dir/console.txt" || true)
    [[ $filter == slope ]] || passes=-
    awk -v g="${n}x${n}" -v f="$filter" -v w="$wall" -v u="$user" -v s="$sys" -v cells=$((n * n)) -v p="$peak" \
      -v passes="$passes" 'BEGIN {
        rate = w > 0 ? sprintf("%.3g", cells / w) : "-"
        printf "%-11s %-7s %10.2f %10.2f %10.2f %14s %12.1f %7s\n", g, f, w, u, s, rate, p / 1024, passes }'
    rm -f "$dir/out.dat"
  done
  rm -f "$grid"
done
