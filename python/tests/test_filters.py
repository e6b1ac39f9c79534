"""The filters through Python give TavroBatimFilter's output bit for bit: written with the program's
comments, the same file."""

import warnings

import numpy as np
import pytest

import tavro
from conftest import grid_files, run_filter

TABLE = [(10.0, 0.3), (200.0, 0.2), (1000.0, 0.1)]
TABLE_LINES = ["<BeginSlopeTable>", *(f"{d} {l}" for d, l in TABLE), "<EndSlopeTable>"]

# (name, program option lines, function, keyword arguments)
CASES = [
    ("radius 2", ["SIGMA_SMOOTH : 0", "FILTER_RADIUS : 2", "FACTOR : 0.5", "H_MIN : 0", "H_MAX : 10000"],
     "radius_average", dict(radius=2, factor=0.5, h_min=0, h_max=10000)),
    ("radius 0, narrow window", ["FILTER_RADIUS : 0", "FACTOR : 0.25", "H_MIN : 100", "H_MAX : 800"],
     "radius_average", dict(radius=0, factor=0.25, h_min=100, h_max=800)),
    ("radius 7, clipped", ["FILTER_RADIUS : 7", "FACTOR : 0.1", "DEPTH_CLIP_MIN : 20", "DEPTH_CLIP_MAX : 2000"],
     "radius_average", dict(radius=7, factor=0.1, clip_min=20, clip_max=2000)),
    ("limiter", ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2", "H_MIN : 0", "H_MAX : 10000"],
     "limit_slopes", dict(limit=0.2, h_min=0, h_max=10000)),
    ("limiter, table", ["SIGMA_SMOOTH : 1", *TABLE_LINES], "limit_slopes", dict(limit=0.2, table=TABLE)),
    ("whole grid, pairwise", ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.15", "SLOPE_SCOPE : WHOLE_GRID"],
     "limit_slopes", dict(limit=0.15, scope="whole_grid")),
    ("whole grid, deepen", ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2", "SLOPE_SCOPE : WHOLE_GRID",
                            "SLOPE_METHOD : DEEPEN"], "limit_slopes",
     dict(limit=0.2, scope="whole_grid", method="deepen")),
    ("whole grid, shoal", ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2", "SLOPE_SCOPE : WHOLE_GRID",
                           "SLOPE_METHOD : SHOAL", "DEPTH_CLIP_MIN : 5"], "limit_slopes",
     dict(limit=0.2, scope="whole_grid", method="shoal", clip_min=5)),
    ("whole grid, table, clip", ["SIGMA_SMOOTH : 1", "SLOPE_SCOPE : WHOLE_GRID", "DEPTH_CLIP_MIN : 10",
                                 "DEPTH_CLIP_MAX : 3000", *TABLE_LINES], "limit_slopes",
     dict(limit=0.2, scope="whole_grid", table=TABLE, clip_min=10, clip_max=3000)),
    ("whole grid, area", ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.1", "SLOPE_SCOPE : WHOLE_GRID",
                          "SLOPE_VOLUME : AREA"], "limit_slopes",
     dict(limit=0.1, scope="whole_grid", volume="area")),
]


@pytest.mark.parametrize("grid", ["example", "metric", "corners"])
@pytest.mark.parametrize("name,options,function,kwargs", CASES, ids=[c[0] for c in CASES])
def test_result_and_file_equal_the_program(tmp_path, generated, grid, name, options, function, kwargs):
    path = grid_files(generated)[grid]
    expected_file, done = run_filter(tmp_path, path, options)
    ds = tavro.read_grid(path)
    kwargs = dict(kwargs)
    if kwargs.get("volume") == "area":
        kwargs["areas"] = ds.cell_area
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if function == "radius_average":
            result = tavro.radius_average(ds.depth, **kwargs)
        else:
            result, info = tavro.limit_slopes(ds.depth, **kwargs)
    said = [line.strip()[len("Warning: "):] for line in done.stdout.splitlines()
            if line.strip().startswith("Warning: ")]
    assert [str(w.message) for w in caught] == said
    if function == "limit_slopes":
        summary = [line.strip() for line in done.stdout.splitlines() if line.strip().startswith("Summary:")]
        assert summary == [info["summary"]]
        assert info["converged"]
    assert result.dims == ds.depth.dims and result.attrs == ds.depth.attrs
    # The file holds each depth in 7 significant digits, so the depths are compared as the program writes
    # them: the whole file, byte for byte.
    written = tmp_path / "python.dat"
    tavro.write_grid(ds.assign(depth=result), written, "Bathymetry filtered by Tavro", "*")
    assert written.read_bytes() == expected_file.read_bytes()


@pytest.mark.parametrize("threads", [1, 3, 15])
def test_same_bits_on_any_thread_count(threads):
    ds = tavro.read_grid(grid_files({})["example"])
    tavro.set_threads(1)
    try:
        reference, _ = tavro.limit_slopes(ds.depth.values, 0.2, scope="whole_grid", method="deepen")
        tavro.set_threads(threads)
        assert tavro.threads() == threads
        result, _ = tavro.limit_slopes(ds.depth.values, 0.2, scope="whole_grid", method="deepen")
    finally:
        tavro.set_threads(0)
    assert result.tobytes() == reference.tobytes()


def test_numpy_in_numpy_out_and_nan_land():
    depth = np.array([[-99, 10, 200], [12, 14, 900], [np.nan, 15, 16]], dtype=np.float64)
    with pytest.raises(ValueError, match=r"^depth holds NaN at \[2, 0\]; give land='nan' when NaN marks land$"):
        tavro.limit_slopes(depth, 0.2)
    as_nan = depth.copy()
    as_nan[0, 0] = np.nan
    result, info = tavro.limit_slopes(as_nan, 0.2, scope="whole_grid", land="nan")
    assert isinstance(result, np.ndarray) and result.dtype == np.float32
    assert np.isnan(result[0, 0]) and np.isnan(result[2, 0])
    with_99 = depth.copy()
    with_99[2, 0] = -99
    plain, _ = tavro.limit_slopes(with_99, 0.2, scope="whole_grid")
    np.testing.assert_array_equal(np.nan_to_num(result, nan=-99.0), plain)
    assert info["cells_changed"] > 0 and info["largest_rx0"] <= 0.2 + 0.001


def test_restored_cells_warn():
    depth = np.array([[10, 10, 10, 10], [10, 10, 500, 10], [10, 10, 10, 10], [10, 10, 10, 10]],
                     dtype=np.float32)
    with pytest.warns(tavro.TavroWarning) as caught:
        tavro.radius_average(depth, 1, h_min=0, h_max=100)
    assert [str(w.message) for w in caught] == [
        "1 water cell lies outside the depth window (H_MIN < depth < H_MAX) and was written as -99, like land"]


def test_dataarray_keeps_coordinates_and_nan_land():
    ds = tavro.read_grid(grid_files({})["example"])
    nan_land = ds.depth.where(ds.depth > -55)
    result = tavro.radius_average(nan_land, 2, h_min=0, h_max=10000, land="nan")
    assert result.dims == ds.depth.dims and result.attrs == ds.depth.attrs
    for name in ("lon", "lat"):
        assert (result[name].values == ds[name].values).all()
    plain = tavro.radius_average(ds.depth, 2, h_min=0, h_max=10000)
    np.testing.assert_array_equal(result.fillna(-99).values, plain.values)
    assert np.isnan(result.values[ds.depth.values <= -55]).all()
