"""The figures through Python are TavroBathyReport's JSON, value for value, on the files and on arrays."""

import json

import numpy as np
import pytest

import tavro
from conftest import grid_files, run_filter, run_program

VERTICAL = (2, 4, 7.0, 2.0, 250.0, 30)


def program_json(tmp_path, files, extra=()):
    out = tmp_path / "figures.json"
    done = run_program("TavroBathyReport", [*files, "--json", out, *extra], tmp_path)
    assert done.returncode == 0, done.stderr
    return json.loads(out.read_text())


@pytest.mark.parametrize("grid", ["example", "metric", "corners"])
@pytest.mark.parametrize("vertical", [None, VERTICAL, (1, 1, 3.0, 0.4, 10.0, 20)])
def test_report_equals_the_program(tmp_path, generated, grid, vertical):
    path = grid_files(generated)[grid]
    after, _ = run_filter(tmp_path, path, ["SIGMA_SMOOTH : 1", "SLOPE_PARAMETER : 0.2"])
    extra = ["--limit", "0.15"]
    if vertical:
        extra += ["--vertical", ",".join(str(v) for v in vertical), "--rx1-limit", "4"]
    expected = program_json(tmp_path, [path, after], extra)
    assert tavro.report(str(path), str(after), vertical=vertical, limit=0.15, rx1_limit=4) == expected
    # From arrays in memory: the same figures (the file names aside).
    before, later = tavro.read_grid(path), tavro.read_grid(after)
    figures = tavro.report(before.depth, later.depth, vertical=vertical, limit=0.15, rx1_limit=4,
                           areas=before.cell_area)
    for key in ("before", "after"):
        expected[key]["file"] = ""
    assert figures == expected


def test_rx0_and_rx1_are_the_reports(tmp_path):
    expected = program_json(tmp_path, [grid_files({})["example"]], ["--vertical", "2,4,7,2,250,30"])
    depth = tavro.read_grid(grid_files({})["example"]).depth
    assert tavro.rx0(depth) == expected["before"]["rx0_all_pairs"]
    assert tavro.rx1(depth, *VERTICAL) == expected["before"]["rx1"]


def test_whole_grid_meets_its_limit_by_the_report():
    depth = tavro.read_grid(grid_files({})["example"]).depth.values
    before = tavro.rx0(depth, limit=0.2)
    result, info = tavro.limit_slopes(depth, 0.2, scope="whole_grid")
    after = tavro.rx0(result, limit=0.2)
    assert before["above_limit"] > 0 and after["above_limit"] == 0
    assert after["max"] == pytest.approx(info["largest_rx0"])
    assert isinstance(result, np.ndarray)
