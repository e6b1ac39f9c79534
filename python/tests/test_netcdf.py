"""A netCDF bathymetry reads as the grid data file TavroGridConvert makes of it, and filters like it."""

import pytest

import tavro
from conftest import SOURCE, run_filter, run_program

NETCDF = SOURCE / "tests" / "data" / "netcdf"


@pytest.mark.parametrize("name,options", [
    ("etopo5_aegean.nc", {}),
    ("packed.nc", {}),
    ("roms_grid.nc", {}),
    ("gmt_layout.nc", {"land_depth": 5.0}),
])
def test_netcdf_reads_as_the_converted_file(tmp_path, name, options):
    args = ["--land-depth", str(options["land_depth"])] if "land_depth" in options else []
    done = run_program("TavroGridConvert", [*args, NETCDF / name, tmp_path / "converted.dat"], tmp_path)
    assert done.returncode == 0, done.stderr
    converted = tavro.read_grid(tmp_path / "converted.dat")
    direct = tavro.read_grid(NETCDF / name, **options)
    assert direct.attrs.pop("netcdf_source") == str(NETCDF / name)
    converted.attrs.pop("source")
    assert direct.identical(converted)
    # Written and filtered, the Dataset gives what the program gives on the converted file.
    expected, _ = run_filter(tmp_path, tmp_path / "converted.dat", ["SIGMA_SMOOTH : 1"])
    smooth, _ = tavro.limit_slopes(direct.depth, 0.2)
    tavro.write_grid(direct.assign(depth=smooth), tmp_path / "python.dat", "Bathymetry filtered by Tavro", "*")
    assert (tmp_path / "python.dat").read_bytes() == expected.read_bytes()


def test_netcdf_options_are_checked():
    with pytest.raises(ValueError, match="^positive must be 'down' or 'up', not 'sideways'$"):
        tavro.read_grid(NETCDF / "packed.nc", positive="sideways")
    with pytest.raises(tavro.TavroError) as caught:
        tavro.read_grid(NETCDF / "packed.nc", variable="no_such_variable")
    assert caught.value.lines
