// TavroGridConvert: conversions of the committed netCDF samples (tests/data/netcdf, made by make_samples.py)
// run in-process in a fresh temporary directory, with the results read back through the netCDF library and
// from the grid data file text; stops checked by their exact console lines and message; and a few runs of
// the real binary for the exit status and standard error.
//
// Grid data file tables list row i = 1 (the southmost row) first and, within a row, column j = 1 (the
// westmost) first, the order of the file's data block.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/number_text.hpp"
#include "support/capture.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "tools/grid_convert/grid_convert.hpp"
#include "tools/grid_convert/internal/arguments.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::ExactRegex;
using test::ReadFile;
using test::TempDir;

constexpr float kNo = -99.0f;

fs::path Sample(std::string_view name) { return fs::path(TAVRO_TEST_DATA_DIR) / "netcdf" / name; }

// Copies a sample into the working directory, so that messages show its plain name.
std::string Copy(std::string_view name) {
  fs::copy_file(Sample(name), fs::path(name), fs::copy_options::overwrite_existing);
  return std::string(name);
}

// The shortest text of a number, whatever the locale.
std::string Text(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A number from its text, whatever the locale.
double Number(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A whole run in-process, its console kept out of the test output; the exit status.
int Convert(const std::vector<std::string>& args) {
  console::ConsoleCapture quiet;
  return grid_convert::Run(args);
}

// What a stopping run prints: its console lines, then the stop message.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += ' ';
    text += line;
    text += '\n';
  }
  return text;
}

#define EXPECT_CONVERT_STOPS(args, console, message)                                                     \
  do {                                                                                                   \
    ResetTavro();                                                                                        \
    TAVRO_EXPECT_STOP(grid_convert::Convert(args), ExactRegex(std::string(console) + (message) + "\n")); \
  } while (false)

std::vector<double> DataBlock(const std::string& file) {
  return test::BlockNumbers(ReadFile(file), "<BeginGridData2D>", "<EndGridData2D>");
}

// A netCDF variable read whole, converted by the library to the requested type.
template <class T>
std::vector<T> ReadVar(const std::string& file, const char* name) {
  int ncid = -1;
  std::vector<T> values;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
    ADD_FAILURE() << "cannot open " << file;
    return values;
  }
  int varid = -1;
  int ndims = 0;
  int dims[NC_MAX_VAR_DIMS];
  std::size_t count = 1;
  if (nc_inq_varid(ncid, name, &varid) == NC_NOERR && nc_inq_varndims(ncid, varid, &ndims) == NC_NOERR &&
      nc_inq_vardimid(ncid, varid, dims) == NC_NOERR) {
    for (int d = 0; d < ndims; ++d) {
      std::size_t length = 0;
      nc_inq_dimlen(ncid, dims[d], &length);
      count *= length;
    }
    values.resize(count);
    int status = NC_NOERR;
    if constexpr (std::is_same_v<T, float>)
      status = nc_get_var_float(ncid, varid, values.data());
    else
      status = nc_get_var_double(ncid, varid, values.data());
    if (status != NC_NOERR) ADD_FAILURE() << "cannot read " << name << " of " << file;
  } else {
    ADD_FAILURE() << file << " has no variable " << name;
  }
  nc_close(ncid);
  return values;
}

// ncdump of a file, without its first line (which names the file) and without the data of `skip`.
std::string DumpWithout(const std::string& file, std::string_view skip) {
  const std::string dump = test::Shell("ncdump '" + file + "'");
  std::string out;
  std::size_t pos = dump.find('\n') + 1;
  bool skipping = false;
  while (pos < dump.size()) {
    const std::size_t end = dump.find('\n', pos);
    const std::string line = dump.substr(pos, end - pos);
    pos = end == std::string::npos ? dump.size() : end + 1;
    const std::string mark = " " + std::string(skip) + " =";
    if (line == mark || line.rfind(mark + " ", 0) == 0) skipping = true;
    if (!skipping) out += line + "\n";
    if (skipping && line.find(';') != std::string::npos) skipping = false;
  }
  return out;
}

std::vector<std::string> FilesIn(const fs::path& dir) { return test::FileNames(dir); }

bool LooksLikeNetcdfFile(const std::string& name) { return netcdf_grid::LooksLikeNetcdf(name); }

void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << "value " << k;
}

// --- netCDF -> grid data file -> netCDF ------------------------------------------------------------------

struct RoundTripCase {
  const char* sample;
  const char* variable;  // the field the sample holds (elevation, positive up)
  const char* x;         // its coordinate variables
  const char* y;
  const char* outX;  // and those of the file written back
  const char* outY;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.sample; }

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// Every water depth comes back as the 32-bit negation of the elevation, bit for bit; every other cell is the
// fill value; the cell centres come back to the precision of 64-bit text; and a second round from the file
// written back reproduces it exactly, coordinates included (they travel as cell bounds).
TEST_P(RoundTripTest, DepthsComeBackBitForBitAndCoordinatesToTextPrecision) {
  const RoundTripCase& c = GetParam();
  TempDir dir;
  const std::string input = Copy(c.sample);
  ASSERT_EQ(Convert({input, "grid.dat"}), 0);
  ASSERT_EQ(Convert({"grid.dat", "back.nc"}), 0);

  const std::vector<float> elevation = ReadVar<float>(input, c.variable);
  const std::vector<float> depth = ReadVar<float>("back.nc", "depth");
  ASSERT_EQ(depth.size(), elevation.size());
  std::size_t water = 0;
  for (std::size_t k = 0; k < depth.size(); ++k) {
    const float e = elevation[k];
    if (std::isfinite(e) && e < 0.0f && e > -1e30f) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(depth[k]), std::bit_cast<std::uint32_t>(-e)) << "cell " << k;
      ++water;
    } else {
      EXPECT_EQ(depth[k], kNo) << "cell " << k;
    }
  }
  EXPECT_GT(water, 0u);

  for (const auto& [from, to] : {std::pair{c.x, c.outX}, std::pair{c.y, c.outY}}) {
    const std::vector<double> original = ReadVar<double>(input, from);
    const std::vector<double> back = ReadVar<double>("back.nc", to);
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t k = 0; k < back.size(); ++k)
      EXPECT_NEAR(back[k], original[k], 1e-12 * std::max(1.0, std::fabs(original[k]))) << from << " " << k;
  }

  ASSERT_EQ(Convert({"back.nc", "again.dat"}), 0);
  ASSERT_EQ(Convert({"again.dat", "again.nc"}), 0);
  EXPECT_EQ(DataBlock("again.dat"), DataBlock("grid.dat"));
  for (const char* name : {"depth", c.outX, c.outY}) {
    const std::vector<double> first = ReadVar<double>("back.nc", name);
    const std::vector<double> second = ReadVar<double>("again.nc", name);
    EXPECT_EQ(first, second) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RoundTripTest,
    testing::Values(RoundTripCase{"etopo5_aegean.nc", "ROSE", "ETOPO05_X", "ETOPO05_Y", "lon", "lat"},
                    RoundTripCase{"gebco_layout.nc", "elevation", "lon", "lat", "lon", "lat"},
                    RoundTripCase{"etopo2022_layout.nc", "z", "lon", "lat", "lon", "lat"},
                    RoundTripCase{"gmt_layout.nc", "z", "x", "y", "x", "y"}),
    [](const testing::TestParamInfo<RoundTripCase>& param) {
      std::string name = param.param.sample;
      name = name.substr(0, name.find('.'));
      std::erase(name, '_');
      return name;
    });

