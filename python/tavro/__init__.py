"""tavro: the Tavro bathymetry smoothers for numpy and xarray.

The functions run the same library code as the Tavro programs, on arrays in memory:

    ds = tavro.read_grid("aegean.dat")                 # an xarray.Dataset (depth, water, cell_area, ...)
    smooth, info = tavro.limit_slopes(ds.depth, 0.2, scope="whole_grid")
    figures = tavro.report(ds.depth, smooth, areas=ds.cell_area)
    tavro.write_grid(ds.assign(depth=smooth), "aegean_smooth.dat")

A depth array has the shape (rows, columns): element [r, c] is the grid's cell (i, j) = (ILB + r, JLB + c), i
the row (Y direction), j the column (X direction); ILB and JLB are 1 unless the array is a DataArray whose
attributes say otherwise (read_grid sets them). Depths are positive down; land is -99 (or NaN, with
land="nan"); a cell is water when its depth is above -55, as the programs' water map has it. The results are
the programs' results bit for bit: TavroBatimFilter's output file for the filters, TavroBathyReport's JSON
for the figures (cells named by their grid indices (i, j)).

A stop of the library raises TavroError with the program's message; the library's warnings come as
TavroWarning through Python's warnings. The work runs on the library's threads (set_threads) without the
GIL; one call runs at a time.
"""

import json
import math
import numbers
import os
import warnings

try:
    import numpy as np
except ImportError as error:  # an interpreter other than Debian's python3 (a pyenv one on the PATH, say)
    raise ImportError("tavro needs numpy: run it with Debian's /usr/bin/python3 (package python3-numpy)") from error

from . import _core
from ._errors import TavroError, TavroWarning

__all__ = [
    "TavroError",
    "TavroWarning",
    "read_grid",
    "write_grid",
    "radius_average",
    "limit_slopes",
    "rx0",
    "rx1",
    "report",
    "set_threads",
    "threads",
]

__version__ = "0.1.0"

LAND = -99.0
_SCOPES = ("limiter", "whole_grid")
_METHODS = ("pairwise", "deepen", "shoal")
_VOLUMES = ("cells", "area")
_GEOGRAPHIC = (1, 4)  # COORD_TIP of longitude/latitude grids


def _xarray():
    try:
        import xarray
    except ImportError as error:  # xarray is optional until a Dataset is asked for
        raise ImportError("tavro.read_grid needs xarray (Debian: apt-get install python3-xarray)") from error
    return xarray


def _is_dataarray(value):
    try:
        import xarray
    except ImportError:
        return False
    return isinstance(value, xarray.DataArray)


def _emit(lines, stacklevel=3):
    for line in lines:
        if line.startswith("Warning:"):
            warnings.warn(line[len("Warning:"):].strip(), TavroWarning, stacklevel=stacklevel)


def _check_land(land):
    if isinstance(land, str):
        if land.lower() == "nan":
            return "nan"
    elif isinstance(land, numbers.Real) and not isinstance(land, bool) and land == LAND:
        return LAND
    raise ValueError(f"land must be -99 or 'nan', not {land!r}")


def _values(array, name):
    """The values of a numpy array or DataArray as a 2D array, checked for kind and shape."""
    values = array.values if _is_dataarray(array) else array
    if not isinstance(values, np.ndarray):
        raise TypeError(f"{name} must be a numpy array or an xarray.DataArray, not {type(array).__name__}")
    if values.dtype not in (np.float32, np.float64):
        raise TypeError(f"{name} must hold float32 or float64 numbers, not {values.dtype}")
    if values.ndim != 2:
        raise ValueError(f"{name} must be 2-dimensional (rows, columns), not {values.ndim}-dimensional")
    if values.shape[0] < 1 or values.shape[1] < 1:
        raise ValueError(f"{name} must have at least one row and one column, not shape {values.shape}")
    if max(values.shape) > 2**31 - 4:
        raise ValueError(f"{name} has too many rows or columns for a grid: shape {values.shape}")
    return values


def _first_bad(mask):
    r, c = np.argwhere(mask)[0]
    return int(r), int(c)


def _depth_input(depth, land, name="depth"):
    """The depths as the library takes them (float32, land -99), and the grid's first indices."""
    land = _check_land(land)
    values = _values(depth, name)
    work = np.array(values, dtype=np.float32, order="C", copy=True)
    if np.isinf(work).any():
        r, c = _first_bad(np.isinf(work))
        raise ValueError(f"{name} holds an infinite value at [{r}, {c}]")
    nan = np.isnan(work)
    if nan.any():
        if land != "nan":
            r, c = _first_bad(nan)
            raise ValueError(f"{name} holds NaN at [{r}, {c}]; give land='nan' when NaN marks land")
        work[nan] = LAND
    ilb, jlb = 1, 1
    if _is_dataarray(depth):
        ilb = int(depth.attrs.get("ILB", 1))
        jlb = int(depth.attrs.get("JLB", 1))
    return work, ilb, jlb, land


