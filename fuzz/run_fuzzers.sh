#!/usr/bin/env bash
# Runs each fuzz target for a while: `make fuzz` calls it after building the targets.
#
#   bash fuzz/run_fuzzers.sh <build dir> <seconds per target> <forks> <target>...
#
# Each target starts from its seeds (fuzz/corpus/<target>/) and its regressions (fuzz/regressions/<target>/)
# and keeps what it learns in <build dir>/corpus/<target>/ for the next run; the committed folders are only
# read. A crash, a leak, a timeout (10 s for one input) or running out of memory (2 GiB) is saved as
# <build dir>/artifacts/<target>/<kind>-<hash> and fails the run, after every target has had its turn.
# The targets' own output is silenced (-close_fd_mask=3): libFuzzer's lines and the sanitizer reports remain.
# Inputs may grow to 64 KiB (-max_len), room for a netCDF file or two grid data files of a few thousand cells.
set -uo pipefail

if [[ $# -lt 4 ]]; then
  echo "usage: $0 <build dir> <seconds per target> <forks> <target>..." >&2
  exit 2
fi
build=$1
seconds=$2
forks=$3
shift 3
fuzz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Leaks of Debian's netCDF and HDF5 libraries on their own error paths are not ours to fix (lsan.supp).
export LSAN_OPTIONS="suppressions=$fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# A damaged netCDF header can make the library take gigabytes before it finds the file too short (netCDF
# 4.9 allocates, and fills, an attribute of the length the header declares: ncdump itself takes 1.8 GB on a
# 613-byte file); where that much memory is not there, the request fails and the library reports it. The
# fuzzers run as on such a machine: any single allocation over 256 MiB returns NULL (no input the targets
# take needs one: their grids are small), and only memory in use counts against -rss_limit_mb, not one large
# request (-malloc_limit_mb).
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

failed=()
for target in "$@"; do
  binary="$build/bin/fuzz_$target"
  if [[ ! -x "$binary" ]]; then
    echo "run_fuzzers.sh: no fuzz target at $build/bin/fuzz_$target (build it first: make fuzz)" >&2
    exit 2
  fi
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  # Absolute: an input that fails inside a target fails while the target's working directory is its scratch
  # directory, and libFuzzer writes the artifact relative to the working directory of that moment.
  artifacts=$(cd "$artifacts" && pwd)
  options=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048
           -malloc_limit_mb=1048576 -close_fd_mask=3 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [[ -f "$fuzz/dict/$target.dict" ]] && options+=(-dict="$fuzz/dict/$target.dict")
  [[ "$forks" -gt 1 ]] && options+=(-fork="$forks")

  echo "== fuzzing $target for $seconds s ($forks process(es)); crashes go to $artifacts/"
  # libFuzzer ends by itself after max_total_time; the outer limit only guards against a process that
  # cannot finish (a hang inside the runtime), so that CI never waits forever.
  timeout --kill-after=30 "$((seconds + 300))" \
    "$binary" "${options[@]}" "$corpus" "$fuzz/corpus/$target" "$fuzz/regressions/$target" </dev/null
  status=$?
  if [[ $status -ne 0 ]]; then
    echo "== $target FAILED (exit status $status); the input is in $artifacts/:" >&2
    ls -1 "$artifacts" >&2
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzzing found failures in: ${failed[*]}." >&2
  echo "Reproduce with <build dir>/bin/fuzz_<target> <artifact>; once fixed, keep the input as a regression:" >&2
  echo "  cp <artifact> fuzz/regressions/<target>/<short-name>   (make test then replays it)" >&2
  exit 1
fi
echo "== every fuzz target ran $seconds s without a failure"
