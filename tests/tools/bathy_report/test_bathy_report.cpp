// TavroBathyReport on small hand-made grid data files, on the output of the slope limiter, and its picture.
//
// Grids are written as tables with row i = 1 on the first line and column j = 1 first, on a metric grid of
// square 100 m cells (cell area 10000 m2), land -99. Every in-process run works in a fresh temporary
// directory; two end-to-end runs of the real binary check the exit status and standard error.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "filter/filter_app.hpp"
#include "filter/slope_filter.hpp"
#include "global_data/global_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"
#include "tools/bathy_report/bathy_report.hpp"
#include "tools/bathy_report/report_figures.hpp"
#include "tools/bathy_report/report_picture.hpp"

namespace tavro::bathy_report {
namespace {

using Json = nlohmann::json;
constexpr float L = -99.0f;  // land

std::string Number(float value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A grid data file: rows x columns cells of `spacing` metres, the depths row by row (i = 1 first).
std::string GridText(int rows, int columns, const std::vector<float>& byRow, double spacing = 100.0,
                     const std::string& extraKeys = "") {
  std::string text = "ILB_IUB : 1 " + std::to_string(rows) + "\nJLB_JUB : 1 " + std::to_string(columns) +
                     "\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : 25\nFILL_VALUE : -99\n" +
                     "CONSTANT_SPACING_X : 1\nDX : " + Number(static_cast<float>(spacing)) +
                     "\nCONSTANT_SPACING_Y : 1\nDY : " + Number(static_cast<float>(spacing)) + "\n" +
                     extraKeys + "<BeginGridData2D>\n";
  for (const float v : byRow) text += Number(v) + "\n";
  return text + "<EndGridData2D>\n";
}

// Runs the report in-process; the console goes into `out`.
int RunReport(const std::vector<std::string>& args, std::string* out = nullptr) {
  console::ConsoleCapture capture;
  const int status = Run(args);
  if (out != nullptr) *out = capture.text();
  return status;
}

Json ReadJson(const std::filesystem::path& file) { return Json::parse(test::ReadFile(file)); }

// The hand-made grid: 6 rows x 7 columns, land but for four isolated pairs of water cells:
//   A (1,2)-(1,3)  10 | 90   row 1: not visited by the limiter          rx0 0.8
//   B (3,3)-(3,4)  30 | 50   interior                                    rx0 0.25
//   C (5,5)-(5,6) 0.3 | 1.5  interior, 0.3 m is the shallowest depth     rx0 1.2 / 1.8
//   D (3,7)-(4,7)  10 | 12   column JUB: not visited                     rx0 2 / 22
// clang-format off
const std::vector<float> kPairs = {
    L, 10, 90,  L,   L,   L,  L,
    L,  L,  L,  L,   L,   L,  L,
    L,  L, 30, 50,   L,   L, 10,
    L,  L,  L,  L,   L,   L, 12,
    L,  L,  L,  L, 0.3f, 1.5f, L,
    L,  L,  L,  L,   L,   L,  L};
// clang-format on

double Rx0(double a, double b) { return std::fabs(a - b) / (a + b); }

void ExpectPair(const Json& at, int i, int j, int i2, int j2) {
  ASSERT_TRUE(at.is_object()) << at;
  EXPECT_EQ(at["i"], i);
  EXPECT_EQ(at["j"], j);
  EXPECT_EQ(at["i2"], i2);
  EXPECT_EQ(at["j2"], j2);
}

TEST(BathyReportFigures, KnownPairsGiveTheirRx0LocationCountsAndVolume) {
  test::TempDir dir;
  dir.Write("pairs.dat", GridText(6, 7, kPairs));
  ASSERT_EQ(RunReport({"pairs.dat", "--limit", "0.5", "--json", "pairs.json"}), 0);
  const Json report = ReadJson(dir / "pairs.json");
  EXPECT_EQ(report["limit"], 0.5);
  EXPECT_TRUE(report["after"].is_null());
  EXPECT_TRUE(report["change"].is_null());
  const Json& before = report["before"];

  EXPECT_EQ(before["water_cells"], 8);
  EXPECT_EQ(before["depth_min"], 0.3);
  EXPECT_EQ(before["depth_max"], 90.0);
  EXPECT_NEAR(before["depth_mean"].get<double>(), 203.8 / 8.0, 1e-6);
  EXPECT_NEAR(before["volume_m3"].get<double>(), 203.8 * 10000.0, 1e-3);

  // Every pair, the depths as they are: A is the steepest; above 0.5 are A and C; above 0.3 too (D is gentle,
  // B at 0.25).
  const Json& all = before["rx0_all_pairs"];
  EXPECT_EQ(all["pairs"], 4);
  EXPECT_EQ(all["undefined_pairs"], 0);
  EXPECT_NEAR(all["max"].get<double>(), 0.8, 1e-12);
  ExpectPair(all["max_at"], 1, 2, 1, 3);
  EXPECT_EQ(all["above_limit"], 2);
  EXPECT_EQ(all["above_0.1"], 3);
  EXPECT_EQ(all["above_0.2"], 3);
  EXPECT_EQ(all["above_0.3"], 2);

  // The limiter visits B and C only, on depths less 0.3 m, C's shallow cell taken as 0.5: B 20 / 79.4 and C
  // 1.2 / 1.7. A (row 1) and D (column JUB) are left out, and so is C as measured with 0.5 m.
  const Json& limiter = before["rx0_limiter_pairs"];
  EXPECT_EQ(limiter["shift"], 0.3);
  EXPECT_EQ(limiter["pairs"], 2);
  EXPECT_NEAR(limiter["max"].get<double>(), 1.2 / 1.7, 1e-6);
  ExpectPair(limiter["max_at"], 5, 5, 5, 6);
  EXPECT_EQ(limiter["above_limit"], 1);
  EXPECT_EQ(limiter["above_0.1"], 2);
  EXPECT_EQ(limiter["above_0.3"], 1);
  EXPECT_EQ(limiter["left_out_outer_ring"], 2);
  EXPECT_NEAR(limiter["outer_ring_max"].get<double>(), 0.8, 1e-12);
  ExpectPair(limiter["outer_ring_max_at"], 1, 2, 1, 3);
  EXPECT_EQ(limiter["left_out_half_metre"], 1);
  EXPECT_NEAR(limiter["half_metre_max"].get<double>(), Rx0(0.3, 1.5), 1e-6);
  ExpectPair(limiter["half_metre_max_at"], 5, 5, 5, 6);
}

TEST(BathyReportFigures, TableShowsTheSameFiguresAsTheJson) {
  test::TempDir dir;
  dir.Write("pairs.dat", GridText(6, 7, kPairs));
  std::string table;
  ASSERT_EQ(RunReport({"pairs.dat", "--limit=0.5"}, &table), 0);
  for (const char* line : {
           " grid   : 6 rows x 7 columns (ILB_IUB 1 6, JLB_JUB 1 7), COORD_TIP 5\n",
           " water cells                                                         8\n",
           "   largest rx0                                                0.800000\n",
           "     at                                                (1, 2)-(1, 3)\n",
           "   above the limit 0.500                                             2\n",
           "   left out: not visited (outer ring)                                2\n",
           "   left out: measured with a depth raised to 0.5                     1\n",
       }) {
    EXPECT_NE(table.find(line), std::string::npos) << "missing: " << line << "in:\n" << table;
  }
}

TEST(BathyReportFigures, ChangesBetweenTwoFiles) {
  test::TempDir dir;
  dir.Write("before.dat", GridText(6, 7, kPairs));
  std::vector<float> after = kPairs;
  after[0 * 7 + 2] = L;      // (1, 3): water becomes land
  after[2 * 7 + 3] = 40.0f;  // (3, 4): 50 -> 40
  after[5 * 7 + 0] = 5.0f;   // (6, 1): land becomes water
  after[2 * 7 + 6] = 10.5f;  // (3, 7): 10 -> 10.5
  dir.Write("after.dat", GridText(6, 7, after));
  ASSERT_EQ(RunReport({"before.dat", "after.dat", "--json", "r.json"}), 0);
  const Json report = ReadJson(dir / "r.json");
  const Json& change = report["change"];

  EXPECT_EQ(change["cells_changed"], 2);
  EXPECT_EQ(change["water_to_land"], 1);
  EXPECT_EQ(change["land_to_water"], 1);
  const Json& largest = change["largest_change"];
  EXPECT_EQ(largest["value"], -10.0);
  EXPECT_EQ(largest["i"], 3);
  EXPECT_EQ(largest["j"], 4);
  EXPECT_EQ(largest["before"], 50.0);
  EXPECT_EQ(largest["after"], 40.0);
  const double volumeBefore = 203.8 * 10000.0;
  const double volumeAfter = (203.8 - 90.0 - 10.0 + 0.5 + 5.0) * 10000.0;
  EXPECT_NEAR(report["after"]["volume_m3"].get<double>(), volumeAfter, 1e-3);
  EXPECT_NEAR(change["volume_change_m3"].get<double>(), volumeAfter - volumeBefore, 1e-3);
  EXPECT_NEAR(change["volume_change_percent"].get<double>(),
              (volumeAfter - volumeBefore) / volumeBefore * 100.0, 1e-6);
}

// The report builds only the corner nodes of a grid and derives the cell areas, widths and centres from them
// itself; they must be the grid module's own to the bit, on every kind of grid: regular, decreasing, rotated,
// geographic, UTM, given by corners with one missing.
TEST(BathyReportFigures, GeometryFromTheCornersIsTheGridModulesOwn) {
  const std::string data = "<BeginGridData2D>\n1\n2\n3\n4\n5\n6\n<EndGridData2D>\n";
  const std::string lattice = "ILB_IUB : 1 2\nJLB_JUB : 1 3\nFILL_VALUE : -99\n";
  struct GridCase {
    std::string name;
    std::string text;
  };
  const std::vector<GridCase> cases = {
      {"metric", lattice +
                     "COORD_TIP : 5\nORIGIN : 100 200\nLATITUDE : 38\nLONGITUDE : -9\n"
                     "<BeginXX>\n0\n10\n25\n45\n<EndXX>\n<BeginYY>\n0\n5\n12.5\n<EndYY>\n" +
                     data},
      {"decreasing", lattice +
                         "COORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : -9\n"
                         "<BeginXX>\n45\n25\n10\n0\n<EndXX>\n<BeginYY>\n0\n5\n12.5\n<EndYY>\n" +
                         data},
      {"rotated", lattice +
                      "COORD_TIP : 5\nORIGIN : 1000 2000\nGRID_ANGLE : 30\nLATITUDE : 38\n"
                      "LONGITUDE : -9\n<BeginXX>\n0\n10\n25\n45\n<EndXX>\n<BeginYY>\n0\n5\n12.5\n<EndYY>\n" +
                      data},
      {"geographic", lattice +
                         "COORD_TIP : 4\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : 24\n"
                         "<BeginXX>\n23.9\n24\n24.15\n24.3\n<EndXX>\n<BeginYY>\n37.9\n38\n38.2\n<EndYY>\n" +
                         data},
      {"utm", lattice +
                  "COORD_TIP : 2\nZONE : 29\nORIGIN : 500000 4200000\nLATITUDE : 38\nLONGITUDE : -9\n"
                  "<BeginXX>\n0\n1000\n2500\n4500\n<EndXX>\n<BeginYY>\n0\n500\n1250\n<EndYY>\n" +
                  data},
      {"corners", lattice +
                      "COORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : -9\n<CornersXY>\n"
                      "0 0\n10 1\n21 2.5\n33 3\n-1 10\n9.5 11\n20 12\n31 13.5\n-2 19\n9 21\n-9.9e15 -9.9e15\n"
                      "30 24\n<\\CornersXY>\n" +
                      data},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.Write("g.dat", c.text);
    ResetTavro();
    const BathyGrid grid = LoadBathyGrid("g.dat");

    std::int32_t gridId = 0;
    ConstructHorizontalGrid(gridId, "g.dat");
    const Array2D<float>* area = nullptr;
    const Array2D<std::int32_t>* defined = nullptr;
    const Array2D<float>* centreX = nullptr;
    const Array2D<float>* centreY = nullptr;
    const Array2D<float>* widthX = nullptr;
    const Array2D<float>* widthY = nullptr;
    HorizontalGridArrays widths;
    widths.CellWidthX = &widthX;
    widths.CellWidthY = &widthY;
    ASSERT_EQ(GetCellArea(gridId, area), STATUS_OK);
    ASSERT_EQ(GetDefinedCells(gridId, defined), STATUS_OK);
    ASSERT_EQ(GetCellCenters(gridId, centreX, centreY), STATUS_OK);
    ASSERT_EQ(GetHorizontalGrid(gridId, widths), STATUS_OK);
    double sumX = 0.0;
    double sumY = 0.0;
    int whole = 0;
    int missing = 0;
    for (std::int32_t i = 1; i <= 2; ++i) {
      for (std::int32_t j = 1; j <= 3; ++j) {
        const float a = (*grid.area)[grid.Index(i, j)];
        if ((*defined)(i, j) != 1) {
          EXPECT_TRUE(std::isnan(a)) << "(" << i << ", " << j << ")";
          ++missing;
          continue;
        }
        EXPECT_EQ(a, std::fabs((*area)(i, j))) << "(" << i << ", " << j << ")";
        sumX += std::fabs(static_cast<double>((*widthX)(i, j)));
        sumY += std::fabs(static_cast<double>((*widthY)(i, j)));
        ++whole;
      }
    }
    EXPECT_EQ(missing, c.name == "corners" ? 2 : 0);
    EXPECT_EQ(grid.meanCellWidthX, sumX / whole);
    EXPECT_EQ(grid.meanCellWidthY, sumY / whole);
    for (std::int32_t j = 1; j <= 3; ++j)
      EXPECT_EQ(grid.edgeX[static_cast<std::size_t>(j - 1)], (*centreX)(1, j));
    for (std::int32_t i = 1; i <= 2; ++i)
      EXPECT_EQ(grid.edgeY[static_cast<std::size_t>(i - 1)], (*centreY)(i, 1));
  }
}

// A second file whose coordinates differ within the text's precision is on the same grid (compared cell by
// cell) and is measured on the areas of the first; the same grid given to the bit needs no comparison.
TEST(BathyReportFigures, ASecondFileIsMeasuredOnTheAreasOfTheFirst) {
  test::TempDir dir;
  const std::string head =
      "ILB_IUB : 1 2\nJLB_JUB : 1 2\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\n"
      "LONGITUDE : -9\nFILL_VALUE : -99\n<BeginYY>\n0\n100\n200\n<EndYY>\n";
  const std::string data = "<BeginGridData2D>\n10\n20\n30\n40\n<EndGridData2D>\n";
  dir.Write("a.dat", head + "<BeginXX>\n0\n100\n200\n<EndXX>\n" + data);
  dir.Write("b.dat", head + "<BeginXX>\n0\n100.0001\n200\n<EndXX>\n" + data);
  ResetTavro();
  const std::vector<BathyGrid> grids = LoadBathyGrids({"a.dat", "b.dat"});
  ASSERT_EQ(grids.size(), 2u);
  EXPECT_EQ(grids[1].area, grids[0].area);
  EXPECT_EQ((*grids[1].area)[0], 10000.0f);
  EXPECT_TRUE(grids[0].centreX.empty());
  const DepthStats before = ComputeDepthStats(grids[0]);
  const DepthStats after = ComputeDepthStats(grids[1]);
  EXPECT_EQ(after.volume, before.volume);
}

// A wetting-and-drying grid (3 x 4, water down to -55 m): pairs with a depth at or below 0 are kept apart
// from the wet pairs, a pair whose depths sum to 0 or less has no rx0 at all.
//   (1,1)-(1,2)  10 | 12   wet     rx0 2/22      (1,1)-(2,1)  10 | -5   drying  15/5 = 3
//   (1,2)-(2,2)  12 | 2    wet     10/14         (2,1)-(2,2)  -5 | 2    sum -3: undefined
//   (2,2)-(3,2)   2 | 1    wet     1/3           (2,4)-(3,4)   0 | 3    drying  1
// clang-format off
const std::vector<float> kDrying = {
    10, 12, L, L,
    -5,  2, L, 0,
     L,  1, L, 3};
// clang-format on

TEST(BathyReportFigures, DryingPairsAreCountedApartFromTheWetPairs) {
  test::TempDir dir;
  dir.Write("drying.dat", GridText(3, 4, kDrying));
  std::string table;
  ASSERT_EQ(RunReport({"drying.dat", "--json", "r.json"}, &table), 0);
  const Json all = ReadJson(dir / "r.json")["before"]["rx0_all_pairs"];
  EXPECT_EQ(all["pairs"], 6);
  EXPECT_EQ(all["undefined_pairs"], 1);
  EXPECT_EQ(all["drying_pairs"], 2);
  EXPECT_NEAR(all["drying_max"].get<double>(), 3.0, 1e-12);
  ExpectPair(all["drying_max_at"], 1, 1, 2, 1);
  EXPECT_NEAR(all["max"].get<double>(), 10.0 / 14.0, 1e-7);
  ExpectPair(all["max_at"], 1, 2, 2, 2);
  EXPECT_EQ(all["above_limit"], 2);
  EXPECT_EQ(all["above_0.1"], 2);
  EXPECT_EQ(all["above_0.3"], 2);
  for (const char* line : {
           "   drying pairs (a depth <= 0, kept apart)                           2\n",
           "     their largest rx0                                        3.000000\n",
           "       at                                                (1, 1)-(2, 1)\n",
           "   largest rx0                                                0.714286\n",
       }) {
    EXPECT_NE(table.find(line), std::string::npos) << "missing: " << line << "in:\n" << table;
  }

  // The per-cell rx0 of the picture follows the wet pairs: a cell with drying and undefined pairs only
  // shows 0.
  const std::vector<float> perCell = Rx0PerCell(MakeBathyGrid({1, 3, 1, 4}, kDrying, 100.0));
  const BathyGrid grid = MakeBathyGrid({1, 3, 1, 4}, kDrying, 100.0);
  EXPECT_EQ(perCell[grid.Index(2, 1)], 0.0f);
  EXPECT_EQ(perCell[grid.Index(3, 4)], 0.0f);
  EXPECT_NEAR(perCell[grid.Index(1, 1)], 2.0f / 22.0f, 1e-7f);
  EXPECT_NEAR(perCell[grid.Index(2, 2)], 10.0f / 14.0f, 1e-7f);
  EXPECT_TRUE(std::isnan(perCell[grid.Index(1, 3)]));

  // An ordinary grid's table has no drying rows.
  dir.Write("pairs.dat", GridText(6, 7, kPairs));
  ASSERT_EQ(RunReport({"pairs.dat"}, &table), 0);
  EXPECT_EQ(table.find("drying"), std::string::npos) << table;
}

// Values wider than a column (pairs of cells with three-digit indices) widen every column of the table:
// each value stays apart from the next and the columns stay aligned; the table ends with a newline.
TEST(BathyReportFigures, TableColumnsNeverRunTogether) {
  test::TempDir dir;
  std::vector<float> before(142 * 177, 100.0f);
  std::vector<float> after = before;
  before[(141 - 1) * 177 + (175 - 1)] = 400.0f;  // first steepest pair: (141, 174)-(141, 175)
  after[(42 - 1) * 177 + (171 - 1)] = 300.0f;    // (42, 170)-(42, 171)
  dir.Write("before.dat", GridText(142, 177, before));
  dir.Write("after.dat", GridText(142, 177, after));
  std::string table;
  ASSERT_EQ(RunReport({"before.dat", "after.dat"}, &table), 0);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back(), '\n');
  const std::string pairs = "(141, 174)-(141, 175)    (42, 170)-(42, 171)\n";
  const std::size_t at = table.find(pairs);
  ASSERT_NE(at, std::string::npos) << table;
  // Every line with two values ends at the same column as the line of the pairs.
  const std::size_t pairsStart = table.rfind('\n', at) + 1;
  const std::size_t width = at + pairs.size() - pairsStart;
  const std::size_t water = table.find(" water cells");
  ASSERT_NE(water, std::string::npos);
  EXPECT_EQ(table.find('\n', water) + 1 - water, width) << table;
}

// Which pairs the limiter visits, told by the kernel itself: on a window of 4 x 5 cells starting at several
// (ILB, JLB), every pair of neighbouring cells in turn is made the only water of the grid (depths 10 and 30,
// steep for a limit of 0.2), and one LimitSlopes call either corrects it or not. The report must call it
// visited exactly when it is corrected, and measure it as the kernel does.
TEST(BathyReportFigures, LimiterPairsAreThoseTheKernelVisits) {
  for (const auto& [ilb, jlb] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{-2, 0}}) {
    const GridBounds work{ilb, ilb + 3, jlb, jlb + 4};
    const GridBounds size{work.ILB - 1, work.IUB + 1, work.JLB - 1, work.JUB + 1};
    for (int rowPair = 0; rowPair < 2; ++rowPair) {
      for (std::int32_t i = work.ILB; i <= work.IUB - (rowPair != 0 ? 0 : 1); ++i) {
        for (std::int32_t j = work.JLB; j <= work.JUB - (rowPair != 0 ? 1 : 0); ++j) {
          const std::int32_t i2 = rowPair != 0 ? i : i + 1;
          const std::int32_t j2 = rowPair != 0 ? j + 1 : j;
          SCOPED_TRACE("window at (" + std::to_string(ilb) + ", " + std::to_string(jlb) + "), pair (" +
                       std::to_string(i) + ", " + std::to_string(j) + ")-(" + std::to_string(i2) + ", " +
                       std::to_string(j2) + ")");
          Array2D<float> field(size, L);
          Array2D<std::int32_t> mask(size, 0);
          Array2D<float> slope(size, 0.0f);
          // The shallower cell at 0 m, as the filter's shift leaves the shallowest water cell.
          field(i, j) = 0.0f;
          field(i2, j2) = 30.0f;
          mask(i, j) = mask(i2, j2) = 1;
          filter::LimitSlopes(field, work.IUB, work.JUB, 0.2f, mask, slope);
          const bool corrected = field(i, j) != 0.0f;

          std::vector<float> byRow;
          for (std::int32_t r = work.ILB; r <= work.IUB; ++r)
            for (std::int32_t c = work.JLB; c <= work.JUB; ++c)
              byRow.push_back((r == i && c == j) ? 0.0f : (r == i2 && c == j2) ? 30.0f : L);
          const LimiterFigures figures = ComputeRx0LimiterPairs(MakeBathyGrid(work, byRow, 100.0), 0.2f);
          EXPECT_EQ(figures.rx0.pairs, corrected ? 1 : 0);
          EXPECT_EQ(figures.outerRingPairs, corrected ? 0 : 1);
          if (corrected) {
            // The 0 m cell is taken as 0.5: the step is 30 / 30.5, and the forward and the reverse sweep
            // bring the pair to the limit, 12 and 18.
            EXPECT_NEAR(figures.rx0.max, 30.0 / 30.5, 1e-12);
            EXPECT_NEAR(field(i, j), 12.0f, 1e-4f);
            EXPECT_EQ(figures.halfMetrePairs, 1);
          }
        }
      }
    }
  }
}

// Runs the filter program in-process in the current directory with `options` as Filter.dat.
void RunFilter(const test::TempDir& dir, const std::string& options) {
  dir.Write("Filter.dat", options);
  console::ConsoleCapture quiet;
  ASSERT_EQ(filter::Run({}), 0);
}

// The shipped Aegean example through the slope limiter: the limiter's own pairs end at the limit, within its
// margin, while the pairs it leaves out stay as steep as they were, which the all-pairs figure shows.
TEST(BathyReportFigures, SlopeLimitedOutputHasTheLimiterPairsAtTheLimit) {
  test::TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(TAVRO_SOURCE_DIR) / "examples" / "aegean_etopo5.dat",
                             dir / "aegean.dat");
  RunFilter(dir, "IN_BATIM : aegean.dat\nOUT_BATIM : smooth.dat\nSIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n");
  ASSERT_EQ(RunReport({"aegean.dat", "smooth.dat", "--json", "r.json"}), 0);
  const Json report = ReadJson(dir / "r.json");

