// End-to-end runs of TavroBatimFilter: the real binary in a fresh directory, with a Filter.dat and a small
// hand-made grid data file, and every value of the output file checked against a hand-worked table.
//
// Grids are metric (COORD_TIP 5) with 100 m cells, the node columns and rows in XX/YY blocks. Tables list row
// i = 1 first and, within a row, column j = 1 first (the order of the file's one-value-per-line data block).
// Output values are compared with a tolerance of 1e-6 relative (the file holds 7 significant digits).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "support/capture.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using test::ReadFile;
using test::RunResult;
using test::TempDir;

constexpr float kLand = -200.0f;
constexpr float kNo = -99.0f;  // the output's mark of a cell the radius filter did not write
constexpr const char* kPreviousOutput = "output of an earlier run\n";

using test::NumberText;

// Node coordinates: XX = 0, 100, ... (cols + 1 values), YY = 0, 100, ... (rows + 1 values).
std::vector<double> Nodes(int cells) {
  std::vector<double> nodes;
  for (int k = 0; k <= cells; ++k) nodes.push_back(100.0 * k);
  return nodes;
}

struct GridText {
  int rows;
  int cols;
  std::vector<float> values;  // row-major, rows * cols
  std::string dataBlock;      // when not empty, replaces the data block made from `values`
  bool withDataBlock = true;
};

std::string GridFile(const GridText& grid) {
  std::vector<std::string> xx;
  for (const double x : Nodes(grid.cols)) xx.push_back(NumberText(static_cast<float>(x)));
  std::vector<std::string> yy;
  for (const double y : Nodes(grid.rows)) yy.push_back(NumberText(static_cast<float>(y)));
  test::GridFile file;
  file.Key("COMENT1", "hand-made test grid")
      .Key("COMENT2", "metric, 100 m cells")
      .Raw("\n")
      .Key("ILB_IUB   ", "1 " + std::to_string(grid.rows))
      .Key("JLB_JUB   ", "1 " + std::to_string(grid.cols))
      .Key("COORD_TIP ", "5")
      .Key("ORIGIN    ", "1000 2000")
      .Key("GRID_ANGLE", "0")
      .Key("LATITUDE  ", "38")
      .Key("LONGITUDE ", "24")
      .Key("FILL_VALUE", "-99")
      .Raw("\n")
      .Block("<BeginXX>", "<EndXX>", xx)
      .Block("<BeginYY>", "<EndYY>", yy);
  if (!grid.withDataBlock) return file.text();
  if (grid.dataBlock.empty()) return file.Data2D(test::ValueLines(grid.values)).text();
  return file.Raw("<BeginGridData2D>\n" + grid.dataBlock + "<EndGridData2D>\n").text();
}

// What an output grid data file holds, read back with the list-directed reader.
struct GridFileData {
  std::string comment1, comment2;
  std::map<std::string, std::vector<double>> keys;
  std::vector<double> xx, yy, data;
};

std::string_view TrimLeft(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::vector<double> Numbers(std::string_view record) {
  std::vector<double> values;
  text::ListReader reader(record);
  double value = 0.0;
  while (reader.Next(value) == text::ReadResult::Ok) values.push_back(value);
  return values;
}

GridFileData ParseGridFile(const std::string& content) {
  GridFileData data;
  std::vector<double>* block = nullptr;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string_view line = TrimLeft(std::string_view(content).substr(start, end - start));
    start = end + 1;
    if (line == "<BeginXX>")
      block = &data.xx;
    else if (line == "<BeginYY>")
      block = &data.yy;
    else if (line == "<BeginGridData2D>")
      block = &data.data;
    else if (line.starts_with("<End"))
      block = nullptr;
    else if (block != nullptr)
      block->push_back(Numbers(line).at(0));
    else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view key = line.substr(0, colon);
      key = key.substr(0, key.find_last_not_of(' ') + 1);
      const std::string_view value = TrimLeft(line.substr(colon + 1));
      if (key == "COMENT1")
        data.comment1 = value;
      else if (key == "COMENT2")
        data.comment2 = value;
      else
        data.keys[std::string(key)] = Numbers(value);
    }
  }
  return data;
}