// The written file: the header of a simple geographic grid, edges half a step beyond the points, rows from
// south to north whatever the order of the file (handmade.nc runs north to south), and the CF attributes of
// the file written back.
TEST(GridConvertTest, WritesEdgesAndRowsSouthToNorth) {
  TempDir dir;
  ASSERT_EQ(Convert({Copy("handmade.nc"), "grid.dat"}), 0);
  const std::string text = ReadFile("grid.dat");
  EXPECT_EQ(text.substr(0, text.find("<BeginXX>")),
            "COMENT1                 : Converted by TavroGridConvert from handmade.nc, variable elevation\n"
            "COMENT2                 : depth = -elevation (positive up); no value or depth <= 0: -99\n"
            "\n\n"
            " ILB_IUB    :           1           3\n"
            " JLB_JUB    :           1           4\n"
            " COORD_TIP  :           4\n"
            " ORIGIN     :   0.000000       0.000000    \n"
            " GRID_ANGLE :   0.000000    \n"
            " LATITUDE   :   10.25000    \n"
            " LONGITUDE  :   1.375000    \n"
            " FILL_VALUE :  -99.00000    \n"
            "\n\n ");
  ExpectValues(test::BlockNumbers(text, "<BeginXX>", "<EndXX>"), {0.875, 1.125, 1.375, 1.625, 1.875});
  ExpectValues(test::BlockNumbers(text, "<BeginYY>", "<EndYY>"), {9.875, 10.125, 10.375, 10.625});

  ASSERT_EQ(Convert({"grid.dat", "back.nc"}), 0);
  const std::string header = test::Shell("ncdump -h back.nc");
  for (const char* line : {"float depth(lat, lon) ;", "depth:units = \"m\" ;", "depth:positive = \"down\" ;",
                           "depth:_FillValue = -99.f ;", ":Conventions = \"CF-1.8\" ;",
                           "lon:units = \"degrees_east\" ;", "lat:bounds = \"lat_bnds\" ;"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  int ncid = -1;
  ASSERT_EQ(nc_open("back.nc", NC_NOWRITE, &ncid), NC_NOERR);
  int varid = -1;
  int shuffle = 0;
  int deflate = 0;
  int level = 0;
  ASSERT_EQ(nc_inq_varid(ncid, "depth", &varid), NC_NOERR);
  ASSERT_EQ(nc_inq_var_deflate(ncid, varid, &shuffle, &deflate, &level), NC_NOERR);
  nc_close(ncid);
  EXPECT_EQ(deflate, 1);
  ExpectValues(ReadVar<double>("back.nc", "lat"), {10.0, 10.25, 10.5});
}

// The depths go in chunks of whole rows of about 1 MiB, deflated with the shuffle filter: a last strip that
// the chunk leaves short, a row longer than 1 MiB (one row a chunk) and a grid smaller than one chunk all
// read back bit for bit, fill values and the shortest texts' values included.
TEST(GridConvertTest, DepthsGoInRowStripsThatNeedNotDivideTheRows) {
  const struct { std::size_t rows, cols, chunkRows; } cases[] = {{300, 1000, 262}, {3, 300000, 1}, {3, 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    TempDir dir;
    netcdf_grid::Bathymetry b;
    b.coordinateType = 5;
    b.rows = c.rows;
    b.cols = c.cols;
    for (std::size_t j = 0; j <= c.cols; ++j) b.xEdges.push_back(10.0 * static_cast<double>(j));
    for (std::size_t i = 0; i <= c.rows; ++i) b.yEdges.push_back(10.0 * static_cast<double>(i));
    for (std::size_t k = 0; k < c.rows * c.cols; ++k)
      b.depth.push_back(k % 7 == 0 ? netcdf_grid::kNoDepth : 0.1f * static_cast<float>(k % 100003) + 1e-3f);
    netcdf_grid::Provenance provenance;
    provenance.program = "test";
    {
      console::ConsoleCapture quiet;
      netcdf_grid::WriteNetcdfBathymetry(b, "grid.dat", "out.nc", provenance, true);
    }
    int ncid = -1;
    ASSERT_EQ(nc_open("out.nc", NC_NOWRITE, &ncid), NC_NOERR);
    int varid = -1;
    int storage = -1;
    std::size_t chunk[2] = {0, 0};
    int shuffle = 0;
    int deflate = 0;
    int level = 0;
    EXPECT_EQ(nc_inq_varid(ncid, "depth", &varid), NC_NOERR);
    EXPECT_EQ(nc_inq_var_chunking(ncid, varid, &storage, chunk), NC_NOERR);
    EXPECT_EQ(nc_inq_var_deflate(ncid, varid, &shuffle, &deflate, &level), NC_NOERR);
    std::vector<float> back(b.depth.size());
    EXPECT_EQ(nc_get_var_float(ncid, varid, back.data()), NC_NOERR);
    nc_close(ncid);
    EXPECT_EQ(storage, NC_CHUNKED);
    EXPECT_EQ(chunk[0], c.chunkRows);
    EXPECT_EQ(chunk[1], c.cols);
    EXPECT_EQ(shuffle, 1);
    EXPECT_EQ(deflate, 1);
    EXPECT_EQ(level, 1);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), b.depth.begin(), [](float x, float y) {
      return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    }));
  }
}

// --- sign, land and minimum depth -----------------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<double> expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RulesTest : public testing::TestWithParam<RuleCase> {};

// handmade.nc, elevations by row from the south:
//   10.0 N:    -4.5,  -1.5,  -2,   -6
//   10.25 N: -3000,  fill, -20,   -0.001
//   10.5 N:   -100,  -0.5,   0,   10
TEST_P(RulesTest, SignLandAndMinimumDepth) {
  TempDir dir;
  std::vector<std::string> args = {Copy("handmade.nc"), "grid.dat"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  ASSERT_EQ(Convert(args), 0);
  const std::vector<double> actual = DataBlock("grid.dat");
  ASSERT_EQ(actual.size(), GetParam().expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k)
    EXPECT_EQ(static_cast<float>(actual[k]), static_cast<float>(GetParam().expected[k])) << "cell " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Handmade, RulesTest,
    testing::Values(
        RuleCase{"Default", {}, {4.5, 1.5, 2, 6, 3000, -99, 20, 0.001, 100, 0.5, -99, -99}},
        RuleCase{"MinDepth", {"--min-depth", "2"}, {4.5, 2, 2, 6, 3000, -99, 20, 2, 100, 2, -99, -99}},
        RuleCase{"LandDepth", {"--land-depth=1"}, {4.5, 1.5, 2, 6, 3000, -99, 20, -99, 100, -99, -99, -99}},
        RuleCase{"PositiveDown",
                 {"--positive", "down"},
                 {-99, -99, -99, -99, -99, -99, -99, -99, -99, -99, -99, 10}},
        RuleCase{"DryingBanks",
                 {"--land-depth", "-20"},
                 {4.5, 1.5, 2, 6, 3000, -99, 20, 0.001, 100, 0.5, 0, -10}}),
    [](const testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

// The sign used, and why, is on the console.
TEST(GridConvertTest, ConsoleSaysWhichSignItUsed) {
  TempDir dir;
  const std::string gebco = Copy("gebco_layout.nc");
  const std::string roms = Copy("roms_grid.nc");
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {{gebco, "a.dat"},
            " Values of elevation taken as elevations, positive up (its standard_name is "
            "height_above_mean_sea_level): depth = -value\n"},
           {{roms, "b.dat"},
            " Values of h taken as depths, positive down (h and hraw of a ROMS grid file are depths)\n"},
           {{gebco, "c.dat", "--positive", "down"},
            " Values of elevation taken as depths, positive down (--positive down)\n"}}) {
    console::ConsoleCapture capture;
    ASSERT_EQ(grid_convert::Run(c.args), 0);
    EXPECT_EQ(capture.text().substr(0, capture.text().find('\n') + 1), c.line);
  }
}

// int16 values packed with scale_factor 0.5 and add_offset -1000, _FillValue -32768 (packed.nc):
//   0.5 N: raw 0, 1001, 2000 -> -1000, -499.5, 0;  1.5 N: raw fill, 1999, 2001 -> none, -0.5, 0.5.
TEST(GridConvertTest, UnpacksScaledIntegers) {
  TempDir dir;
  ASSERT_EQ(Convert({Copy("packed.nc"), "grid.dat"}), 0);
  ExpectValues(DataBlock("grid.dat"), {1000, 499.5, -99, -99, 0.5, -99});
}

// region.nc holds 1e300 outside the box 2..5 E, 1..3 N: only a crop that reads nothing else converts.
TEST(GridConvertTest, RegionReadsOnlyTheWindow) {
  TempDir dir;
  const std::string input = Copy("region.nc");
  ASSERT_EQ(Convert({input, "grid.dat", "--region", "1.5", "5.5", "0.5", "3.5"}), 0);
  const std::string text = ReadFile("grid.dat");
  ExpectValues(test::BlockNumbers(text, "<BeginXX>", "<EndXX>"), {1.5, 2.5, 3.5, 4.5, 5.5});
  ExpectValues(test::BlockNumbers(text, "<BeginYY>", "<EndYY>"), {0.5, 1.5, 2.5, 3.5});
  ExpectValues(DataBlock("grid.dat"), {102, 103, 104, 105, 202, 203, 204, 205, 302, 303, 304, 305});

  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{input, "grid.dat"}),
      Lines(
          {"Values of z taken as elevations, positive up (the convention of elevation grids; --positive down "
           "if they are depths): depth = -value",
           "region.nc: z holds 1E+300 at index (0, 0), which a 32-bit depth cannot hold"}),
      "ReadDepths - TavroGridConvert - ERR02");
  EXPECT_CONVERT_STOPS((std::vector<std::string>{input, "grid.dat", "--region", "20", "30", "0", "4"}),
                       Lines({"--region 20 30 holds no point of x in region.nc, which runs from 0 to 7"}),
                       "ReadNetcdfBathymetry - TavroGridConvert - ERR05");
}

// A window larger than the machine's memory is refused before anything is read (the field of this file is
// never written: it takes no room on disk).
TEST(GridConvertTest, RefusesAGridTooLargeForMemory) {
  constexpr std::size_t kPoints = 200000;  // 4e10 cells: 160 GB of 32-bit depths
  if (platform::PhysicalMemoryBytes() >= std::uint64_t{320} << 30)
    GTEST_SKIP() << "this machine could hold it";
  TempDir dir;
  int ncid = -1;
  ASSERT_EQ(nc_create("huge.nc", NC_NETCDF4 | NC_CLOBBER, &ncid), NC_NOERR);
  int dims[2];
  nc_def_dim(ncid, "lat", kPoints, &dims[0]);
  nc_def_dim(ncid, "lon", kPoints, &dims[1]);
  int lat = -1;
  int lon = -1;
  int z = -1;
  nc_def_var(ncid, "lat", NC_DOUBLE, 1, &dims[0], &lat);
  nc_def_var(ncid, "lon", NC_DOUBLE, 1, &dims[1], &lon);
  nc_def_var(ncid, "z", NC_FLOAT, 2, dims, &z);
  nc_enddef(ncid);
  // Latitudes within the poles (0 .. 79.9996), longitudes 0 .. 199.999.
  std::vector<double> axis(kPoints);
  for (std::size_t k = 0; k < kPoints; ++k) axis[k] = static_cast<double>(k) * 4e-4;
  nc_put_var_double(ncid, lat, axis.data());
  for (std::size_t k = 0; k < kPoints; ++k) axis[k] = static_cast<double>(k) * 1e-3;
  nc_put_var_double(ncid, lon, axis.data());
  ASSERT_EQ(nc_close(ncid), NC_NOERR);

  const std::uint64_t gib = (platform::PhysicalMemoryBytes() + (std::uint64_t{1} << 30) - 1) >> 30;
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{"huge.nc", "out.dat"}),
      " huge.nc: a grid of 200000 x 200000 cells needs about 299 GiB of memory; this machine has " +
          Text(static_cast<double>(gib)) + " GiB; crop it with --region W E S N\n",
      "ReadNetcdfBathymetry - TavroGridConvert - ERR08");
  EXPECT_FALSE(fs::exists("out.dat"));
}

