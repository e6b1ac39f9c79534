// Provenance of the converter's netCDF outputs: the CF history line (its text for a fixed time, its shape and
// time for a real run, the history of a --grid-from or --into source kept below it) and the grid mapping of
// projected grids, checked against the base library's own inversions through PROJ as a peer; xarray and GMT
// still read the files.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "support/temp_dir.hpp"
#include "tools/grid_convert/grid_convert.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

int Convert(const std::vector<std::string>& args) {
  console::ConsoleCapture quiet;
  return grid_convert::Run(args);
}

std::string Sample(std::string_view name) {
  const std::string copy(name);
  fs::copy_file(fs::path(TAVRO_TEST_DATA_DIR) / "netcdf" / name, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// A text attribute of a variable (NC_GLOBAL for the file's); "" when absent.
std::string Attribute(const std::string& file, const char* variable, const char* name) {
  int ncid = -1;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return "cannot open " + file;
  int varid = NC_GLOBAL;
  std::string value;
  std::size_t length = 0;
  if ((variable == nullptr || nc_inq_varid(ncid, variable, &varid) == NC_NOERR) &&
      nc_inq_attlen(ncid, varid, name, &length) == NC_NOERR) {
    value.resize(length);
    nc_get_att_text(ncid, varid, name, value.data());
  }
  nc_close(ncid);
  return value;
}

double NumberAttribute(const std::string& file, const char* name) {
  int ncid = -1;
  double value = NAN;
  int varid = -1;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return value;
  if (nc_inq_varid(ncid, "crs", &varid) == NC_NOERR) nc_get_att_double(ncid, varid, name, &value);
  nc_close(ncid);
  return value;
}

void SetHistory(const std::string& file, const std::string& history) {
  int ncid = -1;
  ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_redef(ncid), NC_NOERR);
  ASSERT_EQ(nc_put_att_text(ncid, NC_GLOBAL, "history", history.size(), history.data()), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
}

TEST(ProvenanceTest, ShellWordsReadBackAsTheSameWords) {
  const struct {
    std::vector<std::string> words;
    const char* text;
  } cases[] = {
      {{"grid.dat", "out.nc"}, "grid.dat out.nc"},
      {{"--region", "-10.5", "3", "+4", "5e1"}, "--region -10.5 3 +4 5e1"},
      {{"rd out.nc"}, "'rd out.nc'"},
      {{"it's.dat"}, "'it'\\''s.dat'"},
      {{""}, "''"},
      {{"$HOME/a;b", "*.nc", "a\nb"}, "'$HOME/a;b' '*.nc' 'a\nb'"},
      {{"--land-depth=1", "user@host:x,y"}, "--land-depth=1 user@host:x,y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(netcdf_grid::ShellWords(c.words), c.text);
    // The shell itself gives back the words, one per line (printf repeats its format for each).
    if (c.words.size() == 1 && c.words[0].find('\n') == std::string::npos) {
      EXPECT_EQ(test::Shell("printf '%s|' " + netcdf_grid::ShellWords(c.words)), c.words[0] + "|");
    }
  }
}

TEST(ProvenanceTest, HistoryPutsTheRunFirstAtItsUtcTime) {
  netcdf_grid::Provenance p;
  p.program = "TavroGridConvert";
  p.version = "0.1.0";
  p.options = "grid.dat out.nc";
  p.utcSeconds = 0;
  EXPECT_EQ(netcdf_grid::History(p), "1970-01-01T00:00:00Z TavroGridConvert 0.1.0: grid.dat out.nc");
  // 2026-12-26 01:41:02 UTC, a time of day past noon in no zone's favour: gmtime, not localtime.
  p.utcSeconds = 1798249262;
  p.priorHistory = "2025-01-01T00:00:00Z TavroBatimFilter 0.1.0: Filter.dat\nsome older line";
  EXPECT_EQ(netcdf_grid::History(p),
            "2026-12-26T01:41:02Z TavroGridConvert 0.1.0: grid.dat out.nc\n"
            "2025-01-01T00:00:00Z TavroBatimFilter 0.1.0: Filter.dat\nsome older line");
  p.options.clear();
  EXPECT_EQ(netcdf_grid::HistoryLine(p), "2026-12-26T01:41:02Z TavroGridConvert 0.1.0");
}

// SOURCE_DATE_EPOCH stands for the clock when it holds whole seconds; a fixed time of the caller goes first.
TEST(ProvenanceTest, SourceDateEpochFixesTheTime) {
  netcdf_grid::Provenance p;
  p.program = "P";
  p.version = "1";
  const struct {
    const char* value;
    bool used;
  } cases[] = {{"86400", true}, {"0", true}, {"", false}, {"12abc", false}, {"-5", false}, {" 7", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", c.value, 1), 0);
    const std::time_t before = std::time(nullptr);
    const std::string line = netcdf_grid::HistoryLine(p);
    if (c.used) {
      EXPECT_EQ(line, std::string(c.value) == "0" ? "1970-01-01T00:00:00Z P 1" : "1970-01-02T00:00:00Z P 1");
    } else {
      EXPECT_EQ(line.substr(0, 4), std::to_string(1900 + gmtime(&before)->tm_year));
    }
    p.utcSeconds = 60;
    EXPECT_EQ(netcdf_grid::HistoryLine(p), "1970-01-01T00:01:00Z P 1");
    p.utcSeconds.reset();
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

// The line of a real run: its shape, and a time between the clock before and after the run.
TEST(ProvenanceTest, ConvertedFilesCarryTheRunAndTheirSourcesHistory) {
  unsetenv("SOURCE_DATE_EPOCH");  // the clock, not a time the environment fixes
  TempDir dir;
  const std::string etopo = Sample("etopo5_aegean.nc");
  ASSERT_EQ(Convert({etopo, "grid.dat"}), 0);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Convert({"grid.dat", "plain.nc"}), 0);
  ASSERT_EQ(Convert({"grid.dat", "from source.nc", "--grid-from", etopo}), 0);
  const std::time_t after = std::time(nullptr);

  const std::string line = Attribute("plain.nc", nullptr, "history");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m,
                               std::regex(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z TavroGridConvert )" +
                                          std::string(app::ProjectVersion()) + ": grid\\.dat plain\\.nc")))
      << line;
  std::tm utc{};
  utc.tm_year = std::stoi(m[1]) - 1900;
  utc.tm_mon = std::stoi(m[2]) - 1;
  utc.tm_mday = std::stoi(m[3]);
  utc.tm_hour = std::stoi(m[4]);
  utc.tm_min = std::stoi(m[5]);
  utc.tm_sec = std::stoi(m[6]);
  const std::time_t stamped = timegm(&utc);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);

  // The source's own history, below the run's line.
  const std::string history = Attribute("from source.nc", nullptr, "history");
  EXPECT_EQ(history.substr(history.find('\n') + 1),
            "12 x 16 crop of ETOPO5 (public domain) from Debian's ferret-datasets etopo5.cdf");
  EXPECT_NE(history.find(" TavroGridConvert " + std::string(app::ProjectVersion()) +
                         ": grid.dat 'from source.nc' --grid-from etopo5_aegean.nc\n"),
            std::string::npos)
      << history;
  EXPECT_EQ(netcdf_grid::ReadHistory("from source.nc"), history);
  EXPECT_EQ(netcdf_grid::ReadHistory("grid.dat"), "");
}

TEST(ProvenanceTest, IntoKeepsTheRomsGridsHistoryBelowTheRun) {
  TempDir dir;
  const std::string roms = Sample("roms_grid.nc");
  ASSERT_EQ(Convert({roms, "grid.dat"}), 0);
  SetHistory(roms, "made by hand\nfrom a seamount");
  ASSERT_EQ(Convert({"grid.dat", "--into", roms, "out.nc"}), 0);
  const std::string history = Attribute("out.nc", nullptr, "history");
  EXPECT_EQ(history.substr(history.find('\n') + 1), "made by hand\nfrom a seamount");
  EXPECT_TRUE(std::regex_match(history.substr(0, history.find('\n')),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ TavroGridConvert \S+: )"
                                          R"(grid\.dat out\.nc --into roms_grid\.nc)")))
      << history;
}