// The first word of every line of the used-keywords log: the keywords looked up, in order.
std::vector<std::string> LoggedKeywords(const std::filesystem::path& dir) {
  std::vector<std::string> keywords;
  const std::string log = ReadFile(dir / "UsedKeyWords_1.dat");
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    const std::string_view line = TrimLeft(std::string_view(log).substr(start, end - start));
    keywords.emplace_back(line.substr(0, line.find(' ')));
    start = end == std::string::npos ? log.size() : end + 1;
  }
  return keywords;
}

const std::vector<std::string> kAllOptions = {"IN_BATIM",     "OUT_BATIM",       "FILTER_RADIUS", "FACTOR",
                                              "SIGMA_SMOOTH", "SLOPE_PARAMETER", "H_MIN",         "H_MAX"};
std::vector<std::string> FirstOptions(std::size_t count) {
  return {kAllOptions.begin(), kAllOptions.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::string Progress(std::string_view text) { return "\n " + std::string(text) + "\n\n"; }

// The run's closing line as the console holds it (with its newline), or "" when there is none; one only.
std::string SummaryLine(const std::string& out) {
  const std::size_t at = out.find("\n Summary: ");
  if (at == std::string::npos || out.find("\n Summary: ", at + 1) != std::string::npos) return {};
  return out.substr(at + 1, out.find('\n', at + 1) - at);
}

std::string CountLine(std::int32_t count) {
  return console::ListText("The number of cells where the slope is greater than the limit is ", count) + "\n";
}

// One run in a fresh directory: Filter.dat, the input grid "in.dat" and the output "out.dat".
class FilterRun : public testing::Test {
 protected:
  RunResult Run(const std::string& filterDat, const GridText* grid) {
    m_dir.Write("Filter.dat", filterDat);
    if (grid != nullptr) m_dir.Write("in.dat", GridFile(*grid));
    return test::RunProgram(test::FilterBinary(), m_dir.path());
  }

  // Runs and checks that the output file is a whole grid data file on the input's grid; returns its values.
  std::vector<double> RunAndRead(const std::string& options, const GridText& grid,
                                 RunResult* result = nullptr) {
    const RunResult run = Run("IN_BATIM : in.dat\nOUT_BATIM : out.dat\n" + options, &grid);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const GridFileData out = ParseGridFile(ReadFile(m_dir / "out.dat"));
    EXPECT_EQ(out.comment1, "Bathymetry filtered by Tavro");
    EXPECT_EQ(out.comment2, "*");
    EXPECT_EQ(out.keys.at("ILB_IUB"), (std::vector<double>{1, static_cast<double>(grid.rows)}));
    EXPECT_EQ(out.keys.at("JLB_JUB"), (std::vector<double>{1, static_cast<double>(grid.cols)}));
    EXPECT_EQ(out.keys.at("COORD_TIP"), std::vector<double>{5});
    EXPECT_EQ(out.keys.at("ORIGIN"), (std::vector<double>{1000, 2000}));
    EXPECT_EQ(out.keys.at("GRID_ANGLE"), std::vector<double>{0});
    EXPECT_EQ(out.keys.at("LATITUDE"), std::vector<double>{38});
    EXPECT_EQ(out.keys.at("LONGITUDE"), std::vector<double>{24});
    EXPECT_EQ(out.keys.at("FILL_VALUE"), std::vector<double>{-99});
    EXPECT_EQ(out.xx, Nodes(grid.cols));
    EXPECT_EQ(out.yy, Nodes(grid.rows));
    EXPECT_EQ(out.data.size(), static_cast<std::size_t>(grid.rows * grid.cols));
    if (result != nullptr) *result = run;
    return out.data;
  }

  static void ExpectValues(const std::vector<double>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const double want = expected[k];
      EXPECT_NEAR(got[k], want, 1e-6 * std::max(1.0, std::fabs(want))) << "cell " << k;
    }
  }

  TempDir m_dir{false};
};

// ---------------------------------------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------------------------------------

// d(i, j) = 5 (i - 1) + j, with a land cell in the middle surrounded by water.
// clang-format off
const GridText kCountingGrid{5, 5, {
     1,  2,     3,  4,  5,
     6,  7,     8,  9, 10,
    11, 12, kLand, 14, 15,
    16, 17,    18, 19, 20,
    21, 22,    23, 24, 25,
}, {}};
// clang-format on

TEST_F(FilterRun, RadiusFilterGivesTheMeanOfTheEligibleSquare) {
  // R = 1, F = 0: the mean of the water cells of the 3 x 3 square cut to the work window.
  //   first row, two rows only (the halo row is ignored): (1,1) (1+2+6+7)/4 = 4, (1,2) (1+2+3+6+7+8)/6 = 4.5,
  //     (1,3) (2+3+4+7+8+9)/6 = 5.5, (1,4) 39/6 = 6.5, (1,5) (4+5+9+10)/4 = 7
  //   around the land cell, which is no neighbour: (2,2) (1+2+3+6+7+8+11+12)/8 = 6.25,
  //     (2,3) (2+3+4+7+8+9+12+14)/8 = 7.375, (2,4) 68/8 = 8.5, (3,2) 95/8 = 11.875, (3,4) 113/8 = 14.125,
  //     (4,2) 140/8 = 17.5, (4,3) 149/8 = 18.625, (4,4) 158/8 = 19.75
  //   the land cell itself: -99 (not copied from the input's -200)
  // clang-format off
  const std::vector<float> expected = {
       4,    4.5,    5.5,    6.5,    7,
     6.5,   6.25,  7.375,    8.5,  9.5,
    11.5, 11.875,    kNo, 14.125, 14.5,
    16.5,   17.5, 18.625,  19.75, 19.5,
      19,   19.5,   20.5,   21.5,   22,
  };
  // clang-format on
  // SIGMA_SMOOTH 0 chooses the radius filter, as its absence does.
  ExpectValues(RunAndRead("FILTER_RADIUS : 1\nFACTOR : 0\nSIGMA_SMOOTH : 0\n", kCountingGrid), expected);
}

TEST_F(FilterRun, RadiusFilterKeepsDepthsWithRadiusZeroOrFactorOne) {
  std::vector<float> unchanged = kCountingGrid.values;
  unchanged[12] = kNo;  // land is -99 in the output
  for (const char* options : {"FILTER_RADIUS : 0\nFACTOR : 0.5\n", "FILTER_RADIUS : 1\nFACTOR : 1\n"}) {
    SCOPED_TRACE(options);
    ExpectValues(RunAndRead(options, kCountingGrid), unchanged);
  }
}

TEST_F(FilterRun, RadiusFilterDepthWindowIsStrict) {
  // H_MIN 5, H_MAX 11, R = 1, F = 0: 4, 5 and 11 are not eligible (-99, and nobody's neighbour); 5.01 is.
  //   (1,2) (5.01+6+7+8+9)/5 = 7.002        (1,3) (5.01+6+8+9)/4 = 7.0025     (2,1) (5.01+7+8+10)/4 = 7.5025
  //   (2,2) (5.01+6+7+8+9+10)/6 = 7.501667  (2,3) (5.01+6+8+9+10)/5 = 7.602   (3,2) (7+8+9+10)/4 = 8.5
  // clang-format off
  const GridText grid{3, 3, {
    5, 5.01f,  6,
    7,     8,  9,
    4,    10, 11,
  }, {}};
  const std::vector<float> expected = {
        kNo,      7.002f, 7.0025f,
    7.5025f, 7.5016667f,  7.602f,
        kNo,         8.5,     kNo,
  };
  // clang-format on
  RunResult run;
  ExpectValues(RunAndRead("FILTER_RADIUS : 1\nFACTOR : 0\nH_MIN : 5\nH_MAX : 11\n", grid, &run), expected);
  // The three water cells the window left out are counted, on the console and in the message log.
  const std::string warning =
      " Warning: 3 water cells lie outside the depth window (H_MIN < depth < H_MAX) and were written as -99, "
      "like land\n";
  // Six cells written, each within the window; the three others are -99 and count as land.
  const std::string summary = SummaryLine(run.out);
  EXPECT_EQ(summary.rfind(" Summary: radius filter, 1 pass; 6 cells changed, largest change ", 0), 0u)
      << summary;
  EXPECT_NE(run.out.find(Progress("Filtering original bathymetry...") + warning + summary +
                         Progress("Writing new bathymetry...")),
            std::string::npos)
      << run.out;
  EXPECT_NE(ReadFile(m_dir / "Error_and_Messages_1.log").find(warning), std::string::npos);
}

TEST_F(FilterRun, GridWithoutWater) {
  // Land (-200) and boundary (-60) cells only: the radius filter writes nothing (all -99); the slope filter
  // copies the input, since it only ever changes water cells.
  const GridText grid{2, 3, {kLand, -60, kLand, -60, kLand, kLand}, {}};
  ExpectValues(RunAndRead("FILTER_RADIUS : 2\n", grid), std::vector<float>(6, kNo));
  ExpectValues(RunAndRead("SIGMA_SMOOTH : 1\n", grid), grid.values);
}

// A cell of depth 0 in the corner (row 1 and column 1 are never paired) keeps the shallowest depth at 0, so
// the pair 10 / 30 in row 2 is not shifted.
// clang-format off
const GridText kPairGrid{3, 3, {
        0, kLand, kLand,
    kLand,    10,    30,
    kLand, kLand, kLand,
}, {}};
// clang-format on

TEST_F(FilterRun, SlopeFilterSmoothsASteepPairInOnePass) {
  // L = 0.2: s = 20/40 = 0.5, delta = (0.5 - 0.2) * 0.5 * 40 = 6 gives 16 and 24; back in the reverse sweep
  // s = 8/40 = 0.2 is stored, not above 0.2 + 0.001, so the first pass counts 0. FILTER_RADIUS is absent: the
  // slope filter does not need it. Land keeps the input's -200.
  RunResult run;
  ExpectValues(RunAndRead("SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n", kPairGrid, &run),
               {0, kLand, kLand, kLand, 16, 24, kLand, kLand, kLand});
  // The closing line: both cells moved by 6, the sum kept, the pair left at exactly the limit.
  const std::string summary =
      " Summary: slope filter, 1 pass; 2 cells changed, largest change +6 at (2, 2), mean |change| 6; sum of "
      "depths 0 (0%); largest rx0 0.2 at (2, 2)-(2, 3)\n";
  EXPECT_NE(run.out.find(Progress("Filtering original bathymetry...") + CountLine(0) + summary +
                         Progress("Writing new bathymetry...")),
            std::string::npos)
      << run.out;
}

TEST_F(FilterRun, SlopeFilterRestoresResultsAboveTheWindow) {
  // H_MAX 20: the smoothed 24 is above the window and the cell takes its input depth 30; 16 stays.
  ExpectValues(RunAndRead("SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\nH_MAX : 20\n", kPairGrid),
               {0, kLand, kLand, kLand, 16, 30, kLand, kLand, kLand});
}

TEST_F(FilterRun, SlopeFilterUsesHalfAMetreForShallowCells) {
  // 0 and 0.4, L = 0.2: effective depths 0.5 and 0.5, s = 0.4, delta = 0.2 * 0.5 * 1.0 = 0.1: 0.1 and 0.3
  // (the reverse sweep then moves 4e-9, far below the 7 digits of the file).
  const GridText grid{3, 3, {kLand, kLand, kLand, kLand, 0, 0.4f, kLand, kLand, kLand}, {}};
  ExpectValues(RunAndRead("SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n", grid),
               {kLand, kLand, kLand, kLand, 0.1f, 0.3f, kLand, kLand, kLand});
}

TEST_F(FilterRun, SlopeFilterRepeatsPassesOnShiftedDepths) {
  // Inputs 5 and 6, the only water: shifted by the shallowest depth they are 0 and 1, L = 0.2. Each pair step
  // uses ha = 0.5 for the shallow cell and moves delta = (s - L) * 0.5 * (ha + hb):
  //   pass 1, forward: s = 1 / 1.5, delta 0.35: 0.35 and 0.65; back: s = 0.3 / 1.15 = 0.26087, delta 0.035:
  //     0.385 and 0.615. The stored step 0.26087 is above 0.201: count 1.
  //   pass 2, forward: s = 0.23 / 1.115, delta 0.0035: 0.3885 and 0.6115; back: s = 0.223 / 1.1115 = 0.20063,
  //     delta 0.00035: 0.38885 and 0.61115. 0.20063 is within the margin: count 0, the last pass.
  // Shifted back: 5.38885 and 5.61115. With H_MIN 5.5 the first is below the window and takes its input 5.
  // clang-format off
  const GridText grid{3, 3, {
    kLand, kLand, kLand,
    kLand,     5,     6,
    kLand, kLand, kLand,
  }, {}};
  // clang-format on
  // A cell the window sent back is reported by a warning, on the console and in the message log.
  const std::string restored =
      " Warning: 1 water cell fell outside the depth window (H_MIN <= depth <= H_MAX) after smoothing and "
      "kept "
      "the input depth\n";
  const struct {
    const char* name;
    const char* options;
    float at22;
    std::string warning;
  } cases[] = {
      {"no window", "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n", 5.38885f, ""},
      {"H_MIN 5.5", "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\nH_MIN : 5.5\n", 5.0f, restored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run;
    ExpectValues(RunAndRead(c.options, grid, &run),
                 {kLand, kLand, kLand, kLand, c.at22, 5.61115f, kLand, kLand, kLand});
    const std::string summary = SummaryLine(run.out);
    EXPECT_EQ(summary.rfind(" Summary: slope filter, 2 passes; ", 0), 0u) << summary;
    EXPECT_NE(run.out.find(Progress("Filtering original bathymetry...") + CountLine(1) + CountLine(0) +
                           c.warning + summary + Progress("Writing new bathymetry...")),
              std::string::npos)
        << run.out;
    const std::string log = ReadFile(m_dir / "Error_and_Messages_1.log");
    EXPECT_EQ(log.find(" Warning:") != std::string::npos, !c.warning.empty()) << log;
    if (!c.warning.empty()) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
  }
}

TEST_F(FilterRun, SlopeFilterLeavesGridsOfFewerThanThreeRowsAlone) {
  const GridText grid{2, 4, {5, 50, 5, 50, 50, 5, 50, 5}, {}};
  RunResult run;
  ExpectValues(RunAndRead("SIGMA_SMOOTH : 1\n", grid, &run), grid.values);
  EXPECT_NE(
      run.out.find(Progress("Filtering original bathymetry...") + CountLine(0) +
                       " Summary: slope filter, 1 pass; 0 cells changed; sum of depths 0 (0%); largest rx0 ",
                   0),
      std::string::npos)
      << run.out;
}

TEST_F(FilterRun, OutputReplacesAnExistingFile) {
  m_dir.Write("out.dat", kPreviousOutput);
  std::vector<float> unchanged = kCountingGrid.values;
  unchanged[12] = kNo;
  ExpectValues(RunAndRead("FILTER_RADIUS : 0\n", kCountingGrid), unchanged);
}

// ---------------------------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------------------------

std::string Banner() {
  // The banner's author and notice lines are the project's own text; the frame around them is fixed.
  return " -------------------------- TAVRO -------------------------\n";
}

std::string AfterBanner(const std::string& out) {
  const std::string end = " Constructing Tavro Bathymetry Filter\n Please Wait...\n";
  const std::size_t at = out.find(end);
  return at == std::string::npos ? std::string{} : out.substr(at + end.size());
}

TEST_F(FilterRun, ConsoleShowsTheBannerThenEveryStepFramedByEmptyLines) {
  RunResult run;
  RunAndRead("FILTER_RADIUS : 1\n", kCountingGrid, &run);
  // The banner: twelve lines from the rule line to "Please Wait...".
  EXPECT_EQ(run.out.rfind(Banner(), 0), 0u);
  const std::size_t bannerEnd = run.out.find(" Please Wait...\n");
  ASSERT_NE(bannerEnd, std::string::npos);
  EXPECT_EQ(std::count(run.out.begin(), run.out.begin() + static_cast<std::ptrdiff_t>(bannerEnd), '\n'), 11);
  std::string steps;
  for (const char* text :
       {"Reading options...", "Constructing horizontal grid...", "Constructing bathymetry...",
        "Constructing mapping...", "Compiling information...", "Domain successfully constructed...",
        "Allocating new bathymetry in memory...", "Filtering original bathymetry...",
        "Writing new bathymetry...", "Done...", "Deallocating variables...", "Finishing freeing memory..."}) {
    // The closing figures come right after the filter, before the output is written.
    if (std::string_view(text) == "Writing new bathymetry...") steps += SummaryLine(run.out);
    steps += Progress(text);
  }
  EXPECT_NE(SummaryLine(run.out), "");
  EXPECT_EQ(AfterBanner(run.out), steps);
  EXPECT_EQ(run.err, "");
  // Each option lookup left one line in the used-keywords log, before the grid's own keys.
  std::vector<std::string> logged = LoggedKeywords(m_dir.path());
  logged.resize(std::min(logged.size(), kAllOptions.size()));
  EXPECT_EQ(logged, kAllOptions);
}

TEST_F(FilterRun, ConsoleOfTheSlopeFilterHasItsPassLines) {
  RunResult run;
  RunAndRead("SIGMA_SMOOTH : 1\n", kPairGrid, &run);
  std::string steps;
  for (const char* text :
       {"Reading options...", "Constructing horizontal grid...", "Constructing bathymetry...",
        "Constructing mapping...", "Compiling information...", "Domain successfully constructed...",
        "Allocating new bathymetry in memory...", "Filtering original bathymetry..."}) {
    steps += Progress(text);
  }
  steps += CountLine(0) + SummaryLine(run.out);
  EXPECT_NE(SummaryLine(run.out), "");
  for (const char* text :
       {"Writing new bathymetry...", "Done...", "Deallocating variables...", "Finishing freeing memory..."}) {
    steps += Progress(text);
  }
  EXPECT_EQ(AfterBanner(run.out), steps);
}

// ---------------------------------------------------------------------------------------------------------------
// Stops: exit status 1, the one-line message on standard error, nothing more on standard output after the
// explaining lines, and an output file of an earlier run left as it was.
// ---------------------------------------------------------------------------------------------------------------

struct StopCase {
  const char* name;
  std::optional<std::string> filterDat;  // no Filter.dat at all when absent
  std::optional<GridText> grid;          // written as in.dat when given
  std::string consoleTail;               // what standard output ends with
  std::string message;                   // the stop message
  std::vector<std::string> keywords;     // the options looked up before the stop, in order
};

constexpr const char* kFiles = "IN_BATIM : in.dat\nOUT_BATIM : out.dat\n";
const std::string kRadiusFiles = std::string(kFiles) + "FILTER_RADIUS : 1\n";

void RunStopCases(const std::vector<StopCase>& cases) {
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir(false);
    dir.Write("out.dat", kPreviousOutput);
    if (c.filterDat) dir.Write("Filter.dat", *c.filterDat);
    if (c.grid) dir.Write("in.dat", GridFile(*c.grid));
    const RunResult run = test::RunProgram(test::FilterBinary(), dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.message + "\n");
    ASSERT_GE(run.out.size(), c.consoleTail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.consoleTail.size()), c.consoleTail) << run.out;
    EXPECT_EQ(ReadFile(dir / "out.dat"), kPreviousOutput);
    // One log line per keyword looked up: just the options when no grid was read, else the options first.
    std::vector<std::string> logged = LoggedKeywords(dir.path());
    if (c.grid) logged.resize(std::min(logged.size(), kAllOptions.size()));
    EXPECT_EQ(logged, c.keywords);
  }
}

