// netCDF straight through the programs, on the committed fixtures of tests/data/netcdf, with the real
// binaries in fresh directories: the filter run on a netCDF file writes the depths of convert, filter and
// convert back, bit for bit (with and without a region); a round trip with radius 0 and factor 1 gives back
// the converted values and the file's own coordinates; the report and the HDF5 command read a netCDF file as
// they read its converted grid data file, and so does the edit command.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

struct BinaryRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A real program of the build, with arguments, in the working directory.
BinaryRun RunBinary(std::string_view program, const std::vector<std::string>& args = {}) {
  const fs::path binary = fs::path(TAVRO_BINARY_DIR) / "bin" / program;
  std::string command = "'" + binary.string() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " </dev/null >run.out 2>run.err";
  const int raw = std::system(command.c_str());
  BinaryRun run;
  run.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = test::ReadFile("run.out");
  run.err = test::ReadFile("run.err");
  fs::remove("run.out");
  fs::remove("run.err");
  return run;
}

std::string Fixture(std::string_view name) {
  return std::string(TAVRO_TEST_DATA_DIR) + "/netcdf/" + std::string(name);
}

// Every value of a variable as 64-bit reals (exact for the float and integer types the files use).
std::vector<double> Values(const std::string& file, const std::string& variable) {
  int ncid = 0;
  int varid = 0;
  EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR) << file;
  EXPECT_EQ(nc_inq_varid(ncid, variable.c_str(), &varid), NC_NOERR) << file << " " << variable;
  int dims = 0;
  int dimIds[NC_MAX_VAR_DIMS] = {};
  nc_inq_var(ncid, varid, nullptr, nullptr, &dims, dimIds, nullptr);
  std::size_t count = 1;
  for (int d = 0; d < dims; ++d) {
    std::size_t length = 0;
    nc_inq_dimlen(ncid, dimIds[d], &length);
    count *= length;
  }
  std::vector<double> values(count);
  EXPECT_EQ(nc_get_var_double(ncid, varid, values.data()), NC_NOERR);
  nc_close(ncid);
  return values;
}

// Bit for bit, NaN included.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k])) << "value " << k;
}

struct Case {
  const char* name;
  const char* fixture;
  const char* keywords;                     // netCDF keywords of Filter.dat
  std::vector<std::string> convertOptions;  // the same for TavroGridConvert
  const char* filter;                       // the filter's own keywords
};

const char* const kRadius = "FILTER_RADIUS : 1\nFACTOR : 0.3\n";
const char* const kSlope = "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.05\n";

std::vector<Case> Cases() {
  return {
      {"regular lon-lat (ETOPO5 crop)", "etopo5_aegean.nc", "", {}, kRadius},
      {"regular lon-lat, region",
       "etopo5_aegean.nc",
       "<BeginRegion>\n24 25.5 36.5 37.5\n<EndRegion>\n",
       {"--region", "24", "25.5", "36.5", "37.5"},
       kSlope},
      {"global, region across the seam",
       "global_seam.nc",
       "<BeginRegion>\n350 10 -30 30\n<EndRegion>\n",
       {"--region", "350", "10", "-30", "30"},
       kRadius},
      {"GMT x/y", "gmt_layout.nc", "IN_POSITIVE : up\n", {"--positive", "up"}, kRadius},
      {"GEBCO int16", "gebco_layout.nc", "IN_MIN_DEPTH : 3\n", {"--min-depth", "3"}, kSlope},
      {"ROMS grid file", "roms_grid.nc", "", {}, kSlope},
      {"ROMS across 0/360", "roms_seam.nc", "IN_LAND_DEPTH : 1\n", {"--land-depth", "1"}, kRadius},
      // Packed integers: the depths are unpacked in 64 bits and rounded once to 32 on the way into the text.
      {"int16 packed, scale and offset", "packed.nc", "IN_POSITIVE : up\n", {"--positive", "up"}, kRadius},
      {"ROMS h int16 packed", "roms_packed.nc", "", {}, kRadius},
  };
}

