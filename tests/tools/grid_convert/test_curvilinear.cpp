// CF fields on 2D coordinates with cell bounds (the form of Tavro's own curvilinear netCDF outputs), read
// in-process by the converter: small files written here with the netCDF library, so that each shows one
// shape: longitudes stored across 0/360, 32-bit bounds, corners that do not meet, bounds of the wrong shape
// or none at all. The round trips of the programs' own outputs run the real binaries (test_netcdf_e2e).
#include <gtest/gtest.h>
#include <netcdf.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "tools/grid_convert/grid_convert.hpp"
#include "tools/grid_convert/internal/arguments.hpp"

namespace tavro {
namespace {

using test::ExactRegex;
using test::ReadFile;
using test::TempDir;

// The shortest text of a number, as the messages give it.
std::string Text(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A 2 x 3 cell grid on 3 x 4 nodes. Geographic: node (i, j) at longitude 359.8 + 0.1 j, stored in 0..360
// (so the grid crosses the seam between its second and third node columns), latitude 10 + 0.1 i + 0.01 j
// (the node rows lean, so no 1D axis could hold them). Metric: x = 1000 j + 10 i, y = 500 i.
struct Shape {
  bool metric = false;
  std::size_t vertices = 4;  // the bounds' last dimension
  bool bounds = true;        // whether the coordinates carry a bounds attribute
  bool swapped = false;      // the bounds on (xi, eta, nv) rather than (eta, xi, nv)
  nc_type boundsType = NC_DOUBLE;
};
constexpr std::size_t kRows = 2;
constexpr std::size_t kCols = 3;
constexpr std::size_t kVertexRow[4] = {0, 0, 1, 1};
constexpr std::size_t kVertexCol[4] = {0, 1, 1, 0};

double NodeX(const Shape& s, std::size_t i, std::size_t j) {
  return s.metric ? 1000.0 * static_cast<double>(j) + 10.0 * static_cast<double>(i)
                  : std::fmod(359.8 + 0.1 * static_cast<double>(j), 360.0);
}
double NodeY(const Shape& s, std::size_t i, std::size_t j) {
  return s.metric ? 500.0 * static_cast<double>(i)
                  : 10.0 + 0.1 * static_cast<double>(i) + 0.01 * static_cast<double>(j);
}

void WriteCurvilinear(const std::string& name, const Shape& s) {
  int ncid = -1;
  ASSERT_EQ(nc_create(name.c_str(), NC_CLOBBER, &ncid), NC_NOERR);
  int eta = -1;
  int xi = -1;
  int nv = -1;
  nc_def_dim(ncid, "eta", kRows, &eta);
  nc_def_dim(ncid, "xi", kCols, &xi);
  nc_def_dim(ncid, "nv", s.vertices, &nv);
  const int dims[2] = {eta, xi};
  const int boundsDims[3] = {s.swapped ? xi : eta, s.swapped ? eta : xi, nv};
  const char* xName = s.metric ? "x" : "lon";
  const char* yName = s.metric ? "y" : "lat";
  const std::string xBounds = std::string(xName) + "_bnds";
  const std::string yBounds = std::string(yName) + "_bnds";
  int xVar = -1;
  int yVar = -1;
  int xbVar = -1;
  int ybVar = -1;
  int depthVar = -1;
  nc_def_var(ncid, xName, NC_DOUBLE, 2, dims, &xVar);
  nc_def_var(ncid, yName, NC_DOUBLE, 2, dims, &yVar);
  nc_def_var(ncid, "depth", NC_FLOAT, 2, dims, &depthVar);
  nc_def_var(ncid, xBounds.c_str(), s.boundsType, 3, boundsDims, &xbVar);
  nc_def_var(ncid, yBounds.c_str(), s.boundsType, 3, boundsDims, &ybVar);
  const auto text = [&](int var, const char* att, std::string_view value) {
    nc_put_att_text(ncid, var, att, value.size(), value.data());
  };
  text(xVar, "units", s.metric ? "m" : "degrees_east");
  text(yVar, "units", s.metric ? "m" : "degrees_north");
  if (s.bounds) {
    text(xVar, "bounds", xBounds);
    text(yVar, "bounds", yBounds);
  }
  text(depthVar, "coordinates", s.metric ? "x y" : "lon lat");
  text(depthVar, "positive", "down");
  const float fill = -99.0f;
  nc_put_att_float(ncid, depthVar, "_FillValue", NC_FLOAT, 1, &fill);
  ASSERT_EQ(nc_enddef(ncid), NC_NOERR);

  std::vector<double> cx;
  std::vector<double> cy;
  std::vector<double> bx(kRows * kCols * s.vertices);
  std::vector<double> by(bx.size());
  for (std::size_t i = 0; i < kRows; ++i) {
    for (std::size_t j = 0; j < kCols; ++j) {
      double sx = 0.0;
      double sy = 0.0;
      for (std::size_t v = 0; v < 4; ++v) {
        const std::size_t ni = i + kVertexRow[v];
        const std::size_t nj = j + kVertexCol[v];
        // Unwrapped for the mean: the stored corners may lie a turn apart.
        sx += s.metric ? NodeX(s, ni, nj) : 359.8 + 0.1 * static_cast<double>(nj);
        sy += NodeY(s, ni, nj);
        if (v >= s.vertices) continue;
        // Swapped bounds are still written in the order of the cells, only declared on other dimensions.
        const std::size_t k = (i * kCols + j) * s.vertices + v;
        bx[k] = NodeX(s, ni, nj);
        by[k] = NodeY(s, ni, nj);
      }
      cx.push_back(s.metric ? 0.25 * sx : std::fmod(0.25 * sx, 360.0));
      cy.push_back(0.25 * sy);
    }
  }
  const std::vector<float> depth = {5, 6, -99, 8, 9, 10};
  ASSERT_EQ(nc_put_var_double(ncid, xVar, cx.data()), NC_NOERR);
  ASSERT_EQ(nc_put_var_double(ncid, yVar, cy.data()), NC_NOERR);
  ASSERT_EQ(nc_put_var_double(ncid, xbVar, bx.data()), NC_NOERR);
  ASSERT_EQ(nc_put_var_double(ncid, ybVar, by.data()), NC_NOERR);
  ASSERT_EQ(nc_put_var_float(ncid, depthVar, depth.data()), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
}

// Sets one value of a variable of an existing file.
void PutValue(const std::string& file, const char* variable, std::vector<std::size_t> at, double value) {
  int ncid = -1;
  int varid = -1;
  ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, variable, &varid), NC_NOERR);
  ASSERT_EQ(nc_put_var1_double(ncid, varid, at.data(), &value), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
}

int Convert(const std::vector<std::string>& args) {
  console::ConsoleCapture quiet;
  return grid_convert::Run(args);
}

// The node lattice: longitudes unwrapped across the seam and then moved into -180..180, where the grid
// fits; the depths as they were, the fill value as land; 32-bit bounds give the same grid to their precision.
TEST(CurvilinearNetcdfTest, ReadsTheNodeLatticeFromTheCellBounds) {
  for (const nc_type type : {NC_DOUBLE, NC_FLOAT}) {
    for (const bool metric : {false, true}) {
      SCOPED_TRACE(std::string(metric ? "metric" : "geographic") + (type == NC_FLOAT ? ", float" : ""));
      const TempDir dir;
      Shape shape;
      shape.metric = metric;
      shape.boundsType = type;
      WriteCurvilinear("c.nc", shape);
      ASSERT_EQ(Convert({"c.nc", "c.dat"}), 0);
      const std::string text = ReadFile("c.dat");
      EXPECT_NE(text.find(metric ? "COORD_TIP  :           5\n" : "COORD_TIP  :           4\n"),
                std::string::npos);
      const std::vector<double> corners = test::BlockNumbers(text, "<CornersXY>", "<\\CornersXY>");
      ASSERT_EQ(corners.size(), 2 * (kRows + 1) * (kCols + 1));
      const double tolerance = type == NC_FLOAT ? 1e-4 : 1e-12;
      for (std::size_t i = 0; i <= kRows; ++i) {
        for (std::size_t j = 0; j <= kCols; ++j) {
          const std::size_t k = 2 * (i * (kCols + 1) + j);
          const double x = metric ? NodeX(shape, i, j) : -0.2 + 0.1 * static_cast<double>(j);
          EXPECT_NEAR(corners[k], x, tolerance) << i << " " << j;
          EXPECT_NEAR(corners[k + 1], NodeY(shape, i, j), tolerance) << i << " " << j;
        }
      }
      EXPECT_EQ(test::BlockNumbers(text, "<BeginGridData2D>", "<EndGridData2D>"),
                (std::vector<double>{5, 6, -99, 8, 9, 10}));
    }
  }
}

// Files that make no curvilinear grid: each stops with one line that says what is wrong and where.
TEST(CurvilinearNetcdfTest, RefusesBoundsThatMakeNoGrid) {
  const std::string tail =
      ": the cells do not meet (each cell's corners go counter-clockwise from its corner of lowest indices)";
  const struct {
    const char* name;
    Shape shape;
    std::function<void()> damage;
    std::vector<std::string> more;  // options after the file names
    std::string line;
    const char* stop;
  } cases[] = {
      {"a corner that disagrees (node (1, 1): corner 3 of cell (0, 1) moved north)",
       {},
       [] {
         PutValue("c.nc", "lat_bnds", {0, 1, 3}, 10.101);
       },
       {},
       "c.nc: corner 3 of cell (eta 0, xi 1) is at " + Text(NodeX({}, 1, 1)) +
           " 10.101 in the bounds of lon/lat, but corner 0 of cell (eta 1, xi 1), the same node, is at " +
           Text(NodeX({}, 1, 1)) + " " + Text(NodeY({}, 1, 1)) + tail,
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR06"},
      {"a corner a turn away meets: not a fault",  // checked by the lines after the table
       {},
       [] {
         PutValue("c.nc", "lon_bnds", {0, 1, 3}, 359.9 - 720.0);
       },
       {},
       "",
       ""},
      {"a metric corner that disagrees",
       [] {
         Shape s;
         s.metric = true;
         return s;
       }(),
       [] {
         PutValue("c.nc", "x_bnds", {1, 2, 0}, 2010.5);
       },
       {},
       "c.nc: corner 2 of cell (eta 0, xi 1) is at 2010 500 in the bounds of x/y, but corner 0 of cell (eta "
       "1, "
       "xi 2), the same node, is at 2010.5 500" +
           tail,
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR06"},
      {"bounds of 3 vertices",
       [] {
         Shape s;
         s.vertices = 3;
         return s;
       }(),
       [] {},
       {},
       "c.nc: the bounds lon_bnds of lon lie on (eta 2, xi 3, nv 3); a curvilinear cell's bounds lie on the "
       "dimensions of depth (eta, xi) and a third of 4 vertices",
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR04"},
      {"bounds on other dimensions",
       [] {
         Shape s;
         s.swapped = true;
         return s;
       }(),
       [] {},
       {},
       "c.nc: the bounds lon_bnds of lon lie on (xi 3, eta 2, nv 4); a curvilinear cell's bounds lie on the "
       "dimensions of depth (eta, xi) and a third of 4 vertices",
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR04"},
      {"2D coordinates without bounds",
       [] {
         Shape s;
         s.bounds = false;
         return s;
       }(),
       [] {},
       {},
       "c.nc: depth lies on the 2D coordinates of its coordinates attribute, but lon has no bounds attribute "
       "naming the 4 corners of each cell; the corners of a curvilinear grid are not guessed from the cell "
       "centres (give the coordinates CF bounds, or choose another field)",
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR03"},
      {"a corner that is no number",
       {},
       [] {
         PutValue("c.nc", "lat_bnds", {1, 0, 2}, std::nan(""));
       },
       {},
       "c.nc: lat_bnds holds nan at corner 2 of cell (eta 1, xi 0), which places no cell corner; every "
       "corner "
       "must be a finite number",
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR05"},
      {"--region on a curvilinear grid",
       {},
       [] {},
       {"--region", "0", "1", "9", "11"},
       "--region crops regular grids; depth of c.nc lies on the curvilinear coordinates lon and lat and is "
       "converted whole",
       "ReadCurvilinearBathymetry - TavroGridConvert - ERR01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    WriteCurvilinear("c.nc", c.shape);
    c.damage();
    std::vector<std::string> args = {"c.nc", "c.dat"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    if (c.stop[0] == '\0') {
      EXPECT_EQ(Convert(args), 0);
      const std::vector<double> corners =
          test::BlockNumbers(ReadFile("c.dat"), "<CornersXY>", "<\\CornersXY>");
      ASSERT_EQ(corners.size(), 2 * (kRows + 1) * (kCols + 1));
      EXPECT_NEAR(corners[2 * 5], -0.1, 1e-12);  // node (1, 1)
      continue;
    }
    ResetTavro();
    TAVRO_EXPECT_STOP(grid_convert::Convert(args), ExactRegex(" " + c.line + "\n" + c.stop + "\n"));
    EXPECT_FALSE(std::filesystem::exists("c.dat"));
  }
}

}  // namespace
}  // namespace tavro