  const Json& before = report["before"]["rx0_limiter_pairs"];
  EXPECT_GT(before["above_limit"].get<int>(), 1000);  // the limiter had work
  const Json& after = report["after"]["rx0_limiter_pairs"];
  EXPECT_EQ(after["above_limit"], 0);
  EXPECT_LE(after["max"].get<double>(), 0.2 + 0.001);
  EXPECT_GE(after["max"].get<double>(), 0.2 - 0.001);
  EXPECT_GT(after["left_out_outer_ring"].get<int>(), 0);
  EXPECT_GT(report["after"]["rx0_all_pairs"]["max"].get<double>(), 0.9);
  EXPECT_EQ(report["change"]["water_to_land"], 0);
  EXPECT_EQ(report["change"]["land_to_water"], 0);
}

// A cliff with a seamount, an island and a shoal on a 24 x 24 metric grid, smoothed by the filter program.
std::vector<float> CliffGrid() {
  std::vector<float> depths;
  for (int i = 1; i <= 24; ++i) {
    for (int j = 1; j <= 24; ++j) {
      float d =
          j <= 3 ? L
                 : (j <= 10 ? 20.0f + 5.0f * static_cast<float>(j) : 3000.0f - 4.0f * static_cast<float>(i));
      if ((i - 15) * (i - 15) + (j - 17) * (j - 17) <= 4) d = 150.0f;  // a seamount
      if (i == 6 && (j == 14 || j == 15)) d = L;                       // an island
      if (i == 20 && j == 8) d = 2.0f;                                 // a shoal
      depths.push_back(d);
    }
  }
  return depths;
}

