"""The API's refusals, each by its exact message, and the library's stops as TavroError with their fields."""

import re

import numpy as np
import pytest
import xarray as xr

import tavro

GOOD = np.array([[10, 20, 30], [40, 50, -99]], dtype=np.float32)


@pytest.mark.parametrize("depth,error,message", [
    (GOOD.astype(np.int32), TypeError, "depth must hold float32 or float64 numbers, not int32"),
    (GOOD.astype(np.float16), TypeError, "depth must hold float32 or float64 numbers, not float16"),
    ([[1.0, 2.0]], TypeError, "depth must be a numpy array or an xarray.DataArray, not list"),
    (GOOD[0], ValueError, "depth must be 2-dimensional (rows, columns), not 1-dimensional"),
    (np.zeros((2, 0), np.float32), ValueError, "depth must have at least one row and one column, not shape (2, 0)"),
    (np.array([[1.0, np.inf]]), ValueError, "depth holds an infinite value at [0, 1]"),
    (np.array([[1.0, np.nan]]), ValueError, "depth holds NaN at [0, 1]; give land='nan' when NaN marks land"),
])
@pytest.mark.parametrize("call", [
    lambda d: tavro.radius_average(d, 1),
    lambda d: tavro.limit_slopes(d, 0.2),
    lambda d: tavro.rx0(d),
])
def test_bad_depths(depth, error, message, call):
    with pytest.raises(error, match="^" + re.escape(message) + "$"):
        call(depth)


@pytest.mark.parametrize("call,error,message", [
    (lambda: tavro.radius_average(GOOD, 1.5), TypeError, "radius must be a whole number, not 1.5"),
    (lambda: tavro.radius_average(GOOD, 1, land=0), ValueError, "land must be -99 or 'nan', not 0"),
    (lambda: tavro.limit_slopes(GOOD, "0.2"), TypeError, "limit must be a number, not str"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, method="flatten"), ValueError,
     "method must be one of 'pairwise', 'deepen', 'shoal', not 'flatten'"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, scope="all"), ValueError,
     "scope must be one of 'limiter', 'whole_grid', not 'all'"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, volume=1), ValueError,
     "volume must be one of 'cells', 'area', not 1"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, scope="whole_grid", volume="area"), ValueError,
     "volume='area' needs areas=, the cell areas (the cell_area of tavro.read_grid)"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, scope="whole_grid", volume="area", areas=np.ones((3, 2))),
     ValueError, "areas must have the shape of depth, (2, 3), not (3, 2)"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, table=[(100, 0.2), (50, 0.1)]), ValueError,
     "table's depths must increase from line to line"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, table=[(100, 1.0)]), ValueError,
     "table's limits must lie between 0 and 1 (both excluded)"),
    (lambda: tavro.limit_slopes(GOOD, 0.2, table=[1, 2, 3]), ValueError,
     "table must be a list of (depth, limit) pairs"),
    (lambda: tavro.rx1(GOOD, 2, 4, 7.0, 2.0, 250.0, 0), None, None),
    (lambda: tavro.rx1(GOOD, 2, 4.5, 7.0, 2.0, 250.0, 30), TypeError,
     "vstretching must be a whole number, not 4.5"),
    (lambda: tavro.report(GOOD, np.zeros((3, 3), np.float32)), ValueError,
     "after must lie on the grid of before: shape (2, 3), not (3, 3)"),
    (lambda: tavro.report(GOOD, limit=-1), ValueError, "limit must be a number, 0 or more, not -1.0"),
    (lambda: tavro.set_threads(2000), ValueError, "n must lie between 0 and 1024, not 2000"),
    (lambda: tavro.write_grid(GOOD, "x.dat"), TypeError,
     "ds must be an xarray.Dataset as tavro.read_grid gives it, not ndarray"),
    (lambda: tavro.write_grid(xr.Dataset({"depth": (("a", "b"), GOOD)}), "x.dat"), ValueError,
     "ds lacks ILB, JLB, COORD_TIP, ZONE, ORIGIN, GRID_ANGLE, LATITUDE, LONGITUDE, FILL_VALUE: write a Dataset "
     "as tavro.read_grid gives it"),
])
def test_bad_arguments(call, error, message):
    if error is None:  # refused by the library itself: see test_library_stops
        return
    with pytest.raises(error, match="^" + re.escape(message) + "$"):
        call()


# (call, message, routine, module, code, first line said before the stop)
STOPS = [
    (lambda: tavro.radius_average(GOOD, -1), "ReadOptions - TavroBatimFilter - ERR45", "ReadOptions",
     "TavroBatimFilter", "ERR45", "FILTER_RADIUS is negative; the radius filter needs a whole number of cells, 0 or more"),
    (lambda: tavro.radius_average(GOOD, 1, factor=1.5), "ReadOptions - TavroBatimFilter - ERR60", "ReadOptions",
     "TavroBatimFilter", "ERR60", "Factor must be defined between 0 and 1"),
    (lambda: tavro.radius_average(GOOD, 1, h_min=5, h_max=5), "ReadOptions - TavroBatimFilter - ERR105",
     "ReadOptions", "TavroBatimFilter", "ERR105", None),
    (lambda: tavro.limit_slopes(GOOD, -0.1), "ReadOptions - TavroBatimFilter - ERR85", "ReadOptions",
     "TavroBatimFilter", "ERR85", None),
    (lambda: tavro.limit_slopes(GOOD, 0.2, method="deepen"), "ReadOptions - TavroBatimFilter - ERR125",
     "ReadOptions", "TavroBatimFilter", "ERR125", None),
    (lambda: tavro.limit_slopes(GOOD, 0.2, clip_min=0), "ReadOptions - TavroBatimFilter - ERR175", "ReadOptions",
     "TavroBatimFilter", "ERR175", None),
    (lambda: tavro.limit_slopes(np.array([[-10, 5], [8, 9]], np.float32), 0.2, scope="whole_grid"),
     "SlopeSmoothingFilter - TavroBatimFilter - ERR03", "SlopeSmoothingFilter", "TavroBatimFilter", "ERR03",
     None),
    (lambda: tavro.read_grid("no such file.dat"), None, None, None, None, None),
]


@pytest.mark.parametrize("call,message,routine,module,code,line", STOPS)
def test_library_stops(call, message, routine, module, code, line):
    with pytest.raises(tavro.TavroError) as caught:
        call()
    error = caught.value
    if message is not None:
        assert str(error) == message
        assert (error.routine, error.module, error.code) == (routine, module, code)
    assert error.lines, "a stop says what is wrong before it"
    if line is not None:
        assert any(l.endswith(line) for l in error.lines), error.lines


def test_rx1_refuses_a_broken_vertical_grid():
    with pytest.raises(tavro.TavroError) as caught:
        tavro.rx1(GOOD, 2, 4, 7.0, 2.0, 250.0, 0)
    assert str(caught.value).startswith("tavro.report: ")


def test_a_stop_leaves_the_library_usable():
    with pytest.raises(tavro.TavroError):
        tavro.radius_average(GOOD, -1)
    result = tavro.radius_average(GOOD, 0, factor=1.0)
    np.testing.assert_array_equal(result, GOOD)