// A failed conversion leaves neither a temporary file nor a half-written output, and an existing output as
// it was.
TEST(GridConvertTest, FailedConversionLeavesOutputsAlone) {
  TempDir dir;
  const std::string input = Copy("region.nc");
  dir.Write("old.dat", "earlier output\n");
  EXPECT_EQ(Convert({input, "old.dat"}), 1);
  EXPECT_EQ(Convert({input, "new.dat"}), 1);
  EXPECT_EQ(ReadFile("old.dat"), "earlier output\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"old.dat", "region.nc"}));
}

// --- ROMS grid files -------------------------------------------------------------------------------------

// roms_grid.nc: 6 x 8 rho points; the corners are the psi points inside and continue them by one step at
// the edges; mask_rho 0 gives -99.
TEST(RomsTest, ConvertsWithCornersFromThePsiPoints) {
  TempDir dir;
  const std::string roms = Copy("roms_grid.nc");
  ASSERT_EQ(Convert({roms, "grid.dat"}), 0);
  const std::string text = ReadFile("grid.dat");
  EXPECT_NE(text.find(" COORD_TIP  :           4\n"), std::string::npos);
  EXPECT_EQ(text.find("<BeginXX>"), std::string::npos);
  const std::vector<double> corners = test::BlockNumbers(text, "<CornersXY>", "<\\CornersXY>");
  ASSERT_EQ(corners.size(), 2u * 7 * 9);
  const std::vector<double> lonPsi = ReadVar<double>(roms, "lon_psi");
  const std::vector<double> latPsi = ReadVar<double>(roms, "lat_psi");
  const auto node = [&](std::size_t i, std::size_t j, std::size_t xy) {
    return corners[2 * (i * 9 + j) + xy];
  };
  for (std::size_t i = 1; i <= 5; ++i) {
    for (std::size_t j = 1; j <= 7; ++j) {
      EXPECT_EQ(node(i, j, 0), lonPsi[(i - 1) * 7 + (j - 1)]);
      EXPECT_EQ(node(i, j, 1), latPsi[(i - 1) * 7 + (j - 1)]);
    }
  }
  // The grid is regular in its own axes: the outer corner continues the line of psi points.
  EXPECT_NEAR(node(0, 0, 0), 2 * node(1, 1, 0) - node(2, 2, 0), 1e-12);
  EXPECT_NEAR(node(6, 8, 1), 2 * node(5, 7, 1) - node(4, 6, 1), 1e-12);

  const std::vector<double> h = ReadVar<double>(roms, "h");
  const std::vector<double> mask = ReadVar<double>(roms, "mask_rho");
  const std::vector<double> depth = DataBlock("grid.dat");
  ASSERT_EQ(depth.size(), h.size());
  for (std::size_t k = 0; k < depth.size(); ++k) EXPECT_EQ(depth[k], mask[k] == 0.0 ? -99.0 : h[k]) << k;
}

// Back into the ROMS grid file: h takes the new depth on the water cells; masked cells and cells the
// filtered file marks as land keep their h; every other variable and attribute is untouched.
TEST(RomsTest, IntoReplacesHOnWaterCellsOnly) {
  TempDir dir;
  const std::string roms = Copy("roms_grid.nc");
  ASSERT_EQ(Convert({roms, "grid.dat"}), 0);

  // A "filtered" file: every water depth changed, and one water cell turned to land.
  std::string text = ReadFile("grid.dat");
  const std::size_t begin = text.find("<BeginGridData2D>\n") + 18;
  const std::size_t end = text.find(" <EndGridData2D>");
  const std::vector<double> depth = DataBlock("grid.dat");
  std::string block;
  std::vector<double> expected = ReadVar<double>(roms, "h");
  for (std::size_t k = 0; k < depth.size(); ++k) {
    double v = depth[k] == -99.0 ? -99.0 : 1000.0 + static_cast<double>(k) + 0.25;
    if (k == 20) v = -99.0;
    if (v != -99.0) expected[k] = v;
    block += " " + Text(v) + "\n";
  }
  text.replace(begin, end - begin, block);
  dir.Write("filtered.dat", text);

  ASSERT_EQ(Convert({"filtered.dat", "--into", roms, "out.nc"}), 0);
  EXPECT_EQ(ReadVar<double>("out.nc", "h"), expected);
  EXPECT_EQ(ReadVar<double>("out.nc", "h")[20], ReadVar<double>(roms, "h")[20]);
  // Everything else as it was, but for the run's line added to the history.
  std::string dump = DumpWithout("out.nc", "h");
  const std::size_t history = dump.find("\t\t:history = ");
  ASSERT_NE(history, std::string::npos) << dump;
  dump.erase(history, dump.find('\n', history) + 1 - history);
  EXPECT_EQ(dump, DumpWithout(roms, "h"));
}

TEST(RomsTest, IntoRefusesAnotherGrid) {
  TempDir dir;
  const std::string roms = Copy("roms_grid.nc");
  ASSERT_EQ(Convert({Copy("handmade.nc"), "small.dat"}), 0);
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{"small.dat", "--into", roms, "out.nc"}),
      Lines({"The grids differ in size: small.dat has 3 x 4 cells, roms_grid.nc has 6 x 8 rho points "
             "(eta_rho x xi_rho)"}),
      "WriteIntoRomsGrid - TavroGridConvert - ERR03");

  // The same size, moved by a third of a cell to the east.
  ASSERT_EQ(Convert({roms, "grid.dat"}), 0);
  std::string text = ReadFile("grid.dat");
  // The first corner line: " X Y", each number as the shortest text that reads back the same.
  const std::size_t at = text.find("<CornersXY>\n") + 12;
  const std::size_t gap = text.find(' ', at + 1);
  const std::size_t end = text.find('\n', at);
  const std::string x = text.substr(at + 1, gap - at - 1);
  const std::string y = text.substr(gap + 1, end - gap - 1);
  const std::string movedX = Text(std::round((Number(x) + 0.004) * 1e6) / 1e6);
  text.replace(at, end - at, " " + movedX + " " + y);
  dir.Write("moved.dat", text);
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"moved.dat", "--into", roms, "out.nc"}),
                       Lines({"The grids differ in position: corner (1, 1) is at " + movedX + " " + y +
                              " in moved.dat and at " + x + " " + y + " in roms_grid.nc"}),
                       "WriteIntoRomsGrid - TavroGridConvert - ERR05");
  EXPECT_FALSE(fs::exists("out.nc"));
}

// A field stored (lon, lat), with the longitudes running west: the grid still comes out with rows from the
// south and columns from the west.
TEST(GridConvertTest, TransposedFieldAndDecreasingLongitude) {
  TempDir dir;
  int ncid = -1;
  ASSERT_EQ(nc_create("t.nc", NC_CLOBBER, &ncid), NC_NOERR);
  int lonDim = -1;
  int latDim = -1;
  nc_def_dim(ncid, "lon", 3, &lonDim);
  nc_def_dim(ncid, "lat", 2, &latDim);
  int lon = -1;
  int lat = -1;
  int z = -1;
  nc_def_var(ncid, "lon", NC_DOUBLE, 1, &lonDim, &lon);
  nc_def_var(ncid, "lat", NC_DOUBLE, 1, &latDim, &lat);
  const int dims[2] = {lonDim, latDim};
  nc_def_var(ncid, "z", NC_FLOAT, 2, dims, &z);
  nc_put_att_text(ncid, lon, "units", 12, "degrees_east");
  nc_put_att_text(ncid, lat, "units", 13, "degrees_north");
  nc_enddef(ncid);
  const double lons[3] = {12.0, 11.0, 10.0};
  const double lats[2] = {50.0, 51.0};
  // z(lon, lat): -(10 * lon-index-from-west + lat-index-from-south + 1).
  const float values[6] = {-31.0f, -32.0f, -21.0f, -22.0f, -11.0f, -12.0f};
  nc_put_var_double(ncid, lon, lons);
  nc_put_var_double(ncid, lat, lats);
  nc_put_var_float(ncid, z, values);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);

  ASSERT_EQ(Convert({"t.nc", "t.dat"}), 0);
  const std::string text = ReadFile("t.dat");
  ExpectValues(test::BlockNumbers(text, "<BeginXX>", "<EndXX>"), {9.5, 10.5, 11.5, 12.5});
  ExpectValues(test::BlockNumbers(text, "<BeginYY>", "<EndYY>"), {49.5, 50.5, 51.5});
  ExpectValues(DataBlock("t.dat"), {11, 21, 31, 12, 22, 32});
}