def _like(depth, result, land):
    """The result in the kind of `depth`: a DataArray keeps its coordinates and attributes."""
    if land == "nan":
        result = result.copy()
        result[result <= -55.0] = np.nan  # what the filters leave as land (-99) is NaN again
    if _is_dataarray(depth):
        return depth.copy(data=result)
    return result


def _areas(areas, shape):
    if areas is None:
        return None
    values = _values(areas, "areas")
    if values.shape != shape:
        raise ValueError(f"areas must have the shape of depth, {shape}, not {values.shape}")
    return np.array(values, dtype=np.float32, order="C", copy=True)


def _real(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _whole(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if isinstance(value, numbers.Real) and float(value).is_integer():
            return int(value)
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    return int(value)


def _optional_real(value, name):
    return None if value is None else _real(value, name)


def _choice(value, allowed, name):
    if not isinstance(value, str) or value.lower() not in allowed:
        listed = ", ".join(repr(a) for a in allowed)
        raise ValueError(f"{name} must be one of {listed}, not {value!r}")
    return value.lower()


def _int32(value, name):
    if not -(2**31) <= value < 2**31:
        raise ValueError(f"{name} must lie between -2147483648 and 2147483647, not {value}")
    return value


# ---- grid data files ----


def _comments(path):
    """COMENT1 and COMENT2 of a grid data file's header (the lines before its first block)."""
    found = {}
    with open(path, "rb") as file:
        for raw in file:
            line = raw.decode("latin-1").rstrip("\r\n")
            if line.lstrip().startswith("<"):
                break
            key, colon, value = line.partition(":")
            if colon and key.strip() in ("COMENT1", "COMENT2") and key.strip() not in found:
                found[key.strip()] = value.strip()
    return found.get("COMENT1", ""), found.get("COMENT2", "")


def read_grid(path, variable=None, positive=None, land_depth=0.0):
    """Reads a grid data file, or a netCDF bathymetry, into an xarray.Dataset.

    A netCDF file (told by its content) is read as TavroGridConvert reads it: ``variable`` is its
    --variable, ``positive`` ("down" or "up") its --positive and ``land_depth`` its --land-depth; the Dataset
    is that of the grid data file the converter writes from it.

    Variables: ``depth`` (float32, as stored; land -99), ``water`` (1 for a water cell, depth above -55),
    ``cell_area`` (m2, as the library derives it; for volume="area"), and the grid's nodes: ``XX`` and
    ``YY`` (the node columns and rows of the file) or ``corner_x`` and ``corner_y`` (its corner block).
    Coordinates: the cell centres, 1D ``lon``/``lat`` (or ``x``/``y`` in metres) on a regular grid, else 2D.
    Attributes: the header's keys (ILB, IUB, JLB, JUB, COORD_TIP, ZONE, ORIGIN, GRID_ANGLE, LATITUDE,
    LONGITUDE, FILL_VALUE, COMENT1, COMENT2) and ``source``, the path read.
    """
    xr = _xarray()
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError(f"path must be a text path, not {type(path).__name__}")
    if "\0" in path:
        raise ValueError("path holds a NUL byte; a file name cannot hold one")
    if variable is not None and not isinstance(variable, str):
        raise TypeError(f"variable must be a text, not {type(variable).__name__}")
    if positive not in (None, "down", "up"):
        raise ValueError(f"positive must be 'down' or 'up', not {positive!r}")
    raw = _core.read_grid(path, variable, None if positive is None else positive == "down",
                          _real(land_depth, "land_depth"))
    _emit(raw["lines"], stacklevel=2)
    geographic = raw["COORD_TIP"] in _GEOGRAPHIC
    xname, yname = ("lon", "lat") if geographic else ("x", "y")
    cx, cy = raw["centre_x"], raw["centre_y"]
    regular = (not raw["corners"] and raw["GRID_ANGLE"] == 0.0 and (cx == cx[:1, :]).all()
               and (cy == cy[:, :1]).all())
    if regular:
        dims = (yname, xname)
        coords = {xname: (xname, cx[0, :]), yname: (yname, cy[:, 0])}
    else:
        dims = ("row", "column")
        coords = {xname: (dims, cx), yname: (dims, cy)}
    attrs = {key: raw[key] for key in ("ILB", "IUB", "JLB", "JUB", "COORD_TIP", "ZONE", "GRID_ANGLE",
                                       "LATITUDE", "LONGITUDE", "FILL_VALUE")}
    attrs["ORIGIN"] = list(raw["ORIGIN"])
    if raw["netcdf"]:
        # The grid data file made of it is gone: write_grid takes the grid from the Dataset itself.
        attrs["COMENT1"], attrs["COMENT2"] = raw["COMENT1"], raw["COMENT2"]
        attrs["netcdf_source"] = path
    else:
        attrs["COMENT1"], attrs["COMENT2"] = _comments(path)
        attrs["source"] = path
    cell = {"ILB": raw["ILB"], "JLB": raw["JLB"], "COORD_TIP": raw["COORD_TIP"]}
    data = {
        "depth": (dims, raw["depth"], dict(cell, units="m", positive="down", land=-99.0)),
        "water": (dims, raw["water"].astype(np.int8), dict(cell)),
        "cell_area": (dims, raw["cell_area"], dict(cell, units="m2")),
    }
    if raw["corners"]:
        data["corner_x"] = (("row_node", "column_node"), raw["corner_x"])
        data["corner_y"] = (("row_node", "column_node"), raw["corner_y"])
    else:
        data["XX"] = (("column_node",), raw["XX"])
        data["YY"] = (("row_node",), raw["YY"])
    return xr.Dataset(data, coords=coords, attrs=attrs)


def write_grid(ds, path, comment1=None, comment2=None, land=-99):
    """Writes ``ds`` (a Dataset as read_grid gives it) as a grid data file, laid out as TavroBatimFilter
    writes its output, whole or not at all (under a temporary name, renamed when complete).

    The grid comes from the Dataset's attributes and nodes (XX and YY, or corner_x and corner_y); the field
    is ``ds.depth``, whose NaN cells are written as -99 with land="nan". COMENT1 and COMENT2 default to the
    Dataset's own.
    """
    xr = _xarray()
    if not isinstance(ds, xr.Dataset):
        raise TypeError(f"ds must be an xarray.Dataset as tavro.read_grid gives it, not {type(ds).__name__}")
    path = os.fspath(path)
    if "\0" in path:
        raise ValueError("path holds a NUL byte; a file name cannot hold one")
    missing = [k for k in ("ILB", "JLB", "COORD_TIP", "ZONE", "ORIGIN", "GRID_ANGLE", "LATITUDE", "LONGITUDE",
                           "FILL_VALUE") if k not in ds.attrs]
    if "depth" not in ds:
        missing.insert(0, "depth")
    if missing:
        raise ValueError("ds lacks " + ", ".join(missing) + ": write a Dataset as tavro.read_grid gives it")
    depth, _, _, _ = _depth_input(ds["depth"], land)
    rows, columns = depth.shape
    header = {k: ds.attrs[k] for k in ("COORD_TIP", "ZONE", "GRID_ANGLE", "LATITUDE", "LONGITUDE",
                                       "FILL_VALUE")}
    header["ILB"] = _int32(int(ds.attrs["ILB"]), "ILB")
    header["JLB"] = _int32(int(ds.attrs["JLB"]), "JLB")
    header["ORIGIN"] = tuple(float(v) for v in ds.attrs["ORIGIN"])
    nodes = {}
    if "corner_x" in ds and "corner_y" in ds:
        for name in ("corner_x", "corner_y"):
            nodes[name] = np.ascontiguousarray(ds[name].values, dtype=np.float32)
            if nodes[name].shape != (rows + 1, columns + 1):
                raise ValueError(f"{name} must have the shape ({rows + 1}, {columns + 1}) of the corner nodes, "
                                 f"not {nodes[name].shape}")
        xx = yy = None
    elif "XX" in ds and "YY" in ds:
        xx = np.ascontiguousarray(ds["XX"].values, dtype=np.float32)
        yy = np.ascontiguousarray(ds["YY"].values, dtype=np.float32)
        if xx.shape != (columns + 1,) or yy.shape != (rows + 1,):
            raise ValueError(f"XX and YY must hold {columns + 1} and {rows + 1} nodes, not {xx.size} and "
                             f"{yy.size}")
    else:
        raise ValueError("ds lacks the grid's nodes: XX and YY, or corner_x and corner_y")
    comment1 = ds.attrs.get("COMENT1", "") if comment1 is None else comment1
    comment2 = ds.attrs.get("COMENT2", "") if comment2 is None else comment2
    _core.write_grid(path, depth, header, xx, yy, nodes.get("corner_x"), nodes.get("corner_y"), str(comment1),
                     str(comment2), str(ds.attrs.get("source", "")))


# ---- the filters ----


def radius_average(depth, radius, factor=0.5, h_min=-1.0e9, h_max=1.0e9, land=-99, clip_min=None,
                   clip_max=None):
    """TavroBatimFilter's radius-average filter (SIGMA_SMOOTH 0).

    Every water cell with h_min < depth < h_max becomes ``factor`` x its depth plus (1 - factor) x the mean
    depth of such cells in the square of half-width ``radius`` cells around it; the other cells come back as
    land (-99, or NaN with land="nan"). clip_min and clip_max clip the water depths before and after, as
    DEPTH_CLIP_MIN and DEPTH_CLIP_MAX do. Returns the filtered depths in the kind of ``depth``.
    """
    values, ilb, jlb, land = _depth_input(depth, land)
    radius = _int32(_whole(radius, "radius"), "radius")
    result, _, lines = _core.radius_average(values, ilb, jlb, radius, _real(factor, "factor"),
                                            _real(h_min, "h_min"), _real(h_max, "h_max"),
                                            _optional_real(clip_min, "clip_min"),
                                            _optional_real(clip_max, "clip_max"))
    _emit(lines)
    return _like(depth, result, land)


def _table(table):
    if table is None:
        return []
    rows = np.asarray(table, dtype=np.float64)
    if rows.ndim != 2 or rows.shape[1] != 2 or rows.shape[0] < 1:
        raise ValueError("table must be a list of (depth, limit) pairs")
    if not np.isfinite(rows).all():
        raise ValueError("table must hold finite numbers")
    if (np.diff(rows[:, 0]) <= 0).any():
        raise ValueError("table's depths must increase from line to line")
    if ((rows[:, 1] <= 0) | (rows[:, 1] >= 1)).any():
        raise ValueError("table's limits must lie between 0 and 1 (both excluded)")
    return [(float(d), float(l)) for d, l in rows]


def limit_slopes(depth, limit, method="pairwise", scope="limiter", volume="cells", table=None, areas=None,
                 h_min=-1.0e9, h_max=1.0e9, land=-99, clip_min=None, clip_max=None):
    """TavroBatimFilter's slope filter (SIGMA_SMOOTH 1) at the limit rx0 = |h1 - h2| / (h1 + h2) <= limit.

    scope: "limiter" (the limiter's own pairs and measure) or "whole_grid" (every pair of water cells);
    method: "pairwise", "deepen" or "shoal"; volume: "cells" (keeps the sum of depths) or "area" (keeps the
    volume on ``areas``, the cell areas such as read_grid's cell_area); table: (depth, limit) pairs for a
    limit that depends on the pair's mean depth; h_min, h_max: the depth window of the cells that may change;
    clip_min, clip_max: as DEPTH_CLIP_MIN and DEPTH_CLIP_MAX.

    Returns (depths, info): the depths in the kind of ``depth``, and the run's figures (passes, converged,
    cells_changed, largest_change and where, mean_change, sum_change, largest_rx0 and where, and the
    program's closing "Summary:" line). A run whose passes run out before every pair meets its limit stops,
    as the program does: TavroError "SlopeSmoothingFilter - TavroBatimFilter - ERR01".
    """
    values, ilb, jlb, land = _depth_input(depth, land)
    scope = _choice(scope, _SCOPES, "scope")
    method = _choice(method, _METHODS, "method")
    volume = _choice(volume, _VOLUMES, "volume")
    area = _areas(areas, values.shape)
    if volume == "area" and area is None:
        raise ValueError("volume='area' needs areas=, the cell areas (the cell_area of tavro.read_grid)")
    result, info, lines = _core.limit_slopes(values, ilb, jlb, _real(limit, "limit"), scope, method, volume,
                                             _table(table), area, _real(h_min, "h_min"), _real(h_max, "h_max"),
                                             _optional_real(clip_min, "clip_min"),
                                             _optional_real(clip_max, "clip_max"))
    _emit(lines)
    return _like(depth, result, land), info


# ---- the report's figures ----


def _report_input(value, areas, land, name):
    """(depths, areas, ilb, jlb, coord_tip, file name) of a report's input."""
    xr = None
    try:
        import xarray as xr
    except ImportError:
        pass
    if isinstance(value, (str, os.PathLike)):
        path = os.fspath(value)
        ds = read_grid(path)
        return _report_input(ds, areas, land, name)[:5] + (path,)
    if xr is not None and isinstance(value, xr.Dataset):
        if "depth" not in value:
            raise ValueError(f"{name} lacks a depth variable")
        if areas is None and "cell_area" in value:
            areas = value["cell_area"]
        depths, ilb, jlb, _ = _depth_input(value["depth"], land, name)
        coord = int(value.attrs.get("COORD_TIP", 0))
        return depths, _areas(areas, depths.shape), ilb, jlb, coord, value.attrs.get("source", "")
    depths, ilb, jlb, _ = _depth_input(value, land, name)
    coord = int(value.attrs.get("COORD_TIP", 0)) if _is_dataarray(value) else 0
    return depths, _areas(areas, depths.shape), ilb, jlb, coord, ""


def _vertical(vertical):
    if vertical is None:
        return None
    if isinstance(vertical, dict):
        keys = ("vtransform", "vstretching", "theta_s", "theta_b", "hc", "n")
        unknown = set(vertical) - set(keys)
        if unknown or len(vertical) != len(keys):
            raise ValueError("vertical must give vtransform, vstretching, theta_s, theta_b, hc and n")
        vertical = [vertical[k] for k in keys]
    vertical = list(vertical)
    if len(vertical) != 6:
        raise ValueError("vertical must be (vtransform, vstretching, theta_s, theta_b, hc, n), "
                         f"not {len(vertical)} values")
    names = ("vtransform", "vstretching", "theta_s", "theta_b", "hc", "n")
    out = []
    for k, (v, n) in enumerate(zip(vertical, names)):
        if k in (0, 1, 5):
            out.append(float(_int32(_whole(v, n), n)))
        else:
            out.append(_real(v, n))
    return out


def report(before, after=None, vertical=None, limit=0.2, rx1_limit=3.0, areas=None, land=-99):
    """The figures TavroBathyReport writes with --json, as a dict.

    ``before`` and ``after`` are depth arrays (numpy or DataArray), Datasets of read_grid (whose cell_area
    is used) or grid data file paths; ``after`` lies on the grid of ``before`` and is measured on its areas.
    ``areas`` gives the cell areas of array inputs (without them every cell counts 1 m2, so the volume is a
    sum of depths). ``vertical`` is (vtransform, vstretching, theta_s, theta_b, hc, n) for rx1, as
    --vertical; ``rx1_limit`` as --rx1-limit.
    """
    return _report(before, after, vertical, limit, rx1_limit, areas, land, "before")


def _report(before, after, vertical, limit, rx1_limit, areas, land, before_name):
    depths, area, ilb, jlb, coord, name = _report_input(before, areas, land, before_name)
    later, after_name = None, ""
    if after is not None:
        later, _, ailb, ajlb, _, after_name = _report_input(after, None, land, "after")
        if later.shape != depths.shape or (ailb, ajlb) != (ilb, jlb):
            raise ValueError(f"after must lie on the grid of before: shape {depths.shape}, not {later.shape}")
    limit = _real(limit, "limit")
    if not (math.isfinite(limit) and limit >= 0):
        raise ValueError(f"limit must be a number, 0 or more, not {limit!r}")
    rx1_limit = _real(rx1_limit, "rx1_limit")
    if not (math.isfinite(rx1_limit) and rx1_limit > 0):
        raise ValueError(f"rx1_limit must be a number above 0, not {rx1_limit!r}")
    text = _core.report_json(depths, later, area, ilb, jlb, coord, name, after_name, limit, _vertical(vertical),
                             rx1_limit)
    return json.loads(text)


def rx0(depth, limit=0.2, land=-99):
    """rx0 over every pair of adjacent water cells: the report's "rx0_all_pairs" figures (largest rx0 and its
    pair, counts above the limit and above 0.1, 0.2, 0.3, drying and undefined pairs)."""
    return _report(depth, None, None, limit, 3.0, None, land, "depth")["before"]["rx0_all_pairs"]


def rx1(depth, vtransform, vstretching, theta_s, theta_b, hc, n, limit=3.0, land=-99):
    """rx1 (the Haney number) of the vertical grid over every pair of adjacent wet cells: the report's "rx1"
    figures (largest rx1, its pair and level k, counts above the limit and above 3, 5 and 8)."""
    vertical = (vtransform, vstretching, theta_s, theta_b, hc, n)
    return _report(depth, None, vertical, 0.2, limit, None, land, "depth")["before"]["rx1"]


def set_threads(n):
    """The threads the library's loops may use: 1 to 1024, or 0 for the default (OMP_NUM_THREADS, else the
    processors the process may run on). Results are the same whatever the count."""
    n = _whole(n, "n")
    if not 0 <= n <= 1024:
        raise ValueError(f"n must lie between 0 and 1024, not {n}")
    _core.set_threads(n)


def threads():
    """The threads the library's loops use now."""
    return _core.threads()