TEST_F(FilterRun, OptionFileProblemsStopBeforeAnyGridIsRead) {
  // Each line the run stops on says where the problem is and what is allowed; the checks come after all eight
  // keywords are read.
  const std::string factorLine = " Factor must be defined between 0 and 1\n";
  RunStopCases({
      {"no Filter.dat",
       std::nullopt,
       std::nullopt,
       " Data File does not exists : Filter.dat\n",
       "ModuleEnterData - ConstructEnterData - ERR02",
       {}},
      {"FACTOR above 1", kRadiusFiles + "FACTOR : 1.01\n", std::nullopt, factorLine,
       "ReadOptions - TavroBatimFilter - ERR60", kAllOptions},
      {"FACTOR below 0", kRadiusFiles + "FACTOR : -0.01\n", std::nullopt, factorLine,
       "ReadOptions - TavroBatimFilter - ERR60", kAllOptions},
      {"FACTOR not a number", kRadiusFiles + "FACTOR : NaN\n", std::nullopt, factorLine,
       "ReadOptions - TavroBatimFilter - ERR60", kAllOptions},
      {"FACTOR a word", kRadiusFiles + "FACTOR : half\n", std::nullopt,
       " Filter.dat, line 4: FACTOR : half is not a number; allowed: a number from 0 to 1\n",
       "ReadOptions - TavroBatimFilter - ERR50", FirstOptions(4)},
      {"FILTER_RADIUS 2.5", std::string(kFiles) + "FILTER_RADIUS : 2.5\n", std::nullopt,
       " Filter.dat, line 3: FILTER_RADIUS : 2.5 is not a whole number; allowed: a whole number of cells, 0 "
       "or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR40", FirstOptions(3)},
      {"SIGMA_SMOOTH 2", kRadiusFiles + "SIGMA_SMOOTH : 2\n", std::nullopt,
       "\n Value in front of a logical keyword must be 0 or 1.\n Keyword: SIGMA_SMOOTH\n"
       " Filter.dat, line 4: SIGMA_SMOOTH : 2 is not 0 or 1; allowed: 0 (radius filter) or 1 (slope "
       "filter)\n",
       "Subroutine GetData (ReadLogical_New); module ModuleEnterData. ERR03.", FirstOptions(4)},
      {"SIGMA_SMOOTH no", kRadiusFiles + "SIGMA_SMOOTH : no\n", std::nullopt,
       " Filter.dat, line 4: SIGMA_SMOOTH : no is not 0 or 1; allowed: 0 (radius filter) or 1 (slope "
       "filter)\n",
       "ReadOptions - TavroBatimFilter - ERR70", FirstOptions(5)},
      {"empty Filter.dat: every problem is listed, the first one stops", "", std::nullopt,
       " Filter.dat: OUT_BATIM is missing; give the name of the output grid data file\n"
       " Filter.dat: FILTER_RADIUS is missing; the radius filter needs a whole number of cells, 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR35", kAllOptions},
      {"negative FILTER_RADIUS", std::string(kFiles) + "FILTER_RADIUS : -1\n", std::nullopt,
       " Filter.dat, line 3: FILTER_RADIUS : -1 is negative; the radius filter needs a whole number of "
       "cells, 0 "
       "or more\n",
       "ReadOptions - TavroBatimFilter - ERR45", kAllOptions},
      {"negative SLOPE_PARAMETER", std::string(kFiles) + "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : -0.5\n",
       std::nullopt,
       " Filter.dat, line 4: SLOPE_PARAMETER : -0.5 is below 0; the slope filter needs a number, 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR85", kAllOptions},
      {"H_MIN above H_MAX", kRadiusFiles + "H_MIN : 100\nH_MAX : 50\n", std::nullopt,
       " Filter.dat, lines 4 and 5: H_MIN : 100 is not below H_MAX : 50; the depth window needs H_MIN below "
       "H_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR105", kAllOptions},
      {"no OUT_BATIM", "IN_BATIM : in.dat\nFILTER_RADIUS : 1\n", kCountingGrid,
       " Filter.dat: OUT_BATIM is missing; give the name of the output grid data file\n",
       "ReadOptions - TavroBatimFilter - ERR35", kAllOptions},
  });
}