// Grids the netCDF file cannot hold on 1D axes: a metric grid turned by GRID_ANGLE goes out with 2D x/y and
// its corners as bounds; a UTM grid keeps its metres, shifted by ORIGIN, and says which zone they are in.
TEST(GridConvertTest, RotatedAndProjectedGridsKeepTheirPositions) {
  TempDir dir;
  const std::string header = "COMENT1 : test\nCOMENT2 : test\nILB_IUB : 1 2\nJLB_JUB : 1 3\n";
  const std::string blocks =
      "<BeginXX>\n0\n100\n200\n300\n<EndXX>\n<BeginYY>\n0\n50\n100\n<EndYY>\n"
      "<BeginGridData2D>\n1\n2\n3\n4\n5\n-99\n<EndGridData2D>\n";
  dir.Write("turned.dat", header +
                              "COORD_TIP : 5\nORIGIN : 1000 2000\nGRID_ANGLE : 90\nLATITUDE : 38\n"
                              "LONGITUDE : 24\n" +
                              blocks);
  dir.Write("utm.dat", header + "COORD_TIP : 2\nZONE : 29\nORIGIN : 500000 4000000\n" + blocks);

  ASSERT_EQ(Convert({"turned.dat", "turned.nc"}), 0);
  // Turned a quarter of a turn counter-clockwise about the origin: the grid's X runs north, its Y west.
  ExpectValues(ReadVar<double>("turned.nc", "x"), {975, 975, 975, 925, 925, 925});
  ExpectValues(ReadVar<double>("turned.nc", "y"), {2050, 2150, 2250, 2050, 2150, 2250});
  // Cell (1, 2), counter-clockwise from its low-i, low-j corner: nodes (1, 2), (1, 3), (2, 3), (2, 2).
  const std::vector<double> xBounds = ReadVar<double>("turned.nc", "x_bnds");
  const std::vector<double> yBounds = ReadVar<double>("turned.nc", "y_bnds");
  ASSERT_EQ(xBounds.size(), 24u);
  ASSERT_EQ(yBounds.size(), 24u);
  ExpectValues({xBounds.begin() + 4, xBounds.begin() + 8}, {1000, 1000, 950, 950});
  ExpectValues({yBounds.begin() + 4, yBounds.begin() + 8}, {2100, 2200, 2200, 2100});
  const std::vector<float> depth = ReadVar<float>("turned.nc", "depth");
  EXPECT_EQ(depth, (std::vector<float>{1, 2, 3, 4, 5, kNo}));
  EXPECT_NE(test::Shell("ncdump -h turned.nc").find("depth:coordinates = \"x y\" ;"), std::string::npos);

  // Node columns from constant spacing (no block): the grid module's values stand.
  dir.Write("spaced.dat", header +
                              "COORD_TIP : 5\nORIGIN : 1000 2000\nCONSTANT_SPACING_X : 1\nDX : 100\n"
                              "<BeginYY>\n0\n50\n100\n<EndYY>\n"
                              "<BeginGridData2D>\n1\n2\n3\n4\n5\n-99\n<EndGridData2D>\n");
  ASSERT_EQ(Convert({"spaced.dat", "spaced.nc"}), 0);
  ExpectValues(ReadVar<double>("spaced.nc", "x"), {1050, 1150, 1250});
  ExpectValues(ReadVar<double>("spaced.nc", "y"), {2025, 2075});

  ASSERT_EQ(Convert({"utm.dat", "utm.nc"}), 0);
  ExpectValues(ReadVar<double>("utm.nc", "x"), {500050, 500150, 500250});
  ExpectValues(ReadVar<double>("utm.nc", "y"), {4000025, 4000075});
  EXPECT_NE(test::Shell("ncdump -h utm.nc")
                .find(":coordinate_system = \"UTM zone 29 (International 1924 ellipsoid), metres\""),
            std::string::npos);
}

// --- grid data files from elsewhere ---------------------------------------------------------------------

// The shipped example (7-digit text, as the filter writes it): the centres are the mid-points of the edges
// as the text gives them, and the depths the 32-bit values of the text.
TEST(GridConvertTest, ConvertsSevenDigitGridDataFiles) {
  TempDir dir;
  const fs::path example = fs::path(TAVRO_SOURCE_DIR) / "examples" / "aegean_etopo5.dat";
  ASSERT_EQ(Convert({example.string(), "aegean.nc"}), 0);
  const std::string text = ReadFile(example);
  const std::vector<double> xx = test::BlockNumbers(text, "<BeginXX>", "<EndXX>");
  const std::vector<double> lon = ReadVar<double>("aegean.nc", "lon");
  ASSERT_EQ(lon.size(), 100u);
  EXPECT_EQ(lon[0], 0.5 * (xx[0] + xx[1]));
  EXPECT_EQ(lon[99], 0.5 * (xx[99] + xx[100]));
  const std::vector<double> values = DataBlock(example.string());
  const std::vector<float> depth = ReadVar<float>("aegean.nc", "depth");
  ASSERT_EQ(depth.size(), values.size());
  for (std::size_t k = 0; k < depth.size(); ++k) EXPECT_EQ(depth[k], static_cast<float>(values[k])) << k;
}

// --- the command line and its stops ---------------------------------------------------------------------

// Writes a netCDF file with 2D float fields `fields` on lat/lon coordinate variables of 2 x 2 points.
void WriteFields(const std::string& name, std::initializer_list<const char*> fields) {
  int ncid = -1;
  ASSERT_EQ(nc_create(name.c_str(), NC_CLOBBER, &ncid), NC_NOERR);
  int dims[2];
  nc_def_dim(ncid, "lat", 2, &dims[0]);
  nc_def_dim(ncid, "lon", 2, &dims[1]);
  int lat = -1;
  int lon = -1;
  nc_def_var(ncid, "lat", NC_DOUBLE, 1, &dims[0], &lat);
  nc_def_var(ncid, "lon", NC_DOUBLE, 1, &dims[1], &lon);
  std::vector<int> vars;
  for (const char* field : fields) {
    int var = -1;
    nc_def_var(ncid, field, NC_FLOAT, 2, dims, &var);
    vars.push_back(var);
  }
  int other = -1;
  nc_def_var(ncid, "time", NC_DOUBLE, 0, nullptr, &other);
  nc_enddef(ncid);
  const double axis[2] = {0.0, 1.0};
  const float values[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  nc_put_var_double(ncid, lat, axis);
  nc_put_var_double(ncid, lon, axis);
  for (const int var : vars) nc_put_var_float(ncid, var, values);
  nc_close(ncid);
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  std::string console;
  const char* message;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, StopsWithItsLinesAndMessage) {
  TempDir dir;
  Copy("gebco_layout.nc");
  Copy("handmade.nc");
  Copy("gmt_layout.nc");
  WriteFields("two.nc", {"elevation", "slope"});
  WriteFields("none.nc", {});
  dir.Write("plain.dat", "not a grid\n");
  EXPECT_CONVERT_STOPS(GetParam().args, GetParam().console, GetParam().message);
  EXPECT_FALSE(fs::exists("out.dat"));
  EXPECT_FALSE(fs::exists("out.nc"));
  EXPECT_FALSE(fs::exists("out.NC"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, StopTest,
    testing::Values(
        StopCase{
            "RegionWestOfEastOnMetres",
            {"gmt_layout.nc", "out.dat", "--region", "503000", "500000", "4100000", "4102000"},
            " --region W E S N: E is west of W, which only a longitude axis can take; x in gmt_layout.nc "
            "is in metres\n",
            "ReadNetcdfBathymetry - TavroGridConvert - ERR10"},
        StopCase{
            "GridDataNameForNetcdf",
            {"plain.dat", "out.dat"},
            " Cannot write out.dat: the output is a netCDF file, but its name ends in .dat; give it a .nc "
            "name, or add --force\n",
            "Convert - TavroGridConvert - ERR05"},
        StopCase{
            "NetcdfNameForGridData",
            {"gebco_layout.nc", "out.NC"},
            " Cannot write out.NC: the output is a grid data file, but its name ends in .nc; give it a .dat "
            "name, or add --force\n",
            "Convert - TavroGridConvert - ERR05"},
        StopCase{
            "GridFromOnNetcdf",
            {"gebco_layout.nc", "out.dat", "--grid-from", "handmade.nc"},
            " --grid-from takes the filtered grid data file as input; gebco_layout.nc is a netCDF file\n",
            "Convert - TavroGridConvert - ERR02"},
        StopCase{
            "IntoWithGridFrom",
            {"plain.dat", "out.nc", "--into", "handmade.nc", "--grid-from", "gebco_layout.nc"},
            " --grid-from sets the coordinates of a new netCDF file; --into keeps those of handmade.nc\n",
            "Convert - TavroGridConvert - ERR06"},
        StopCase{"NoInput",
                 {"missing.nc", "out.dat"},
                 " Cannot read missing.nc: no such file\n",
                 "Convert - TavroGridConvert - ERR01"},
        StopCase{"IntoFromNetcdf",
                 {"gebco_layout.nc", "--into", "handmade.nc", "out.nc"},
                 " --into takes the filtered grid data file as input; gebco_layout.nc is a netCDF file\n",
                 "Convert - TavroGridConvert - ERR02"},
        StopCase{"NetcdfOptionOnGridData",
                 {"plain.dat", "out.nc", "--region", "0", "1", "0", "1"},
                 " --region applies to a netCDF input; plain.dat is a grid data file\n",
                 "Convert - TavroGridConvert - ERR03"},
        StopCase{
            "NeitherNetcdfNorGridData",
            {"plain.dat", "out.nc"},
            " Grid file plain.dat has no ILB_IUB line; it must give the first and last row as two integers, "
            "e.g. \"ILB_IUB : 1 120\"\n"
            " plain.dat is not a netCDF file, and reading it as a grid data file failed\n",
            "ConstructGlobalVariables - HorizontalGrid - ERR02"},
        StopCase{"NoSuchVariable",
                 {"gebco_layout.nc", "out.dat", "--variable", "depth"},
                 " gebco_layout.nc has no variable depth; its 2D variables: elevation\n",
                 "ReadNetcdfBathymetry - TavroGridConvert - ERR02"},
        StopCase{"NotAGridVariable",
                 {"two.nc", "out.dat", "--variable", "time"},
                 " two.nc: time is not a 2D field on longitude/latitude or x/y coordinate variables; its 2D "
                 "variables: elevation, slope\n",
                 "ReadNetcdfBathymetry - TavroGridConvert - ERR03"},
        StopCase{"SeveralFields",
                 {"two.nc", "out.dat"},
                 " two.nc has several 2D fields (elevation, slope); choose one with --variable\n",
                 "ReadNetcdfBathymetry - TavroGridConvert - ERR04"},
        StopCase{
            "NoField",
            {"none.nc", "out.dat"},
            " none.nc has no 2D field on longitude/latitude or x/y coordinate variables; its 2D variables: "
            "none\n",
            "ReadNetcdfBathymetry - TavroGridConvert - ERR04"}),
    [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

TEST(GridConvertTest, ChoosesTheFieldGivenWithVariable) {
  TempDir dir;
  WriteFields("two.nc", {"elevation", "slope"});
  ASSERT_EQ(Convert({"two.nc", "out.dat", "--variable", "slope"}), 0);
  EXPECT_NE(ReadFile("out.dat").find("from two.nc, variable slope\n"), std::string::npos);
  ExpectValues(DataBlock("out.dat"), {1, 2, 3, 4});
}

// A command line of the wrong shape, or an option value the converter cannot take, is a bad command line:
// its problem, then the usage, on standard error, exit 2, before any file is read.
TEST(GridConvertTest, BadCommandLinesAreRefusedWithTheirProblem) {
  TempDir dir;
  Copy("gebco_layout.nc");
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "missing the arguments IN and OUT"},
      {{"gebco_layout.nc", "out.dat", "--depth"}, "unknown option --depth"},
      {{"gebco_layout.nc", "out.dat", "--min-depth"}, "--min-depth needs a value"},
      {{"gebco_layout.nc", "out.dat", "--region", "1", "2"}, "--region needs 4 values: W E S N"},
      {{"gebco_layout.nc", "out.dat", "--variable", "a", "--variable", "b"}, "--variable given twice"},
      {{"gebco_layout.nc", "out.dat", "--min-depth", "1,5"}, "--min-depth takes a number, not \"1,5\""},
      {{"gebco_layout.nc", "out.dat", "--region", "0", "1", "nan", "1"},
       "--region takes a number, not \"nan\""},
      {{"gebco_layout.nc", "out.dat", "--positive", "under"}, "--positive takes up or down, not \"under\""},
      {{"gebco_layout.nc", "out.dat", "--land-depth", "-60"},
       "--land-depth -60 is below -55: the filter counts depths of -55 and less as land anyway"},
      {{"gebco_layout.nc", "out.dat", "--region", "0", "1", "1", "0"},
       "--region W E S N needs S < N and E other than W (E west of W crosses the antimeridian)"},
      {{"gebco_layout.nc", "out.dat", "--region", "5", "5", "0", "1"},
       "--region W E S N needs S < N and E other than W (E west of W crosses the antimeridian)"},
      {{"gebco_layout.nc", "out.dat", "--min-depth", "1e300"},
       "--min-depth 1E+300 is beyond the 32-bit depths a grid data file holds (3.4E+38)"},
  };
  const std::string usage =
      app::Synopsis(grid_convert::CommandLine()) + "\n" + app::HelpHint(grid_convert::CommandLine()) + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ResetTavro();
    try {
      grid_convert::Convert(c.args);
      ADD_FAILURE() << "no refusal";
    } catch (const app::UsageError& error) {
      EXPECT_STREQ(error.what(), c.problem);
    }
    const test::RunResult run = test::RunInProcess([&] { return grid_convert::Run(c.args); });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "TavroGridConvert: " + std::string(c.problem) + "\n" + usage);
    EXPECT_FALSE(fs::exists("out.dat"));
  }
}

TEST(GridConvertTest, HelpPrintsTheUsage) {
  TempDir dir;
  console::ConsoleCapture capture;
  EXPECT_EQ(grid_convert::Run({"--help"}), 0);
  EXPECT_EQ(capture.text(), app::Usage(grid_convert::CommandLine()) + "\n");
  EXPECT_NE(capture.text().find("--region W E S N"), std::string::npos);
}

// --- real grids: the seam, packed and 64-bit fields, outputs every reader takes --------------------------

// Writes a netCDF file of 2D float elevations z(lat, lon) = -(1 + lon + 1000 * row) on the given axes (the
// longitude taken modulo 1000); with xUnits "m" the axes are x and y in metres.
void WriteAxes(const std::string& name, const std::vector<double>& lons, const std::vector<double>& lats,
               std::string_view xUnits = "degrees_east") {
  const bool metres = xUnits == "m";
  int ncid = -1;
  ASSERT_EQ(nc_create(name.c_str(), NC_CLOBBER, &ncid), NC_NOERR);
  int dims[2];
  nc_def_dim(ncid, metres ? "y" : "lat", lats.size(), &dims[0]);
  nc_def_dim(ncid, metres ? "x" : "lon", lons.size(), &dims[1]);
  int lat = -1;
  int lon = -1;
  int z = -1;
  nc_def_var(ncid, metres ? "y" : "lat", NC_DOUBLE, 1, &dims[0], &lat);
  nc_def_var(ncid, metres ? "x" : "lon", NC_DOUBLE, 1, &dims[1], &lon);
  nc_def_var(ncid, "z", NC_FLOAT, 2, dims, &z);
  const std::string_view yUnits = metres ? "m" : "degrees_north";
  nc_put_att_text(ncid, lon, "units", xUnits.size(), xUnits.data());
  nc_put_att_text(ncid, lat, "units", yUnits.size(), yUnits.data());
  nc_enddef(ncid);
  std::vector<float> values;
  for (std::size_t i = 0; i < lats.size(); ++i)
    for (const double x : lons)
      values.push_back(-static_cast<float>(1.0 + std::fmod(x, 1000.0) + 1000.0 * static_cast<double>(i)));
  nc_put_var_double(ncid, lat, lats.data());
  nc_put_var_double(ncid, lon, lons.data());
  nc_put_var_float(ncid, z, values.data());
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
}

std::vector<double> Steps(double first, double step, std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t k = 0; k < count; ++k) values[k] = first + step * static_cast<double>(k);
  return values;
}

