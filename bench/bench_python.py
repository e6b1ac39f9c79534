#!/usr/bin/python3
"""Times tavro.limit_slopes and tavro.radius_average through Python against TavroBatimFilter's whole run on
the same grid (a benchmark, not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--size 2000] [--bin build/bin]
        [--repeat 3] [--threads 0]

The grid comes from bench/make_grid.py (size x size cells). For each case the script reports the best wall
time of --repeat calls of the Python function on the array in memory, then of the program's whole run (read
the file, filter, write the file) in a fresh folder, and checks that the two give the same output file.
Cases: the radius filter at radius 1 and 10, the limiter at 0.2, and the whole-grid limit at 0.2 by each
method. --threads sets tavro.set_threads and OMP_NUM_THREADS of the program (0: every core).

A comparison with third-party Python limiters is left out: none is packaged for Debian.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import tavro

HERE = pathlib.Path(__file__).resolve().parent
CASES = [
    ("radius 1", "radius_average", dict(radius=1), ["SIGMA_SMOOTH : 0", "FILTER_RADIUS : 1"]),
    ("radius 10", "radius_average", dict(radius=10), ["SIGMA_SMOOTH : 0", "FILTER_RADIUS : 10"]),
    ("limiter 0.2", "limit_slopes", dict(limit=0.2), ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2"]),
] + [
    (f"whole grid 0.2 {m}", "limit_slopes", dict(limit=0.2, scope="whole_grid", method=m),
     ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2", "SLOPE_SCOPE : WHOLE_GRID", f"SLOPE_METHOD : {m.upper()}"])
    for m in ("pairwise", "deepen", "shoal")
]


def best(repeat, work):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()
    tavro.set_threads(args.threads)
    env = dict(os.environ)
    if args.threads:
        env["OMP_NUM_THREADS"] = str(args.threads)
    program = pathlib.Path(args.bin) / "TavroBatimFilter"
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        grid = work / "grid.dat"
        subprocess.run([sys.executable, str(HERE / "make_grid.py"), str(args.size), str(args.size), str(grid)],
                       check=True)
        load, ds = best(1, lambda: tavro.read_grid(grid))
        print(f"grid {args.size} x {args.size}, {tavro.threads()} threads; read_grid {load:.2f} s")
        print(f"{'case':24} {'python s':>10} {'program s':>10} {'ratio':>7}  same file")
        for name, function, kwargs, options in CASES:
            call = getattr(tavro, function)
            seconds, result = best(args.repeat, lambda: call(ds.depth.values, **kwargs))
            depth = result[0] if isinstance(result, tuple) else result
            folder = work / name.replace(" ", "_")
            folder.mkdir()
            (folder / "Filter.dat").write_text("\n".join([f"IN_BATIM : {grid}", "OUT_BATIM : out.dat", *options])
                                               + "\n")
            run, _ = best(args.repeat, lambda: subprocess.run([str(program)], cwd=folder, env=env, check=True,
                                                              stdout=subprocess.DEVNULL))
            written = folder / "python.dat"
            tavro.write_grid(ds.assign(depth=(ds.depth.dims, depth)), written, "Bathymetry filtered by Tavro", "*")
            same = written.read_bytes() == (folder / "out.dat").read_bytes()
            print(f"{name:24} {seconds:10.3f} {run:10.3f} {seconds / run:7.2f}  {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
