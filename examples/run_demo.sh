#!/usr/bin/env bash
# Runs TavroBatimFilter on the shipped Aegean Sea example, once with each filter, each run in a fresh directory
# under ./run (the program reads Filter.dat and writes its logs and output in its working directory), then
# TavroBathyReport (from the same build directory) on each input and output, with rx1 of a common ROMS vertical
# grid (Vtransform 2, Vstretching 4, theta_s 7, theta_b 2, hc 250 m, 30 levels): report.txt, report.json and
# report.png beside them.
#
#   bash examples/run_demo.sh [path/to/TavroBatimFilter]      (make demo does this after building)
set -euo pipefail

examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${1:-build/bin/TavroBatimFilter}
if [[ ! -x "$binary" ]]; then
  echo "run_demo.sh: no filter program at '$binary' (build it first: make build)" >&2
  exit 1
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
report=$(dirname "$binary")/TavroBathyReport
if [[ ! -x "$report" ]]; then
  echo "run_demo.sh: no report program at '$report' (build it first: make build)" >&2
  exit 1
fi

mkdir -p run
demo=$(mktemp -d "run/demo-$(date +%Y%m%d-%H%M%S)-XXXX")
demo=$(cd "$demo" && pwd)

# The value of a keyword in a keyword file: the text after the first colon, blanks trimmed.
keyword() { sed -n "s/^[[:space:]]*$1[[:space:]]*:[[:space:]]*//p" "$2" | head -n 1 | sed 's/[[:space:]]*$//'; }

# The values of the data block of a grid data file, one per line.
data_block() { awk '/<BeginGridData2D>/ {on = 1; next} /<EndGridData2D>/ {on = 0} on {print $1}' "$1"; }

# Runs one option file in its own directory and reports what came out.
run_case() {
  local name=$1 options=$2 dir="$demo/$1"
  mkdir -p "$dir"
  cp "$examples/aegean_etopo5.dat" "$dir/"
  cp "$examples/$options" "$dir/Filter.dat"

  echo "== $name filter: examples/$options as Filter.dat, in $dir"
  if ! (cd "$dir" && "$binary" >console.txt 2>&1); then
    echo "   the run failed; the end of its console output:" >&2
    tail -n 5 "$dir/console.txt" >&2
    exit 1
  fi

  local input output cols
  input=$(keyword IN_BATIM "$dir/Filter.dat")
  output=$(keyword OUT_BATIM "$dir/Filter.dat")
  cols=$(keyword JLB_JUB "$dir/$input" | awk '{print $2 - $1 + 1}')
  echo "   output: $dir/$output ($(data_block "$dir/$output" | wc -l) values; console in console.txt)"
  if grep -q "slope is greater" "$dir/console.txt"; then
    echo "   passes of the slope limiter: $(grep -c "slope is greater" "$dir/console.txt")"
  fi

  # A few water cells from the middle row of the grid, before and after.
  echo "   some water cells (row i, column j), input depth -> filtered depth, metres:"
  paste <(data_block "$dir/$input") <(data_block "$dir/$output") |
    awk -v cols="$cols" '
      { k = NR - 1; i = int(k / cols) + 1; j = k % cols + 1 }
      { row[NR] = i; col[NR] = j; a[NR] = $1; b[NR] = $2; n = NR }
      END {
        middle = int(row[n] / 2); shown = 0
        for (r = 1; r <= n && shown < 8; r++)
          if (row[r] == middle && a[r] > 0) {
            printf "     (%3d, %3d)  %10.2f -> %10.2f\n", row[r], col[r], a[r], b[r]; shown++
          }
      }'

  # The report of the run: the figures a modeller checks, and the picture.
  if ! (cd "$dir" && "$report" "$input" "$output" --vertical 2,4,7,2,250,30 --png report.png --json report.json \
    >report.txt); then
    echo "   the report failed" >&2
    exit 1
  fi
  echo "   TavroBathyReport $input $output: $dir/report.txt, report.json, report.png"
  grep -E "^ (rx0 over|rx1 over|change)|largest rx[01]|above the (rx1 )?limit|left out|volume change \(%\)|cells changed" \
    "$dir/report.txt" | sed 's/^/  /'
  echo
}

run_case radius Filter.dat
run_case slope Filter_slope.dat
echo "Both runs are in $demo"
