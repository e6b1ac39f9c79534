#!/usr/bin/python3
"""Write the small netCDF sample files of the TavroGridConvert tests.

    /usr/bin/python3 tests/data/netcdf/make_samples.py [--etopo5 FILE]

Needs python3, numpy and netCDF4 (Debian: python3-netcdf4, python3-numpy) and,
for the real crop, Debian's ferret-datasets (/usr/share/ferret-vis/data/etopo5.cdf,
the public-domain ETOPO5 relief of the NOAA National Geophysical Data Center).
Every file is written into the directory of this script; the output is the same
on every run, so the committed files can be checked against it.

Files, each with the layout (names, attributes, types) of its kind:
  etopo5_aegean.nc   real: ETOPO5 crop, 12 x 16 points at 5' over the central Aegean
                     (ROSE, ETOPO05_X/ETOPO05_Y, as the ferret copy has them)
  gebco_layout.nc    netCDF-4: lat/lon, int16 elevation (GEBCO's names and attributes)
  etopo2022_layout.nc  lat/lon, float32 z with a NaN _FillValue (ETOPO 2022's names)
  gmt_layout.nc      x/y in metres, float32 z, GMT's attributes (node registration)
  handmade.nc        3 x 4 elevations for the sign, land and --min-depth rules; the
                     latitude runs north to south and one cell holds the _FillValue
  packed.nc          int16 packed with scale_factor 0.5 and add_offset -1000
  region.nc          double z whose cells outside the box 2..5 E, 1..3 N hold 1e300,
                     which no 32-bit depth can hold: only a crop converts
  roms_grid.nc       a ROMS grid file (64-bit offset format) of 6 x 8 rho points on a
                     grid turned by 10 degrees, with ROMS's variable names
  roms_seam.nc       a ROMS grid file of 8 x 10 rho points across the 0/360 meridian near
                     50 N, longitudes stored in 0..360 as a grid tool writes them, with the
                     pm/pn of its spherical cells; roms_seam_vert.nc gives its corners as
                     lon_vert/lat_vert instead of psi points, roms_seam_rho.nc its rho points alone
  roms_packed.nc     a ROMS grid file of 4 x 5 rho points whose h is int16 packed with
                     scale_factor 0.1
  int64.nc           netCDF-4: int64 and uint64 elevations without a _FillValue, the
                     last row never written (the library's default fill)
  global_seam.nc     a global 10-degree grid whose longitudes run 185 .. 355, 5 .. 175
                     (across 0/360 inside the axis) and whose latitudes reach the poles

Without ferret-datasets the ETOPO5 crop is left as committed.
"""

import argparse
import os

import netCDF4
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ETOPO5 = "/usr/share/ferret-vis/data/etopo5.cdf"


def path(name):
    return os.path.join(HERE, name)


def etopo5_crop(source):
    """12 rows x 16 columns of ETOPO5 from 37.0N and 24.0E: the Cyclades and the sea around them."""
    rows = slice(12 * (90 + 37), 12 * (90 + 37) + 12)
    cols = slice(12 * 24, 12 * 24 + 16)
    with netCDF4.Dataset(source) as src, netCDF4.Dataset(path("etopo5_aegean.nc"), "w",
                                                         format="NETCDF3_CLASSIC") as out:
        out.history = "12 x 16 crop of ETOPO5 (public domain) from Debian's ferret-datasets etopo5.cdf"
        out.createDimension("ETOPO05_X", 16)
        out.createDimension("ETOPO05_Y", 12)
        for name in ("ETOPO05_X", "ETOPO05_Y"):
            var = out.createVariable(name, "f8", (name,))
            var.setncatts({k: src.variables[name].getncattr(k) for k in src.variables[name].ncattrs()})
            var[:] = src.variables[name][rows if name.endswith("Y") else cols]
        rose = src.variables["ROSE"]
        var = out.createVariable("ROSE", "f4", ("ETOPO05_Y", "ETOPO05_X"), fill_value=rose._FillValue)
        var.setncatts({k: rose.getncattr(k) for k in rose.ncattrs() if k != "_FillValue"})
        var[:] = rose[rows, cols]