// Every correction of the limiter moves depth between two cells; on a grid of equal cells the volume stays,
// up to the rounding of the new depths to 32 bits. The limiter's pairs of the output are counted again here
// by the kernel's own loops (rows i = 2 .. IUB-1 with j = 2 .. JUB-1, then columns), on the depths less the
// shallowest of the input: the report must find the same pairs above the limit, whatever the limiter's own
// count said.
TEST(BathyReportFigures, SlopeLimitedOutputKeepsTheVolumeAndIsMeasuredPairByPair) {
  test::TempDir dir;
  dir.Write("cliff.dat", GridText(24, 24, CliffGrid()));
  RunFilter(dir,
            "IN_BATIM : cliff.dat\nOUT_BATIM : smooth.dat\nSIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n"
            "H_MIN : -1000\nH_MAX : 100000\n");
  ASSERT_EQ(RunReport({"cliff.dat", "smooth.dat", "--json", "r.json"}), 0);
  const Json report = ReadJson(dir / "r.json");
  EXPECT_GT(report["change"]["cells_changed"].get<int>(), 100);
  EXPECT_GT(std::fabs(report["change"]["largest_change"]["value"].get<double>()), 1000.0);
  EXPECT_LT(std::fabs(report["change"]["volume_change_percent"].get<double>()), 1e-5);

  ResetTavro();
  const BathyGrid smooth = LoadBathyGrid("smooth.dat");
  const float shift = 2.0f;  // the shoal, the shallowest water depth of cliff.dat
  EXPECT_EQ(report["after"]["rx0_limiter_pairs"]["shift"], 2.0);
  std::int64_t pairs = 0;
  std::int64_t steep = 0;
  const auto measure = [&](std::int32_t i, std::int32_t j, std::int32_t i2, std::int32_t j2) {
    const std::size_t a = smooth.Index(i, j);
    const std::size_t b = smooth.Index(i2, j2);
    if (smooth.water[a] == 0 || smooth.water[b] == 0) return;
    const double da = static_cast<double>(smooth.depth[a] - shift);
    const double db = static_cast<double>(smooth.depth[b] - shift);
    const double step = std::fabs(db - da) / (std::max(da, 0.5) + std::max(db, 0.5));
    ++pairs;
    if (step > 0.2 + static_cast<double>(0.001f)) ++steep;
  };
  for (std::int32_t i = 2; i <= 23; ++i)
    for (std::int32_t j = 2; j <= 23; ++j) measure(i, j, i, j + 1);
  for (std::int32_t j = 2; j <= 23; ++j)
    for (std::int32_t i = 2; i <= 23; ++i) measure(i, j, i + 1, j);
  EXPECT_EQ(report["after"]["rx0_limiter_pairs"]["pairs"], pairs);
  EXPECT_EQ(report["after"]["rx0_limiter_pairs"]["above_limit"], steep);
}