// A metric grid of coordinate type `coordTip` (zone `zone` for UTM) whose nodes are 1 km apart from
// (x0, y0).
std::string ProjectedGrid(int coordTip, int zone, double x0, double y0) {
  std::ostringstream text;
  text << "COMENT1 : test\nCOMENT2 : test\nILB_IUB : 1 2\nJLB_JUB : 1 3\nCOORD_TIP : " << coordTip << "\n";
  if (coordTip == 2) text << "ZONE : " << zone << "\n";
  text.precision(17);
  // Nodes 1 km apart, or 1 degree on a geographic grid (whose latitudes must stay between the poles).
  const double step = coordTip == 1 || coordTip == 4 ? 1.0 : 1000.0;
  text << "ORIGIN : 0 0\n<BeginXX>\n";
  for (int j = 0; j < 4; ++j) text << x0 + step * j << "\n";
  text << "<EndXX>\n<BeginYY>\n";
  for (int i = 0; i < 3; ++i) text << y0 + step * i << "\n";
  text << "<EndYY>\n<BeginGridData2D>\n1\n2\n3\n4\n5\n-99\n<EndGridData2D>\n";
  return text.str();
}

// The PROJ pipeline the crs variable of `file` describes, from its CF attributes alone.
std::string ProjString(const std::string& file) {
  std::ostringstream p;
  p.precision(17);
  const auto n = [&](const char* name) { return NumberAttribute(file, name); };
  if (Attribute(file, "crs", "grid_mapping_name") == "transverse_mercator") {
    p << "+proj=tmerc +lat_0=" << n("latitude_of_projection_origin")
      << " +lon_0=" << n("longitude_of_central_meridian")
      << " +k_0=" << n("scale_factor_at_central_meridian");
  } else {
    p << "+proj=sterea +lat_0=" << n("latitude_of_projection_origin")
      << " +lon_0=" << n("longitude_of_projection_origin")
      << " +k_0=" << n("scale_factor_at_projection_origin");
  }
  p << " +x_0=" << n("false_easting") << " +y_0=" << n("false_northing") << " +a=" << n("semi_major_axis")
    << " +rf=" << n("inverse_flattening");
  return p.str();
}

