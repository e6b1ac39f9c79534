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
#include <charconv>
#include <cmath>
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

// A metric grid data file of 3 x 4 cells given by its corners (no axis could hold them: the node columns
// lean and the rows bend), with two land cells.
std::string MetricCornerGrid() {
  std::string text =
      "COMENT1 : metric corners\nCOMENT2 : test\nILB_IUB : 1 3\nJLB_JUB : 1 4\nCOORD_TIP : 5\n"
      "ORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : -9\n<CornersXY>\n";
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 4; ++j)
      text += test::NumberText(250.0 * j + 12.5 * i + 0.5 * i * j) + " " +
              test::NumberText(200.0 * i + 5.0 * j) + "\n";
  text += "<\\CornersXY>\n<BeginGridData2D>\n";
  for (const char* depth : {"10", "12.5", "-99", "30", "41", "18.25", "22", "25", "7", "9.5", "60", "-99"})
    text += std::string(depth) + "\n";
  return text + "<EndGridData2D>\n";
}

// A curvilinear grid filtered to netCDF (the ROMS grid across 0/360, a metric grid of corners converted to
// netCDF) is read back by every program: converted back, it is the grid data file the filter writes; filtered
// again with radius 0 and factor 1, every value and coordinate comes back; the companions give what they give
// on the grid data file.
TEST(NetcdfE2ETest, ACurvilinearNetcdfOutputIsReadBackByEveryProgram) {
  const struct {
    const char* name;
    bool metric;
  } cases[] = {{"ROMS across 0/360", false}, {"metric corners", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    if (c.metric) {
      dir.Write("grid.dat", MetricCornerGrid());
      ASSERT_EQ(RunBinary("TavroGridConvert", {"grid.dat", "in.nc"}).exitCode, 0);
    } else {
      fs::copy_file(Fixture("roms_seam.nc"), "in.nc");
    }
    for (const char* out : {"out.nc", "out.dat"}) {
      dir.Write("Filter.dat", std::string("IN_BATIM : in.nc\nOUT_BATIM : ") + out + "\n" + kRadius);
      const BinaryRun run = RunBinary("TavroBatimFilter");
      ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    }

    // Back to a grid data file: the filter's own, to the 7 digits of its coordinates, the same depths.
    const BinaryRun back = RunBinary("TavroGridConvert", {"out.nc", "back.dat"});
    ASSERT_EQ(back.exitCode, 0) << back.err << back.out;
    const std::string filtered = test::ReadFile("out.dat");
    const std::string converted = test::ReadFile("back.dat");
    for (const char* key : {"ILB_IUB", "JLB_JUB", "COORD_TIP"}) {
      const auto line = [&](const std::string& text) {
        const std::size_t at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
      };
      EXPECT_EQ(line(converted), line(filtered)) << key;
    }
    const std::vector<double> nodes = test::BlockNumbers(filtered, "<CornersXY>", "<\\CornersXY>");
    const std::vector<double> nodesBack = test::BlockNumbers(converted, "<CornersXY>", "<\\CornersXY>");
    ASSERT_EQ(nodesBack.size(), nodes.size());
    ASSERT_FALSE(nodes.empty());
    for (std::size_t k = 0; k < nodes.size(); ++k)
      EXPECT_NEAR(nodesBack[k], nodes[k], 1e-6 * std::max(1.0, std::fabs(nodes[k]))) << "corner value " << k;
    const std::vector<double> depths = test::BlockNumbers(filtered, "<BeginGridData2D>", "<EndGridData2D>");
    const std::vector<double> depthsBack =
        test::BlockNumbers(converted, "<BeginGridData2D>", "<EndGridData2D>");
    ASSERT_EQ(depthsBack.size(), depths.size());
    for (std::size_t k = 0; k < depths.size(); ++k)
      EXPECT_EQ(static_cast<float>(depthsBack[k]), static_cast<float>(depths[k])) << "depth " << k;

    // Filtered again to netCDF with radius 0 and factor 1: every bit of the depths and the coordinates.
    dir.Write("Filter.dat", "IN_BATIM : out.nc\nOUT_BATIM : again.nc\nFILTER_RADIUS : 0\nFACTOR : 1\n");
    const BinaryRun again = RunBinary("TavroBatimFilter");
    ASSERT_EQ(again.exitCode, 0) << again.err << again.out;
    EXPECT_EQ(again.err, "");
    const std::string x = c.metric ? "x" : "lon";
    const std::string y = c.metric ? "y" : "lat";
    for (const std::string& variable : {std::string("depth"), x, y, x + "_bnds", y + "_bnds"}) {
      SCOPED_TRACE(variable);
      ExpectSameBits(Values("again.nc", variable), Values("out.nc", variable));
    }

    // The companions: the same report (but for the file's name), the same HDF5 grid, the same edit.
    const BinaryRun fromNetcdf = RunBinary("TavroBathyReport", {"out.nc"});
    const BinaryRun fromText = RunBinary("TavroBathyReport", {"out.dat"});
    ASSERT_EQ(fromNetcdf.exitCode, 0) << fromNetcdf.err << fromNetcdf.out;
    EXPECT_EQ(fromNetcdf.err, "");
    std::string expected = fromText.out;
    expected.replace(expected.find("out.dat"), 7, "out.nc");
    EXPECT_EQ(fromNetcdf.out, expected);
    const BinaryRun hdf5 = RunBinary("TavroGridToHDF5", {"out.nc", "a.h5"});
    ASSERT_EQ(hdf5.exitCode, 0) << hdf5.err;
    ASSERT_EQ(RunBinary("TavroGridToHDF5", {"out.dat", "b.h5"}).exitCode, 0);
    EXPECT_EQ(std::system("h5diff a.h5 b.h5 >/dev/null 2>&1"), 0);
    const BinaryRun edit = RunBinary("TavroGridEdit", {"--min-depth", "20", "out.nc", "a.dat"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    ASSERT_EQ(RunBinary("TavroGridEdit", {"--min-depth", "20", "out.dat", "b.dat"}).exitCode, 0);
    // But for the comment lines, which say where each input came from.
    const auto body = [](const std::string& text) { return text.substr(text.find("\n\n")); };
    EXPECT_EQ(body(test::ReadFile("a.dat")), body(test::ReadFile("b.dat")));
  }
}

// A curvilinear netCDF file whose cells do not meet stops every program with one line and exit 1, and
// leaves no output.
TEST(NetcdfE2ETest, ACurvilinearFileWhoseCellsDoNotMeetStops) {
  const test::TempDir dir;
  dir.Write("grid.dat", MetricCornerGrid());
  ASSERT_EQ(RunBinary("TavroGridConvert", {"grid.dat", "in.nc"}).exitCode, 0);
  int ncid = 0;
  int varid = 0;
  ASSERT_EQ(nc_open("in.nc", NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "y_bnds", &varid), NC_NOERR);
  const std::size_t at[3] = {1, 2, 0};  // node (1, 2), the corner of lowest indices of cell (1, 2)
  const double moved = 250.0;
  ASSERT_EQ(nc_put_var1_double(ncid, varid, at, &moved), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  dir.Write("Filter.dat", std::string("IN_BATIM : in.nc\nOUT_BATIM : out.nc\n") + kRadius);
  const struct {
    const char* program;
    std::vector<std::string> args;
  } programs[] = {{"TavroBatimFilter", {}},
                  {"TavroGridConvert", {"in.nc", "out.dat"}},
                  {"TavroBathyReport", {"in.nc"}},
                  {"TavroGridToHDF5", {"in.nc", "out.h5"}},
                  {"TavroGridEdit", {"--min-depth", "5", "in.nc", "out.dat"}}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const BinaryRun run = RunBinary(p.program, p.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("ReadCurvilinearBathymetry - ") + p.program + " - ERR06\n");
    EXPECT_NE(
        run.out.find(" in.nc: corner 2 of cell (eta 0, xi 1) is at 513.5 210 in the bounds of x/y, but "
                     "corner 0 of cell (eta 1, xi 2), the same node, is at 513.5 250: the cells do not meet"),
        std::string::npos)
        << run.out;
  }
  EXPECT_EQ(test::FileNames(dir.path()),
            (std::vector<std::string>{"Error_and_Messages_1.log", "Filter.dat", "UsedKeyWords_1.dat",
                                      "grid.dat", "in.nc"}));
}

}  // namespace
}  // namespace tavro
