#!/usr/bin/env bash
# The linear-programming slope method beside the two whole-grid limiters: on the shipped example and on
# generated grids, for each limit, the total |change| of the water depths, the cells changed and the wall time
# of a whole run (read, filter, write) of SLOPE_METHOD LP, DEEPEN and PAIRWISE (SLOPE_SCOPE WHOLE_GRID).
#
#   bash bench/lp_vs_limiters.sh [path/to/TavroBatimFilter]
#
# Settings (environment):
#   SIZES="500"            rows = columns of the generated grids (bench/make_grid.py)
#   LIMITS="0.05 0.1 0.2"  SLOPE_PARAMETER of the runs
#   THREADS=15             OMP_NUM_THREADS of the runs
#   KEEP=1                 keep the work directory
# Needs Debian's /usr/bin/python3 with numpy.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=$(realpath "${1:-$repo/build/bin/TavroBatimFilter}")
read -r -a sizes <<<"${SIZES:-500}"
read -r -a limits <<<"${LIMITS:-0.05 0.1 0.2}"
threads=${THREADS:-15}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-lp-bench.XXXXXX")
[[ -n "${KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT

cp "$repo/examples/aegean_etopo5.dat" "$work/example.dat"
grids=(example)
for n in "${sizes[@]}"; do
  /usr/bin/python3 "$repo/bench/make_grid.py" "$n" "$n" "$work/g$n.dat" >/dev/null
  grids+=("g$n")
done

# The total |change| and the cells changed between two grid data files' data blocks (water: above -55).
change() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import numpy as np
def block(name):
    text = open(name).read()
    lines = text[text.index("<BeginGridData2D>"):text.index("<EndGridData2D>")].split("\n")[1:]
    return np.array([float(v) for v in lines if v.strip()])
before, after = block(sys.argv[1]), block(sys.argv[2])
d = np.abs(after - before)[before > -55.0]
print(f"{d.sum():14.1f} {int((d > 0).sum()):9d}")
PY
}

printf '%-10s %6s  %-9s %14s %9s %9s\n' grid limit method total_change cells seconds
for grid in "${grids[@]}"; do
  for limit in "${limits[@]}"; do
    for method in LP DEEPEN PAIRWISE; do
      dir="$work/$grid-$limit-$method"
      mkdir -p "$dir"
      printf 'IN_BATIM : ../%s.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_PARAMETER : %s\nSLOPE_SCOPE : WHOLE_GRID\nSLOPE_METHOD : %s\n' \
        "$grid" "$limit" "$method" >"$dir/Filter.dat"
      start=$(date +%s.%N)
      if (cd "$dir" && OMP_NUM_THREADS=$threads "$binary" >run.log 2>&1); then
        seconds=$(echo "$(date +%s.%N) - $start" | bc)
        printf '%-10s %6s  %-9s %s %9.2f\n' "$grid" "$limit" "$method" "$(change "$work/$grid.dat" "$dir/out.dat")" \
          "$seconds"
      else
        printf '%-10s %6s  %-9s %s\n' "$grid" "$limit" "$method" "failed: $(tail -1 "$dir/run.log")"
      fi
    done
  done
done
