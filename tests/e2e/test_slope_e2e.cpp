// The slope filter's whole-grid modes end to end: the real binary on the shipped example in fresh
// directories, on 1 and 15 threads, its output read back as a report reads it; and a refused field.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number_text.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {
namespace {

const std::filesystem::path kFilter = std::filesystem::path(TAVRO_BINARY_DIR) / "bin" / "TavroBatimFilter";
const std::filesystem::path kExample =
    std::filesystem::path(TAVRO_SOURCE_DIR) / "examples" / "aegean_etopo5.dat";
constexpr int kRows = 150;  // the example's ILB_IUB 1 150, JLB_JUB 1 100
constexpr int kCols = 100;

RunResult RunFilter(const TempDir& dir, int threads) {
  const std::string line = "cd '" + dir.path().string() + "' && OMP_NUM_THREADS=" + std::to_string(threads) +
                           " '" + kFilter.string() + "' </dev/null >.out 2>.err";
  const int raw = std::system(line.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = ReadFile(dir / ".out");
  result.err = ReadFile(dir / ".err");
  return result;
}

// The data block of a grid data file, in its order: row i = 1 first, within a row column j = 1 first.
std::vector<double> DataBlock(const std::string& content) {
  std::vector<double> values;
  const std::size_t begin = content.find("<BeginGridData2D>");
  const std::size_t end = content.find("<EndGridData2D>");
  if (begin == std::string::npos || end == std::string::npos) return values;
  std::string_view block = std::string_view(content).substr(begin, end - begin);
  block.remove_prefix(block.find('\n') + 1);
  while (!block.empty()) {
    const std::size_t eol = block.find('\n');
    double value = 0.0;
    if (text::ReadFirst(block.substr(0, eol), value) == text::ReadResult::Ok) values.push_back(value);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
  }
  return values;
}

TEST(WholeGridRun, EveryMethodBringsEveryWaterPairOfTheExampleWithinTheLimit) {
  const std::vector<double> input = DataBlock(ReadFile(kExample));
  ASSERT_EQ(input.size(), static_cast<std::size_t>(kRows * kCols));
  const auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) * kCols + (j - 1)); };
  for (const char* method : {"PAIRWISE", "DEEPEN", "SHOAL"}) {
    SCOPED_TRACE(method);
    std::string outputs[2];
    for (int run = 0; run < 2; ++run) {
      const TempDir dir;
      std::filesystem::copy_file(kExample, dir / "in.dat");
      dir.Write("Filter.dat",
                std::string("IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\n"
                            "SLOPE_PARAMETER : 0.2\nSLOPE_SCOPE : WHOLE_GRID\nSLOPE_METHOD : ") +
                    method + "\n");
      const RunResult result = RunFilter(dir, run == 0 ? 1 : 15);
      EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_NE(result.out.find(" The number of water pairs above the limit is            0\n"),
                std::string::npos);
      EXPECT_NE(result.out.find("\n Summary: slope filter, "), std::string::npos);
      outputs[run] = ReadFile(dir / "out.dat");
    }
    // The same bytes on 1 and 15 threads.
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::vector<double> output = DataBlock(outputs[0]);
    ASSERT_EQ(output.size(), input.size());
    std::int64_t pairs = 0;
    std::int64_t above = 0;
    for (int i = 1; i <= kRows; ++i) {
      for (int j = 1; j <= kCols; ++j) {
        const double a = output[at(i, j)];
        const double in = input[at(i, j)];
        EXPECT_EQ(a > -55.0, in > -55.0) << "(" << i << ", " << j << ")";
        if (!(a > -55.0)) continue;
        if (std::string_view(method) == "DEEPEN") {
          EXPECT_GE(a, in) << "(" << i << ", " << j << ")";
        }
        if (std::string_view(method) == "SHOAL") {
          EXPECT_LE(a, in) << "(" << i << ", " << j << ")";
        }
        // Every pair, the outer ring included, measured on the depths as the file holds them.
        for (const auto& [i2, j2] : {std::pair{i, j + 1}, std::pair{i + 1, j}}) {
          if (i2 > kRows || j2 > kCols || !(output[at(i2, j2)] > -55.0)) continue;
          const double b = output[at(i2, j2)];
          ++pairs;
          if (std::fabs(b - a) / (a + b) > 0.2 + static_cast<double>(0.001f)) ++above;
        }
      }
    }
    EXPECT_GT(pairs, 16000);
    EXPECT_EQ(above, 0);
  }
}