TEST(NetcdfE2ETest, TheFilterOnNetcdfWritesTheDepthsOfConvertFilterAndConvertBack) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    fs::copy_file(Fixture(c.fixture), "in.nc");
    dir.Write("Filter.dat", std::string("IN_BATIM : in.nc\nOUT_BATIM : direct.nc\n") + c.keywords + c.filter);
    const BinaryRun direct = RunBinary("TavroBatimFilter");
    ASSERT_EQ(direct.exitCode, 0) << direct.err << direct.out;
    EXPECT_EQ(direct.err, "");

    std::vector<std::string> convert = {"in.nc", "in.dat"};
    convert.insert(convert.end(), c.convertOptions.begin(), c.convertOptions.end());
    ASSERT_EQ(RunBinary("TavroGridConvert", convert).exitCode, 0);
    dir.Write("Filter.dat", std::string("IN_BATIM : in.dat\nOUT_BATIM : text.dat\n") + c.filter);
    const BinaryRun text = RunBinary("TavroBatimFilter");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(RunBinary("TavroGridConvert", {"text.dat", "back.nc"}).exitCode, 0);

    ExpectSameBits(Values("direct.nc", "depth"), Values("back.nc", "depth"));
    // The same run, the same console: the netCDF reading adds no line to the filter's output.
    EXPECT_EQ(direct.out, text.out);
    // Nothing is left beside the outputs (the temporary grid data files are gone).
    EXPECT_EQ(test::FileNames(dir.path()),
              (std::vector<std::string>{"Error_and_Messages_1.log", "Filter.dat", "UsedKeyWords_1.dat",
                                        "back.nc", "direct.nc", "in.dat", "in.nc", "text.dat"}));
  }
}

// A grid of more rows than one chunk of the netCDF depths holds, whose last chunk is short (300 rows of
// 1000 cells; 262 a chunk): the filter run on its netCDF file writes the depths of convert, filter and
// convert back, and a grid data input gives a netCDF output of the same depths.
TEST(NetcdfE2ETest, AGridOfSeveralChunksGoesThroughAsItsText) {
  const test::TempDir dir;
  const int rows = 300;
  const int cols = 1000;
  std::vector<float> depths;
  for (int k = 0; k < rows * cols; ++k)
    depths.push_back(k % cols < 40 ? -99.0f
                                   : 5.0f + static_cast<float>((std::int64_t{k} * 7919) % 4001) / 3.0f);
  dir.Write("grid.dat", test::MetricGridWithDepths(rows, cols, depths, 25.0).text());
  ASSERT_EQ(RunBinary("TavroGridConvert", {"grid.dat", "in.nc"}).exitCode, 0);
  dir.Write("Filter.dat", std::string("IN_BATIM : in.nc\nOUT_BATIM : direct.nc\n") + kRadius);
  ASSERT_EQ(RunBinary("TavroBatimFilter").exitCode, 0);
  ASSERT_EQ(RunBinary("TavroGridConvert", {"in.nc", "in.dat"}).exitCode, 0);
  dir.Write("Filter.dat", std::string("IN_BATIM : in.dat\nOUT_BATIM : text.dat\n") + kRadius);
  ASSERT_EQ(RunBinary("TavroBatimFilter").exitCode, 0);
  ASSERT_EQ(RunBinary("TavroGridConvert", {"text.dat", "back.nc"}).exitCode, 0);
  dir.Write("Filter.dat", std::string("IN_BATIM : in.dat\nOUT_BATIM : fromtext.nc\n") + kRadius);
  ASSERT_EQ(RunBinary("TavroBatimFilter").exitCode, 0);
  ExpectSameBits(Values("direct.nc", "depth"), Values("back.nc", "depth"));
  ExpectSameBits(Values("fromtext.nc", "depth"), Values("back.nc", "depth"));
  ExpectSameBits(Values("fromtext.nc", "x"), Values("back.nc", "x"));
}