def gebco_layout():
    with netCDF4.Dataset(path("gebco_layout.nc"), "w", format="NETCDF4") as out:
        out.Conventions = "CF-1.6"
        out.title = "Sample grid with the layout of a GEBCO grid"
        out.createDimension("lat", 5)
        out.createDimension("lon", 6)
        lat = out.createVariable("lat", "f8", ("lat",))
        lat.standard_name = "latitude"
        lat.long_name = "latitude"
        lat.units = "degrees_north"
        lat[:] = 40.0 + (np.arange(5) + 0.5) / 240.0
        lon = out.createVariable("lon", "f8", ("lon",))
        lon.standard_name = "longitude"
        lon.long_name = "longitude"
        lon.units = "degrees_east"
        lon[:] = -10.0 + (np.arange(6) + 0.5) / 240.0
        elevation = out.createVariable("elevation", "i2", ("lat", "lon"), zlib=True)
        elevation.standard_name = "height_above_mean_sea_level"
        elevation.long_name = "Elevation relative to sea level"
        elevation.units = "m"
        elevation[:] = np.array([[-4000, -3500, -3000, -2000, -1000, -10],
                                 [-3900, -3400, -2900, -1900, -900, 0],
                                 [-3800, -3300, -2800, -1800, -800, 15],
                                 [-3700, -3200, -2700, -1700, -700, 120],
                                 [-3600, -3100, -2600, -1600, -1, 800]], dtype=np.int16)


def etopo2022_layout():
    with netCDF4.Dataset(path("etopo2022_layout.nc"), "w", format="NETCDF3_CLASSIC") as out:
        out.title = "Sample grid with the layout of an ETOPO 2022 grid"
        out.createDimension("lon", 5)
        out.createDimension("lat", 4)
        lon = out.createVariable("lon", "f8", ("lon",))
        lon.units = "degrees_east"
        lon.standard_name = "longitude"
        lon.axis = "X"
        lon[:] = 150.0 + np.arange(5) / 60.0
        lat = out.createVariable("lat", "f8", ("lat",))
        lat.units = "degrees_north"
        lat.standard_name = "latitude"
        lat.axis = "Y"
        lat[:] = -30.0 + np.arange(4) / 60.0
        z = out.createVariable("z", "f4", ("lat", "lon"), fill_value=np.float32(np.nan))
        z.units = "meters"
        z.long_name = "z"
        z[:] = np.array([[-5123.25, -5000.5, -4800.125, -1.0e-3, 2.5],
                         [-4999.75, -4777.375, -3.1415927, np.nan, 100.0],
                         [-4500.0, -0.5, -1.25e-4, 12.0, 350.75],
                         [-3210.0625, -12.5, 0.0, 1.0, 2000.0]], dtype=np.float32)


def gmt_layout():
    with netCDF4.Dataset(path("gmt_layout.nc"), "w", format="NETCDF4") as out:
        out.Conventions = "CF-1.7"
        out.title = "Sample grid with the layout of a GMT grid"
        out.GMT_version = "6"
        out.node_offset = np.int32(0)
        out.createDimension("x", 4)
        out.createDimension("y", 3)
        x = out.createVariable("x", "f8", ("x",))
        x.long_name = "x"
        x.units = "m"
        x.actual_range = np.array([500000.0, 503000.0])
        x[:] = 500000.0 + 1000.0 * np.arange(4)
        y = out.createVariable("y", "f8", ("y",))
        y.long_name = "y"
        y.units = "m"
        y.actual_range = np.array([4100000.0, 4102000.0])
        y[:] = 4100000.0 + 1000.0 * np.arange(3)
        z = out.createVariable("z", "f4", ("y", "x"), fill_value=np.float32(np.nan))
        z.long_name = "z"
        z.actual_range = np.array([-250.5, 30.0])
        z[:] = np.array([[-250.5, -200.25, -150.0, -100.0],
                         [-90.0, -60.0, -30.0, 0.0],
                         [-20.0, -10.0, 10.0, 30.0]], dtype=np.float32)


def handmade():
    with netCDF4.Dataset(path("handmade.nc"), "w", format="NETCDF3_CLASSIC") as out:
        out.createDimension("latitude", 3)
        out.createDimension("longitude", 4)
        lat = out.createVariable("latitude", "f8", ("latitude",))
        lat.units = "degrees_north"
        lat[:] = [10.5, 10.25, 10.0]  # north to south
        lon = out.createVariable("longitude", "f8", ("longitude",))
        lon.units = "degrees_east"
        lon[:] = [1.0, 1.25, 1.5, 1.75]
        elevation = out.createVariable("elevation", "f4", ("latitude", "longitude"), fill_value=np.float32(-32767))
        elevation.units = "m"
        elevation[:] = np.ma.masked_equal(np.array([[-100.0, -0.5, 0.0, 10.0],
                                                    [-3000.0, -32767.0, -20.0, -0.001],
                                                    [-4.5, -1.5, -2.0, -6.0]], dtype=np.float32), -32767.0)