TEST(WholeGridRun, TableVolumeAndClipGiveTheSameBytesOnAnyThreadCount) {
  // The example is a lon-lat grid: its cells shrink northwards, so keeping the volume differs from keeping
  // the sum of depths. A depth table, the clip and each scope together.
  const std::string table =
      "<BeginSlopeTable>\n  100  0.25\n  2000 0.15\n<EndSlopeTable>\nDEPTH_CLIP_MIN : 5\n";
  for (const std::string& modes :
       std::vector<std::string>{"SLOPE_SCOPE : WHOLE_GRID\nSLOPE_VOLUME : AREA\n", ""}) {
    SCOPED_TRACE(modes);
    std::string outputs[2];
    std::string summaries[2];
    for (int run = 0; run < 2; ++run) {
      const TempDir dir;
      std::filesystem::copy_file(kExample, dir / "in.dat");
      dir.Write("Filter.dat", "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\n" + modes + table);
      const RunResult result = RunFilter(dir, run == 0 ? 1 : 15);
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
      EXPECT_NE(result.out.find(" Water depths clipped to at least 5 before filtering: "), std::string::npos);
      const std::size_t at = result.out.find(" Summary: ");
      ASSERT_NE(at, std::string::npos);
      summaries[run] = result.out.substr(at, result.out.find('\n', at) - at);
      outputs[run] = ReadFile(dir / "out.dat");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(summaries[0], summaries[1]);
    // With AREA the closing line gives the change of the volume (the clip's included), not of the sum.
    EXPECT_EQ(summaries[0].find("; volume ") != std::string::npos, !modes.empty()) << summaries[0];
  }
}

// A 1 x 3 metric grid of 100 m cells with the depths `a`, `b`, `c`.
std::string RowGrid(const char* a, const char* b, const char* c) {
  return std::string(
             " ILB_IUB : 1 1\n JLB_JUB : 1 3\n COORD_TIP : 5\n ORIGIN : 0 0\n GRID_ANGLE : 0\n LATITUDE : "
             "38\n"
             " LONGITUDE : 24\n FILL_VALUE : "
             "-99\n<BeginXX>\n0\n100\n200\n300\n<EndXX>\n<BeginYY>\n0\n100\n<EndYY>\n"
             "<BeginGridData2D>\n") +
         a + "\n" + b + "\n" + c + "\n<EndGridData2D>\n";
}

// Runs the filter in `dir` on the options `filterDat` and expects a stop before anything is written: exit
// status 1, the line `consoleLine` (with its newline) on standard output, `stop` on standard error, and no
// out.dat.
void ExpectStopWithNothingWritten(const TempDir& dir, const std::string& filterDat,
                                  const std::string& consoleLine, const std::string& stop) {
  dir.Write("Filter.dat", filterDat);
  const RunResult result = RunFilter(dir, 2);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find(consoleLine), std::string::npos) << result.out;
  EXPECT_EQ(result.err, stop);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
}

TEST(WholeGridRun, APairSummingToZeroOrLessStopsBeforeAnythingIsWritten) {
  // Two drying cells side by side, -2 and -1: their rx0 is not defined. An exchange keeps their sum, so
  // PAIRWISE refuses them at once; DEEPEN lifts them toward the 40 m cell and succeeds.
  const TempDir dir;
  dir.Write("in.dat", RowGrid("-2", "-1", "40"));
  ExpectStopWithNothingWritten(
      dir, "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_SCOPE : WHOLE_GRID\n",
      " The water cells (1, 1) and (1, 2) have the depths -2 and -1, which sum to 0 or less: their rx0 is "
      "not defined; raise them with DEPTH_CLIP_MIN or leave them out with H_MIN\n",
      "SlopeSmoothingFilter - TavroBatimFilter - ERR03\n");

  dir.Write("Filter.dat",
            "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_SCOPE : WHOLE_GRID\n"
            "SLOPE_METHOD : DEEPEN\n");
  const RunResult deepen = RunFilter(dir, 2);
  EXPECT_EQ(deepen.exitCode, 0) << deepen.out << deepen.err;
  const std::vector<double> out = DataBlock(ReadFile(dir / "out.dat"));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[1], 40.0 * 2.0 / 3.0, 1e-5);  // 40 x 0.8 / 1.2
  EXPECT_NEAR(out[0], 40.0 * 4.0 / 9.0, 1e-5);
  EXPECT_EQ(out[2], 40.0);
}