TEST_F(FilterRun, InputProblemsStopWithTheModulesMessage) {
  GridText noBlock = kCountingGrid;
  noBlock.withDataBlock = false;
  GridText shortBlock = kCountingGrid;
  shortBlock.values.pop_back();  // 24 values for 25 cells
  GridText outsideCell = kCountingGrid;
  outsideCell.dataBlock = "1 1 5\n7 1 3\n";  // i 7 is outside 0..6
  RunStopCases({
      {"missing input file", "IN_BATIM : nothere.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n", std::nullopt,
       Progress("Constructing horizontal grid...") + " Data File does not exists : nothere.dat\n",
       "ModuleEnterData - ConstructEnterData - ERR02", FirstOptions(8)},
      {"no IN_BATIM: the reader's asterisks are the file name", "OUT_BATIM : out.dat\nFILTER_RADIUS : 1\n",
       kCountingGrid,
       Progress("Constructing horizontal grid...") + " Data File does not exists : ************\n",
       "ModuleEnterData - ConstructEnterData - ERR02", FirstOptions(8)},
      {"no data block", kRadiusFiles, noBlock, " Invalid Grid Data File\n File :in.dat\n",
       "ReadGridDataFile - ModuleGridData - ERR260", FirstOptions(8)},
      {"data block too short", kRadiusFiles, shortBlock,
       " Error in File=in.dat\n Error in Line=          54\n Error reading GridData2D\n",
       "ReadGridDataFile - ModuleGridData - ERR170", FirstOptions(8)},
      {"indexed cell out of range", kRadiusFiles, outsideCell,
       " Grid data file in.dat, line 31: cell i = 7, j = 1 is outside the field (i 0..6, j 0..6)\n",
       "ReadGridDataFile - ModuleGridData - ERR165", FirstOptions(8)},
  });
}