struct SeamCase {
  const char* name;
  std::vector<std::string> region;  // --region W E S N, or none
  std::vector<double> xx;           // the node columns written
  std::vector<double> firstRow;     // the depths of the first row written
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class SeamTest : public testing::TestWithParam<SeamCase> {};

// global_seam.nc: 10-degree points 185 .. 355, 5 .. 175 (the axis crosses 0/360 inside the file), latitudes
// -90 .. 90; depth = 1 + the file's longitude + 1000 * row. The grid comes out continuous (-180 .. 180 here),
// a crop across the seam or the antimeridian reads its two hyperslabs and joins them, and a crop keeps the
// box's own longitudes.
TEST_P(SeamTest, LongitudesContinueAcrossTheSeam) {
  const SeamCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {Copy("global_seam.nc"), "grid.dat"};
  if (!c.region.empty()) {
    args.push_back("--region");
    args.insert(args.end(), c.region.begin(), c.region.end());
  }
  ASSERT_EQ(Convert(args), 0);
  const std::string text = ReadFile("grid.dat");
  ExpectValues(test::BlockNumbers(text, "<BeginXX>", "<EndXX>"), c.xx);
  const std::vector<double> depth = DataBlock("grid.dat");
  ASSERT_GE(depth.size(), c.firstRow.size());
  ExpectValues({depth.begin(), depth.begin() + static_cast<std::ptrdiff_t>(c.firstRow.size())}, c.firstRow);
}

INSTANTIATE_TEST_SUITE_P(
    GlobalSeam, SeamTest,
    testing::Values(
        SeamCase{"WholeGrid", {}, Steps(-180.0, 10.0, 37), {186, 196, 206, 216, 226, 236, 246, 256, 266,
                                                            276, 286, 296, 306, 316, 326, 336, 346, 356,
                                                            6,   16,  26,  36,  46,  56,  66,  76,  86,
                                                            96,  106, 116, 126, 136, 146, 156, 166, 176}},
        SeamCase{"AcrossTheSeam", {"-10", "10", "-5", "5"}, {-10, 0, 10}, {9356, 9006}},
        SeamCase{"AcrossTheSeamIn360", {"350", "10", "-5", "5"}, {350, 360, 370}, {9356, 9006}},
        SeamCase{"AcrossTheAntimeridian", {"170", "-170", "-5", "5"}, {170, 180, 190}, {9176, 9186}},
        SeamCase{"AntimeridianIn360", {"170", "190", "-5", "5"}, {170, 180, 190}, {9176, 9186}}),
    [](const testing::TestParamInfo<SeamCase>& param) { return std::string(param.param.name); });

// A global grid stored 0 .. 360 without a seam inside: a box given in -180 .. 180 across 0 takes both ends of
// the file (two hyperslabs) and gives the whole box; a box over a part that is not there is refused.
TEST(SeamTest, CropOfAGlobalGridAcrossZero) {
  TempDir dir;
  WriteAxes("global.nc", Steps(5.0, 10.0, 36), {-5.0, 5.0});
  ASSERT_EQ(Convert({"global.nc", "crop.dat", "--region", "-20", "20", "-10", "10"}), 0);
  const std::string text = ReadFile("crop.dat");
  ExpectValues(test::BlockNumbers(text, "<BeginXX>", "<EndXX>"), {-20, -10, 0, 10, 20});
  ExpectValues(DataBlock("crop.dat"), {346, 356, 6, 16, 1346, 1356, 1006, 1016});

  // Not global: 5 .. 295 E. The box 280 .. 20 holds 285, 295 and 5, 15, which do not meet.
  WriteAxes("part.nc", Steps(5.0, 10.0, 30), {-5.0, 5.0});
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{"part.nc", "crop.dat", "--region", "280", "20", "-10", "10"}),
      Lines({"--region 280 20 takes two pieces of lon in part.nc that do not meet: the axis runs from 0 to "
             "300, "
             "less than the whole globe"}),
      "ReadNetcdfBathymetry - TavroGridConvert - ERR09");
}

// The header of a global grid: LATITUDE 0 (not 7E-15 of rounding), cell edges clamped to the poles.
TEST(SeamTest, GlobalHeaderAndPoles) {
  TempDir dir;
  ASSERT_EQ(Convert({Copy("global_seam.nc"), "grid.dat"}), 0);
  const std::string text = ReadFile("grid.dat");
  EXPECT_NE(text.find(" LATITUDE   :   0.000000    \n"), std::string::npos) << text.substr(0, 600);
  EXPECT_NE(text.find(" LONGITUDE  :   0.000000    \n"), std::string::npos);
  std::vector<double> yy = {-90};
  for (double y = -85; y <= 85; y += 10) yy.push_back(y);
  yy.push_back(90);
  ExpectValues(test::BlockNumbers(text, "<BeginYY>", "<EndYY>"), yy);

  // 60 S .. 60 N at 5': the edges -60.04166666666667 and 60.041666666666664 average -3.6E-15, written 0.
  std::vector<double> lats;
  for (int k = 0; k <= 1440; ++k) lats.push_back(-60.0 + k / 12.0);
  WriteAxes("band.nc", {0.0, 1.0}, lats);
  ASSERT_EQ(Convert({"band.nc", "band.dat"}), 0);
  EXPECT_NE(ReadFile("band.dat").find(" LATITUDE   :   0.000000    \n"), std::string::npos);
}