// ---------------------------------------------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  Rgb At(int x, int y) const {
    const std::uint32_t p =
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(p)};
  }
};

Image ReadPng(const std::filesystem::path& file) {
  Image image;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      image.pixels.insert(image.pixels.end(), row, row + image.width);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

TEST(BathyReportPicture, PanelsShowLandGreyAndDepthsInTheColourMap) {
  test::TempDir dir;
  dir.Write("before.dat", GridText(6, 7, kPairs));
  std::vector<float> after = kPairs;
  after[2 * 7 + 3] = 40.0f;  // (3, 4): 50 -> 40
  dir.Write("after.dat", GridText(6, 7, after));
  ASSERT_EQ(RunReport({"before.dat", "after.dat", "--png", "r.png", "--limit", "0.3"}), 0);
  const Image image = ReadPng(dir / "r.png");

  const BathyGrid grid = MakeBathyGrid({1, 6, 1, 7}, kPairs, 100.0);
  // Depth before, after, their difference; rx0 before and after.
  const PictureLayout layout = LayOutPicture(6, 7, 1.0, 5);
  ASSERT_EQ(image.width, layout.width);
  ASSERT_EQ(image.height, layout.height);
  const auto pixel = [&](int panel, std::int32_t i, std::int32_t j) {
    int x = 0;
    int y = 0;
    CellPixel(layout, grid, i, j, x, y);
    return image.At(layout.mapLeft[static_cast<std::size_t>(panel)] + x,
                    layout.mapTop[static_cast<std::size_t>(panel)] + y);
  };
  // The depth scale runs over the water depths of both files: 0.3 to 90.
  EXPECT_EQ(pixel(0, 3, 3), DepthColour(30.0, 0.3, 90.0));
  EXPECT_EQ(pixel(0, 3, 4), DepthColour(50.0, 0.3, 90.0));
  EXPECT_EQ(pixel(1, 3, 4), DepthColour(40.0, 0.3, 90.0));
  EXPECT_NE(DepthColour(40.0, 0.3, 90.0), DepthColour(50.0, 0.3, 90.0));
  for (int panel = 0; panel < 5; ++panel) {
    EXPECT_EQ(pixel(panel, 2, 2), kLandGrey) << "panel " << panel;
    EXPECT_EQ(pixel(panel, 6, 7), kLandGrey) << "panel " << panel;
  }
  // The difference: -10 m is the largest change, the blue end of its scale; an unchanged cell the middle.
  EXPECT_EQ(pixel(2, 3, 4), DifferenceColour(-10.0, 10.0));
  EXPECT_EQ(pixel(2, 3, 3), DifferenceColour(0.0, 10.0));
  EXPECT_NE(pixel(2, 3, 4), pixel(2, 3, 3));
  // rx0 of each file, on a scale up to twice the limit: (3, 3)-(3, 4) is 20 / 80 before, 10 / 70 after.
  EXPECT_EQ(pixel(3, 3, 3), Rx0Colour(20.0 / 80.0, 0.6));
  EXPECT_EQ(pixel(4, 3, 3), Rx0Colour(10.0 / 70.0, 0.6));
  EXPECT_EQ(pixel(3, 1, 3), Rx0Colour(0.8, 0.6));
  EXPECT_EQ(pixel(4, 1, 3), Rx0Colour(0.8, 0.6));
  // The two rows of panels.
  EXPECT_EQ(layout.mapTop[0], layout.mapTop[2]);
  EXPECT_GT(layout.mapTop[3], layout.mapTop[0] + layout.mapHeight);
  EXPECT_EQ(layout.mapLeft[3], layout.mapLeft[0]);
}

// The depth scale is a square root of the depth range, so the shelf gets a good part of the colours: a
// quarter of the range sits at the middle of the bar.
TEST(BathyReportPicture, DepthScaleIsASquareRoot) {
  EXPECT_DOUBLE_EQ(DepthScalePosition(1000.0, 0.0, 4000.0), 0.5);
  EXPECT_DOUBLE_EQ(DepthScalePosition(40.0, 0.0, 4000.0), 0.1);
  EXPECT_DOUBLE_EQ(DepthScalePosition(-5.0, 0.0, 4000.0), 0.0);
  EXPECT_DOUBLE_EQ(DepthScalePosition(5000.0, 0.0, 4000.0), 1.0);
  EXPECT_EQ(DepthColour(1000.0, 0.0, 4000.0), DepthColour(50.0, 0.0, 200.0));
  EXPECT_NE(DepthColour(40.0, 0.0, 4000.0), DepthColour(80.0, 0.0, 4000.0));  // shelf depths told apart
}

// A grid wider than a map is drawn by blocks of cells; a block of the difference panel shows the change of
// largest magnitude in it, so that changes of both signs do not cancel to blank.
TEST(BathyReportPicture, DifferenceBlocksShowTheirLargestChange) {
  test::TempDir dir;
  constexpr int kColumns = 1280;  // 4 columns a pixel on a 320-pixel map
  std::vector<float> before(2 * kColumns, 100.0f);
  std::vector<float> after = before;
  // The map's top row shows row i = 2 (the second line); its first block, columns 1 to 4: +3, -10, +5, +2,
  // whose mean would be 0.
  after[kColumns + 0] = 103.0f;
  after[kColumns + 1] = 90.0f;
  after[kColumns + 2] = 105.0f;
  after[kColumns + 3] = 102.0f;
  after[kColumns + 10] = 120.0f;  // the largest change, elsewhere
  dir.Write("before.dat", GridText(2, kColumns, before));
  dir.Write("after.dat", GridText(2, kColumns, after));
  ASSERT_EQ(RunReport({"before.dat", "after.dat", "--png", "r.png"}), 0);
  const Image image = ReadPng(dir / "r.png");
  const PictureLayout layout = LayOutPicture(2, kColumns, 1.0, 5);
  ASSERT_EQ(layout.mapWidth, 320);
  ASSERT_EQ(image.width, layout.width);
  EXPECT_EQ(image.At(layout.mapLeft[2], layout.mapTop[2]), DifferenceColour(-10.0, 20.0));
  EXPECT_EQ(image.At(layout.mapLeft[2] + 2, layout.mapTop[2]), DifferenceColour(20.0, 20.0));
  EXPECT_EQ(image.At(layout.mapLeft[2] + 100, layout.mapTop[2]), DifferenceColour(0.0, 20.0));
}

// The ticks of a map's edges: round coordinates placed between the cell centres around them.
TEST(BathyReportPicture, AxisTicksFollowTheCellCentres) {
  // 100 columns from 20.05 to 29.95 degrees east on 200 pixels: 2-degree ticks, 20 pixels a degree.
  std::vector<double> lon;
  for (int j = 0; j < 100; ++j) lon.push_back(20.05 + 0.1 * j);
  const std::vector<AxisTick> x = AxisTicks(lon, 200, true, true);
  ASSERT_EQ(x.size(), 4u);
  EXPECT_EQ(x[0].label, "22\u00b0E");
  EXPECT_NEAR(x[0].pixel, 40.0, 1e-9);
  EXPECT_EQ(x[3].label, "28\u00b0E");
  EXPECT_NEAR(x[3].pixel, 160.0, 1e-9);

  // Latitudes across the equator on a Y edge, drawn from the bottom up: -4.5 .. 4.5 over 10 rows.
  std::vector<double> lat;
  for (int i = 0; i < 10; ++i) lat.push_back(-4.5 + i);
  const std::vector<AxisTick> y = AxisTicks(lat, 200, true, false);
  ASSERT_FALSE(y.empty());
  std::vector<std::string> labels;
  for (const AxisTick& t : y) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"4\u00b0S", "2\u00b0S", "0\u00b0", "2\u00b0N", "4\u00b0N"}));
  EXPECT_NEAR(y[2].pixel, 100.0, 1e-9);  // the equator half way up
  EXPECT_NEAR(y[0].pixel, 180.0, 1e-9);  // 4 S near the bottom

  // Longitudes west of Greenwich, and a metric edge in kilometres.
  const std::vector<AxisTick> west = AxisTicks({-9.75, -9.25, -8.75, -8.25}, 100, true, true);
  ASSERT_FALSE(west.empty());
  EXPECT_EQ(west.front().label.back(), 'W');
  std::vector<double> metres;
  for (int j = 0; j < 50; ++j) metres.push_back(500.0 + 1000.0 * j);
  const std::vector<AxisTick> km = AxisTicks(metres, 250, false, true);
  ASSERT_FALSE(km.empty());
  EXPECT_EQ(km.front().label, "10 km");
  EXPECT_NEAR(km.front().pixel, 50.0, 1e-9);

  // 400 km on 320 pixels: 50 km steps would crowd labels such as "350 km"; 100 km steps keep them apart.
  std::vector<double> wide;
  for (int j = 0; j < 4000; ++j) wide.push_back(50.0 + 100.0 * j);
  const std::vector<AxisTick> crowded = AxisTicks(wide, 320, false, true);
  std::vector<std::string> wideLabels;
  for (const AxisTick& t : crowded) wideLabels.push_back(t.label);
  EXPECT_EQ(wideLabels, (std::vector<std::string>{"100 km", "200 km", "300 km"}));
}

