// Bathymetries to CF-1.8 netCDF files: float32 depth positive down with a _FillValue where a cell has no
// depth, on 1D longitude/latitude (or x/y in metres) for regular grids and 2D ones for curvilinear grids; the
// cell edges go along as CF cell bounds, so that a conversion back to a grid data file finds the same edges.
// The depths are compressed (deflate, with the shuffle filter) in strips of whole rows.
#include <netcdf.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/atomic_output.hpp"
#include "netcdf_grid/internal/depth_layout.hpp"
#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/internal/provenance.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

// A write that fails.
std::string WriteStop() { return StopText("WriteNetcdfBathymetry", "ERR02"); }
// Deflate at level 1 with the shuffle filter, in strips of whole rows of about 1 MiB (bench/bm_netcdf_write:
// on a 2000 x 2000 bathymetry the file is as large as at level 4 in one chunk of the whole grid, within 1 %,
// and written in about 0.7 of the time; higher levels gain under 2 % of the size for a third more time). The
// compression of the depths' noisy low bytes is most of a write at any level, and netCDF-C compresses the
// chunks one after the other on one thread. A chunk that fits the 1 MiB chunk cache of a plain HDF5 reader is
// also inflated once when the file is read row by row.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Every call of a write goes through one check: a failure names the file and what was being written.
class Writer {
 public:
  Writer(int ncid, std::string_view fileName) : m_ncid(ncid), m_fileName(fileName) {}

  int Dim(const char* name, std::size_t length) {
    int dimid = -1;
    Check(nc_def_dim(m_ncid, name, length, &dimid), name);
    return dimid;
  }
  int Var(const char* name, nc_type type, std::initializer_list<int> dims) {
    const std::vector<int> list(dims);
    int varid = -1;
    Check(nc_def_var(m_ncid, name, type, static_cast<int>(list.size()), list.data(), &varid), name);
    return varid;
  }
  void Text(int varid, const char* name, std::string_view value) {
    Check(nc_put_att_text(m_ncid, varid, name, value.size(), value.data()), name);
  }
  void Float(int varid, const char* name, float value) {
    Check(nc_put_att_float(m_ncid, varid, name, NC_FLOAT, 1, &value), name);
  }
  void Check(int status, std::string_view what) {
    CheckNc(status, m_fileName, "cannot write " + std::string(what), WriteStop());
  }

 private:
  int m_ncid;
  std::string m_fileName;
};

// How a grid data file's coordinate type reads in words, for the file's global attributes.
std::string CoordinateSystem(const Bathymetry& b) {
  switch (b.coordinateType) {
    case 1:
    case 4:
      return "geographic longitude and latitude, degrees";
    case 2:
      return "UTM zone " + text::IntText(b.zone) + " (International 1924 ellipsoid), metres";
    case 3:
      return "Portuguese military grid (Hayford-Gauss, Lisbon datum), metres";
    case 6:
      return "circular grid, metres in its local plane";
    case 7:
      return "Dutch RD grid, metres";
    default:
      return "local plane, metres";
  }
}

// A CF grid mapping: the projection the base library inverts for a coordinate type, with the parameters
// of its inversion (horizontal_grid's projections), so that a reader can place the metric coordinates.
struct GridMapping {
  std::string name;  // grid_mapping_name
  std::vector<std::pair<const char*, double>> numbers;
  std::vector<std::pair<const char*, std::string>> texts;
};

// The northernmost and southernmost node of the grid, metres.
std::pair<double, double> NorthingRange(const Bathymetry& b) {
  const std::vector<double>& y = b.curvilinear ? b.nodeY : b.yEdges;
  const auto [low, high] = std::minmax_element(y.begin(), y.end());
  return {*low, *high};
}

// International 1924 (Hayford): the ellipsoid of the UTM and Portuguese inversions.
constexpr double kHayfordA = 6378388.0;
constexpr double kHayfordInverseFlattening = 297.0;
// A northing above this is taken as southern by the UTM inversion, which then negates the latitude it finds
// from (northing - 10000000 m): a mirror image of the usual southern UTM that no CF mapping describes.
constexpr double kNorthernLimit = 10000000.0;

