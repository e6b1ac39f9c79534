// The two bathymetry filters and the slope-limiting kernel, on small hand-made grids.
//
// Grids are written as tables with row i = 1 on the first line and column j = 1 first; the work window is
// 1..rows x 1..cols and the arrays span it plus a halo of one cell. Exact equality is used where the
// arithmetic of the case is exact in binary (small integers, halves and quarters); the precision cases give
// the expected 32-bit value with its bit pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter/radius_filter.hpp"
#include "filter/slope_filter.hpp"
#include "global_data/arrays.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"

namespace tavro::filter {
namespace {

constexpr float kLand = -200.0f;  // any value below -90 is land

struct Grid {
  GridBounds work;
  GridBounds size;
  Array2D<float> depth;
  Array2D<std::int32_t> water;  // 1 where the depth is water (> -55), as the water map classifies it

  // The work window starts at row `ilb`, column `jlb` (1, 1 unless a case needs other bounds).
  Grid(std::int32_t rows, std::int32_t cols, const std::vector<float>& rowMajor, float halo = kLand,
       std::int32_t ilb = 1, std::int32_t jlb = 1)
      : work{ilb, ilb + rows - 1, jlb, jlb + cols - 1},
        size{ilb - 1, ilb + rows, jlb - 1, jlb + cols},
        depth(size, halo),
        water(size, 0) {
    EXPECT_EQ(rowMajor.size(), static_cast<std::size_t>(rows * cols));
    for (std::int32_t i = work.ILB; i <= work.IUB; ++i) {
      for (std::int32_t j = work.JLB; j <= work.JUB; ++j) {
        const float v = rowMajor[static_cast<std::size_t>((i - work.ILB) * cols + (j - work.JLB))];
        depth(i, j) = v;
        water(i, j) = v > -55.0f ? 1 : 0;
      }
    }
  }
};

// The work window of `field` as a row-major table.
std::vector<float> WorkValues(const Array2D<float>& field, const GridBounds& work) {
  std::vector<float> values;
  for (std::int32_t i = work.ILB; i <= work.IUB; ++i)
    for (std::int32_t j = work.JLB; j <= work.JUB; ++j) values.push_back(field(i, j));
  return values;
}

void ExpectHalo(const Array2D<float>& field, float expected) {
  const GridBounds& b = field.bounds();
  for (std::int32_t j = b.JLB; j <= b.JUB; ++j) {
    EXPECT_EQ(field(b.ILB, j), expected) << "halo (" << b.ILB << ", " << j << ")";
    EXPECT_EQ(field(b.IUB, j), expected) << "halo (" << b.IUB << ", " << j << ")";
  }
  for (std::int32_t i = b.ILB; i <= b.IUB; ++i) {
    EXPECT_EQ(field(i, b.JLB), expected) << "halo (" << i << ", " << b.JLB << ")";
    EXPECT_EQ(field(i, b.JUB), expected) << "halo (" << i << ", " << b.JUB << ")";
  }
}

std::string CountLine(int count) {
  return console::ListText("The number of cells where the slope is greater than the limit is ",
                           static_cast<std::int32_t>(count)) +
         "\n";
}

// ---------------------------------------------------------------------------------------------------------------
// Radius-average filter
// ---------------------------------------------------------------------------------------------------------------

struct RadiusRun {
  std::vector<float> values;
  std::string console;
};

RadiusRun RunRadius(const Grid& grid, std::int32_t radius, float factor, float hMin = -1.0e9f,
                    float hMax = 1.0e9f) {
  Array2D<float> out(grid.size, kNoDepth);
  RadiusRun run;
  {
    console::ConsoleCapture capture;
    RadiusAverageFilter({grid.depth, grid.water, grid.work}, {radius, factor, hMin, hMax}, out);
    run.console = capture.text();
  }
  ExpectHalo(out, kNoDepth);
  run.values = WorkValues(out, grid.work);
  return run;
}

// d(i, j) = 5 (i - 1) + j with a land cell in the middle, surrounded by water.
// clang-format off
const std::vector<float> kCountingGrid = {
     1,  2,     3,  4,  5,
     6,  7,     8,  9, 10,
    11, 12, kLand, 14, 15,
    16, 17,    18, 19, 20,
    21, 22,    23, 24, 25,
};
// clang-format on

TEST(RadiusAverageFilter, PlainMeanOfTheEligibleSquareWhenFactorIsZero) {
  // R = 1, F = 0: the mean of the water cells of the 3 x 3 square cut to the work window. The first row only
  // sees two rows (the halo row is no neighbour), the land cell counts for nothing and is -99 itself:
  //   (1,1) (1+2+6+7)/4 = 4            (1,2) (1+2+3+6+7+8)/6 = 4.5
  //   (2,2) (1+2+3+6+7+8+11+12)/8 = 6.25   (2,3) (2+3+4+7+8+9+12+14)/8 = 7.375
  //   (3,2) (6+7+8+11+12+16+17+18)/8 = 11.875   (4,3) (12+14+17+18+19+22+23+24)/8 = 18.625
  //   (5,5) (19+20+24+25)/4 = 22 ... and so on for every cell.
  // clang-format off
  const std::vector<float> expected = {
       4,    4.5,    5.5,    6.5,    7,
     6.5,   6.25,  7.375,    8.5,  9.5,
    11.5, 11.875,    -99, 14.125, 14.5,
    16.5,   17.5, 18.625,  19.75, 19.5,
      19,   19.5,   20.5,   21.5,   22,
  };
  // clang-format on
  const RadiusRun run = RunRadius(Grid(5, 5, kCountingGrid), 1, 0.0f);
  EXPECT_EQ(run.values, expected);
  EXPECT_EQ(run.console, "");  // the kernels print nothing
}

TEST(RadiusAverageFilter, WorkWindowNeedNotStartAtOne) {
  // The same grid with its work window at rows -2..2 and columns 4..8: the same means, cell for cell (the
  // first row and column still see only the cells inside the window).
  // clang-format off
  const std::vector<float> expected = {
       4,    4.5,    5.5,    6.5,    7,
     6.5,   6.25,  7.375,    8.5,  9.5,
    11.5, 11.875,    -99, 14.125, 14.5,
    16.5,   17.5, 18.625,  19.75, 19.5,
      19,   19.5,   20.5,   21.5,   22,
  };
  // clang-format on
  EXPECT_EQ(RunRadius(Grid(5, 5, kCountingGrid, kLand, -2, 4), 1, 0.0f).values, expected);
}

TEST(RadiusAverageFilter, FactorBlendsOwnDepthAndMean) {
  // F = 0.5: (sum * 0.5) / count + d * 0.5, i.e. the average of the cell's depth and the mean above:
  // (1,1) (4 + 1) / 2 = 2.5, (2,2) (6.25 + 7) / 2 = 6.625, (3,2) (11.875 + 12) / 2 = 11.9375.
  const RadiusRun run = RunRadius(Grid(5, 5, kCountingGrid), 1, 0.5f);
  EXPECT_EQ(run.values[0], 2.5f);
  EXPECT_EQ(run.values[6], 6.625f);
  EXPECT_EQ(run.values[11], 11.9375f);
  EXPECT_EQ(run.values[12], kNoDepth);
}

TEST(RadiusAverageFilter, CellsKeepTheirDepthWithRadiusZeroOrFactorOne) {
  std::vector<float> unchanged = kCountingGrid;
  unchanged[12] = kNoDepth;  // land is not copied: it ends as -99
  const struct {
    const char* name;
    std::int32_t radius;
    float factor;
  } cases[] = {{"R 0, F 0.5", 0, 0.5f}, {"R 0, F 0", 0, 0.0f}, {"R 1, F 1", 1, 1.0f}, {"R 3, F 1", 3, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunRadius(Grid(5, 5, kCountingGrid), c.radius, c.factor).values, unchanged);
  }
}

TEST(RadiusAverageFilter, SquareIsCutToTheWorkWindowForAnyRadius) {
  // Water cells sum to 1 + ... + 25 - 13 = 312 over 24 cells: a square covering the grid gives every cell the
  // mean 13. A radius near 2^31 must neither overflow nor cost more than one as wide as the grid.
  const std::vector<float> mean(25, 13.0f);
  for (const std::int32_t radius : {4, 1000, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(radius);
    std::vector<float> expected = mean;
    expected[12] = kNoDepth;
    EXPECT_EQ(RunRadius(Grid(5, 5, kCountingGrid), radius, 0.0f).values, expected);
  }
}

TEST(RadiusAverageFilter, HaloIsNeverANeighbour) {
  // Even a halo marked as water with a depth of 1000 is outside the work window and must not be counted.
  Grid grid(5, 5, kCountingGrid, 1000.0f);
  for (std::int32_t j = grid.size.JLB; j <= grid.size.JUB; ++j) grid.water(0, j) = grid.water(6, j) = 1;
  for (std::int32_t i = grid.size.ILB; i <= grid.size.IUB; ++i) grid.water(i, 0) = grid.water(i, 6) = 1;
  const RadiusRun run = RunRadius(grid, 1, 0.0f);
  EXPECT_EQ(run.values[0], 4.0f);  // (1+2+6+7)/4
  EXPECT_EQ(run.values[24], 22.0f);
}

TEST(RadiusAverageFilter, DepthWindowIsOpenAtBothEnds) {
  // H_MIN 5, H_MAX 11: depths 5 and 11 (and 4) are not eligible: -99 and no neighbour of anyone; 5.01 is.
  // clang-format off
  const std::vector<float> depths = {
    5, 5.01f,  6,
    7,     8,  9,
    4,    10, 11,
  };
  // R = 1, F = 0:
  //   (1,2) (5.01+6+7+8+9)/5 = 7.002        (1,3) (5.01+6+8+9)/4 = 7.0025
  //   (2,1) (5.01+7+8+10)/4 = 7.5025        (2,2) (5.01+6+7+8+9+10)/6 = 7.5016667
  //   (2,3) (5.01+6+8+9+10)/5 = 7.602       (3,2) (7+8+9+10)/4 = 8.5
  // 5.01 is not exact in binary, so those means are compared to 1e-5 m.
  const std::vector<float> expected = {
     -99, 7.002f,  7.0025f,
    7.5025f, 7.5016667f, 7.602f,
     -99,    8.5,      -99,
  };
  // clang-format on
  const RadiusRun run = RunRadius(Grid(3, 3, depths), 1, 0.0f, 5.0f, 11.0f);
  ASSERT_EQ(run.values.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(run.values[k], expected[k], 1e-5);
  }
}

TEST(RadiusAverageFilter, GridWithoutWaterStaysUnwritten) {
  const std::vector<float> depths = {kLand, -60.0f, kLand, -60.0f, kLand, kLand};
  EXPECT_EQ(RunRadius(Grid(2, 3, depths), 1, 0.5f).values, std::vector<float>(6, kNoDepth));
}

TEST(RadiusAverageFilter, SumAndFormulaAreDoublePrecision) {
  // A 32-bit sum of 16777216 + 1 + 1 would lose both ones (16777216 / 3 = 5592405.33); in double the mean of
  // the middle cell is exactly 16777218 / 3 = 5592406.
  EXPECT_EQ(RunRadius(Grid(1, 3, {16777216.0f, 1.0f, 1.0f}), 1, 0.0f).values[1], 5592406.0f);

  // F = 0.1 (0.1f): cell (1,1) of 1 2 4 with R = 1 is (3 * (1 - F)) / 2 + 1 * F = 1.45000000298... in double,
  // stored as 1.45f (0x1.733334p+0); the same formula in 32-bit arithmetic gives 1.4499999.
  const RadiusRun run = RunRadius(Grid(1, 3, {1.0f, 2.0f, 4.0f}), 1, 0.1f);
  EXPECT_EQ(run.values[0], 0x1.733334p+0f);
  EXPECT_EQ(run.values[1], 0x1.266666p+1f);   // (7 * 0.9) / 3 + 2 * 0.1 = 2.3
  EXPECT_EQ(run.values[2], 0x1.8ccccc0p+1f);  // (6 * 0.9) / 2 + 4 * 0.1 = 3.1
}

// ---------------------------------------------------------------------------------------------------------------
// LimitSlopes
// ---------------------------------------------------------------------------------------------------------------

struct Limited {
  Array2D<float> field;
  Array2D<float> slope;
};

Limited RunLimitSlopes(const Grid& grid, float limit, float slopeStart = 0.0f) {
  Limited result{grid.depth, Array2D<float>(grid.size, slopeStart)};
  LimitSlopes(result.field, grid.work.IUB, grid.work.JUB, limit, grid.water, result.slope);
  return result;
}

TEST(LimitSlopes, SteepPairMovesDepthToTheLimit) {
  // 10 and 30, L = 0.2: s = 20 / 40 = 0.5 >= 0.2, delta = 0.3 * 0.5 * 40 = 6 gives 16 and 24; the reverse
  // sweep finds s = 8 / 40 = 0.2, just below the 32-bit limit 0.2f, changes nothing and stores 0.2f.
  const Grid grid(3, 3, {kLand, kLand, kLand, kLand, 10, 30, kLand, kLand, kLand});
  const Limited out = RunLimitSlopes(grid, 0.2f);
  EXPECT_EQ(out.field(2, 2), 16.0f);
  EXPECT_EQ(out.field(2, 3), 24.0f);
  EXPECT_EQ(out.slope(2, 2), 0.2f);
}

TEST(LimitSlopes, ShallowCellsUseHalfAMetre) {
  // 0 and 0.4, L = 0.2: effective depths 0.5 and 0.5, s = 0.4, delta = 0.2 * 0.5 * 1 = 0.1: 0.1f and 0.3f.
  // Back in the reverse sweep, s = 0.3f - 0.1f = 0.2000000104 is still >= 0.2f, and delta = 3.7e-9 moves the
  // first cell to the exact midpoint of two floats, rounded to the even one: 0x1.99999cp-4 (0.10000001).
  const Grid grid(3, 3, {kLand, kLand, kLand, kLand, 0.0f, 0.4f, kLand, kLand, kLand});
  const Limited out = RunLimitSlopes(grid, 0.2f);
  EXPECT_EQ(out.field(2, 2), 0x1.99999cp-4f);
  EXPECT_EQ(out.field(2, 3), 0.3f);
  EXPECT_EQ(out.slope(2, 2), 0x1.99999cp-3f);  // 0.2000000104 rounded to 32 bits
}

TEST(LimitSlopes, PairRuleWorksInDoubleAndRoundsOnlyWhatItStores) {
  // One isolated pair (2,2)-(2,3) in a 3 x 3 grid: the forward and the reverse row sweep. The arithmetic is
  // double precision on the 32-bit depths; only the stored step and the two new depths are rounded. Rounding
  // ha + hb, s or delta to 32 bits, or comparing the rounded s with the limit, changes at least one of the
  // three stored values below (each checked against a 32-bit re-computation of the rule).
  const struct {
    const char* name;
    float da, db, limit;
    float a, b, slope;  // the stored 32-bit results
  } cases[] = {
      // Forward: ha 0.5, hb 4, s = 4 / 4.5 = 0.888..., delta = (s - 0.3f) * 0.5 * 4.5 = 1.3249999732: 1.325
      // and
      // 2.675. Reverse: s = 1.35 / 4 = 0.3375 (stored), delta = 0.0375 * 0.5 * 4 = 0.075: 1.4 and 2.6.
      {"shallow cell, two corrections", 0.0f, 4.0f, 0.3f, 0x1.666666p+0f, 0x1.4cccccp+1f, 0x1.59999ap-2f},
      // Forward: s = 17 / 37, delta = 4.7999999449: 14.8 and 22.2. Reverse: s = 7.4 / 37 = 0.2 in double,
      // stored as 0.2f, below the limit 0.2f: nothing moves.
      {"both deep, one correction", 10.0f, 27.0f, 0.2f, 0x1.d9999ap+3f, 0x1.633334p+4f, 0x1.99999ap-3f},
      // s = 0.2f - 1e-9f (both shallow, ha + hb = 1) is below the limit 0.2f, though it rounds to 0.2f: the
      // pair is not steep and keeps its depths.
      {"step just below the limit", 1e-9f, 0.2f, 0.2f, 1e-9f, 0.2f, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid grid(3, 3, {kLand, kLand, kLand, kLand, c.da, c.db, kLand, kLand, kLand});
    const Limited out = RunLimitSlopes(grid, c.limit);
    EXPECT_EQ(out.field(2, 2), c.a);
    EXPECT_EQ(out.field(2, 3), c.b);
    EXPECT_EQ(out.slope(2, 2), c.slope);
  }
}

TEST(LimitSlopes, RowSweepsForwardThenBackOnCorrectedValues) {
  // Row 2 holds 2 2 2 30 in columns 2..5; L = 0.5 (so each correction sets the pair to m (1 -+ L), m the
  // mean). Forward: (2,2)-(2,3) and (2,3)-(2,4) are flat; (2,4)-(2,5): s = 28/32 = 0.875, m = 16: 8 and 24.
  // Back: (2,4)-(2,5): s = 16/32 = 0.5, delta 0; (2,3)-(2,4): s = 6/10 = 0.6, m = 5: 2.5 and 7.5;
  // (2,2)-(2,3): s = 0.5/4.5. Column 1 and row 1 are never paired (the lower index is 2), whatever they hold.
  // clang-format off
  const Grid grid(3, 5, {
    kLand,   100, kLand, kLand, kLand,
      100,     2,     2,     2,    30,
    kLand, kLand, kLand, kLand, kLand,
  });
  // clang-format on
  const Limited out = RunLimitSlopes(grid, 0.5f);
  EXPECT_EQ(WorkValues(out.field, grid.work),
            (std::vector<float>{kLand, 100, kLand, kLand, kLand, 100, 2, 2.5f, 7.5f, 24, kLand, kLand, kLand,
                                kLand, kLand}));
  EXPECT_EQ(out.slope(2, 2), static_cast<float>(0.5 / 4.5));
  EXPECT_EQ(out.slope(2, 3), 0.6f);
  EXPECT_EQ(out.slope(2, 4), 0.5f);
  EXPECT_EQ(out.slope(2, 1), 0.0f);
}

TEST(LimitSlopes, ColumnSweepsComeAfterTheRowsAndOverwriteTheStep) {
  // Water at (2,2) = 2, (2,3) = 6, (3,2) = 2, L = 0.5. The row step of (2,2) is 4/8 = 0.5 (delta 0); then the
  // column pair (2,2)-(3,2) is flat and its step 0 is what (2,2) keeps. (2,3) and (3,2) start no pair of two
  // water cells and keep what the slope array held before (7 here).
  // clang-format off
  const Grid grid(4, 4, {
    kLand, kLand, kLand, kLand,
    kLand,     2,     6, kLand,
    kLand,     2, kLand, kLand,
    kLand, kLand, kLand, kLand,
  });
  // clang-format on
  const Limited out = RunLimitSlopes(grid, 0.5f, 7.0f);
  EXPECT_EQ(out.slope(2, 2), 0.0f);
  EXPECT_EQ(out.slope(2, 3), 7.0f);
  EXPECT_EQ(out.slope(3, 2), 7.0f);
  EXPECT_EQ(out.field(2, 2), 2.0f);
  EXPECT_EQ(out.field(2, 3), 6.0f);
}

TEST(LimitSlopes, ColumnSweepsForwardThenBack) {
  // The row test turned on its side: column 2 holds 2 2 2 30 in rows 2..5.
  const Grid grid(5, 3,
                  {kLand, kLand, kLand, kLand, 2, kLand, kLand, 2, kLand, kLand, 2, kLand, kLand, 30, kLand});
  const Limited out = RunLimitSlopes(grid, 0.5f);
  EXPECT_EQ(out.field(2, 2), 2.0f);
  EXPECT_EQ(out.field(3, 2), 2.5f);
  EXPECT_EQ(out.field(4, 2), 7.5f);
  EXPECT_EQ(out.field(5, 2), 24.0f);
  EXPECT_EQ(out.slope(3, 2), 0.6f);
}

TEST(LimitSlopes, LowerIndexIsTwoWhateverTheBounds) {
  // Work window rows -1..3, columns 1..3: the pair 10 / 30 in row 1 lies below index 2 and stays; the same
  // pair in row 2 becomes 16 / 24.
  // clang-format off
  const Grid grid(5, 3, {
    kLand, kLand, kLand,
    kLand, kLand, kLand,
    kLand,    10,    30,
    kLand,    10,    30,
    kLand, kLand, kLand,
  }, kLand, -1, 1);
  // clang-format on
  const Limited out = RunLimitSlopes(grid, 0.2f);
  EXPECT_EQ(out.field(1, 2), 10.0f);
  EXPECT_EQ(out.field(1, 3), 30.0f);
  EXPECT_EQ(out.field(2, 2), 16.0f);
  EXPECT_EQ(out.field(2, 3), 24.0f);
}

TEST(LimitSlopes, NothingHappensWithFewerThanThreeRowsOrColumns) {
  for (const auto& [rows, cols] : {std::pair{2, 4}, std::pair{4, 2}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    const Grid grid(rows, cols, {0, 10, 0, 10, 0, 10, 0, 10});
    const Limited out = RunLimitSlopes(grid, 0.1f, 7.0f);
    EXPECT_EQ(WorkValues(out.field, grid.work), WorkValues(grid.depth, grid.work));
    EXPECT_EQ(WorkValues(out.slope, grid.work), std::vector<float>(8, 7.0f));
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The count of a pass
// ---------------------------------------------------------------------------------------------------------------

TEST(CountSteepCells, LimitIsTheParameterPlusTheMarginInDouble) {
  // One step at (2, 2) of a 3 x 3 all-water grid (its only inner cell). The bound is 0.2f + 0.001f summed in
  // double, 0.2010000030277297; summed in 32 bits it would be 0x1.9ba5e4p-3 = 0.2010000050067902, and that
  // float is above the double bound, so it counts. With a limit of 0 the bound is 0.001f itself, and a step
  // equal to it is not above it.
  const struct {
    const char* name;
    float limit;
    float step;
    std::int32_t count;
  } cases[] = {
      {"0.2 + 0.001 rounded to 32 bits is above the double bound", 0.2f, 0x1.9ba5e4p-3f, 1},
      {"the float below it is not", 0.2f, 0x1.9ba5e2p-3f, 0},
      {"within the margin above the limit", 0.2f, 0.2005f, 0},
      {"exactly the limit", 0.2f, 0.2f, 0},
      {"limit 0: a step equal to the margin is not above it", 0.0f, 0.001f, 0},
      {"limit 0: the next float is", 0.0f, 0x1.0624ep-10f, 1},
  };
  const Grid grid(3, 3, std::vector<float>(9, 10.0f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Array2D<float> slope(grid.size, 0.0f);
    slope(2, 2) = c.step;
    EXPECT_EQ(CountSteepCells(slope, grid.water, grid.work, c.limit), c.count);
  }
}

TEST(CountSteepCells, OnlyWaterCellsOfTheInnerWorkWindowCount) {
  // Every element, halo included, holds a steep step; the work window is rows 4..7, columns -1..3, so its
  // inner window is rows 5..6, columns 0..2: six cells, of which one is land.
  // clang-format off
  const Grid grid(4, 5, {
    10, 10,    10, 10, 10,
    10, 10,    10, 10, 10,
    10, 10, kLand, 10, 10,
    10, 10,    10, 10, 10,
  }, kLand, 4, -1);
  // clang-format on
  Array2D<std::int32_t> water = grid.water;
  water.Fill(1);  // the halo and the window's edge too: only the position decides there
  water(6, 1) = 0;
  Array2D<float> slope(grid.size, 5.0f);
  EXPECT_EQ(CountSteepCells(slope, water, grid.work, 0.2f), 5);
}

// ---------------------------------------------------------------------------------------------------------------
// Slope smoothing filter
// ---------------------------------------------------------------------------------------------------------------

struct SlopeRun {
  Array2D<float> out;
  std::string console;  // the count of every pass, as the driver prints it
  SlopeResult result;
};

SlopeRun RunSlope(const Grid& grid, float limit, float hMin = -1.0e9f, float hMax = 1.0e9f) {
  SlopeRun run{Array2D<float>(grid.size, kNoDepth), {}, {}};
  console::ConsoleCapture capture;
  run.result =
      SlopeSmoothingFilter({grid.depth, grid.water, grid.work}, {limit, hMin, hMax}, run.out,
                           [&](std::int32_t, std::int32_t steep) { run.console += CountLine(steep); });
  EXPECT_EQ(capture.text(), "");  // the kernel prints nothing
  return run;
}

// A shallow cell of depth 0 in the corner (never paired: row 1 and column 1 are not), so that the shallowest
// water depth is 0 and the depths are not shifted, and the steep pair 10 / 30 in row 2.
// clang-format off
const std::vector<float> kPairGrid = {
        0, kLand, kLand,
    kLand,    10,    30,
    kLand, kLand, kLand,
};
// clang-format on

TEST(SlopeSmoothingFilter, SteepPairIsSmoothedInOnePass) {
  // 10 / 30 with L = 0.2 become 16 / 24 in the forward sweep; the stored step 0.2 is not above 0.2 + 0.001,
  // so the first pass counts 0 and is the last. Land and halo carry the input (here -200), not -99.
  const SlopeRun run = RunSlope(Grid(3, 3, kPairGrid), 0.2f);
  EXPECT_EQ(run.console, CountLine(0));
  EXPECT_EQ(WorkValues(run.out, Grid(3, 3, kPairGrid).work),
            (std::vector<float>{0, kLand, kLand, kLand, 16, 24, kLand, kLand, kLand}));
  ExpectHalo(run.out, kLand);
}

TEST(SlopeSmoothingFilter, ResultsOutsideTheClosedWindowTakeTheInputDepth) {
  // The smoothed depths are 0, 16 and 24; a bound equal to a result keeps it.
  const struct {
    const char* name;
    float hMin, hMax;
    float at22, at23;
  } cases[] = {
      {"H_MAX 20: 24 is above, the input 30 stays", -1.0e9f, 20.0f, 16.0f, 30.0f},
      {"H_MAX 24: the upper end belongs to the window", -1.0e9f, 24.0f, 16.0f, 24.0f},
      {"H_MIN 16: the lower end belongs to the window", 16.0f, 1.0e9f, 16.0f, 24.0f},
      {"H_MIN 17: 16 is below, the input 10 stays", 17.0f, 1.0e9f, 10.0f, 24.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SlopeRun run = RunSlope(Grid(3, 3, kPairGrid), 0.2f, c.hMin, c.hMax);
    EXPECT_EQ(run.out(2, 2), c.at22);
    EXPECT_EQ(run.out(2, 3), c.at23);
  }
}

TEST(SlopeSmoothingFilter, DepthsAreMeasuredFromTheShallowestWaterCell) {
  // Inputs 100, 110 and 130: shifted by 100 they are the 0 / 10 / 30 of the pair grid, so the results are
  // 100, 116 and 124. Unshifted, the step of 110 / 130 would be 20 / 240, below the limit, and nothing moved.
  const SlopeRun run = RunSlope(Grid(3, 3, {100, kLand, kLand, kLand, 110, 130, kLand, kLand, kLand}), 0.2f);
  EXPECT_EQ(run.out(1, 1), 100.0f);
  EXPECT_EQ(run.out(2, 2), 116.0f);
  EXPECT_EQ(run.out(2, 3), 124.0f);
}

TEST(SlopeSmoothingFilter, WindowIsTestedOnTheStored32BitDepth) {
  // Shallowest water 2^24 = 16777216; the pair 2^24 and 2^24 + 6 shifts to 0 / 6 and is smoothed to
  // 2.4 / 3.6. Back at 2^24, where floats are 2 apart, 2^24 + 3.6 is stored as 16777220: with H_MIN 16777220
  // that cell stays (in double it would be 16777219.6, below the window); 2^24 + 2.4 is stored as 16777218,
  // below H_MIN, and takes its input 16777216.
  const float base = 16777216.0f;
  const Grid grid(3, 3, {base, kLand, kLand, kLand, base, base + 6.0f, kLand, kLand, kLand});
  const SlopeRun run = RunSlope(grid, 0.2f, 16777220.0f);
  EXPECT_EQ(run.out(2, 2), base);
  EXPECT_EQ(run.out(2, 3), 16777220.0f);
}

// A cliff of 200 in a 5 x 7 water grid of depth 1.
Grid CliffGrid() {
  // clang-format off
  return Grid(5, 7, {
    1, 1, 1,   1, 1, 1, 1,
    1, 1, 1,   1, 1, 1, 1,
    1, 1, 1, 200, 1, 1, 1,
    1, 1, 1,   1, 1, 1, 1,
    1, 1, 1,   1, 1, 1, 1,
  });
  // clang-format on
}

TEST(SlopeSmoothingFilter, PassesRepeatUntilNoStepIsAboveTheLimit) {
  // A cliff of 200 in a 5 x 7 water grid of depth 1, L = 0.3: seven passes, each printing its count. Too long
  // to work by hand; the expected counts and depths come from tests/data/filter/make_cliff_expected.py, a
  // separate double-precision re-implementation of the pair rule and its visiting order with 32-bit numpy
  // rounding, which prints them bit for bit as listed here. The lopsided result is the sweep order at work:
  // rows run left to right first, columns bottom to top.
  const Grid grid = CliffGrid();
  // clang-format off
  const std::vector<float> expected = {
    1,          1,          1,          1,          1,          1,          1,
    1, 9.47043705f, 16.7308121f, 22.7483006f, 12.7106228f, 7.29814053f, 4.38690567f,
    1, 9.68564987f, 17.1305656f, 24.5553379f, 13.6836433f, 7.81705856f, 6.51365948f,
    1, 5.67688847f, 9.68568897f, 13.6836433f, 7.82965374f, 4.67072392f, 2.97393012f,
    1, 3.51821375f, 5.67674112f, 7.87717533f, 4.70212936f, 2.97408772f,          1,
  };
  // clang-format on
  const SlopeRun run = RunSlope(grid, 0.3f);
  std::string passes;
  for (const int count : {10, 5, 5, 3, 1, 1, 0}) passes += CountLine(count);
  EXPECT_EQ(run.console, passes);
  const std::vector<float> values = WorkValues(run.out, grid.work);
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(values[k], expected[k], 1e-5) << "cell " << k;

  // Each correction moves depth between two cells in equal amounts, so the total is kept (up to rounding).
  double total = 0.0;
  for (const float v : values) total += static_cast<double>(v);
  EXPECT_NEAR(total, 34.0 + 200.0, 1e-3);
}

TEST(SlopeSmoothingFilter, BathymetryWithinTheLimitIsKept) {
  // The shallowest water cell, 0.5 in the corner (never paired), shifts the others to 19.5 .. 23.5: steps of
  // at most 1 / 40 against L = 0.2. One pass counts 0, and every depth comes back as it was (the shift by 0.5
  // and back is exact).
  // clang-format off
  const std::vector<float> depths = {
    0.5f, 21, 22,    21,
      21, 22, 23,    22,
      22, 23, 24,    23,
      21, 22, 23, kLand,
  };
  // clang-format on
  const Grid grid(4, 4, depths);
  const SlopeRun run = RunSlope(grid, 0.2f);
  EXPECT_EQ(run.console, CountLine(0));
  EXPECT_EQ(WorkValues(run.out, grid.work), depths);
}

TEST(SlopeSmoothingFilter, InfiniteDepthNeitherMovesNorBlocksThePasses) {
  // Row 2 holds inf, 10, 30 (the corner 0 is the shallowest). A step with the infinite cell is inf / inf, not
  // a number: it is never steep, moves nothing and is not counted, so the passes still end. The pair 10 / 30
  // is smoothed to 16 / 24 as on its own, and the infinite cell, above the window, keeps its input.
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const Grid grid(3, 4, {
        0, kLand, kLand, kLand,
    kLand,   inf,    10,    30,
    kLand, kLand, kLand, kLand,
  });
  // clang-format on
  const SlopeRun run = RunSlope(grid, 0.2f);
  EXPECT_EQ(run.console, CountLine(0));
  EXPECT_EQ(run.out(2, 2), inf);
  EXPECT_EQ(run.out(2, 3), 16.0f);
  EXPECT_EQ(run.out(2, 4), 24.0f);
}

TEST(SlopeSmoothingFilter, ABathymetryStillSteepAfterThePassLimitIsNotConverged) {
  // The cliff above needs seven passes; allowed three, the filter ends after the third count.
  const Grid grid = CliffGrid();
  Array2D<float> out(grid.size, kNoDepth);
  std::vector<std::int32_t> counts;
  const SlopeResult result =
      SlopeSmoothingFilter({grid.depth, grid.water, grid.work}, {0.3f, -1.0e9f, 1.0e9f, 3}, out,
                           [&](std::int32_t, std::int32_t steep) { counts.push_back(steep); });
  EXPECT_FALSE(result.converged);
  EXPECT_EQ(result.passes, 3);
  EXPECT_EQ(result.steepCells, 5);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{10, 5, 5}));
}

TEST(SlopeSmoothingFilter, PassLimitGrowsWithTheWindow) {
  const struct {
    GridBounds work;
    std::int32_t limit;
  } cases[] = {
      {{1, 5, 1, 7}, 1000},          // small grids get at least 1000 passes
      {{1, 300, 1, 300}, 2400},      // 4 x (rows + columns)
      {{-9, 3990, 1, 4000}, 32000},  // the bounds' offsets do not matter
  };
  for (const auto& c : cases) EXPECT_EQ(SlopePassLimit(c.work), c.limit);
}

TEST(SlopeSmoothingFilter, GridWithoutWaterIsCopied) {
  // No water: the shallowest depth stays at 9.9e15, nothing is shifted or limited, one pass counts 0, and the
  // output is the input (land and boundary values included), not -99.
  const Grid grid(3, 3, {kLand, -60, kLand, -60, kLand, -60, kLand, -60, kLand});
  const SlopeRun run = RunSlope(grid, 0.2f);
  EXPECT_EQ(run.console, CountLine(0));
  EXPECT_EQ(WorkValues(run.out, grid.work), WorkValues(grid.depth, grid.work));
}

TEST(SlopeSmoothingFilter, FewerThanThreeRowsIsUnchanged) {
  const Grid grid(2, 4, {5, 50, 5, 50, 50, 5, 50, 5});
  const SlopeRun run = RunSlope(grid, 0.2f);
  EXPECT_EQ(run.console, CountLine(0));
  EXPECT_EQ(WorkValues(run.out, grid.work), WorkValues(grid.depth, grid.work));
}

}  // namespace
}  // namespace tavro::filter