// Names that are not regular files. A pipe as input would hold the open until some process writes into it,
// and a pipe as output without a reader would hold it until one comes: both stop at once, leave nothing
// behind and do not touch the earlier output.
TEST_F(FilterRun, PipesStopTheRunWithoutWaiting) {
  const struct {
    const char* name;
    const char* files;
    std::string consoleTail;
    const char* message;
  } cases[] = {
      {"input", "IN_BATIM : pipe\nOUT_BATIM : out.dat\n",
       " Data File is not a regular file (a pipe, device or socket) : pipe\n",
       "ModuleEnterData - ConstructEnterData - ERR02"},
      {"output", "IN_BATIM : in.dat\nOUT_BATIM : pipe\n",
       Progress("Writing new bathymetry...") +
           " Cannot write pipe: it is a pipe that no process has open for reading\n",
       "WriteGridData_v1 - ModuleGridData - ERR120"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir(false);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    dir.Write("out.dat", kPreviousOutput);
    dir.Write("in.dat", GridFile(kCountingGrid));
    dir.Write("Filter.dat", std::string(c.files) + "FILTER_RADIUS : 1\n");
    const RunResult run = test::RunProgram(test::FilterBinary(), dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    ASSERT_GE(run.out.size(), c.consoleTail.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.consoleTail.size()), c.consoleTail) << run.out;
    EXPECT_EQ(ReadFile(dir / "out.dat"), kPreviousOutput);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Error_and_Messages_1.log", "Filter.dat", "UsedKeyWords_1.dat",
                                               "in.dat", "out.dat", "pipe"}));
  }
}