// roms_seam.nc stores its longitudes in 0 .. 360 (359.55 .. 359.95, 0.05 .. 0.45): whether the corners come
// from the psi points, from lon_vert or from the rho points alone, they come out continuous, a tenth of a
// degree apart, and --into finds the grid the same on the sphere.
TEST(RomsTest, SeamCrossingRomsGridIsContinuous) {
  for (const char* sample : {"roms_seam.nc", "roms_seam_vert.nc", "roms_seam_rho.nc"}) {
    SCOPED_TRACE(sample);
    TempDir dir;
    const std::string roms = Copy(sample);
    ASSERT_EQ(Convert({roms, "grid.dat"}), 0);
    const std::vector<double> corners =
        test::BlockNumbers(ReadFile("grid.dat"), "<CornersXY>", "<\\CornersXY>");
    ASSERT_EQ(corners.size(), 2u * 9 * 11);
    for (std::size_t i = 0; i < 9; ++i) {
      for (std::size_t j = 0; j < 11; ++j) {
        EXPECT_NEAR(corners[2 * (i * 11 + j)], -0.5 + 0.1 * static_cast<double>(j), 1e-9) << i << " " << j;
        EXPECT_NEAR(corners[2 * (i * 11 + j) + 1], 49.775 + 0.05 * static_cast<double>(i), 1e-9)
            << i << " " << j;
      }
    }
    ASSERT_EQ(Convert({"grid.dat", "--into", roms, "out.nc"}), 0);
  }
}

// h and hraw of a ROMS grid file are depths, whatever attributes they carry.
TEST(RomsTest, HrawIsADepth) {
  TempDir dir;
  const std::string roms = Copy("roms_grid.nc");
  console::ConsoleCapture capture;
  ASSERT_EQ(grid_convert::Run({roms, "raw.dat", "--variable", "hraw"}), 0);
  EXPECT_EQ(capture.text().substr(0, capture.text().find('\n') + 1),
            " Values of hraw taken as depths, positive down (h and hraw of a ROMS grid file are depths)\n");
  const std::vector<double> hraw = ReadVar<double>(roms, "hraw");
  const std::vector<double> mask = ReadVar<double>(roms, "mask_rho");
  const std::vector<double> depth = DataBlock("raw.dat");
  ASSERT_EQ(depth.size(), hraw.size());
  for (std::size_t k = 0; k < depth.size(); ++k) EXPECT_EQ(depth[k], mask[k] == 0.0 ? -99.0 : hraw[k]) << k;
}

// --into: a packed h (int16, scale_factor 0.1) takes the new depths packed; an unchanged cell keeps its raw
// value; and a double h keeps its own value where the filter did not change the cell.
TEST(RomsTest, IntoPacksAndKeepsUnchangedCells) {
  TempDir dir;
  const std::string packed = Copy("roms_packed.nc");
  ASSERT_EQ(Convert({packed, "packed.dat"}), 0);
  std::string text = ReadFile("packed.dat");
  const std::size_t begin = text.find("<BeginGridData2D>\n") + 18;
  const std::size_t end = text.find(" <EndGridData2D>");
  const std::vector<double> depth = DataBlock("packed.dat");
  std::vector<double> raw = ReadVar<double>(packed, "h");  // the library does not unpack: the stored int16
  std::vector<double> expected = raw;
  std::string block;
  for (std::size_t k = 0; k < depth.size(); ++k) {
    double v = depth[k];
    if (v != -99.0 && k % 2 == 1) {
      v = 60.3 + static_cast<double>(k);
      expected[k] = std::nearbyint(static_cast<double>(static_cast<float>(v)) / 0.10000000149011612);
    }
    block += " " + Text(v) + "\n";
  }
  text.replace(begin, end - begin, block);
  dir.Write("filtered.dat", text);
  ASSERT_EQ(Convert({"filtered.dat", "--into", packed, "out.nc"}), 0);
  ExpectValues(ReadVar<double>("out.nc", "h"), expected);
  EXPECT_EQ(expected[1], 613.0);  // 61.3 m

  const std::string seam = Copy("roms_seam.nc");
  ASSERT_EQ(Convert({seam, "seam.dat"}), 0);
  ASSERT_EQ(Convert({"seam.dat", "--into", seam, "same.nc"}), 0);
  const std::vector<double> h = ReadVar<double>(seam, "h");
  const std::vector<double> back = ReadVar<double>("same.nc", "h");
  ASSERT_EQ(back.size(), h.size());
  for (std::size_t k = 0; k < h.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back[k]), std::bit_cast<std::uint64_t>(h[k])) << k;
}

// int64 and uint64 fields without a _FillValue: the cells never written hold the library's default fill,
// which is land, not a depth of 9.2E18.
TEST(GridConvertTest, SixtyFourBitFieldsKeepTheirDefaultFill) {
  TempDir dir;
  const std::string input = Copy("int64.nc");
  ASSERT_EQ(Convert({input, "signed.dat", "--variable", "elevation"}), 0);
  ExpectValues(DataBlock("signed.dat"), {100, 200, 300, -99, 400, 500, 600, 700, -99, -99, -99, -99});
  ASSERT_EQ(Convert({input, "unsigned.dat", "--variable", "depth", "--positive", "down"}), 0);
  ExpectValues(DataBlock("unsigned.dat"), {100, 200, 300, -99, 400, 500, 600, 700, -99, -99, -99, -99});
}

// The converter never replaces its own input: the same name, a symbolic or a hard link, or the ROMS grid
// of --into; the input is left as it was.
TEST(GridConvertTest, RefusesToReplaceItsInput) {
  TempDir dir;
  const std::string nc = Copy("gebco_layout.nc");
  ASSERT_EQ(Convert({nc, "a.dat"}), 0);
  const std::string roms = Copy("roms_grid.nc");
  ASSERT_EQ(Convert({roms, "r.dat"}), 0);
  fs::create_symlink("a.dat", "link.dat");
  fs::create_hard_link(nc, "hard.nc");
  const std::string before = ReadFile("a.dat");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{nc, nc, "--force"}, "gebco_layout.nc: it is the input gebco_layout.nc"},
           {{"a.dat", "a.dat", "--force"}, "a.dat: it is the input a.dat"},
           {{"a.dat", "link.dat", "--force"}, "link.dat: it is the input a.dat"},
           {{"hard.nc", nc, "--force"}, "gebco_layout.nc: it is the input hard.nc"},
           {{"r.dat", "--into", roms, roms}, "roms_grid.nc: it is the ROMS grid file roms_grid.nc"}}) {
    EXPECT_CONVERT_STOPS(c.args,
                         " Cannot write " + c.line + " (the same file); give the output another name\n",
                         "Convert - TavroGridConvert - ERR04");
  }
  EXPECT_EQ(ReadFile("a.dat"), before);
  EXPECT_EQ(ReadVar<float>(nc, "elevation").size(), 30u);
  // --force lets an output keep a name of the other format.
  ASSERT_EQ(Convert({"a.dat", "grid.dat", "--force"}), 0);
  EXPECT_TRUE(LooksLikeNetcdfFile("grid.dat"));
}

// Outputs no reader takes are refused when written: NaN positions, a grid of no rows, a coordinate beyond
// the 32-bit range.
TEST(GridConvertTest, RefusesOutputsNothingReads) {
  TempDir dir;
  const std::string roms = Copy("roms_grid.nc");
  int ncid = -1;
  int varid = -1;
  ASSERT_EQ(nc_open(roms.c_str(), NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "lon_psi", &varid), NC_NOERR);
  const std::size_t at[2] = {1, 2};
  const double nan = std::nan("");
  ASSERT_EQ(nc_put_var1_double(ncid, varid, at, &nan), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{roms, "out.dat"}),
      " roms_grid.nc: lon_psi holds nan at (1, 2), which places no cell corner; every position must be a "
      "finite number\n",
      "ReadRomsBathymetry - TavroGridConvert - ERR05");

  // A ROMS grid of no rows (eta_rho unlimited, never written).
  ASSERT_EQ(nc_create("empty.nc", NC_CLOBBER, &ncid), NC_NOERR);
  int dims[2];
  nc_def_dim(ncid, "eta_rho", NC_UNLIMITED, &dims[0]);
  nc_def_dim(ncid, "xi_rho", 4, &dims[1]);
  for (const char* name : {"h", "lon_rho", "lat_rho"}) nc_def_var(ncid, name, NC_DOUBLE, 2, dims, &varid);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"empty.nc", "out.dat"}),
                       " empty.nc: h has 0 x 4 rho points; a grid needs at least one cell\n",
                       "ReadRomsBathymetry - TavroGridConvert - ERR06");

  WriteAxes("far.nc", {1.0, 1e39}, {0.0, 1.0}, "m");
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"far.nc", "out.dat", "--positive", "up"}),
                       Lines({"Values of z taken as elevations, positive up (--positive up): depth = -value",
                              "Read z: 2 rows x 2 columns, 4 water cells, 0 land cells (0 without a value)",
                              "Cannot write out.dat: a coordinate of the grid is -5E+38; the grid module "
                              "reads only finite 32-bit "
                              "numbers"}),
                       "CheckWritable - TavroGridConvert - ERR01");

  // A latitude beyond the pole: its edges, clamped to the pole, would give a cell of no height.
  WriteAxes("beyond.nc", {1.0, 2.0}, {10.0, 1856.0});
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"beyond.nc", "out.dat"}),
                       " beyond.nc: the coordinate variable lat holds the latitude 1856, beyond the poles "
                       "(latitudes run from -90 to 90)\n",
                       "ReadAxis - TavroGridConvert - ERR02");

  // Node rows that go back: the netCDF latitude would too, and no reader takes such an axis.
  dir.Write("zigzag.dat",
            "ILB_IUB : 1 2\nJLB_JUB : 1 2\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 0\nLONGITUDE : "
            "0\n<BeginXX>\n0\n10\n20\n<EndXX>\n"
            "<BeginYY>\n0\n10\n5\n<EndYY>\n<BeginGridData2D>\n1\n2\n3\n4\n<EndGridData2D>\n");
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{"zigzag.dat", "out.nc"}),
      " zigzag.dat: the node rows (<BeginYY>) neither only increase nor only decrease: row 3 "
      "is at 5 after 10; a netCDF axis runs one way\n",
      "ReadGridDataFile - TavroGridConvert - ERR11");

  // A geographic node row beyond a pole ("40.02+3" reads as 40020): no reader takes such a latitude.
  dir.Write("pole.dat",
            "ILB_IUB : 1 2\nJLB_JUB : 1 2\nCOORD_TIP : 4\nORIGIN : 0 0\nLATITUDE : 40\nLONGITUDE : "
            "0\n<BeginXX>\n0\n1\n2\n<EndXX>\n"
            "<BeginYY>\n40\n40.01\n40.02+3\n<EndYY>\n<BeginGridData2D>\n1\n2\n3\n4\n<EndGridData2D>\n");
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"pole.dat", "out.nc"}),
                       " pole.dat: the node row 3 (<BeginYY>) is at the latitude 40020, beyond the poles "
                       "(latitudes run from -90 to 90)\n",
                       "ReadGridDataFile - TavroGridConvert - ERR12");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"beyond.nc", "empty.nc", "far.nc", "pole.dat",
                                                           "roms_grid.nc", "zigzag.dat"}));
}

