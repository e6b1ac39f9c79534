"""Shared set-up of the tavro suite: the programs of the build, the shipped example and generated grids.

CTest runs the suite with PYTHONPATH at build/python and TAVRO_BIN_DIR at the build's programs; run by hand,
the same variables are needed (see python/CMakeLists.txt).
"""

import os
import pathlib
import subprocess

import numpy as np
import pytest
import xarray as xr

SOURCE = pathlib.Path(os.environ.get("TAVRO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("TAVRO_BIN_DIR", SOURCE / "build" / "bin"))
EXAMPLE = SOURCE / "examples" / "aegean_etopo5.dat"


def grid_dataset(depth, xx=None, yy=None, corner_x=None, corner_y=None, ilb=1, jlb=1, coord_tip=5):
    """A Dataset as tavro.read_grid gives it, for a grid made in a test."""
    rows, columns = depth.shape
    attrs = {"ILB": ilb, "IUB": ilb + rows - 1, "JLB": jlb, "JUB": jlb + columns - 1, "COORD_TIP": coord_tip,
             "ZONE": -999999, "ORIGIN": [0.0, 0.0], "GRID_ANGLE": 0.0, "LATITUDE": 38.5, "LONGITUDE": -9.25,
             "FILL_VALUE": -99.0, "COMENT1": "generated", "COMENT2": "*"}
    data = {"depth": (("row", "column"), depth.astype(np.float32), {"ILB": ilb, "JLB": jlb})}
    if corner_x is not None:
        data["corner_x"] = (("row_node", "column_node"), corner_x.astype(np.float32))
        data["corner_y"] = (("row_node", "column_node"), corner_y.astype(np.float32))
    else:
        data["XX"] = (("column_node",), xx.astype(np.float32))
        data["YY"] = (("row_node",), yy.astype(np.float32))
    return xr.Dataset(data, attrs=attrs)


def random_depths(rows, columns, seed):
    """Depths of a rough shelf and slope with land patches and single-cell spikes (all water depths > 0)."""
    rng = np.random.default_rng(seed)
    base = np.linspace(5.0, 2500.0, columns)[None, :] * (0.6 + 0.4 * rng.random((rows, 1)))
    depth = base * (0.5 + rng.random((rows, columns)))
    depth[rng.random((rows, columns)) < 0.12] = -99.0
    spikes = rng.random((rows, columns)) < 0.03
    depth[spikes & (depth > 0)] *= 6.0
    return np.round(depth, 2).astype(np.float32)


def _generated():
    rows, columns = 23, 31
    metric = grid_dataset(random_depths(rows, columns, 7), xx=np.arange(columns + 1) * 500.0,
                          yy=np.arange(rows + 1) * 450.0)
    # A curved grid given by its corners, starting at (3, 5): cells of unequal areas, and bounds that move
    # the limiter's sweeps.
    r, c = np.meshgrid(np.arange(rows + 1, dtype=float), np.arange(columns + 1, dtype=float), indexing="ij")
    corners = grid_dataset(random_depths(rows, columns, 11), corner_x=c * 800.0 + 40.0 * r ** 1.5,
                           corner_y=r * 600.0 + 25.0 * np.sin(c), ilb=3, jlb=5)
    return {"metric": metric, "corners": corners}


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """Grid data files of generated grids, written by tavro.write_grid: {name: path}."""
    import tavro

    folder = tmp_path_factory.mktemp("generated")
    paths = {}
    for name, ds in _generated().items():
        paths[name] = folder / f"{name}.dat"
        tavro.write_grid(ds, paths[name])
    return paths


def grid_files(generated):
    return {"example": EXAMPLE, **generated}


def run_program(program, args, cwd):
    return subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd, capture_output=True, text=True,
                          check=False)


def run_filter(tmp_path, grid, options):
    """Runs TavroBatimFilter on `grid` with `options` (keyword lines) in a fresh folder; the output's path."""
    folder = tmp_path / "run"
    folder.mkdir()
    lines = [f"IN_BATIM : {grid}", "OUT_BATIM : out.dat", *options]
    (folder / "Filter.dat").write_text("\n".join(lines) + "\n")
    done = run_program("TavroBatimFilter", [], folder)
    assert done.returncode == 0, done.stderr
    return folder / "out.dat", done