// Each projected type: PROJ, given only the file's grid mapping, puts the grid's corners where the base
// library's inversion puts them. UTM and the Portuguese grid to 1e-7 degree (about 1 cm; the inversion is a
// truncated series); RD to 1e-6 degree, after taking off the library's datum shift to WGS84 (its constants
// are single precision, a few cm).
TEST(ProvenanceTest, ProjectedGridsGetTheMappingOfTheirInversion) {
  if (test::Shell("command -v proj").empty()) GTEST_SKIP() << "PROJ's proj is not installed";
  const struct {
    const char* name;
    int coordTip;
    int zone;
    double x0, y0;
    double toleranceDegrees;
  } cases[] = {
      {"UTM zone 29, Lisbon", 2, 29, 480000, 4290000, 1e-7},
      {"UTM zone 31, far from its meridian", 2, 31, 250000, 5600000, 1e-7},
      {"UTM zone 60, near the equator", 2, 60, 700000, 1000, 1e-7},
      {"Portuguese military grid", 3, 0, -50000, -100000, 1e-7},
      {"Dutch RD", 7, 0, 120000, 480000, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("grid.dat", ProjectedGrid(c.coordTip, c.zone, c.x0, c.y0));
    ASSERT_EQ(Convert({"grid.dat", "grid.nc"}), 0);
    EXPECT_EQ(Attribute("grid.nc", "depth", "grid_mapping"), "crs");
    const std::string proj = ProjString("grid.nc");
    // Every node through one run of proj, a line each.
    std::ostringstream nodes;
    nodes.precision(17);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) nodes << c.x0 + 1000.0 * j << " " << c.y0 + 1000.0 * i << "\n";
    std::istringstream answers(test::Shell("printf '%s' '" + nodes.str() + "' | proj -I -f %.10f " + proj));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double x = c.x0 + 1000.0 * j;
        const double y = c.y0 + 1000.0 * i;
        double lat = 0.0;
        double lon = 0.0;
        if (c.coordTip == 7) {
          RDToGeographic(x, y, lat, lon);
          // The library's shift from Bessel to WGS84 taken off by fixed-point iteration (it is linear and
          // small: three rounds reach 1e-12 degree).
          const double wgsLat = lat;
          const double wgsLon = lon;
          for (int round = 0; round < 3; ++round) {
            const double dLat = (-96.862 - 11.714 * (lat - 52) - 0.125 * (lon - 5)) * 1e-5;
            const double dLon = (0.329 * (lat - 52) - 37.902 - 14.667 * (lon - 5)) * 1e-5;
            lat = wgsLat - dLat;
            lon = wgsLon - dLon;
          }
        } else {
          UTMToGeographic(c.coordTip, c.zone, x, y, lat, lon);
        }
        double projLon = NAN;
        double projLat = NAN;
        answers >> projLon >> projLat;
        // The library's longitudes of zones 30 and up lie a turn below.
        const double dLon = std::remainder(lon - projLon, 360.0);
        EXPECT_NEAR(lat, projLat, c.toleranceDegrees) << "node " << i << " " << j << ": " << proj;
        EXPECT_NEAR(dLon, 0.0, c.toleranceDegrees) << "node " << i << " " << j << ": " << proj;
      }
    }
  }
}

