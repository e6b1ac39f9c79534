#!/usr/bin/python3
"""Write a synthetic bathymetry as a Tavro grid data file, for benchmarks.

    /usr/bin/python3 bench/make_grid.py NROWS NCOLS OUT_FILE [--seed S]
        [--spacing METRES] [--constant-spacing]

The grid is metric (COORD_TIP 5, ORIGIN 0 0) with square cells of --spacing
metres (100 by default). Its cell edges go into XX/YY blocks, or, with
--constant-spacing, into the CONSTANT_SPACING_X/DX and CONSTANT_SPACING_Y/DY keys.

The depths (metres, positive down, land -99) are smooth but uneven: land along
the western side with a wavy coast, a shelf that drops to the abyss over a few
cells (slopes steep enough for the slope filter to work on at any grid size),
a trench, rolling relief from random long waves, and seamounts, some of which
break the surface as islands. Water depths lie in 1 .. 4000 m. The same
arguments and seed always give the same file.

Only numpy is needed (Debian: python3-numpy). Values are formatted with array
operations in blocks of rows, so 4000 x 4000 cells (16 million values, about
256 MB of text) take seconds; write such files outside the source tree.
"""

import argparse
import sys

try:
    import numpy as np
except ImportError:  # the interpreter on PATH may lack numpy; Debian's has it
    sys.exit("make_grid.py needs numpy: run it with /usr/bin/python3 (package python3-numpy)")

FILL_VALUE = -99.0
MAX_DEPTH = 4000.0
MIN_DEPTH = 1.0
FIELD = 15  # characters of one real, as the grid writer lays it out
ROWS_PER_CHUNK_VALUES = 1 << 20  # about a million values (17 MB of text) per block


# ---------------------------------------------------------------------------
# Number text
# ---------------------------------------------------------------------------