// A circular grid (XX radii, YY angles) is written with a corner block of its metric corners; the output
// must read back as the same grid, so a second run on it gives the same corners and, with radius 0, the same
// depths.
TEST_F(FilterRun, OutputOfACircularGridReadsBack) {
  std::string circular = GridFile(kCountingGrid);
  circular.replace(circular.find("COORD_TIP  : 5"), 14, "COORD_TIP  : 6");
  m_dir.Write("in.dat", circular);
  m_dir.Write("Filter.dat", "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 0\n");
  RunResult run = test::RunProgram(test::FilterBinary(), m_dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string first = ReadFile(m_dir / "out.dat");
  ASSERT_NE(first.find("<CornersXY>"), std::string::npos);

  m_dir.Write("Filter.dat", "IN_BATIM : out.dat\nOUT_BATIM : again.dat\nFILTER_RADIUS : 0\n");
  run = test::RunProgram(test::FilterBinary(), m_dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(m_dir / "again.dat"), first);
}

TEST_F(FilterRun, UnwritableOutputStopsAndLeavesNoFileBehind) {
  const RunResult run =
      Run("IN_BATIM : in.dat\nOUT_BATIM : missing_dir/out.dat\nFILTER_RADIUS : 1\n", &kCountingGrid);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "WriteGridData_v1 - ModuleGridData - ERR120\n");
  EXPECT_NE(run.out.find(Progress("Writing new bathymetry...") +
                         " Cannot write missing_dir/out.dat: No such file or directory\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Done..."), std::string::npos);
  EXPECT_EQ(test::FileNames(m_dir.path()), (std::vector<std::string>{"Error_and_Messages_1.log", "Filter.dat",
                                                                     "UsedKeyWords_1.dat", "in.dat"}));
}