// Where the position cannot be given by a CF mapping the file has none: geographic and local metric grids,
// and a UTM grid in the inversion's southern form (10000000 m plus the distance south, the mirror of the
// usual southern UTM).
TEST(ProvenanceTest, NoMappingWhereNoneHolds) {
  const struct {
    const char* name;
    int coordTip;
    double y0;
  } cases[] = {{"southern UTM", 2, 10100000}, {"metric", 5, 0}, {"simple geographic", 4, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("grid.dat", ProjectedGrid(c.coordTip, 29, c.coordTip == 4 ? 1 : 500000, c.y0));
    ASSERT_EQ(Convert({"grid.dat", "grid.nc"}), 0);
    EXPECT_EQ(Attribute("grid.nc", "depth", "grid_mapping"), "");
    EXPECT_EQ(test::Shell("ncdump -h grid.nc").find("crs"), std::string::npos);
  }
}

// Peers: xarray opens every kind of file with its history and grid mapping; GMT still reads a projected grid
// (the scalar crs variable does not hide the depth).
TEST(ProvenanceTest, XarrayAndGmtReadTheFiles) {
  TempDir dir;
  dir.Write("rd.dat", ProjectedGrid(7, 0, 120000, 480000));
  dir.Write("utm.dat", ProjectedGrid(2, 29, 480000, 4290000));
  ASSERT_EQ(Convert({"rd.dat", "rd.nc"}), 0);
  ASSERT_EQ(Convert({"utm.dat", "utm.nc"}), 0);
  if (test::Shell("/usr/bin/python3 -c 'import xarray' 2>&1 && echo ok") == "ok\n") {
    for (const char* file : {"rd.nc", "utm.nc"}) {
      SCOPED_TRACE(file);
      const std::string seen = test::Shell(
          std::string("/usr/bin/python3 -c \"import xarray as xr; d = xr.open_dataset('") + file +
          "', decode_coords='all'); print(d.depth.encoding.get('grid_mapping'), list(d.depth.coords), "
          "d.attrs['history'].split(' ')[1], float(d.depth.max()))\" 2>&1");
      EXPECT_EQ(seen, "crs ['x', 'y', 'crs'] TavroGridConvert 5.0\n");
    }
  }
  if (!test::Shell("command -v gmt").empty()) {
    EXPECT_NE(test::Shell("gmt grdinfo -C utm.nc 2>&1")
                  .find("utm.nc\t480000\t483000\t4290000\t4292000\t1\t5\t1000\t1000"
                        "\t3\t2"),
              std::string::npos)
        << test::Shell("gmt grdinfo -C utm.nc 2>&1");
  }
}

}  // namespace
}  // namespace tavro
