#!/usr/bin/env bash
# Whole-run benchmark of TavroBatimFilter, as a user runs it: generates square grids with bench/make_grid.py and
# times complete runs (read, filter, write) under /usr/bin/time -v: wall, user and system seconds, grid cells
# per second and peak resident bytes per grid cell. Each case runs with one thread and with every core.
#
#   bash bench/run_bench.sh [path/to/TavroBatimFilter]
#
# Settings (environment):
#   SIZES="1000 2000 4000"  rows = columns of the grids
#   RADII="1 10 50"      FILTER_RADIUS of the radius runs (empty: none)
#   SLOPES="0.2 0.05"    SLOPE_PARAMETER of the slope runs (empty: none)
#   THREADS="1 all"      OMP_NUM_THREADS of the runs ("all": every core)
#   BASELINE=path        a second TavroBatimFilter (an older build) run on the same cases in the same run, one
#                        thread; its output file, standard output and both logs must be byte-identical, and
#                        the ratio new / baseline is printed
#   GMT=auto             auto: when `gmt` is installed, run its box filter (grdfilter -Fb, then grdmath for the
#                        blend with the cell's own depth) on the same grid and print the ratio Tavro / GMT; 0: no
#   GMT_RADII="1 10"     radii that get a GMT run (GMT's box filter grows with the square of the radius); each
#                        also gets a Tavro run on GMT's netCDF file itself, netCDF in and out (tavro-nc)
#   REAL=auto            auto: when Debian's ferret-datasets is installed, its whole ETOPO5 relief (4320 x 2161,
#                        converted with TavroGridConvert beforehand, not timed) gets the slope runs of REAL_SLOPES
#                        too; 0: no
#   REAL_SLOPES="0.02"   SLOPE_PARAMETER of the real-grid runs
#   REAL_BASELINE=0      1: the baseline runs on the real grid too (a build before the performance work takes
#                        about 40 minutes there); 0: only the new build
#   COMPANIONS=1         peak memory of TavroGridConvert (to netCDF), TavroGridToHDF5 and TavroBathyReport on each
#                        generated grid; 0: no
#   KEEP=1               keep the work directory
#
# The grids and runs go to a fresh directory under ${TMPDIR:-/tmp}. Needs Debian's /usr/bin/python3 with numpy
# and GNU time (package "time", installed here when missing and running as root).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$repo/build/bin/TavroBatimFilter}
read -r -a sizes <<<"${SIZES:-1000 2000 4000}"
read -r -a radii <<<"${RADII-1 10 50}"
read -r -a slopes <<<"${SLOPES-0.2 0.05}"
read -r -a threads <<<"${THREADS:-1 all}"
read -r -a gmtRadii <<<"${GMT_RADII:-1 10}"
baseline=${BASELINE:-}
cores=$(nproc)

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
for program in "$binary" ${baseline:+"$baseline"}; do
  if [[ ! -x "$program" ]]; then
    echo "run_bench.sh: no filter program at '$program' (build it first: make build)" >&2
    exit 1
  fi
done
binary=$(absolute "$binary")
bin=$(dirname "$binary")
[[ -z $baseline ]] || baseline=$(absolute "$baseline")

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
gmt=""
if [[ ${GMT:-auto} != 0 ]] && command -v gmt >/dev/null 2>&1; then gmt=$(command -v gmt); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-bench-XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "Files kept in $work" || rm -rf "$work"; }
trap cleanup EXIT

# Wall-clock seconds from GNU time's "h:mm:ss" or "m:ss.ss".
seconds() { awk -F: '{ s = 0; for (k = 1; k <= NF; k++) s = s * 60 + $k; printf "%.2f", s }'; }
field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }

# The figures of one timed run, from its time.txt: "wall user sys peak_kib".
figures() {
  local t=$1
  echo "$(field "Elapsed (wall clock) time (h:mm:ss or m:ss)" "$t" | seconds)" \
    "$(field "User time (seconds)" "$t")" "$(field "System time (seconds)" "$t")" \
    "$(field "Maximum resident set size (kbytes)" "$t")"
}

# One table row: grid, case, threads, program, wall, user, sys, cells/s, peak bytes per cell, passes, note.
row() {
  awk -v g="$1" -v c="$2" -v t="$3" -v p="$4" -v w="$5" -v u="$6" -v s="$7" -v kib="$8" -v cells="$9" \
    -v passes="${10}" -v note="${11:-}" 'BEGIN {
      rate = w > 0 ? sprintf("%.3g", cells / w) : "-"
      printf "%-10s %-8s %-7s %-9s %8.2f %8.2f %7.2f %10s %9.1f %6s  %s\n", g, c, t, p, w, u, s, rate,
        kib * 1024 / cells, passes, note }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

