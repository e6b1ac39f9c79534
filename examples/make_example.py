#!/usr/bin/python3
"""Convert an Aegean Sea crop of the ETOPO5 relief into a Tavro grid data file.

Source: the ETOPO5 5-minute gridded elevation data (NOAA National Geophysical
Data Center, public domain) as shipped by Debian's ferret-datasets package in
/usr/share/ferret-vis/data/etopo5.cdf. Needs python3, numpy and netCDF4 only
(Debian: python3-netcdf4).

    /usr/bin/python3 examples/make_example.py [--source ETOPO5.cdf] [--output FILE]

The file holds point values on the 5-minute lattice: its Y axis runs from -90
to +90 in 2161 points (both poles present) and its X axis from 0 eastwards in
4320 points. Each value is taken as the cell centred on its point, so the cell
edges written to the XX and YY blocks lie half a step (1/24 degree) either side.

The copy's X axis is stored with a step of 0.0833341 degrees (it ends at 359.92
instead of 359.9167); the lattice itself is exactly 1/12 degree, so positions are
computed from the indices. Inside the crop the two differ by less than 0.003
degrees, which the script checks.

Conversion: depth = -elevation (metres, positive down) where the elevation is
below 0; every other cell (elevation 0 or above) is land and gets -99.
"""

import argparse
import os
import sys

import netCDF4
import numpy as np

DEFAULT_SOURCE = "/usr/share/ferret-vis/data/etopo5.cdf"
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "aegean_etopo5.dat")

STEPS_PER_DEGREE = 12  # 5 arc-minutes
FILL_VALUE = -99.0

# The crop, as lattice indices of its first cell centre and its cell counts.
# Row index k is latitude -90 + k/12, column index k is longitude k/12.
# Rows 1461..1610: cell centres 31.75N .. 44.1667N (edges 31.7083N .. 44.2083N).
# Columns 250..349: cell centres 20.8333E .. 29.0833E (edges 20.7917E .. 29.125E).
# The box holds the whole Aegean with its islands and Crete, the deep Hellenic
# arc and the Ionian Sea in the south-west, the Sea of Marmara and a corner of
# the Black Sea in the north-east, and the coasts of Libya and Egypt in the south.
FIRST_ROW = 1461
ROW_COUNT = 150
FIRST_COLUMN = 250
COLUMN_COUNT = 100


def g15_7(value):
    """A real in 15 characters, 7 significant digits, as Fortran's 1PG15.7E2 writes it.

    Magnitudes from 0.1 up to 10 000 000 (after rounding to 7 digits) are plain
    decimals in 11 characters followed by 4 blanks; zero is "0.000000"; any
    other magnitude uses the exponent form with one digit before the point.
    """
    x = float(value)
    if x == 0.0:
        return "%11s    " % "0.000000"
    exponent = int(("%.6e" % x).split("e")[1])
    if exponent == 6:  # no decimals left, but Fortran still writes the point
        return "%10.0f.    " % x
    if -1 <= exponent <= 5:
        return "%11.*f    " % (6 - exponent, x)
    return "%15.7E" % x


def i12(value):
    return "%12d" % value


def read_crop(source):
    """Elevations of the crop, rows south to north, and the cell centres in degrees."""
    with netCDF4.Dataset(source) as dataset:
        lon_axis = np.asarray(dataset.variables["ETOPO05_X"][:], dtype=np.float64)
        lat_axis = np.asarray(dataset.variables["ETOPO05_Y"][:], dtype=np.float64)
        relief = dataset.variables["ROSE"]
        if relief.dimensions != ("ETOPO05_Y", "ETOPO05_X"):
            sys.exit("unexpected layout of ROSE: %s" % (relief.dimensions,))
        crop = relief[FIRST_ROW : FIRST_ROW + ROW_COUNT, FIRST_COLUMN : FIRST_COLUMN + COLUMN_COUNT]

    if np.ma.is_masked(crop) and np.ma.count_masked(crop) > 0:
        sys.exit("the crop holds %d missing relief values" % np.ma.count_masked(crop))
    elevation = np.ma.getdata(crop).astype(np.float64)

    rows = np.arange(FIRST_ROW, FIRST_ROW + ROW_COUNT)
    columns = np.arange(FIRST_COLUMN, FIRST_COLUMN + COLUMN_COUNT)
    lat_centres = -90.0 + rows / STEPS_PER_DEGREE
    lon_centres = columns / STEPS_PER_DEGREE

    # The file's own axes must agree with the lattice to well within a cell.
    lat_error = np.abs(lat_axis[rows] - lat_centres).max()
    lon_error = np.abs(lon_axis[columns] - lon_centres).max()
    if lat_error > 0.01 or lon_error > 0.01:
        sys.exit("file axes differ from the 5-minute lattice by %g / %g degrees" % (lat_error, lon_error))
    return elevation, lat_centres, lon_centres


def write_grid(path, depth, lat_edges, lon_edges):
    rows, columns = depth.shape
    lat_ref = 0.5 * (lat_edges[0] + lat_edges[-1])
    lon_ref = 0.5 * (lon_edges[0] + lon_edges[-1])
    f32 = np.float32  # the reader keeps 32-bit reals; write what it will hold

    lines = [
        "%-24s: %s" % ("COMENT1", "Aegean Sea, ETOPO5 5-minute relief (public domain), depth positive down, land -99"),
        "%-24s: %s" % ("COMENT2", "converted by examples/make_example.py"),
        "",
        "",
        " ILB_IUB    :" + i12(1) + i12(rows),
        " JLB_JUB    :" + i12(1) + i12(columns),
        " COORD_TIP  :" + i12(4),
        " ORIGIN     :" + g15_7(0.0) + g15_7(0.0),
        " GRID_ANGLE :" + g15_7(0.0),
        " LATITUDE   :" + g15_7(f32(lat_ref)),
        " LONGITUDE  :" + g15_7(f32(lon_ref)),
        " FILL_VALUE :" + g15_7(FILL_VALUE),
        "",
        "",
        "<BeginXX>",
    ]
    lines += [g15_7(f32(v)) for v in lon_edges]
    lines += ["<EndXX>", "<BeginYY>"]
    lines += [g15_7(f32(v)) for v in lat_edges]
    lines += ["<EndYY>", "<BeginGridData2D>"]
    # Row order: i (south to north) outer, j (west to east) inner.
    lines += [g15_7(f32(v)) for v in depth.ravel(order="C")]
    lines += ["<EndGridData2D>"]

    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines))
        out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=DEFAULT_SOURCE, help="ETOPO5 netCDF file (default: %(default)s)")
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="grid data file to write (default: %(default)s)")
    args = parser.parse_args()

    elevation, lat_centres, lon_centres = read_crop(args.source)
    half_step = 0.5 / STEPS_PER_DEGREE
    lat_edges = np.append(lat_centres - half_step, lat_centres[-1] + half_step)
    lon_edges = np.append(lon_centres - half_step, lon_centres[-1] + half_step)

    depth = np.where(elevation < 0.0, -elevation, FILL_VALUE)
    write_grid(args.output, depth, lat_edges, lon_edges)

    water = depth != FILL_VALUE
    print(
        "%s: %d rows x %d columns, %d water cells, %d land cells, depth %.0f .. %.0f m"
        % (args.output, depth.shape[0], depth.shape[1], water.sum(), (~water).sum(),
           depth[water].min(), depth[water].max())
    )


if __name__ == "__main__":
    main()