TEST(NetcdfE2ETest, ARadiusZeroRoundTripGivesBackTheValuesAndTheCoordinates) {
  // The output's coordinate variables against the input's: 1D axes in increasing order (as the grid lays
  // them out, so a north-down file's latitudes come back sorted), ROMS rho points as they are.
  const struct {
    const char* fixture;
    std::vector<std::pair<std::string, std::string>> coordinates;  // output variable, input variable
    bool sort;
  } cases[] = {
      {"etopo5_aegean.nc", {{"lon", "ETOPO05_X"}, {"lat", "ETOPO05_Y"}}, true},
      {"gmt_layout.nc", {{"x", "x"}, {"y", "y"}}, true},
      {"gebco_layout.nc", {{"lon", "lon"}, {"lat", "lat"}}, true},
      {"roms_grid.nc", {{"lon", "lon_rho"}, {"lat", "lat_rho"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const test::TempDir dir;
    fs::copy_file(Fixture(c.fixture), "in.nc");
    dir.Write("Filter.dat", "IN_BATIM : in.nc\nOUT_BATIM : out.nc\nFILTER_RADIUS : 0\nFACTOR : 1\n");
    ASSERT_EQ(RunBinary("TavroBatimFilter").exitCode, 0);
    ASSERT_EQ(RunBinary("TavroGridConvert", {"in.nc", "in.dat"}).exitCode, 0);
    ASSERT_EQ(RunBinary("TavroGridConvert", {"in.dat", "converted.nc"}).exitCode, 0);
    ExpectSameBits(Values("out.nc", "depth"), Values("converted.nc", "depth"));
    // The run's settings and the input's history travel with the output.
    int ncid = 0;
    ASSERT_EQ(nc_open("out.nc", NC_NOWRITE, &ncid), NC_NOERR);
    int radius = -1;
    EXPECT_EQ(nc_get_att_int(ncid, NC_GLOBAL, "tavro_filter_radius", &radius), NC_NOERR);
    EXPECT_EQ(radius, 0);
    std::size_t length = 0;
    EXPECT_EQ(nc_inq_attlen(ncid, NC_GLOBAL, "history", &length), NC_NOERR);
    std::string history(length, '\0');
    EXPECT_EQ(nc_get_att_text(ncid, NC_GLOBAL, "history", history.data()), NC_NOERR);
    nc_close(ncid);
    EXPECT_NE(history.find(" TavroBatimFilter "), std::string::npos) << history;
    if (std::string_view(c.fixture) == "etopo5_aegean.nc") {
      EXPECT_NE(history.find("\n12 x 16 crop of ETOPO5"), std::string::npos) << history;
    }
    // Every digit of the input's coordinates, none lost to the 7 digits of the grid data file's text.
    for (const auto& [outVariable, inVariable] : c.coordinates) {
      SCOPED_TRACE(outVariable);
      std::vector<double> in = Values("in.nc", inVariable);
      if (c.sort) std::sort(in.begin(), in.end());
      ExpectSameBits(Values("out.nc", outVariable), in);
    }
  }
}

TEST(NetcdfE2ETest, TheCompanionCommandsReadNetcdfAsItsGridDataFile) {
  for (const char* fixture : {"etopo5_aegean.nc", "gmt_layout.nc", "gebco_layout.nc", "roms_seam.nc"}) {
    SCOPED_TRACE(fixture);
    const test::TempDir dir;
    fs::copy_file(Fixture(fixture), "in.nc");
    ASSERT_EQ(RunBinary("TavroGridConvert", {"in.nc", "in.dat"}).exitCode, 0);
    const BinaryRun fromNetcdf = RunBinary("TavroBathyReport", {"in.nc"});
    const BinaryRun fromText = RunBinary("TavroBathyReport", {"in.dat"});
    ASSERT_EQ(fromNetcdf.exitCode, 0) << fromNetcdf.err;
    EXPECT_EQ(fromNetcdf.err, "");
    std::string expected = fromText.out;
    expected.replace(expected.find("in.dat"), 6, "in.nc");
    EXPECT_EQ(fromNetcdf.out, expected);

    const BinaryRun hdf5 = RunBinary("TavroGridToHDF5", {"in.nc", "a.h5"});
    ASSERT_EQ(hdf5.exitCode, 0) << hdf5.err;
    EXPECT_EQ(hdf5.err, "");
    ASSERT_EQ(RunBinary("TavroGridToHDF5", {"in.dat", "b.h5"}).exitCode, 0);
    EXPECT_EQ(std::system("h5diff a.h5 b.h5 >/dev/null 2>&1"), 0);

    const BinaryRun edit = RunBinary("TavroGridEdit", {"--min-depth", "5", "in.nc", "a.dat"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    ASSERT_EQ(RunBinary("TavroGridEdit", {"--min-depth", "5", "in.dat", "b.dat"}).exitCode, 0);
    EXPECT_EQ(test::ReadFile("a.dat"), test::ReadFile("b.dat"));
  }
}

TEST(NetcdfE2ETest, StopsOnNetcdfInputsSayWhatIsWrong) {
  const test::TempDir dir;
  fs::copy_file(Fixture("etopo5_aegean.nc"), "in.nc");
  // A region outside the grid stops with the reader's line, naming the options file's block.
  dir.Write(
      "Filter.dat",
      "IN_BATIM : in.nc\nOUT_BATIM : out.nc\nFILTER_RADIUS : 1\n<BeginRegion>\n100 110 0 10\n<EndRegion>\n");
  const BinaryRun outside = RunBinary("TavroBatimFilter");
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_EQ(outside.err, "ReadNetcdfBathymetry - TavroBatimFilter - ERR05\n");
  EXPECT_NE(outside.out.find(" <BeginRegion> 100 110 holds no point of"), std::string::npos) << outside.out;
  EXPECT_FALSE(fs::exists("out.nc"));

  // A netCDF keyword on a grid data file is a slip: refused, as the converter refuses it.
  ASSERT_EQ(RunBinary("TavroGridConvert", {"in.nc", "in.dat"}).exitCode, 0);
  dir.Write("Filter.dat", "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\nIN_VARIABLE : z\n");
  const BinaryRun text = RunBinary("TavroBatimFilter");
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err, "ConstructDomain - TavroBatimFilter - ERR07\n");
  EXPECT_NE(
      text.out.find(" Filter.dat, line 4: IN_VARIABLE : z applies to a netCDF IN_BATIM; in.dat is a grid "
                    "data file\n"),
      std::string::npos)
      << text.out;

  // A stop of the netCDF reader names the program that runs, whichever it is; its line points at the
  // converter's option that would pick the field.
  fs::copy_file(Fixture("int64.nc"), "two.nc");
  const struct {
    const char* program;
    std::vector<std::string> args;
  } companions[] = {{"TavroBathyReport", {"two.nc"}},
                    {"TavroGridToHDF5", {"two.nc", "two.h5"}},
                    {"TavroGridEdit", {"--min-depth", "5", "two.nc", "two.dat"}},
                    {"TavroGridConvert", {"two.nc", "two.dat"}}};
  for (const auto& c : companions) {
    SCOPED_TRACE(c.program);
    const BinaryRun run = RunBinary(c.program, c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("ReadNetcdfBathymetry - ") + c.program + " - ERR04\n");
    EXPECT_NE(run.out.find(" two.nc has several 2D fields (elevation, depth); choose one with "),
              std::string::npos)
        << run.out;
  }
  EXPECT_FALSE(fs::exists("two.h5") || fs::exists("two.dat"));

  // The report on a netCDF file no longer shows the file's bytes; its stop names the file.
  dir.Write("broken.nc", std::string("CDF\x01\0\0\0\0garbage", 15));
  const BinaryRun report = RunBinary("TavroBathyReport", {"broken.nc"});
  EXPECT_EQ(report.exitCode, 1);
  EXPECT_EQ(report.out.find("garbage"), std::string::npos) << report.out;
}

// The filter's netCDF output says where it came from: the run's history line (the options file and the
// options used) above the input's own history, and the filter's parameters as attributes; xarray opens it.
TEST(NetcdfE2ETest, TheFilterOutputCarriesItsProvenance) {
  const test::TempDir dir;
  fs::copy_file(Fixture("etopo5_aegean.nc"), "in.nc");
  dir.Write("run.dat", std::string("IN_BATIM : in.nc\nOUT_BATIM : out.nc\n") + kSlope);
  const BinaryRun run = RunBinary("TavroBatimFilter", {"run.dat"});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  int ncid = 0;
  ASSERT_EQ(nc_open("out.nc", NC_NOWRITE, &ncid), NC_NOERR);
  const auto text = [&](const char* name) {
    std::size_t length = 0;
    std::string value;
    if (nc_inq_attlen(ncid, NC_GLOBAL, name, &length) == NC_NOERR) {
      value.resize(length);
      nc_get_att_text(ncid, NC_GLOBAL, name, value.data());
    }
    return value;
  };
  const std::string history = text("history");
  EXPECT_EQ(text("tavro_filter"), "slope limiter");
  EXPECT_EQ(text("tavro_filter_slope_scope"), "LIMITER");
  float limit = 0.0f;
  EXPECT_EQ(nc_get_att_float(ncid, NC_GLOBAL, "tavro_filter_slope_parameter", &limit), NC_NOERR);
  EXPECT_EQ(limit, 0.05f);
  nc_close(ncid);
  const std::size_t newline = history.find('\n');
  ASSERT_NE(newline, std::string::npos) << history;
  EXPECT_TRUE(std::regex_match(history.substr(0, newline),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ TavroBatimFilter \S+: run\.dat )"
                                          R"(IN_BATIM=in\.nc OUT_BATIM=out\.nc SIGMA_SMOOTH=1 )"
                                          R"(SLOPE_PARAMETER=0\.05 SLOPE_SCOPE=LIMITER .*)")))
      << history;
  EXPECT_EQ(history.substr(newline + 1),
            "12 x 16 crop of ETOPO5 (public domain) from Debian's ferret-datasets etopo5.cdf");
  if (std::system("/usr/bin/python3 -c 'import xarray' >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system("/usr/bin/python3 -c \"import xarray as xr; d = xr.open_dataset('out.nc'); "
                          "assert d.attrs['tavro_filter'] == 'slope limiter'; assert d.depth.ndim == 2\""),
              0);
  }
}

}  // namespace
}  // namespace tavro