def packed():
    with netCDF4.Dataset(path("packed.nc"), "w", format="NETCDF3_CLASSIC") as out:
        out.createDimension("lat", 2)
        out.createDimension("lon", 3)
        lat = out.createVariable("lat", "f8", ("lat",))
        lat.units = "degrees_north"
        lat[:] = [0.5, 1.5]
        lon = out.createVariable("lon", "f8", ("lon",))
        lon.units = "degrees_east"
        lon[:] = [0.5, 1.5, 2.5]
        z = out.createVariable("elevation", "i2", ("lat", "lon"), fill_value=np.int16(-32768))
        z.set_auto_maskandscale(False)
        z.scale_factor = np.float32(0.5)
        z.add_offset = np.float32(-1000.0)
        z.units = "m"
        # Unpacked: raw * 0.5 - 1000.
        z[:] = np.array([[0, 1001, 2000], [-32768, 1999, 2001]], dtype=np.int16)


def region():
    with netCDF4.Dataset(path("region.nc"), "w", format="NETCDF3_CLASSIC") as out:
        out.createDimension("y", 5)
        out.createDimension("x", 8)
        x = out.createVariable("x", "f8", ("x",))
        x.units = "degrees_east"
        x[:] = np.arange(8.0)
        y = out.createVariable("y", "f8", ("y",))
        y.units = "degrees_north"
        y[:] = np.arange(5.0)
        z = out.createVariable("z", "f8", ("y", "x"))
        values = np.full((5, 8), 1.0e300)
        for i in range(1, 4):
            for j in range(2, 6):
                values[i, j] = -(100.0 * i + j)
        z[:] = values


def roms_grid():
    """6 x 8 rho points, 1 km cells turned by 10 degrees, about 38N 24E."""
    eta, xi = 6, 8
    angle = np.deg2rad(10.0)
    lat0, lon0 = 38.0, 24.0
    dy = 1.0 / 111.0
    dx = dy / np.cos(np.deg2rad(lat0))

    def position(e, x):
        # e, x in cell units from the first rho point; turned by `angle`.
        u = x * np.cos(angle) - e * np.sin(angle)
        v = x * np.sin(angle) + e * np.cos(angle)
        return lon0 + u * dx, lat0 + v * dy

    er, xr = np.meshgrid(np.arange(eta, dtype=float), np.arange(xi, dtype=float), indexing="ij")
    ep, xp = np.meshgrid(np.arange(eta - 1) + 0.5, np.arange(xi - 1) + 0.5, indexing="ij")
    eu, xu = np.meshgrid(np.arange(eta, dtype=float), np.arange(xi - 1) + 0.5, indexing="ij")
    ev, xv = np.meshgrid(np.arange(eta - 1) + 0.5, np.arange(xi, dtype=float), indexing="ij")
    lon_rho, lat_rho = position(er, xr)
    lon_psi, lat_psi = position(ep, xp)
    lon_u, lat_u = position(eu, xu)
    lon_v, lat_v = position(ev, xv)

    h = 10.0 + 25.0 * er + 7.5 * xr + 0.125
    mask = np.ones((eta, xi))
    mask[0, :3] = 0.0
    mask[4, 6:] = 0.0
    h[mask == 0] = 5.0  # ROMS keeps hmin under land

    with netCDF4.Dataset(path("roms_grid.nc"), "w", format="NETCDF3_64BIT_OFFSET") as out:
        out.type = "ROMS GRID file"
        out.title = "Sample ROMS grid file for the TavroGridConvert tests"
        for name, size in (("xi_psi", xi - 1), ("xi_rho", xi), ("xi_u", xi - 1), ("xi_v", xi),
                           ("eta_psi", eta - 1), ("eta_rho", eta), ("eta_u", eta), ("eta_v", eta - 1),
                           ("one", 1)):
            out.createDimension(name, size)
        sph = out.createVariable("spherical", "S1", ())
        sph.long_name = "Grid type logical switch"
        sph.option_T = "spherical"
        sph[...] = np.array(b"T", dtype="S1")
        for name, value in (("xl", xi * 1000.0), ("el", eta * 1000.0)):
            var = out.createVariable(name, "f8", ())
            var.units = "meter"
            var[...] = value

        def add(name, dims, data, **atts):
            var = out.createVariable(name, "f8", dims)
            var.setncatts(atts)
            var[:] = data

        add("h", ("eta_rho", "xi_rho"), h, long_name="bathymetry at RHO-points", units="meter",
            coordinates="lon_rho lat_rho")
        add("hraw", ("eta_rho", "xi_rho"), h, long_name="Working bathymetry at RHO-points", units="meter")
        add("f", ("eta_rho", "xi_rho"), 2 * 7.292e-5 * np.sin(np.deg2rad(lat_rho)),
            long_name="Coriolis parameter at RHO-points", units="second-1")
        add("pm", ("eta_rho", "xi_rho"), np.full((eta, xi), 1.0e-3), long_name="curvilinear coordinate metric in XI",
            units="meter-1")
        add("pn", ("eta_rho", "xi_rho"), np.full((eta, xi), 1.0e-3), long_name="curvilinear coordinate metric in ETA",
            units="meter-1")
        add("angle", ("eta_rho", "xi_rho"), np.full((eta, xi), angle), long_name="angle between XI-axis and EAST",
            units="radians")
        for point, lon, lat in (("rho", lon_rho, lat_rho), ("psi", lon_psi, lat_psi), ("u", lon_u, lat_u),
                                ("v", lon_v, lat_v)):
            add("lon_" + point, ("eta_" + point, "xi_" + point), lon, long_name="longitude of %s-points" % point.upper(),
                units="degree_east")
            add("lat_" + point, ("eta_" + point, "xi_" + point), lat, long_name="latitude of %s-points" % point.upper(),
                units="degree_north")
        add("mask_rho", ("eta_rho", "xi_rho"), mask, long_name="mask on RHO-points",
            flag_values=np.array([0.0, 1.0]), flag_meanings="land water")
        mask_psi = mask[:-1, :-1] * mask[1:, :-1] * mask[:-1, 1:] * mask[1:, 1:]
        add("mask_psi", ("eta_psi", "xi_psi"), mask_psi, long_name="mask on psi-points")