TEST(BathyReportPicture, VerticalGridAddsAnRx1Panel) {
  test::TempDir dir;
  dir.Write("a.dat", GridText(6, 7, kPairs));
  ASSERT_EQ(RunReport({"a.dat", "a.dat", "--png", "r.png", "--vertical", "2,4,7,2,250,30"}), 0);
  const Image withRx1 = ReadPng(dir / "r.png");
  const PictureLayout layout = LayOutPicture(6, 7, 1.0, 6);
  EXPECT_EQ(withRx1.width, layout.width);
  EXPECT_EQ(withRx1.height, layout.height);
  // Land on the rx1 panel is land grey, a water cell of a steep pair is not.
  const BathyGrid grid = MakeBathyGrid({1, 6, 1, 7}, kPairs, 100.0);
  int x = 0;
  int y = 0;
  CellPixel(layout, grid, 2, 2, x, y);
  EXPECT_EQ(withRx1.At(layout.mapLeft[5] + x, layout.mapTop[5] + y), kLandGrey);
  CellPixel(layout, grid, 1, 2, x, y);
  EXPECT_NE(withRx1.At(layout.mapLeft[5] + x, layout.mapTop[5] + y), kLandGrey);

  ASSERT_EQ(RunReport({"a.dat", "--png", "one.png"}), 0);
  const Image one = ReadPng(dir / "one.png");
  EXPECT_EQ(one.width, LayOutPicture(6, 7, 1.0, 2).width);
}

