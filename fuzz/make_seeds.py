#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/ (run from anywhere; rerun after a change).

filter_run: small (Filter.dat, grid file) pairs, split at the "%% grid file %%" line: both filters, every
coordinate type, XX/YY blocks, constant spacing, corner blocks, land cells, a rotated grid, options that stop.
number_text: records of list-directed input and the number forms the writers produce.
keyword_reader: the shipped test grids, the example options files and small files with nested blocks and the
line forms the reader treats specially.
convert_netcdf: a line of options, then the bytes of a committed netCDF test file (tests/data/netcdf/; a
netCDF-4 one as its CDF-5 copy): every layout the converter reads, with the options of the tests.
convert_into: a line of options, a grid data file and a netCDF file: the ROMS test files with the grid data
file the converter makes of each (--into), regular netCDF files with theirs (--grid-from), and the committed
grid data files alone (a new netCDF file). The grid data files come from the converter of a build
(--converter, default build/bin/TavroGridConvert); without one these seeds are left as committed.
bathy_report: a line of options, then one grid data file or two split at the "%% grid file %%" line: the
filter seeds' grids before and after a smoothing-like change, with the picture, the figures for scripts,
another limit and a vertical grid.
grid_to_hdf5: a grid data file: the filter seeds' grids and the committed test grids.
grid_edit: a line of options, a grid data file, an edit list and a second grid data file, split at the
"%% file %%" lines: a grid of water bodies, islands, dead ends and one-cell channels, with each step.
"""
import argparse
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SEPARATOR = "%% grid file %%\n"


def write(target, name, text):
    path = os.path.join(HERE, "corpus", target, name)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def options(sigma=0, radius=1, factor=0.5, slope=0.2, extra=""):
    return (f"IN_BATIM        : grid.dat\nOUT_BATIM       : out.dat\nFILTER_RADIUS   : {radius}\n"
            f"FACTOR          : {factor}\nSIGMA_SMOOTH    : {sigma}\nSLOPE_PARAMETER : {slope}\n"
            f"H_MIN           : 0\nH_MAX           : 10000\n{extra}")


def depths(rows, cols, land=()):
    values = []
    for i in range(rows):
        for j in range(cols):
            values.append("-99" if (i, j) in land else f"{10 + 7 * i + 3 * j + (20 if (i + j) % 3 == 0 else 0)}")
    return "<BeginGridData2D>\n" + "\n".join(values) + "\n<EndGridData2D>\n"


def header(rows, cols, coord, extra="", origin="0 0", lat="38.5", lon="-9.25"):
    return (f"COMENT1    : fuzz seed\nILB_IUB    : 1 {rows}\nJLB_JUB    : 1 {cols}\nCOORD_TIP  : {coord}\n"
            f"{extra}ORIGIN     : {origin}\nLATITUDE   : {lat}\nLONGITUDE  : {lon}\nFILL_VALUE : -99\n")


def lattice(rows, cols, dx, dy, x0=0.0, y0=0.0):
    xx = "\n".join(f"{x0 + dx * j:g}" for j in range(cols + 1))
    yy = "\n".join(f"{y0 + dy * i:g}" for i in range(rows + 1))
    return f"<BeginXX>\n{xx}\n<EndXX>\n<BeginYY>\n{yy}\n<EndYY>\n"


def corners(rows, cols, dx, dy, skew=0.1):
    lines = []
    for i in range(rows + 1):
        for j in range(cols + 1):
            lines.append(f"{dx * j + skew * dx * i:g} {dy * i + skew * dy * j:g}")
    return "<CornersXY>\n" + "\n".join(lines) + "\n<\\CornersXY>\n"


def filter_seeds():
    r, c = 4, 5
    land = {(0, 0), (3, 4), (1, 2)}
    grids = {
        "metric": header(r, c, 5) + lattice(r, c, 100, 100),
        "geographic": header(r, c, 1, "GRID_ANGLE : 0\n") + lattice(r, c, 0.1, 0.1, -9.5, 38.0),
        "utm": header(r, c, 2, "ZONE       : 29\n", origin="500000 4200000") + lattice(r, c, 1000, 1000),
        "portuguese": header(r, c, 3, origin="100000 200000") + lattice(r, c, 500, 500),
        "simple_geographic": header(r, c, 4) + lattice(r, c, 0.05, 0.05, 20.0, 37.0),
        "circular": header(r, c, 6) + lattice(r, c, 50, 10, 100.0, 0.0),
        "dutch_rd": header(r, c, 7, origin="155000 463000") + lattice(r, c, 250, 250),
        "rotated": header(r, c, 5, "GRID_ANGLE : 30\n") + lattice(r, c, 100, 100),
        "constant_spacing": header(r, c, 5, "CONSTANT_SPACING_Y : 1\nDY : 50\nCONSTANT_SPACING_X : 1\nDX : 75\n"),
        "corners_metric": header(r, c, 5) + corners(r, c, 100, 100),
        "corners_simple_geographic": header(r, c, 4) + corners(r, c, 0.05, 0.05, 0.0),
        "no_coordinates": header(r, c, 5),
    }
    for name, grid in grids.items():
        write("filter_run", f"radius_{name}.txt", options(0) + SEPARATOR + grid + depths(r, c, land))
        write("filter_run", f"slope_{name}.txt", options(1, slope=0.1) + SEPARATOR + grid + depths(r, c, land))
    # The writer's layout, read back: the file a first run writes is a valid input of the next.
    written = open(os.path.join(ROOT, "tests", "data", "grid_data", "v1_metric_xxyy.dat")).read()
    write("filter_run", "written_layout.txt", options(0, radius=2) + SEPARATOR + written)
    corner_file = open(os.path.join(ROOT, "tests", "data", "grid_data", "v1_corners.dat")).read()
    write("filter_run", "written_corners.txt", options(1) + SEPARATOR + corner_file)
    # Options at their edges and options that stop.
    base = header(r, c, 5) + lattice(r, c, 100, 100) + depths(r, c, land)
    write("filter_run", "factor_out_of_range.txt", options(0, factor=1.5) + SEPARATOR + base)
    write("filter_run", "radius_wider_than_grid.txt", options(0, radius=50, factor=0) + SEPARATOR + base)
    write("filter_run", "defaults_only.txt", "IN_BATIM : grid.dat\nOUT_BATIM : out.dat\n" + SEPARATOR + base)
    write("filter_run", "one_value_per_pair.txt",
          options(0) + SEPARATOR + header(2, 2, 5) + lattice(2, 2, 10, 10) +
          "<BeginGridData2D>\n1 2\n3 4\n5 6\n7 8\n<EndGridData2D>\n")
    write("filter_run", "indexed_cells.txt",
          options(1) + SEPARATOR + header(3, 3, 5) + lattice(3, 3, 10, 10) +
          "<BeginGridData2D>\n1 1 10\n2 2 20.5\n3 3 30\n1 3 -99\n3 1 5\n2 2 21\n<EndGridData2D>\n")
    write("filter_run", "type_zuv_u.txt",
          options(0) + SEPARATOR + header(r, c, 5, "TYPE_ZUV   : u\n") + lattice(r, c, 100, 100) +
          depths(r, c, land))
    write("filter_run", "extreme_depths.txt",
          options(1, slope=0.0) + SEPARATOR + header(3, 3, 5) + lattice(3, 3, 10, 10) +
          "<BeginGridData2D>\n3e38\n-3e38\n1e-40\n0\n3.4e38\n-54.9\n-55\n-90\n1e30\n<EndGridData2D>\n")
    write("filter_run", "bounds_far_from_one.txt",
          options(0, radius=3) + SEPARATOR + "ILB_IUB : 1000000000 1000000002\nJLB_JUB : -5 -3\nCOORD_TIP : 5\n"
          "ORIGIN : 0 0\n" + lattice(3, 3, 1, 1) + "<BeginGridData2D>\n1\n2\n3\n4\n5\n6\n7\n8\n9\n<EndGridData2D>\n")
    write("filter_run", "short_block.txt",
          options(0) + SEPARATOR + header(3, 3, 5) + lattice(3, 3, 10, 10) + "<BeginGridData2D>\n1\n2\n<EndGridData2D>\n")


def smoothed(rows, cols, land=()):
    """Depths after a change a filter could make: the spikes of depths() halved, land kept."""
    values = []
    for i in range(rows):
        for j in range(cols):
            values.append("-99" if (i, j) in land else f"{10 + 7 * i + 3 * j + (10 if (i + j) % 3 == 0 else 0)}")
    return "<BeginGridData2D>\n" + "\n".join(values) + "\n<EndGridData2D>\n"


def report_seeds():
    r, c = 4, 5
    land = {(0, 0), (3, 4), (1, 2)}
    grids = {
        "metric": header(r, c, 5) + lattice(r, c, 100, 100),
        "geographic": header(r, c, 1, "GRID_ANGLE : 0\n") + lattice(r, c, 0.1, 0.1, -9.5, 38.0),
        "utm": header(r, c, 2, "ZONE       : 29\n", origin="500000 4200000") + lattice(r, c, 1000, 1000),
        "corners": header(r, c, 5) + corners(r, c, 100, 100),
        "constant_spacing": header(r, c, 5, "CONSTANT_SPACING_Y : 1\nDY : 50\nCONSTANT_SPACING_X : 1\nDX : 75\n"),
    }
    lines = {
        "table": "",
        "png": "--png picture.png",
        "json": "--json report.json --limit 0.1",
        "vertical": "--vertical 2,4,7,2,250,30 --rx1-limit 5 --png picture.png --json report.json",
    }
    for name, grid in grids.items():
        before = grid + depths(r, c, land)
        after = grid + smoothed(r, c, land)
        for kind, line in lines.items():
            write("bathy_report", f"{name}_{kind}.txt", line + "\n" + before + SEPARATOR + after)
        write("bathy_report", f"{name}_alone.txt", "--png picture.png\n" + before)
    written = open(os.path.join(ROOT, "tests", "data", "grid_data", "v1_metric_xxyy.dat")).read()
    write("bathy_report", "written_layout.txt", "--json report.json\n" + written)


def hdf5_seeds():
    r, c = 4, 5
    land = {(0, 0), (3, 4), (1, 2)}
    grids = {
        "metric": header(r, c, 5) + lattice(r, c, 100, 100),
        "geographic": header(r, c, 1, "GRID_ANGLE : 0\n") + lattice(r, c, 0.1, 0.1, -9.5, 38.0),
        "utm": header(r, c, 2, "ZONE       : 29\n", origin="500000 4200000") + lattice(r, c, 1000, 1000),
        "utm_east": header(r, c, 2, "ZONE       : 31\n", origin="500000 4200000") + lattice(r, c, 1000, 1000),
        "corners": header(r, c, 5) + corners(r, c, 100, 100),
        "rotated": header(r, c, 5, "GRID_ANGLE : 30\n") + lattice(r, c, 100, 100),
        "type_zuv_u": header(r, c, 5, "TYPE_ZUV   : u\n") + lattice(r, c, 100, 100),
        "no_coordinates": header(r, c, 5),
    }
    for name, grid in grids.items():
        write("grid_to_hdf5", f"{name}.txt", grid + depths(r, c, land))
    for source in ["v1_corners.dat", "v1_metric_xxyy.dat", "v2_utm_int.dat"]:
        shutil.copy(os.path.join(ROOT, "tests", "data", "grid_data", source),
                    os.path.join(HERE, "corpus", "grid_to_hdf5", source))


def edit_seeds():
    # "#" land, "9" deep water, "5" shallow: two water bodies, an island, a dead end and a channel.
    picture = ["#9999##9", "9##99#99", "9##9#999", "99999#9#", "#9#99999", "99999###"]
    rows, cols = len(picture), len(picture[0])

    def grid(cells):
        values = []
        for row in cells:
            for k, c in enumerate(row):
                values.append("-99" if c == "#" else f"{int(c) * 10 + k}")
        return (header(rows, cols, 5) + lattice(rows, cols, 100, 100) + "<BeginGridData2D>\n" +
                "\n".join(values) + "\n<EndGridData2D>\n")

    base = grid(picture)
    mask = grid(["#9999##9", "9##99#99", "9#99#999", "99999#9#", "##999999", "99999###"])
    edits = "# row column depth\n1 1 12.5\n2 3 -99\n6 8 40\n"
    split = "%% file %%\n"
    lines = {
        "edits": "--edits edits.txt --changes changes.csv",
        "mask": "--mask-from mask.dat",
        "largest": "--keep-connected largest --fill-islands 4",
        "cell": "--keep-connected 2,2 --remove-dead-ends --close-channels",
        "edges": "--keep-connected edges --min-depth 20 --max-depth 80 --changes changes.csv",
        "everything": "--edits edits.txt --mask-from mask.dat --keep-connected largest --fill-islands 2 "
                      "--remove-dead-ends --close-channels --min-depth 15 --max-depth 90 --changes changes.csv",
    }
    for name, line in lines.items():
        write("grid_edit", f"{name}.txt", line + "\n" + base + split + edits + split + mask)
    written = open(os.path.join(ROOT, "tests", "data", "grid_data", "v2_utm_int.dat")).read()
    write("grid_edit", "written_layout.txt", "--fill-islands 3 --changes changes.csv\n" + written)


def number_seeds():
    records = {
        "integers.txt": "1 -2 +3 2147483647 -2147483648 0",
        "reals.txt": "1.5 -0.25 .5 1e3 1.5d3 2.5Q-2 1.0+5 -0 6.02E23",
        "repeat.txt": "3*1.5 2* 4*-7 ,, 1",
        "non_finite.txt": "NaN -Infinity inf nan(0x1) +Inf",
        "separators.txt": " 1 , 2,,3\t4 ;5 / 6",
        "g15.txt": "   1.000000        0.1000000     9999999.    1.0000000E+07  -9.9000000E+15",
        "fixed.txt": "  -99.00 0.500 .500 -.00 12345678. 1.2345E-38 3.4028235E+38",
        "overflow.txt": "1e39 1e-46 1d400 99999999999 -1e-400",
    }
    for name, text in records.items():
        write("number_text", name, text)


def keyword_seeds():
    for source in ["tests/data/grid_data/v1_corners.dat", "tests/data/grid_data/v1_metric_xxyy.dat",
                   "tests/data/grid_data/v2_utm_int.dat", "examples/Filter.dat", "examples/Filter_slope.dat"]:
        shutil.copy(os.path.join(ROOT, source),
                    os.path.join(HERE, "corpus", "keyword_reader", os.path.basename(source)))
    write("keyword_reader", "nested_blocks.dat",
          "TITLE : nested\n<begin>\nNAME : a\nVALUE : 1.5\n<BeginLevel2>\nNAME : b\n<BeginLevel3>\n1 2 3\n"
          "<EndLevel3>\n<EndLevel2>\n<end>\n<begin>\nNAME : c\n<end>\n")
    write("keyword_reader", "line_forms.dat",
          "\tTABBED : 1\n   INDENTED : 2\nPATH : C:/data/file.dat\nWIN : C:\\data\\x\nCASE : 3\ncase : 4\n"
          "FLAG : 1\nDATE : 2004 1 1 0 0 0\nVECTOR : 1,2,3\nSLASH : 1 / 2\n\nNO DELIMITER\nLAST : x\n")
    write("keyword_reader", "ends_with_colon.dat", "A : 1\nB :\nC : 2\n")
    write("keyword_reader", "crlf.dat", "A : 1\r\nB : 2 3\r\n<begin>\r\n4\r\n<end>\r\n")


NETCDF = os.path.join(ROOT, "tests", "data", "netcdf")


def netcdf_bytes(name):
    """The bytes of tests/data/netcdf/<name>; a netCDF-4 file as its CDF-5 copy (nccopy, from netcdf-bin),
    since the fuzz targets take the classic formats only (fuzz/small_netcdf.hpp says why)."""
    source = os.path.join(NETCDF, name)
    with open(source, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89HDF"):
        return data
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "copy.nc")
        subprocess.run(["nccopy", "-k", "cdf5", source, copy], check=True)
        with open(copy, "rb") as f:
            return f.read()


def write_bytes(target, name, data):
    with open(os.path.join(HERE, "corpus", target, name), "wb") as f:
        f.write(data)


def convert_netcdf_seeds():
    cases = {
        "etopo5_aegean": ["", "--region 24.2 25 37.1 37.8", "--min-depth 5 --land-depth 2"],
        "gebco_layout": ["", "--positive up --force"],
        "etopo2022_layout": [""],
        "gmt_layout": ["", "--region 1000 3000 1000 2000"],
        "handmade": ["", "--positive down --land-depth -55", "--min-depth 1e30"],
        "packed": [""],
        "region": ["--region 2 5 1 3", ""],
        "roms_grid": ["", "--variable hraw"],
        "roms_seam": ["", "--variable h"],
        "roms_packed": [""],
        "int64": ["", "--variable depth"],
        "global_seam": ["", "--region -30 30 -45 45", "--region 350 10 -90 90"],
    }
    for name, lines in cases.items():
        data = netcdf_bytes(name + ".nc")
        for k, line in enumerate(lines):
            write_bytes("convert_netcdf", f"{name}_{k}.bin", line.encode() + b"\n" + data)


def converted(converter, name, options=()):
    """The grid data file the converter makes of tests/data/netcdf/<name>."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.dat")
        subprocess.run([converter, os.path.join(NETCDF, name), out, *options], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


def convert_into_seeds(converter):
    into = b"%% netcdf file %%\n"
    for name in ["roms_grid", "roms_seam", "roms_packed"]:
        grid = converted(converter, name + ".nc")
        data = netcdf_bytes(name + ".nc")
        write_bytes("convert_into", f"into_{name}.bin", b"--into roms.nc\n" + grid + into + data)
    for name in ["etopo5_aegean", "gmt_layout", "global_seam", "gebco_layout"]:
        grid = converted(converter, name + ".nc")
        data = netcdf_bytes(name + ".nc")
        write_bytes("convert_into", f"grid_from_{name}.bin", b"--grid-from roms.nc\n" + grid + into + data)
        write_bytes("convert_into", f"new_{name}.bin", b"\n" + grid)
    for source in ["v1_corners.dat", "v1_metric_xxyy.dat", "v2_utm_int.dat"]:
        with open(os.path.join(ROOT, "tests", "data", "grid_data", source), "rb") as f:
            write_bytes("convert_into", "new_" + source.replace(".dat", ".bin"), b"\n" + f.read())


def curvilinear_seeds(converter):
    """CF fields on 2D coordinates with cell bounds, the form of Tavro's curvilinear netCDF outputs: the
    converter's own output of a ROMS grid across 0/360 and of a grid data file of corners, as CDF-5."""
    sources = [("roms_seam", converted(converter, "roms_seam.nc")),
               ("v1_corners", open(os.path.join(ROOT, "tests", "data", "grid_data", "v1_corners.dat"), "rb").read())]
    for name, grid in sources:
        with tempfile.TemporaryDirectory() as scratch:
            text = os.path.join(scratch, "grid.dat")
            with open(text, "wb") as f:
                f.write(grid)
            out = os.path.join(scratch, "out.nc")
            copy = os.path.join(scratch, "copy.nc")
            # Relative names and a fixed time, so that the history attribute is the same on every run.
            subprocess.run([os.path.abspath(converter), "grid.dat", "out.nc"], check=True, cwd=scratch,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
            subprocess.run(["nccopy", "-k", "cdf5", out, copy], check=True)
            with open(copy, "rb") as f:
                data = f.read()
        for k, line in enumerate(["", "--variable depth --min-depth 5"]):
            write_bytes("convert_netcdf", f"curvilinear_{name}_{k}.bin", line.encode() + b"\n" + data)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", default=os.path.join(ROOT, "build", "bin", "TavroGridConvert"))
    arguments = parser.parse_args()
    filter_seeds()
    number_seeds()
    keyword_seeds()
    convert_netcdf_seeds()
    report_seeds()
    hdf5_seeds()
    edit_seeds()
    if os.access(arguments.converter, os.X_OK):
        convert_into_seeds(arguments.converter)
        curvilinear_seeds(arguments.converter)
