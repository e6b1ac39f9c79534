// The closing figures of a run, on small hand-worked grids (rows listed from i = 1, columns from j = 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter/run_summary.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"
#include "platform/parallel.hpp"
#include "support/fresh_state.hpp"

namespace tavro::filter {
namespace {

constexpr float kLand = -200.0f;

// A work window of rows x cols starting at (1, 1) with a land halo, filled from a row-major table.
Array2D<float> Field(std::int32_t rows, std::int32_t cols, const std::vector<float>& rowMajor) {
  Array2D<float> field(GridBounds{0, rows + 1, 0, cols + 1}, kLand);
  for (std::int32_t i = 1; i <= rows; ++i)
    for (std::int32_t j = 1; j <= cols; ++j)
      field(i, j) = rowMajor[static_cast<std::size_t>((i - 1) * cols + (j - 1))];
  return field;
}

Array2D<std::int32_t> Water(const Array2D<float>& depth) {
  Array2D<std::int32_t> water(depth.bounds(), 0);
  for (std::size_t k = 0; k < depth.size(); ++k) water.data()[k] = depth.data()[k] > -55.0f ? 1 : 0;
  return water;
}

TEST(RunSummary, FiguresOfHandWorkedRuns) {
  const GridBounds work{1, 2, 1, 3};
  // clang-format off
  const Array2D<float> before = Field(2, 3, {
    10,    30, kLand,
    20,    -1,    40,
  });
  // (1,2) loses 6, (1,1) gains 6; (2,3) was water and is -99 in the output (as the radius filter writes a
  // cell it leaves out): not a change, and no longer a neighbour. (2,2) at -1 against (2,1) at -3: a pair
  // whose depths sum to 0 or less.
  const Array2D<float> after = Field(2, 3, {
    16,    24, kLand,
    -3,    -1,   -99,
  });
  // clang-format on
  const RunSummary s = ComputeRunSummary(before, after, Water(before), work);
  EXPECT_EQ(s.cellsChanged, 3);  // (1,1) +6, (2,1) -23, (1,2) -6
  EXPECT_EQ(s.largestChange, -23.0);
  EXPECT_EQ(s.largestAtI, 2);
  EXPECT_EQ(s.largestAtJ, 1);
  EXPECT_DOUBLE_EQ(s.meanChange, 35.0 / 3.0);
  EXPECT_EQ(s.sumChange, -23.0);
  EXPECT_EQ(s.sumBefore, 59.0);  // 10 + 20 + 30 - 1
  // Water pairs of the output: (1,1)-(1,2) 8/40 wet; (1,1)-(2,1) 19/13 and (1,2)-(2,2) 25/23 drying (a depth
  // at or below 0), counted apart as the report counts them; (2,1)-(2,2) undefined.
  EXPECT_EQ(s.pairs, 4);
  EXPECT_EQ(s.undefinedPairs, 1);
  EXPECT_EQ(s.dryingPairs, 2);
  EXPECT_DOUBLE_EQ(s.largestDryingRx0, 19.0 / 13.0);
  EXPECT_DOUBLE_EQ(s.largestRx0, 0.2);
  EXPECT_EQ(s.largestRx0At.i, 1);
  EXPECT_EQ(s.largestRx0At.j, 1);
  EXPECT_EQ(s.largestRx0At.i2, 1);
  EXPECT_EQ(s.largestRx0At.j2, 2);

  RunSummary line = s;
  line.slopeFilter = true;
  line.passes = 3;
  EXPECT_EQ(SummaryText(line),
            "Summary: slope filter, 3 passes; 3 cells changed, largest change -23 at (2, 1), mean |change| "
            "11.6667; sum of depths -23 (-38.9831%); largest rx0 0.2 at (1, 1)-(1, 2) (2 drying pairs apart, "
            "largest rx0 1.46154) (1 pair sums to 0 or less)");
}

TEST(RunSummary, VolumeWeighsByCellArea) {
  const GridBounds work{1, 1, 1, 2};
  const Array2D<float> before = Field(1, 2, {10, 30});
  const Array2D<float> after = Field(1, 2, {15, 28});
  Array2D<float> area(before.bounds(), 1.0f);
  area(1, 1) = 2.0f;
  area(1, 2) = -5.0f;  // a cell's area may come out negative from the corner order: its size counts
  const RunSummary s = ComputeRunSummary(before, after, Water(before), work, &area);
  EXPECT_TRUE(s.volume);
  EXPECT_EQ(s.sumBefore, 170.0);
  EXPECT_EQ(s.sumChange, 0.0);  // +5 x 2 - 2 x 5
  RunSummary radius = s;
  radius.passes = 1;
  EXPECT_EQ(
      SummaryText(radius),
      "Summary: radius filter, 1 pass; 2 cells changed, largest change +5 at (1, 1), mean |change| 3.5; "
      "volume 0 (0%); largest rx0 0.302326 at (1, 1)-(1, 2)");
}

TEST(RunSummary, SameFiguresOnAnyThreadCount) {
  const std::int32_t rows = 37;
  const std::int32_t cols = 53;
  std::vector<float> in;
  std::vector<float> out;
  for (std::int32_t k = 0; k < rows * cols; ++k) {
    in.push_back(static_cast<float>((k * 7919) % 1000) * 0.37f + 1.0f);
    out.push_back(k % 3 == 0 ? in.back() : in.back() * 1.01f + 0.1f);
  }
  const Array2D<float> before = Field(rows, cols, in);
  const Array2D<float> after = Field(rows, cols, out);
  const GridBounds work{1, rows, 1, cols};
  std::string first;
  for (const std::int32_t threads : {1, 2, 15}) {
    const test::ThreadCount threadCount(threads);
    const std::string text = SummaryText(ComputeRunSummary(before, after, Water(before), work));
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << threads << " threads";
  }
}

}  // namespace
}  // namespace tavro::filter