// A ROMS file that declares more points than the machine can hold is refused before anything is read.
// A classic file cut short (a download that did not finish) still opens, and the library reads what is
// missing as fill values: it must be refused, not converted into land, nor copied out to its declared length
// by --into. Each format, cut in its data and one byte short; a ROMS file through --into too.
TEST(GridConvertTest, RefusesAFileCutShort) {
  TempDir dir;
  const struct {
    const char* fixture;
    std::int64_t keep;  // bytes kept; negative: that many fewer than the whole file
    const char* stop;
  } cases[] = {
      {"etopo5_aegean.nc", 1000, "ReadNetcdfBathymetry - TavroGridConvert - ERR01"},
      {"etopo5_aegean.nc", -1, "ReadNetcdfBathymetry - TavroGridConvert - ERR01"},
      {"roms_seam.nc", 3000, "ReadNetcdfBathymetry - TavroGridConvert - ERR01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " keeping " + std::to_string(c.keep));
    const std::string whole = ReadFile(Copy(c.fixture));
    const std::size_t keep =
        static_cast<std::size_t>(c.keep >= 0 ? c.keep : static_cast<std::int64_t>(whole.size()) + c.keep);
    dir.Write("cut.nc", whole.substr(0, keep));
    EXPECT_CONVERT_STOPS((std::vector<std::string>{"cut.nc", "out.dat"}),
                         " cut.nc: the file holds " + std::to_string(keep) +
                             " bytes, but its header places data up to byte " + std::to_string(whole.size()) +
                             ": it was cut short (a download or a copy that did not finish?)\n",
                         c.stop);
    EXPECT_FALSE(fs::exists("out.dat"));
  }

  // --into a ROMS grid file cut short: refused before anything is copied.
  ASSERT_EQ(Convert({Copy("roms_grid.nc"), "grid.dat"}), 0);
  const std::string roms = ReadFile("roms_grid.nc");
  dir.Write("cut_grid.nc", roms.substr(0, roms.size() - 1));
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"grid.dat", "--into", "cut_grid.nc", "out.nc"}),
                       " cut_grid.nc: the file holds " + std::to_string(roms.size() - 1) +
                           " bytes, but its header places data up to byte " + std::to_string(roms.size()) +
                           ": it was cut short (a download or a copy that did not finish?)\n",
                       "WriteIntoRomsGrid - TavroGridConvert - ERR01");
  EXPECT_FALSE(fs::exists("out.nc"));
}

// A classic header whose variable has a type its format has not (12, or 7 in a CDF-1 file) makes the netCDF
// library divide by zero as it opens the file, which ends the process: such a file is refused before the
// library sees it. Found by fuzzing; the header here is the smallest of its kind, a variable z(x) of 2
// values.
TEST(GridConvertTest, RefusesAVariableOfATypeTheFormatHasNot) {
  TempDir dir;
  const auto word = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto file = [&](std::uint32_t type) {
    std::string bytes = std::string("CDF\x01", 4) + word(0);
    bytes += word(0x0A) + word(1) + word(1) + std::string("x\0\0\0", 4) + word(2);  // dimension x = 2
    bytes += word(0) + word(0);                                                     // no global attributes
    bytes += word(0x0B) + word(1) + word(1) + std::string("z\0\0\0", 4) + word(1) + word(0);  // z(x)
    bytes += word(0) + word(0) + word(type) + word(8);            // no attributes, the type, 8 bytes
    bytes += word(static_cast<std::uint32_t>(bytes.size() + 4));  // the data right after the header
    return bytes + std::string(8, '\0');
  };
  for (const std::uint32_t type : {12u, 7u, 0u}) {
    SCOPED_TRACE(type);
    dir.Write("bad.nc", file(type));
    EXPECT_CONVERT_STOPS((std::vector<std::string>{"bad.nc", "out.dat"}),
                         " bad.nc: its header gives a variable the type " + std::to_string(type) +
                             ", which no netCDF file of its format has: the file is damaged\n",
                         "ReadNetcdfBathymetry - TavroGridConvert - ERR01");
    EXPECT_FALSE(fs::exists("out.dat"));
  }
  // The same file with a type it may have opens, and is then refused for what it holds.
  dir.Write("good.nc", file(5));
  EXPECT_CONVERT_STOPS((std::vector<std::string>{"good.nc", "out.dat"}),
                       " good.nc has no 2D field on longitude/latitude or x/y coordinate variables; its 2D "
                       "variables: none\n",
                       "ReadNetcdfBathymetry - TavroGridConvert - ERR04");
}

TEST(RomsTest, RefusesAGridTooLargeForMemory) {
  constexpr std::size_t kPoints = 200000;
  if (platform::PhysicalMemoryBytes() >= std::uint64_t{3200} << 30)
    GTEST_SKIP() << "this machine could hold it";
  TempDir dir;
  int ncid = -1;
  ASSERT_EQ(nc_create("huge.nc", NC_NETCDF4 | NC_CLOBBER, &ncid), NC_NOERR);
  int dims[2];
  nc_def_dim(ncid, "eta_rho", kPoints, &dims[0]);
  nc_def_dim(ncid, "xi_rho", kPoints, &dims[1]);
  int varid = -1;
  for (const char* name : {"h", "lon_rho", "lat_rho"}) nc_def_var(ncid, name, NC_DOUBLE, 2, dims, &varid);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  const std::uint64_t gib = (platform::PhysicalMemoryBytes() + (std::uint64_t{1} << 30) - 1) >> 30;
  EXPECT_CONVERT_STOPS(
      (std::vector<std::string>{"huge.nc", "out.dat"}),
      " huge.nc: a grid of 200000 x 200000 cells needs about 2981 GiB of memory; this machine has " +
          Text(static_cast<double>(gib)) + " GiB\n",
      "ReadRomsBathymetry - TavroGridConvert - ERR08");
}

// A grid data file with 7-digit coordinates (as the filter writes them) of a 30" grid: the axes go back to
// netCDF exactly regular, on whole multiples of 1/120 degree; an axis whose steps differ beyond the text's
// precision stays as it is.
TEST(GridConvertTest, SevenDigitAxesComeBackExactlyRegular) {
  TempDir dir;
  std::string text =
      "COMENT1 : test\nCOMENT2 : test\nILB_IUB : 1 240\nJLB_JUB : 1 3\nCOORD_TIP : 4\n"
      "ORIGIN : 0 0\n<BeginXX>\n";
  char field[16] = {};
  const auto line = [&](double v) {
    text::FormatReal15(static_cast<float>(v), field);
    text += std::string(field, 15) + "\n";
  };
  for (int k = 0; k <= 3; ++k) line((-1680.0 + k) / 120.0);  // from 14 W
  text += "<EndXX>\n<BeginYY>\n";
  for (int k = 0; k <= 240; ++k) line((6960.0 + k) / 120.0);  // 58 .. 60 N
  text += "<EndYY>\n<BeginGridData2D>\n";
  for (int k = 0; k < 720; ++k) text += "10\n";
  text += "<EndGridData2D>\n";
  dir.Write("rockall.dat", text);
  ASSERT_EQ(Convert({"rockall.dat", "rockall.nc"}), 0);
  const std::vector<double> lat = ReadVar<double>("rockall.nc", "lat");
  const std::vector<double> bounds = ReadVar<double>("rockall.nc", "lat_bnds");
  ASSERT_EQ(lat.size(), 240u);
  for (std::size_t k = 0; k < lat.size(); ++k) {
    const double index = static_cast<double>(k);
    EXPECT_EQ(lat[k], (6960.0 + index + 0.5) / 120.0) << k;
    EXPECT_EQ(bounds[2 * k], (6960.0 + index) / 120.0) << k;
  }
  ExpectValues(ReadVar<double>("rockall.nc", "lon"), {-1679.5 / 120.0, -1678.5 / 120.0, -1677.5 / 120.0});

  // Steps of 1 and 1.01: not one step, to the 3 decimals of the text.
  dir.Write("uneven.dat",
            "ILB_IUB : 1 1\nJLB_JUB : 1 2\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 0\nLONGITUDE : "
            "0\n<BeginXX>\n0.000\n1.000\n2.010\n<EndXX>\n"
            "<BeginYY>\n0\n1\n<EndYY>\n<BeginGridData2D>\n5\n6\n<EndGridData2D>\n");
  ASSERT_EQ(Convert({"uneven.dat", "uneven.nc"}), 0);
  ExpectValues(ReadVar<double>("uneven.nc", "x"), {0.5, 1.505});
}