def roms_file(name, lon_rho, lat_rho, lon_psi, lat_psi, h, mask, pm, pn, h_type="f8", h_atts=None,
              vert=None):
    """A ROMS grid file with the variables a grid tool writes (rho and psi points, metrics, mask); with
    `vert` (lon, lat of every cell corner) the corners instead of the psi points, without lon_psi neither."""
    eta, xi = lon_rho.shape
    with netCDF4.Dataset(path(name), "w", format="NETCDF3_64BIT_OFFSET") as out:
        out.type = "ROMS GRID file"
        out.title = "Sample ROMS grid file for the TavroGridConvert tests"
        dims = [("xi_psi", xi - 1), ("xi_rho", xi), ("eta_psi", eta - 1), ("eta_rho", eta)]
        if vert is not None:
            dims += [("xi_vert", xi + 1), ("eta_vert", eta + 1)]
        for dim, size in dims:
            out.createDimension(dim, size)
        sph = out.createVariable("spherical", "S1", ())
        sph[...] = np.array(b"T", dtype="S1")

        def add(var_name, dims, data, kind="f8", **atts):
            var = out.createVariable(var_name, kind, dims)
            var.set_auto_maskandscale(False)
            var.setncatts(atts)
            var[:] = data

        add("h", ("eta_rho", "xi_rho"), h, h_type, **(h_atts or {"long_name": "bathymetry at RHO-points",
                                                                 "units": "meter"}))
        add("pm", ("eta_rho", "xi_rho"), pm, units="meter-1")
        add("pn", ("eta_rho", "xi_rho"), pn, units="meter-1")
        points = [("rho", lon_rho, lat_rho)]
        if lon_psi is not None:
            points.append(("psi", lon_psi, lat_psi))
        if vert is not None:
            points.append(("vert", vert[0], vert[1]))
        for point, lon, lat in points:
            add("lon_" + point, ("eta_" + point, "xi_" + point), lon, units="degree_east")
            add("lat_" + point, ("eta_" + point, "xi_" + point), lat, units="degree_north")
        add("mask_rho", ("eta_rho", "xi_rho"), mask, long_name="mask on RHO-points")