# Runs one filter program in its own directory: run PROGRAM DIR THREADS. The directory holds Filter.dat and
# in.dat; it gets out.dat, console.txt, errors.txt, the two logs and time.txt.
run() {
  local program=$1 dir=$2 nthreads=$3
  if [[ $nthreads == all ]]; then nthreads=$cores; fi
  if ! (cd "$dir" && OMP_NUM_THREADS=$nthreads /usr/bin/time -v -o time.txt "$program" >console.txt 2>errors.txt)
  then
    echo "run_bench.sh: $program failed in $dir:" >&2
    cat "$dir/errors.txt" >&2
    exit 1
  fi
}

# A case directory: make_case DIR GRID FILTER VALUE.
make_case() {
  local dir=$1 grid=$2 filter=$3 value=$4
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -s "$grid" "$dir/in.dat"
  {
    echo "IN_BATIM        : in.dat"
    echo "OUT_BATIM       : out.dat"
    if [[ $filter == radius ]]; then
      echo "FILTER_RADIUS   : $value"
      echo "SIGMA_SMOOTH    : 0"
    else
      echo "FILTER_RADIUS   : 1"
      echo "SIGMA_SMOOTH    : 1"
      echo "SLOPE_PARAMETER : $value"
    fi
    echo "FACTOR          : 0.5"
  } >"$dir/Filter.dat"
}

# Whether two run directories hold the same output file, standard output and logs. The closing "Summary:" line
# is left out of the standard output: builds older than it do not print it.
same_results() {
  local a=$1 b=$2 f
  for f in out.dat errors.txt Error_and_Messages_1.log UsedKeyWords_1.dat; do
    cmp -s "$a/$f" "$b/$f" || return 1
  done
  cmp -s <(grep -v '^ *Summary:' "$a/console.txt") <(grep -v '^ *Summary:' "$b/console.txt")
}

# GMT's netCDF grid of a grid data file (land as NaN), made once per grid and not timed.
gmt_grid() {
  local grid=$1 n=$2 nc=$3
  "$python" - "$grid" "$n" "$nc.bin" <<'EOF'
import sys
import numpy as np
path, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    lines = f.read().split(b"\n")
first = lines.index(b"<BeginGridData2D>") + 1
np.array([float(v) for v in lines[first:first + n * n]], dtype=np.float32).tofile(out)
EOF
  # GMT keeps a history file in the directory it runs in: the work directory, not the caller's.
  (cd "$work" && "$gmt" xyz2grd "$nc.bin" -R1/"$n"/1/"$n" -I1 -ZBLf -di-99 -G"$nc")
  rm -f "$nc.bin"
}