// --grid-from: the coordinates of the source netCDF file itself, once they match the grid's to its text's
// precision; a source of another grid is refused.
TEST(GridConvertTest, GridFromTakesTheSourceCoordinates) {
  TempDir dir;
  const std::string gebco = Copy("gebco_layout.nc");
  const std::string handmade = Copy("handmade.nc");
  ASSERT_EQ(Convert({gebco, "exact.dat"}), 0);
  // The same grid with 7-digit coordinates, as a filter run writes it.
  std::string text = ReadFile("exact.dat");
  for (const auto& [begin, end] :
       {std::pair{"<BeginXX>\n", " <EndXX>"}, std::pair{"<BeginYY>\n", " <EndYY>"}}) {
    const std::size_t from = text.find(begin) + std::strlen(begin);
    const std::size_t to = text.find(end);
    std::string block;
    for (const double v : test::BlockNumbers(text, begin, end)) {
      char field[16] = {};
      text::FormatReal15(static_cast<float>(v), field);
      block += " " + std::string(field, 15) + "\n";
    }
    text.replace(from, to - from, block);
  }
  dir.Write("rounded.dat", text);
  ASSERT_EQ(Convert({"rounded.dat", "back.nc", "--grid-from", gebco}), 0);
  EXPECT_EQ(ReadVar<double>("back.nc", "lon"), ReadVar<double>(gebco, "lon"));
  EXPECT_EQ(ReadVar<double>("back.nc", "lat"), ReadVar<double>(gebco, "lat"));

  // A crop across the seam of a global source, in the box's own longitudes (350 .. 370).
  const std::string global = Copy("global_seam.nc");
  ASSERT_EQ(Convert({global, "crop.dat", "--region", "350", "10", "-15", "15"}), 0);
  ASSERT_EQ(Convert({"crop.dat", "crop.nc", "--grid-from", global}), 0);
  ExpectValues(ReadVar<double>("crop.nc", "lon"), {355, 365});
  ExpectValues(ReadVar<double>("crop.nc", "lat"), {-10, 0, 10});
  ASSERT_EQ(Convert({global, "east.dat", "--region", "170", "-170", "-15", "15"}), 0);
  ASSERT_EQ(Convert({"east.dat", "east.nc", "--grid-from", global}), 0);
  ExpectValues(ReadVar<double>("east.nc", "lon"), {175, 185});

  EXPECT_CONVERT_STOPS((std::vector<std::string>{"rounded.dat", "other.nc", "--grid-from", handmade}),
                       " The grid of rounded.dat is not the grid of handmade.nc: no run of its X cell edges "
                       "matches the 6 from "
                       "-10 to -9.975\n",
                       "TakeGridFrom - TavroGridConvert - ERR01");
  EXPECT_FALSE(fs::exists("other.nc"));
}

// --- peers and the real binary ---------------------------------------------------------------------------

// GMT reads the file written back and reports its extent (cell edges, pixel registration) and depth range.
TEST(GridConvertTest, GmtReadsTheWrittenFile) {
  if (test::Shell("command -v gmt").empty()) GTEST_SKIP() << "gmt is not installed";
  TempDir dir;
  ASSERT_EQ(Convert({Copy("gebco_layout.nc"), "grid.dat"}), 0);
  ASSERT_EQ(Convert({"grid.dat", "grid.nc"}), 0);
  // -C: name, w, e, s, n, z0, z1, dx, dy, nx, ny, registration, type.
  const std::string info = test::Shell("gmt grdinfo -C grid.nc 2>&1");
  std::vector<std::string> columns;
  std::size_t pos = 0;
  while (pos < info.size()) {
    const std::size_t tab = info.find_first_of("\t\n", pos);
    columns.push_back(info.substr(pos, tab - pos));
    pos = tab == std::string::npos ? info.size() : tab + 1;
  }
  ASSERT_GE(columns.size(), 12u) << info;
  EXPECT_NEAR(Number(columns[1]), -10.0, 1e-9);
  EXPECT_NEAR(Number(columns[2]), -9.975, 1e-9);
  EXPECT_NEAR(Number(columns[3]), 40.0, 1e-9);
  EXPECT_NEAR(Number(columns[4]), 40.0 + 5.0 / 240.0, 1e-9);
  EXPECT_EQ(columns[5], "1");
  EXPECT_EQ(columns[6], "4000");
  EXPECT_EQ(columns[9], "6");
  EXPECT_EQ(columns[10], "5");
  EXPECT_EQ(columns[11], "1");  // pixel registration
}

struct BinaryRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A real program of the build (TavroGridConvert unless named), with arguments, in the working directory.
BinaryRun RunBinary(const std::vector<std::string>& args, std::string_view program = "TavroGridConvert") {
  const fs::path binary = fs::path(TAVRO_BINARY_DIR) / "bin" / program;
  std::string command = "'" + binary.string() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " </dev/null >run.out 2>run.err";
  const int raw = std::system(command.c_str());
  BinaryRun run;
  run.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile("run.out");
  run.err = ReadFile("run.err");
  fs::remove("run.out");
  fs::remove("run.err");
  return run;
}

TEST(GridConvertBinaryTest, ExitStatusAndStandardError) {
  TempDir dir;
  const std::string gebco = Copy("gebco_layout.nc");
  const BinaryRun ok = RunBinary({gebco, "grid.dat"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.err, "");
  EXPECT_NE(ok.out.find(" Wrote grid.dat\n"), std::string::npos) << ok.out;

  const BinaryRun bad = RunBinary({gebco, "other.dat", "--variable", "nothing"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "ReadNetcdfBathymetry - TavroGridConvert - ERR02\n");
  EXPECT_EQ(bad.out, " gebco_layout.nc has no variable nothing; its 2D variables: elevation\n");
  EXPECT_FALSE(fs::exists("other.dat"));

  const BinaryRun help = RunBinary({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
}

// The whole path on a ROMS grid across 0/360, with the real programs: convert, filter, report, convert back,
// --into. The report's volume agrees with the one from the file's own metric factors (cell areas from the
// corners differ slightly from 1 / (pm pn)), before and after the filter, and the cell centres written back
// are the rho points (modulo 360).
TEST(GridConvertBinaryTest, SeamCrossingRomsWorkflow) {
  TempDir dir;
  const std::string roms = Copy("roms_seam.nc");
  ASSERT_EQ(RunBinary({roms, "roms.dat"}).exitCode, 0);
  dir.Write("Filter.dat", "IN_BATIM : roms.dat\nOUT_BATIM : filtered.dat\nFILTER_RADIUS : 1\nFACTOR : 0.5\n");
  ASSERT_EQ(RunBinary({}, "TavroBatimFilter").exitCode, 0);
  const BinaryRun report =
      RunBinary({"roms.dat", "filtered.dat", "--json", "report.json"}, "TavroBathyReport");
  ASSERT_EQ(report.exitCode, 0) << report.err;
  ASSERT_EQ(RunBinary({"filtered.dat", "back.nc"}).exitCode, 0);
  ASSERT_EQ(RunBinary({"filtered.dat", "--into", roms, "smooth.nc"}).exitCode, 0);

  // The volumes of the report, BEFORE then AFTER.
  std::vector<double> reported;
  const std::string json = ReadFile("report.json");
  for (std::size_t at = json.find("\"volume_m3\":"); at != std::string::npos;
       at = json.find("\"volume_m3\":", at + 1)) {
    std::size_t start = json.find_first_not_of(" :", at + 12);
    std::size_t end = json.find_first_of(",}\n", start);
    reported.push_back(Number(json.substr(start, end - start)));
  }
  ASSERT_EQ(reported.size(), 2u) << json;

  const std::vector<double> pm = ReadVar<double>(roms, "pm");
  const std::vector<double> pn = ReadVar<double>(roms, "pn");
  const std::vector<double> mask = ReadVar<double>(roms, "mask_rho");
  const auto volume = [&](const std::vector<double>& h) {
    double sum = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k)
      if (mask[k] != 0.0) sum += h[k] / (pm[k] * pn[k]);
    return sum;
  };
  const double before = volume(ReadVar<double>(roms, "h"));
  const double after = volume(ReadVar<double>("smooth.nc", "h"));
  EXPECT_NEAR(reported[0] / before, 1.0, 0.01) << reported[0] << " against " << before;
  EXPECT_NEAR(reported[1] / after, 1.0, 0.01) << reported[1] << " against " << after;
  EXPECT_NE(after, before);  // the filter changed the depths

  const std::vector<double> lonRho = ReadVar<double>(roms, "lon_rho");
  const std::vector<double> latRho = ReadVar<double>(roms, "lat_rho");
  const std::vector<double> lon = ReadVar<double>("back.nc", "lon");
  const std::vector<double> lat = ReadVar<double>("back.nc", "lat");
  ASSERT_EQ(lon.size(), lonRho.size());
  ASSERT_EQ(lat.size(), latRho.size());
  for (std::size_t k = 0; k < lon.size(); ++k) {
    EXPECT_NEAR(std::remainder(lon[k] - lonRho[k], 360.0), 0.0, 0.001) << k;
    EXPECT_NEAR(lat[k], latRho[k], 0.001) << k;
  }
}

}  // namespace
}  // namespace tavro