def roms_seam():
    """8 x 10 rho points of 0.1 degree from 359.55 E to 0.45 E, 49.8 N to 50.15 N (0.05 degree rows)."""
    eta, xi = 8, 10
    radius = 6378000.0  # the sphere the grid module maps simple geographic corners on
    dlon, dlat = 0.1, 0.05
    e, x = np.meshgrid(np.arange(eta, dtype=float), np.arange(xi, dtype=float), indexing="ij")
    lon = 359.55 + dlon * x
    lat = 49.8 + dlat * e
    ep, xp = np.meshgrid(np.arange(eta - 1) + 0.5, np.arange(xi - 1) + 0.5, indexing="ij")
    lon_psi = 359.55 + dlon * xp
    lat_psi = 49.8 + dlat * ep
    # The metric factors of the spherical cells: 1 / cell width and 1 / cell height in metres.
    pm = 1.0 / (radius * np.deg2rad(dlon) * np.cos(np.deg2rad(lat)))
    pn = np.full((eta, xi), 1.0 / (radius * np.deg2rad(dlat)))
    h = np.round(20.0 + 15.0 * e + 4.0 * x + 0.37 * ((e * 7 + x * 3) % 5), 3)
    mask = np.ones((eta, xi))
    mask[eta - 1, :4] = 0.0
    h[mask == 0] = 5.0
    roms_file("roms_seam.nc", np.mod(lon, 360.0), lat, np.mod(lon_psi, 360.0), lat_psi, h, mask, pm, pn)
    # The same grid with its corners as lon_vert/lat_vert, and with its rho points alone.
    ev, xv = np.meshgrid(np.arange(eta + 1) - 0.5, np.arange(xi + 1) - 0.5, indexing="ij")
    vert = (np.mod(359.55 + dlon * xv, 360.0), 49.8 + dlat * ev)
    roms_file("roms_seam_vert.nc", np.mod(lon, 360.0), lat, None, None, h, mask, pm, pn, vert=vert)
    roms_file("roms_seam_rho.nc", np.mod(lon, 360.0), lat, None, None, h, mask, pm, pn)


def roms_packed():
    """4 x 5 rho points of 0.01 degree at 40 N 10 E, h int16 with scale_factor 0.1 (50.0 m is stored as 500)."""
    eta, xi = 4, 5
    e, x = np.meshgrid(np.arange(eta, dtype=float), np.arange(xi, dtype=float), indexing="ij")
    ep, xp = np.meshgrid(np.arange(eta - 1) + 0.5, np.arange(xi - 1) + 0.5, indexing="ij")
    raw = (500 + 37 * e + 11 * x).astype(np.int16)
    mask = np.ones((eta, xi))
    mask[0, 0] = 0.0
    metric = np.full((eta, xi), 1.0e-3)
    roms_file("roms_packed.nc", 10.0 + 0.01 * x, 40.0 + 0.01 * e, 10.0 + 0.01 * xp, 40.0 + 0.01 * ep, raw,
              mask, metric, metric, "i2",
              {"long_name": "bathymetry at RHO-points", "units": "meter", "scale_factor": np.float32(0.1),
               "add_offset": np.float32(0.0)})


def int64_fields():
    with netCDF4.Dataset(path("int64.nc"), "w", format="NETCDF4") as out:
        out.createDimension("lat", 3)
        out.createDimension("lon", 4)
        lat = out.createVariable("lat", "f8", ("lat",))
        lat.units = "degrees_north"
        lat[:] = [20.0, 20.5, 21.0]
        lon = out.createVariable("lon", "f8", ("lon",))
        lon.units = "degrees_east"
        lon[:] = [-30.0, -29.5, -29.0, -28.5]
        for name, kind, values in (("elevation", "i8", [[-100, -200, -300, 5], [-400, -500, -600, -700]]),
                                   ("depth", "u8", [[100, 200, 300, 0], [400, 500, 600, 700]])):
            var = out.createVariable(name, kind, ("lat", "lon"))
            var.units = "m"
            var[0:2, :] = np.array(values)  # row 2 (21 N) never written: the library's default fill


def global_seam():
    with netCDF4.Dataset(path("global_seam.nc"), "w", format="NETCDF3_CLASSIC") as out:
        out.createDimension("lat", 19)
        out.createDimension("lon", 36)
        lat = out.createVariable("lat", "f8", ("lat",))
        lat.units = "degrees_north"
        lat[:] = -90.0 + 10.0 * np.arange(19)
        lon = out.createVariable("lon", "f8", ("lon",))
        lon.units = "degrees_east"
        lon[:] = np.mod(185.0 + 10.0 * np.arange(36), 360.0)
        z = out.createVariable("z", "f4", ("lat", "lon"))
        z.units = "m"
        # Elevation: the longitude of the point (0..360) plus 1000 times the row, all below the sea.
        z[:] = -(1.0 + lon[:][np.newaxis, :] + 1000.0 * np.arange(19)[:, np.newaxis]).astype(np.float32)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--etopo5", default=ETOPO5, help="ETOPO5 netCDF file (default: %(default)s)")
    args = parser.parse_args()
    if os.path.exists(args.etopo5):
        etopo5_crop(args.etopo5)
    gebco_layout()
    etopo2022_layout()
    gmt_layout()
    handmade()
    packed()
    region()
    roms_grid()
    roms_seam()
    roms_packed()
    int64_fields()
    global_seam()
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".nc"):
            print("%-22s %6d bytes" % (name, os.path.getsize(path(name))))


if __name__ == "__main__":
    main()