# One case on one grid, the baseline (when given), the new build on each thread count, and GMT where it runs:
# run_case LABEL GRID CELLS FILTER:VALUE [SIDE [BASELINE]]. SIDE (rows = columns) is given for the generated
# grids, whose netCDF copy GMT reads; BASELINE (default: the one given) is "" to run the new build alone.
run_case() {
  local gridLabel=$1 grid=$2 cells=$3 c=$4 n=${5:-} baseline=${6-$baseline}
  local filter value label baseWall allWall gmtWall t dir w u s kib passes note
  filter=${c%%:*}
  value=${c#*:}
  label=$([[ $filter == radius ]] && echo "R=$value" || echo "L=$value")
  baseWall=""
  if [[ -n $baseline ]]; then
    make_case "$work/base" "$grid" "$filter" "$value"
    run "$baseline" "$work/base" 1
    read -r w u s kib < <(figures "$work/base/time.txt")
    passes=$([[ $filter == slope ]] && grep -c "slope is greater than the limit" "$work/base/console.txt" || echo -)
    row "$gridLabel" "$label" 1 baseline "$w" "$u" "$s" "$kib" "$cells" "$passes"
    baseWall=$w
  fi
  allWall=""
  for t in "${threads[@]}"; do
    dir="$work/run"
    make_case "$dir" "$grid" "$filter" "$value"
    run "$binary" "$dir" "$t"
    read -r w u s kib < <(figures "$dir/time.txt")
    passes=$([[ $filter == slope ]] && grep -c "slope is greater than the limit" "$dir/console.txt" || echo -)
    note=""
    if [[ -n $baseline ]]; then
      if same_results "$dir" "$work/base"; then
        note="x$(ratio "$w" "$baseWall") of baseline, same bytes"
      else
        note="x$(ratio "$w" "$baseWall") of baseline, RESULTS DIFFER"
        failed=1
      fi
    fi
    row "$gridLabel" "$label" "$t" tavro "$w" "$u" "$s" "$kib" "$cells" "$passes" "$note"
    [[ $t != all ]] || allWall=$w
    rm -rf "$dir"
  done
  if [[ -n $gmt && -n $n && $filter == radius && " ${gmtRadii[*]} " == *" $value "* ]]; then
    if [[ -z $nc ]]; then
      nc="$work/grid_${n}.nc"
      gmt_grid "$grid" "$n" "$nc"
    fi
    dir="$work/gmt"
    rm -rf "$dir"
    mkdir -p "$dir"
    # Box of 2R+1 nodes (widths in grid units with -D0), land stays NaN (-Np), then the blend with factor 0.5.
    cat >"$dir/gmt.sh" <<EOF
set -e
"$gmt" grdfilter "$nc" -Fb$((2 * value + 1)) -D0 -Np -Gmean.nc
"$gmt" grdmath "$nc" 0.5 MUL mean.nc 0.5 MUL ADD = out.nc
EOF
    (cd "$dir" && /usr/bin/time -v -o time.txt bash gmt.sh >console.txt 2>&1) || {
      echo "run_bench.sh: the GMT run failed:" >&2
      cat "$dir/console.txt" >&2
      exit 1
    }
    read -r w u s kib < <(figures "$dir/time.txt")
    note=""
    [[ -z $allWall ]] || note="tavro (all cores) / GMT = $(ratio "$allWall" "$w")"
    row "$gridLabel" "$label" - gmt "$w" "$u" "$s" "$kib" "$cells" - "$note"
    gmtWall=$w
    rm -rf "$dir"
    # The same netCDF file straight through the filter, netCDF out (the values are depths, positive down).
    dir="$work/ncrun"
    rm -rf "$dir"
    mkdir -p "$dir"
    ln -s "$nc" "$dir/in.nc"
    printf 'IN_BATIM : in.nc\nOUT_BATIM : out.nc\nIN_POSITIVE : DOWN\nFILTER_RADIUS : %s\nFACTOR : 0.5\n' \
      "$value" >"$dir/Filter.dat"
    run "$binary" "$dir" all
    read -r w u s kib < <(figures "$dir/time.txt")
    row "$gridLabel" "$label" all tavro-nc "$w" "$u" "$s" "$kib" "$cells" - \
      "netCDF in and out; tavro / GMT = $(ratio "$w" "$gmtWall")"
    rm -rf "$dir"
  fi
  rm -rf "$work/base"
}

# Peak memory of the companion commands on one grid: companions LABEL GRID CELLS.
companions() {
  local gridLabel=$1 grid=$2 cells=$3 dir=$work/companions name
  local -a command
  for name in TavroGridConvert TavroGridToHDF5 TavroBathyReport; do
    if [[ ! -x $bin/$name ]]; then
      echo "run_bench.sh: no $name beside the filter program (build it first); its memory is not measured" >&2
      continue
    fi
    case $name in
      TavroGridConvert) command=("$bin/$name" "$grid" out.nc) ;;
      TavroGridToHDF5) command=("$bin/$name" "$grid" out.h5) ;;
      TavroBathyReport) command=("$bin/$name" "$grid") ;;
    esac
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! (cd "$dir" && /usr/bin/time -v -o time.txt "${command[@]}" >console.txt 2>errors.txt); then
      echo "run_bench.sh: $name failed on $grid:" >&2
      cat "$dir/errors.txt" >&2
      exit 1
    fi
    read -r w u s kib < <(figures "$dir/time.txt")
    row "$gridLabel" "${name#Tavro}" all tavro "$w" "$u" "$s" "$kib" "$cells" - "peak memory of the companion"
  done
  rm -rf "$dir"
}

echo "TavroBatimFilter whole runs, $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores ($(uname -m)), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $binary${baseline:+; baseline: $baseline}${gmt:+; GMT: $("$gmt" --version)}"
printf '%-10s %-8s %-7s %-9s %8s %8s %7s %10s %9s %6s  %s\n' grid case threads program "wall s" "user s" "sys s" \
  "cells/s" "B/cell" passes note

failed=0
for n in "${sizes[@]}"; do
  grid="$work/grid_${n}.dat"
  "$python" "$repo/bench/make_grid.py" "$n" "$n" "$grid" >/dev/null
  cells=$((n * n))
  nc=""
  cases=()
  for r in "${radii[@]}"; do cases+=("radius:$r"); done
  for l in "${slopes[@]}"; do cases+=("slope:$l"); done
  for c in "${cases[@]}"; do
    run_case "${n}x${n}" "$grid" "$cells" "$c" "$n"
  done
  [[ ${COMPANIONS:-1} == 0 ]] || companions "${n}x${n}" "$grid" "$cells"
  rm -f "$grid" "$nc"
done

# The real relief: a global grid whose steep pairs keep the slope limiter busy for thousands of passes.
etopo=/usr/share/ferret-vis/data/etopo5.cdf
if [[ ${REAL:-auto} != 0 && -r $etopo && -x $bin/TavroGridConvert && -n ${REAL_SLOPES-0.02} ]]; then
  grid="$work/etopo5.dat"
  "$bin/TavroGridConvert" "$etopo" "$grid" >/dev/null
  realBaseline=$([[ ${REAL_BASELINE:-0} == 1 ]] && echo "$baseline" || echo "")
  for l in ${REAL_SLOPES-0.02}; do run_case "etopo5" "$grid" $((4320 * 2161)) "slope:$l" "" "$realBaseline"; done
  rm -f "$grid"
fi
exit $failed