TEST(BathyReportPicture, LargeGridsAreDownsampledToAPanelOfAFewHundredPixels) {
  const PictureLayout wide = LayOutPicture(4000, 4000, 1.0, 4);
  EXPECT_EQ(wide.mapWidth, 320);
  EXPECT_EQ(wide.mapHeight, 320);
  const PictureLayout tall = LayOutPicture(150, 100, 0.79, 2);  // the shape of the Aegean example
  EXPECT_EQ(tall.mapHeight, 320);
  EXPECT_EQ(tall.mapWidth, 169);
  EXPECT_EQ(tall.mapLeft.size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------------------------------------------

struct RefusalCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(BathyReportStops, BadArgumentsAndFilesAreRefusedWithOneLine) {
  test::TempDir dir;
  dir.Write("a.dat", GridText(6, 7, kPairs));
  dir.Write("wide.dat", GridText(6, 8, std::vector<float>(48, 10.0f)));
  dir.Write("coarse.dat", GridText(6, 7, kPairs, 200.0));
  dir.Write("faces.dat", GridText(6, 7, std::vector<float>(48, 10.0f), 100.0, "TYPE_ZUV : U\n"));
  std::filesystem::create_directory(dir / "folder");
  // A bad command line or option value: its problem and the usage on standard error, exit 2.
  const std::vector<RefusalCase> usageCases = {
      {{}, "missing the argument BEFORE.dat"},
      {{"a.dat", "a.dat", "a.dat"}, "one argument too many: a.dat"},
      {{"a.dat", "--pgn", "x.png"}, "unknown option --pgn"},
      {{"a.dat", "--png"}, "--png needs a value"},
      {{"a.dat", "--json="}, "option --json needs a file name"},
      {{"a.dat", "--png", "x.png", "--png=y.png"}, "--png given twice"},
      {{"a.dat", "--limit", "abc"}, "--limit must be a number, 0 or more, not 'abc'"},
      {{"a.dat", "--limit", "-0.1"}, "--limit must be a number, 0 or more, not '-0.1'"},
      {{"a.dat", "--limit", "nan"}, "--limit must be a number, 0 or more, not 'nan'"},
      {{"a.dat", "--limit", "0.2x"}, "--limit must be a number, 0 or more, not '0.2x'"},
  };
  const std::string usage = app::Synopsis(CommandLine()) + "\n" + app::HelpHint(CommandLine()) + "\n";
  for (const RefusalCase& c : usageCases) {
    SCOPED_TRACE(c.message);
    ResetTavro();
    try {
      Report(c.args);
      ADD_FAILURE() << "no refusal";
    } catch (const app::UsageError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    const test::RunResult run = test::RunInProcess([&] { return bathy_report::Run(c.args); });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "TavroBathyReport: " + c.message + "\n" + usage);
  }
  // A file the report cannot use: one line, exit 1.
  const std::vector<RefusalCase> cases = {
      {{"missing.dat"}, "TavroBathyReport: cannot read 'missing.dat': No such file or directory"},
      {{"folder"}, "TavroBathyReport: cannot read 'folder': not a regular file"},
      {{"a.dat", "--png", "./a.dat"}, "TavroBathyReport: --png './a.dat' would overwrite the input file"},
      {{"a.dat", "--png", "r.out", "--json", "r.out"},
       "TavroBathyReport: --png and --json name the same file 'r.out'"},
      {{"a.dat", "--json", "folder"}, "TavroBathyReport: cannot write 'folder': it is a directory"},
      {{"a.dat", "--json", "nowhere/r.json"},
       "TavroBathyReport: cannot write 'nowhere/r.json': no directory 'nowhere'"},
      {{"a.dat", "wide.dat"},
       "TavroBathyReport: 'wide.dat' is not on the grid of 'a.dat': 6 x 8 cells (ILB_IUB 1 6, JLB_JUB 1 8) "
       "against 6 x 7 cells (ILB_IUB 1 6, JLB_JUB 1 7)"},
      {{"a.dat", "coarse.dat"},
       "TavroBathyReport: 'coarse.dat' is not on the grid of 'a.dat': the centre of cell (1, 1) is at "
       "100 100 against 50 50"},
      {{"faces.dat"},
       "TavroBathyReport: 'faces.dat' holds values on cell faces (TYPE_ZUV U or V), not depths at cell "
       "centres"},
  };
  for (const RefusalCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a;
    SCOPED_TRACE("args:" + joined);
    ResetTavro();
    TAVRO_EXPECT_STOP(Report(c.args), test::ExactRegex(c.message + "\n"));
    EXPECT_EQ(RunReport(c.args), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "r.out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

// A name with a NUL byte (only a caller in-process can give one) would be cut by the system and write another
// file: refused before anything is read or written.
TEST(BathyReportStops, ANameWithANulByteIsRefused) {
  test::TempDir dir;
  dir.Write("a.dat", GridText(6, 7, kPairs));
  const std::string cut("pic\0ture.png", 12);
  EXPECT_EQ(RunReport({std::string("a.dat\0b", 7), "--json", "r.json"}), 1);
  ResetTavro();
  TAVRO_EXPECT_STOP(
      Report({"a.dat", "--png", cut}),
      test::ExactRegex("TavroBathyReport: cannot write '" + cut + "': a file name cannot hold a NUL byte\n"));
  // Standard error shows the byte escaped.
  const test::RunResult run = test::RunInProcess([&] {
    return bathy_report::Run({"a.dat", "--json", "r.json", "--png", cut});
  });
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "TavroBathyReport: cannot write 'pic\\x00ture.png': a file name cannot hold a NUL byte\n");
  EXPECT_EQ(test::FileNames(dir.path()), (std::vector<std::string>{"a.dat"}));
}

// The outputs of a run take their names together at its end: one that cannot be written leaves no other.
TEST(BathyReportStops, AnOutputThatCannotBeWrittenLeavesNoOther) {
  test::TempDir dir;
  dir.Write("a.dat", GridText(6, 7, kPairs));
  dir.Write("locked.png", "old picture");
  // No write permission at all: refused for every user, root included.
  std::filesystem::permissions(dir / "locked.png", std::filesystem::perms::owner_read);
  EXPECT_EQ(RunReport({"a.dat", "--json", "r.json", "--png", "locked.png"}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
  EXPECT_EQ(test::ReadFile(dir / "locked.png"), "old picture");
  EXPECT_EQ(test::FileNames(dir.path()), (std::vector<std::string>{"a.dat", "locked.png"}));
}

// ---------------------------------------------------------------------------------------------------------------
// The real binary
// ---------------------------------------------------------------------------------------------------------------

test::RunResult RunBinary(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  return test::RunProgram(std::filesystem::path(TAVRO_BINARY_DIR) / "bin" / "TavroBathyReport", dir, args);
}

TEST(BathyReportEndToEnd, ExitStatusAndStandardError) {
  test::TempDir dir;
  dir.Write("a.dat", GridText(6, 7, kPairs));

  test::RunResult run = RunBinary(dir.path(), {"a.dat", "a.dat", "--png", "r.png", "--json", "r.json"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(" TavroBathyReport\n before : a.dat\n after  : a.dat\n", 0), 0u) << run.out;
  EXPECT_GT(ReadPng(dir / "r.png").width, 0);
  EXPECT_EQ(ReadJson(dir / "r.json")["change"]["cells_changed"], 0);

  run = RunBinary(dir.path(), {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, app::Usage(CommandLine()) + "\n");

  run = RunBinary(dir.path(), {"a.dat", "--limit", "-1"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("TavroBathyReport: --limit must be a number, 0 or more, not '-1'\nUsage: ", 0), 0u)
      << run.err;
  EXPECT_EQ(run.out, "");

  run = RunBinary(dir.path(), {"missing.dat"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "TavroBathyReport: cannot read 'missing.dat': No such file or directory\n");
  EXPECT_EQ(run.out, "");

  run = RunBinary(dir.path(), {"a.dat", "--vertical", "2,9,7,2,250,30", "--json", "v.json"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(
      run.err.rfind("TavroBathyReport: --vertical VSTRETCHING must be 1, 2, 3, 4 or 5, not 9\nUsage: ", 0),
      0u)
      << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "v.json"));

  run =
      RunBinary(dir.path(), {"a.dat", "--vertical", "2,4,7,2,250,30", "--png", "v.png", "--json", "v.json"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadJson(dir / "v.json")["before"]["rx1"].is_object());
  EXPECT_GT(ReadPng(dir / "v.png").width, 0);
}

}  // namespace
}  // namespace tavro::bathy_report