std::optional<GridMapping> MappingOf(const Bathymetry& b) {
  if (b.depth.empty() || (b.curvilinear ? b.nodeY.empty() : b.yEdges.empty())) return std::nullopt;
  const double north = NorthingRange(b).second;
  switch (b.coordinateType) {
    case 2: {
      if (b.zone < 1 || b.zone > 60 || north > kNorthernLimit) return std::nullopt;
      return GridMapping{"transverse_mercator",
                         {{"longitude_of_central_meridian", 6.0 * b.zone - 183.0},
                          {"latitude_of_projection_origin", 0.0},
                          {"scale_factor_at_central_meridian", 0.9996},
                          {"false_easting", 500000.0},
                          {"false_northing", 0.0},
                          {"semi_major_axis", kHayfordA},
                          {"inverse_flattening", kHayfordInverseFlattening}},
                         {{"reference_ellipsoid_name", "International 1924"},
                          {"projected_crs_name",
                           "UTM zone " + text::IntText(b.zone) + "N on the International 1924 ellipsoid"}}};
    }
    case 3: {
      // The inversion scales (E + 300200, N + 4092593.43) by 0.9996 and inverts UTM with k0 = 0.9996 and a
      // false easting of 500000 m: a transverse Mercator of scale 1 whose false easting is
      // 500000 / 0.9996 - 300200 m and false northing -4092593.43 m, on the meridian 8.1319065 W.
      constexpr double kOffsetN = 4092593.43;
      if ((north + kOffsetN) * 0.9996 > kNorthernLimit) return std::nullopt;
      return GridMapping{"transverse_mercator",
                         {{"longitude_of_central_meridian", -8.1319065},
                          {"latitude_of_projection_origin", 0.0},
                          {"scale_factor_at_central_meridian", 1.0},
                          {"false_easting", 500000.0 / 0.9996 - 300200.0},
                          {"false_northing", -kOffsetN},
                          {"semi_major_axis", kHayfordA},
                          {"inverse_flattening", kHayfordInverseFlattening}},
                         {{"reference_ellipsoid_name", "International 1924"},
                          {"horizontal_datum_name", "Lisbon"},
                          {"projected_crs_name", "Portuguese military grid (Hayford-Gauss, Lisbon datum)"}}};
    }
    case 7:
      // The Dutch national grid, Amersfoort / RD New: the published parameters of its double stereographic
      // projection on the Bessel 1841 ellipsoid, which the inversion's sphere constants are derived from.
      return GridMapping{
          "oblique_stereographic",
          {{"latitude_of_projection_origin", 52.15616055555555},
           {"longitude_of_projection_origin", 5.38763888888889},
           {"scale_factor_at_projection_origin", 0.9999079},
           {"false_easting", 155000.0},
           {"false_northing", 463000.0},
           {"semi_major_axis", 6377397.155},
           {"inverse_flattening", 299.1528128}},
          {{"reference_ellipsoid_name", "Bessel 1841"},
           {"horizontal_datum_name", "Amersfoort"},
           {"projected_crs_name", "Amersfoort / RD New"},
           {"crs_wkt",
            "PROJCS[\"Amersfoort / RD New\",GEOGCS[\"Amersfoort\",DATUM[\"Amersfoort\",SPHEROID[\"Bessel "
            "1841\",6377397.155,299.1528128]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
            "PROJECTION[\"Oblique_Stereographic\"],PARAMETER[\"latitude_of_origin\",52.1561605555556],"
            "PARAMETER[\"central_meridian\",5.38763888888889],PARAMETER[\"scale_factor\",0.9999079],"
            "PARAMETER[\"false_easting\",155000],PARAMETER[\"false_northing\",463000],UNIT[\"metre\",1],"
            "AUTHORITY[\"EPSG\",\"28992\"]]"}}};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::size_t DefaultChunkRows(std::size_t rows, std::size_t cols) {
  return std::clamp<std::size_t>(kChunkBytes / (std::max<std::size_t>(cols, 1) * sizeof(float)), 1,
                                 std::max<std::size_t>(rows, 1));
}

void WriteNetcdfBathymetry(const Bathymetry& b, std::string_view sourceName, std::string_view output,
                           const Provenance& provenance, bool quiet) {
  WriteNetcdfBathymetry(b, sourceName, output, provenance, quiet, DepthLayout{});
}

void WriteNetcdfBathymetry(const Bathymetry& b, std::string_view sourceName, std::string_view output,
                           const Provenance& provenance, bool quiet, const DepthLayout& layout) {
  AtomicOutput file(output, StopText("WriteNetcdfBathymetry", "ERR01"));
  file.ReleaseStream();
  NcFile nc;
  nc.Create(file.temporaryName(), NC_NETCDF4 | NC_CLOBBER, StopText("WriteNetcdfBathymetry", "ERR01"));
  nc.ShowAs(file.target());
  Writer w(nc.id(), file.target());
  const bool geographic = b.Geographic();
  const char* xName = geographic ? "lon" : "x";
  const char* yName = geographic ? "lat" : "y";
  const std::string xBounds = std::string(xName) + "_bnds";
  const std::string yBounds = std::string(yName) + "_bnds";

  int yDim = -1;
  int xDim = -1;
  int xVar = -1;
  int yVar = -1;
  int xBoundsVar = -1;
  int yBoundsVar = -1;
  int depthVar = -1;
  if (b.curvilinear) {
    yDim = w.Dim("eta", b.rows);
    xDim = w.Dim("xi", b.cols);
    const int vertices = w.Dim("nv", 4);
    xVar = w.Var(xName, NC_DOUBLE, {yDim, xDim});
    yVar = w.Var(yName, NC_DOUBLE, {yDim, xDim});
    depthVar = w.Var("depth", NC_FLOAT, {yDim, xDim});
    xBoundsVar = w.Var(xBounds.c_str(), NC_DOUBLE, {yDim, xDim, vertices});
    yBoundsVar = w.Var(yBounds.c_str(), NC_DOUBLE, {yDim, xDim, vertices});
  } else {
    yDim = w.Dim(yName, b.rows);
    xDim = w.Dim(xName, b.cols);
    const int sides = w.Dim("nv", 2);
    xVar = w.Var(xName, NC_DOUBLE, {xDim});
    yVar = w.Var(yName, NC_DOUBLE, {yDim});
    // The depth comes before the bounds: readers that take the first 2D variable of a file (GMT) find it.
    depthVar = w.Var("depth", NC_FLOAT, {yDim, xDim});
    xBoundsVar = w.Var(xBounds.c_str(), NC_DOUBLE, {xDim, sides});
    yBoundsVar = w.Var(yBounds.c_str(), NC_DOUBLE, {yDim, sides});
    w.Text(xVar, "axis", "X");
    w.Text(yVar, "axis", "Y");
  }
  if (geographic) {
    w.Text(xVar, "standard_name", "longitude");
    w.Text(xVar, "long_name", "longitude of the cell centre");
    w.Text(xVar, "units", "degrees_east");
    w.Text(yVar, "standard_name", "latitude");
    w.Text(yVar, "long_name", "latitude of the cell centre");
    w.Text(yVar, "units", "degrees_north");
  } else {
    if (!b.curvilinear) {
      w.Text(xVar, "standard_name", "projection_x_coordinate");
      w.Text(yVar, "standard_name", "projection_y_coordinate");
    }
    w.Text(xVar, "long_name", "x of the cell centre");
    w.Text(xVar, "units", "m");
    w.Text(yVar, "long_name", "y of the cell centre");
    w.Text(yVar, "units", "m");
  }
  w.Text(xVar, "bounds", xBounds);
  w.Text(yVar, "bounds", yBounds);

  const std::size_t chunk[2] = {
      layout.chunkRows > 0 ? std::min(layout.chunkRows, b.rows) : DefaultChunkRows(b.rows, b.cols),
      layout.chunkCols > 0 ? std::min(layout.chunkCols, b.cols) : b.cols};
  w.Check(nc_def_var_chunking(nc.id(), depthVar, NC_CHUNKED, chunk), "depth");
  if (layout.deflateLevel > 0)
    w.Check(nc_def_var_deflate(nc.id(), depthVar, 1, 1, layout.deflateLevel), "depth");
  w.Text(depthVar, "long_name", "depth of the sea floor");
  w.Text(depthVar, "units", "m");
  w.Text(depthVar, "positive", "down");
  w.Float(depthVar, "_FillValue", kNoDepth);
  if (b.curvilinear) w.Text(depthVar, "coordinates", geographic ? "lon lat" : "x y");
  // The range of the depths (CF actual_range): readers that show a grid's range from its header (GMT) take
  // it from there.
  float low = 0.0f;
  float high = 0.0f;
  bool any = false;
  for (const float d : b.depth) {
    if (d == kNoDepth) continue;
    low = any ? std::min(low, d) : d;
    high = any ? std::max(high, d) : d;
    any = true;
  }
  if (any) {
    const float range[2] = {low, high};
    w.Check(nc_put_att_float(nc.id(), depthVar, "actual_range", NC_FLOAT, 2, range), "actual_range");
  }
  if (const std::optional<GridMapping> mapping = MappingOf(b)) {
    const int crsVar = w.Var("crs", NC_INT, {});
    w.Text(crsVar, "grid_mapping_name", mapping->name);
    for (const auto& [name, value] : mapping->numbers)
      w.Check(nc_put_att_double(nc.id(), crsVar, name, NC_DOUBLE, 1, &value), name);
    for (const auto& [name, value] : mapping->texts) w.Text(crsVar, name, value);
    w.Text(depthVar, "grid_mapping", "crs");
  }

  w.Text(NC_GLOBAL, "Conventions", "CF-1.8");
  w.Text(NC_GLOBAL, "title", "Bathymetry");
  w.Text(NC_GLOBAL, "source",
         provenance.source.empty()
             ? "TavroGridConvert, from the grid data file " + std::string(BaseName(sourceName))
             : provenance.source);
  if (!b.comment1.empty())
    w.Text(NC_GLOBAL, "comment", b.comment1 + (b.comment2.empty() ? "" : "; " + b.comment2));
  w.Text(NC_GLOBAL, "coordinate_system", CoordinateSystem(b));
  PutProvenance(nc.id(), provenance, file.target(), WriteStop());
  w.Check(nc_enddef(nc.id()), "the header");

  if (b.curvilinear) {
    // Centres as the mean of the four corners; bounds counter-clockwise from the low-i, low-j corner.
    const std::size_t cells = b.rows * b.cols;
    std::vector<double> cx(cells), cy(cells), bx(4 * cells), by(4 * cells);
    for (std::size_t i = 0; i < b.rows; ++i) {
      for (std::size_t j = 0; j < b.cols; ++j) {
        const std::size_t c = b.Cell(i, j);
        const std::size_t corner[4] = {b.Node(i, j), b.Node(i, j + 1), b.Node(i + 1, j + 1),
                                       b.Node(i + 1, j)};
        double sx = 0.0;
        double sy = 0.0;
        for (int v = 0; v < 4; ++v) {
          bx[4 * c + static_cast<std::size_t>(v)] = b.nodeX[corner[v]];
          by[4 * c + static_cast<std::size_t>(v)] = b.nodeY[corner[v]];
          sx += b.nodeX[corner[v]];
          sy += b.nodeY[corner[v]];
        }
        cx[c] = b.xCentres.size() == cells ? b.xCentres[c] : 0.25 * sx;
        cy[c] = b.yCentres.size() == cells ? b.yCentres[c] : 0.25 * sy;
      }
    }
    w.Check(nc_put_var_double(nc.id(), xVar, cx.data()), xName);
    w.Check(nc_put_var_double(nc.id(), yVar, cy.data()), yName);
    w.Check(nc_put_var_double(nc.id(), xBoundsVar, bx.data()), xBounds);
    w.Check(nc_put_var_double(nc.id(), yBoundsVar, by.data()), yBounds);
  } else {
    const auto axis = [&](const std::vector<double>& edges, const std::vector<double>& given, int var,
                          int boundsVar, std::string_view name) {
      const std::size_t n = edges.size() - 1;
      std::vector<double> centres(n), bounds(2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        centres[k] = given.size() == n ? given[k] : 0.5 * (edges[k] + edges[k + 1]);
        bounds[2 * k] = edges[k];
        bounds[2 * k + 1] = edges[k + 1];
      }
      w.Check(nc_put_var_double(nc.id(), var, centres.data()), name);
      w.Check(nc_put_var_double(nc.id(), boundsVar, bounds.data()), std::string(name) + "_bnds");
    };
    axis(b.xEdges, b.xCentres, xVar, xBoundsVar, xName);
    axis(b.yEdges, b.yCentres, yVar, yBoundsVar, yName);
  }
  w.Check(nc_put_var_float(nc.id(), depthVar, b.depth.data()), "depth");
  nc.Close(StopText("WriteNetcdfBathymetry", "ERR03"));
  file.Commit();

  const auto water = static_cast<long long>(
      std::count_if(b.depth.begin(), b.depth.end(), [](float d) { return d != kNoDepth; }));
  if (quiet) return;
  console::ListLine("Wrote ", file.target(), ": ", text::IntText(static_cast<long long>(b.rows)), " x ",
                    text::IntText(static_cast<long long>(b.cols)), " cells, ", text::IntText(water),
                    " with a depth");
}

}  // namespace tavro::netcdf_grid