TEST(WholeGridRun, ShoalingADryingCellStopsBeforeAnythingIsWritten) {
  // A cell of depth -1 (water that can dry) beside 20 m: no shoaling brings that pair below a limit of 1.
  const TempDir dir;
  dir.Write("in.dat", RowGrid("20", "-1", "30"));
  ExpectStopWithNothingWritten(
      dir,
      "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_SCOPE : WHOLE_GRID\n"
      "SLOPE_METHOD : SHOAL\n",
      " The water cells (1, 1) and (1, 2) have the depths 20 and -1: SLOPE_METHOD SHOAL cannot bring a pair "
      "with a depth at or below 0 to a limit below 1; raise it with DEPTH_CLIP_MIN, leave it out with H_MIN "
      "or use DEEPEN\n",
      "SlopeSmoothingFilter - TavroBatimFilter - ERR04\n");

  // Clipped to at least 2 m first, the same field shoals: 20 and 30 come down toward the 2 m cell.
  dir.Write("Filter.dat",
            "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_SCOPE : WHOLE_GRID\n"
            "SLOPE_METHOD : SHOAL\nDEPTH_CLIP_MIN : 2\n");
  const RunResult clipped = RunFilter(dir, 2);
  EXPECT_EQ(clipped.exitCode, 0) << clipped.out << clipped.err;
  EXPECT_NE(clipped.out.find(" Water depths clipped to at least 2 before filtering: 1 cell\n"),
            std::string::npos);
  EXPECT_NE(clipped.out.find(" Water depths clipped to at least 2 after filtering: 0 cells\n"),
            std::string::npos);
  const std::vector<double> out = DataBlock(ReadFile(dir / "out.dat"));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[0], 3.0, 1e-6);  // 2 x 1.2 / 0.8
  EXPECT_NEAR(out[1], 2.0, 1e-6);
  EXPECT_NEAR(out[2], 3.0, 1e-6);
}

}  // namespace
}  // namespace tavro::test

namespace tavro::test {
namespace {

// The total |change| of a run of the example with `method` under WHOLE_GRID at 0.2, and its output.
struct MethodRun {
  std::string output;
  std::string console;
  double totalChange = 0.0;
};
MethodRun RunMethod(const std::string& method, int threads) {
  const TempDir dir;
  std::filesystem::copy_file(kExample, dir / "in.dat");
  dir.Write("Filter.dat",
            "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_PARAMETER : 0.2\n"
            "SLOPE_SCOPE : WHOLE_GRID\nSLOPE_METHOD : " +
                method + "\n");
  const RunResult result = RunFilter(dir, threads);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  MethodRun run{ReadFile(dir / "out.dat"), result.out, 0.0};
  const std::vector<double> input = DataBlock(ReadFile(kExample));
  const std::vector<double> output = DataBlock(run.output);
  EXPECT_EQ(output.size(), input.size());
  for (std::size_t k = 0; k < std::min(input.size(), output.size()); ++k)
    if (input[k] > -55.0) run.totalChange += std::fabs(output[k] - input[k]);
  return run;
}

TEST(LinearProgramRun, ChangesTheExampleLessThanEitherLimiterWithTheSameBytesOnAnyThreadCount) {
  const MethodRun lp = RunMethod("LP", 1);
  const MethodRun lpMany = RunMethod("LP", 15);
  EXPECT_EQ(lp.output, lpMany.output);
  EXPECT_NE(lp.console.find("\n Linear program: 5 water components, 3 solved on "), std::string::npos)
      << lp.console;
  EXPECT_NE(lp.console.find("\n Summary: slope filter, 1 pass; "), std::string::npos);
  // The smallest change that meets every limit: at most what each limiter changes (to the output's
  // rounding to the file's digits).
  for (const char* method : {"DEEPEN", "PAIRWISE"}) {
    SCOPED_TRACE(method);
    EXPECT_LE(lp.totalChange, RunMethod(method, 15).totalChange);
  }
}

TEST(LinearProgramRun, AWaterBodyWithoutAnswerStopsBeforeAnythingIsWritten) {
  // 10 beside 100 at 0.2: deepening by at most 1 m cannot meet the limit.
  const TempDir dir;
  dir.Write("in.dat", RowGrid("10", "100", "100"));
  ExpectStopWithNothingWritten(
      dir,
      "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\nSLOPE_METHOD : LP\nLP_SIGN : DEEPEN\n"
      "LP_MAX_CHANGE : 1\n",
      " The linear program of water component 1 (3 cells, first at (1, 1)) has no solution: no depths meet "
      "every limit within the sign and change bounds; widen LP_MAX_CHANGE or leave out LP_SIGN\n",
      "SlopeSmoothingFilter - TavroBatimFilter - ERR07\n");
}

}  // namespace
}  // namespace tavro::test