def g15_7(value):
    """One real in 15 characters, 7 significant digits, as Fortran's 1PG15.7E2.

    Magnitudes from 0.1 up to 10 000 000 (after rounding to 7 digits) are plain
    decimals in 11 characters followed by 4 blanks; zero is "0.000000"; other
    magnitudes use the exponent form with one digit before the point.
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


def format_lines(values):
    """Bytes of one line per value, each the g15_7 text of the value.

    The plain-decimal cases are built with integer digit arithmetic on whole
    arrays: a float32 times 10**k (k <= 7) is exact in float64, so rounding the
    product gives the same 7 digits as printf would. The rare values outside the
    plain range go through g15_7 one by one.
    """
    x = np.asarray(values, dtype=np.float32).astype(np.float64)
    n = x.size
    out = np.full((n, FIELD + 1), ord(" "), dtype=np.uint8)
    out[:, FIELD] = ord("\n")

    mag = np.abs(x)
    zero = mag == 0.0
    with np.errstate(divide="ignore", invalid="ignore"):
        exponent = np.floor(np.log10(np.where(zero, 1.0, mag))).astype(np.int64)
    # Decimal exponent of the value rounded to 7 significant digits; log10 can be
    # one off next to a power of ten and rounding can carry into the next one.
    exponent = np.clip(exponent, -3, 8)
    for _ in range(2):
        digits = np.rint(mag * 10.0 ** (6 - exponent))
        up = digits >= 1.0e7
        down = (digits < 1.0e6) & ~zero
        if not (up.any() or down.any()):
            break
        exponent = exponent + up - down
    plain = ~zero & (exponent >= -1) & (exponent <= 6)
    digits = np.where(plain, np.rint(mag * 10.0 ** (6 - exponent)), 0.0).astype(np.int64)
    negative = x < 0.0
    # Digit p (0 = most significant) of the 7.
    digit_chars = [((digits // 10 ** (6 - p)) % 10 + ord("0")).astype(np.uint8) for p in range(7)]

    # The number ends in column 10 of the 15 (0-based), then 4 blanks follow.
    for e in range(-1, 7):
        rows = np.nonzero(plain & (exponent == e))[0]
        if rows.size == 0:
            continue
        whole = e + 1  # digits before the point
        for p in range(7):
            column = 3 + p if p < whole else 4 + p
            out[rows, column] = digit_chars[p][rows]
        out[rows, 3 + whole] = ord(".")
        if whole == 0:
            out[rows, 2] = ord("0")
            sign_column = 1
        else:
            sign_column = 2
        neg_rows = rows[negative[rows]]
        out[neg_rows, sign_column] = ord("-")

    zero_rows = np.nonzero(zero)[0]
    if zero_rows.size:
        out[zero_rows, :FIELD] = np.frombuffer(g15_7(0.0).encode("ascii"), dtype=np.uint8)

    for row in np.nonzero(~zero & ~plain)[0]:
        out[row, :FIELD] = np.frombuffer(g15_7(x[row]).encode("ascii"), dtype=np.uint8)
    return out.tobytes()


# ---------------------------------------------------------------------------
# Synthetic bathymetry
# ---------------------------------------------------------------------------


def make_depths(nrows, ncols, seed):
    """Depths over nrows x ncols cells, row 0 first (south), -99 on land."""
    rng = np.random.default_rng(seed)
    v = ((np.arange(nrows, dtype=np.float32) + 0.5) / nrows)[:, None]  # 0..1 south to north
    u = ((np.arange(ncols, dtype=np.float32) + 0.5) / ncols)[None, :]  # 0..1 west to east
    two_pi = np.float32(2.0 * np.pi)

    # Wavy coast on the western side; distance east of it as a fraction of the width.
    coast = (
        0.12
        + 0.05 * np.sin(two_pi * (2.0 * v) + rng.uniform(0, 2 * np.pi))
        + 0.02 * np.sin(two_pi * (5.0 * v) + rng.uniform(0, 2 * np.pi))
    ).astype(np.float32)
    offshore = u - coast  # broadcast to (nrows, ncols)

    # Shelf from 20 to 200 m, then a drop to about 3500 m over a few cells.
    shelf_width = np.float32(0.08)
    drop_cells = np.float32(3.0)
    shelf = 20.0 + 180.0 * np.clip(offshore / shelf_width, 0.0, 1.0)
    drop = 0.5 * (1.0 + np.tanh((offshore - shelf_width) * (ncols / drop_cells)))
    depth = (shelf + 3300.0 * drop).astype(np.float32)
    del shelf

    # Rolling relief: a sum of separable long waves, stronger offshore.
    relief = np.zeros((nrows, ncols), dtype=np.float32)
    for _ in range(24):
        kv, ku = rng.integers(1, 7, size=2)
        amplitude = np.float32(rng.uniform(60.0, 300.0) / np.hypot(kv, ku))
        wave_v = np.cos(two_pi * kv * v + rng.uniform(0, 2 * np.pi)).astype(np.float32)
        wave_u = np.cos(two_pi * ku * u + rng.uniform(0, 2 * np.pi)).astype(np.float32)
        relief += amplitude * wave_v * wave_u
    depth += relief * (0.2 + 0.8 * drop).astype(np.float32)
    del relief, drop

    # A trench running across the deep part, about 700 m deeper at its axis.
    trench_u = rng.uniform(0.55, 0.8)
    trench_axis = (trench_u + 0.08 * np.sin(two_pi * v * 1.5)).astype(np.float32)
    trench_width = np.float32(max(0.015, 2.0 / ncols))
    depth += 700.0 * np.exp(-(((u - trench_axis) / trench_width) ** 2))

    # Seamounts; the tall ones rise above the surface and become islands. Each is
    # separable (a Gaussian in each direction) and only computed near its top.
    shortest = min(nrows, ncols)
    for k in range(14):
        radius = max(2.0, rng.uniform(0.01, 0.04) * shortest)  # cells
        centre_i = rng.uniform(0.05, 0.95) * nrows
        centre_j = rng.uniform(0.3, 0.95) * ncols
        height = rng.uniform(3800.0, 5200.0) if k % 2 == 0 else rng.uniform(1000.0, 2500.0)
        i0, i1 = max(0, int(centre_i - 4 * radius)), min(nrows, int(centre_i + 4 * radius) + 1)
        j0, j1 = max(0, int(centre_j - 4 * radius)), min(ncols, int(centre_j + 4 * radius) + 1)
        if i0 >= i1 or j0 >= j1:
            continue
        bump_i = np.exp(-(((np.arange(i0, i1) + 0.5 - centre_i) / radius) ** 2)).astype(np.float32)
        bump_j = np.exp(-(((np.arange(j0, j1) + 0.5 - centre_j) / radius) ** 2)).astype(np.float32)
        depth[i0:i1, j0:j1] -= np.float32(height) * bump_i[:, None] * bump_j[None, :]

    land = (offshore < 0.0) | (depth <= 0.0)
    np.clip(depth, MIN_DEPTH, MAX_DEPTH, out=depth)
    depth[land] = FILL_VALUE
    return depth


# ---------------------------------------------------------------------------
# File
# ---------------------------------------------------------------------------


def header_lines(nrows, ncols, spacing, constant_spacing, seed):
    def i12(value):
        return "%12d" % value

    lines = [
        "%-24s: %s" % ("COMENT1", "synthetic bathymetry (seed %d), depth positive down, land -99" % seed),
        "%-24s: %s" % ("COMENT2", "generated by bench/make_grid.py"),
        "",
        "",
        " ILB_IUB    :" + i12(1) + i12(nrows),
        " JLB_JUB    :" + i12(1) + i12(ncols),
        " COORD_TIP  :" + i12(5),
        " ORIGIN     :" + g15_7(0.0) + g15_7(0.0),
        " GRID_ANGLE :" + g15_7(0.0),
        " LATITUDE   :" + g15_7(38.0),
        " LONGITUDE  :" + g15_7(25.0),
        " FILL_VALUE :" + g15_7(FILL_VALUE),
    ]
    if constant_spacing:
        lines += [
            " CONSTANT_SPACING_Y :" + i12(1),
            " DY         :" + g15_7(spacing),
            " CONSTANT_SPACING_X :" + i12(1),
            " DX         :" + g15_7(spacing),
        ]
    lines += ["", ""]
    return lines


def write_grid(path, depth, spacing, constant_spacing, seed):
    nrows, ncols = depth.shape
    with open(path, "wb") as out:
        head = header_lines(nrows, ncols, spacing, constant_spacing, seed)
        out.write(("\n".join(head) + "\n").encode("ascii"))
        if not constant_spacing:
            # Cell edges in metres, as 32-bit reals the way the grid keeps them.
            edges_x = (np.arange(ncols + 1, dtype=np.float64) * spacing).astype(np.float32)
            edges_y = (np.arange(nrows + 1, dtype=np.float64) * spacing).astype(np.float32)
            out.write(b"<BeginXX>\n" + format_lines(edges_x) + b"<EndXX>\n")
            out.write(b"<BeginYY>\n" + format_lines(edges_y) + b"<EndYY>\n")
        out.write(b"<BeginGridData2D>\n")
        # Row order: i (rows, south to north) outer, j (columns) inner.
        rows_per_chunk = max(1, ROWS_PER_CHUNK_VALUES // ncols)
        for first in range(0, nrows, rows_per_chunk):
            out.write(format_lines(depth[first : first + rows_per_chunk].ravel()))
        out.write(b"<EndGridData2D>\n")


def positive_int(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more, got %s" % text)
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("nrows", type=positive_int, help="rows (ILB_IUB 1 NROWS, the Y direction)")
    parser.add_argument("ncols", type=positive_int, help="columns (JLB_JUB 1 NCOLS, the X direction)")
    parser.add_argument("out_file", help="grid data file to write")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default: %(default)s)")
    parser.add_argument("--spacing", type=float, default=100.0, help="cell size in metres (default: %(default)s)")
    parser.add_argument(
        "--constant-spacing",
        action="store_true",
        help="write CONSTANT_SPACING_X/DX and CONSTANT_SPACING_Y/DY instead of XX/YY blocks",
    )
    args = parser.parse_args()
    if not args.spacing > 0.0:
        parser.error("--spacing must be positive")

    depth = make_depths(args.nrows, args.ncols, args.seed)
    write_grid(args.out_file, depth, args.spacing, args.constant_spacing, args.seed)
    water = depth != FILL_VALUE
    print(
        "%s: %d rows x %d columns, %d water cells, %d land cells"
        % (args.out_file, args.nrows, args.ncols, int(water.sum()), int((~water).sum()))
    )


if __name__ == "__main__":
    main()