// The address-space limit that makes the arrays of a large grid fail cannot be set under AddressSanitizer,
// which reserves terabytes of it at start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A grid too large for the address space the run may use: the allocation that fails stops the run with its
// console line and message, and the progress lines printed before are kept.
TEST_F(FilterRun, RunningOutOfMemoryStopsWithAMessage) {
  if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  m_dir.Write("in.dat",
              "ILB_IUB : 1 10000\nJLB_JUB : 1 10000\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\n"
              "LONGITUDE : -9\nCONSTANT_SPACING_X : 1\nDX : 10\nCONSTANT_SPACING_Y : 1\nDY : 10\n");
  m_dir.Write("Filter.dat", "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n");
  // 10002 x 10002 cells of 4 bytes are 400 MB an array, more than the 300 MB the run may use: the first
  // array over the grid fails (the geometry a filter run never asks for is not made at all).
  const RunResult run = test::RunProgramWithMemoryLimit(test::FilterBinary(), m_dir.path(), 300 * 1024);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(test::MatchesRegex(run.err,
                                 "^(ConstructGlobalVariables - HorizontalGrid - ERR29|"
                                 "AllocateVariables - HorizontalGrid - ERR[0-9]+a?)\n$"))
      << run.err;
  EXPECT_TRUE(test::MatchesRegex(run.out, Progress("Constructing horizontal grid...") +
                                              " Not enough memory for the grid array [A-Za-z_]+ of in.dat: "
                                              "400160016 bytes\n$"))
      << run.out;
}

}  // namespace
}  // namespace tavro
