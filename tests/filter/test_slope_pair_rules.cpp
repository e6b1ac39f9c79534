// The slope limiter's pair rules as the kernels and the report share them: the pairs it visits, and what
// counts as raised to the 0.5 floor. The step, the correction and the count's margin are pinned through
// LimitSlopes and CountSteepCells in test_filter.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "filter/slope_pair_rules.hpp"
#include "global_data/grid_bounds.hpp"

namespace tavro::filter::slope_pair {
namespace {

std::string Text(const PairRange& r) {
  return "rows " + std::to_string(r.iFirst) + ".." + std::to_string(r.iLast) + ", columns " +
         std::to_string(r.jFirst) + ".." + std::to_string(r.jLast);
}

TEST(SlopePairRules, VisitedPairsRunFromTwoToOneShortOfTheUpperBoundsCutToTheArrays) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* name;
    std::int32_t IUB, JUB;
    GridBounds arrays;
    PairRange rows, columns;  // first cells of the row pairs and of the column pairs
  } cases[] = {
      // Size of a work window 1..6 x 1..8: row 1, column 1 and the last row and column are never first cells.
      {"work window from 1", 6, 8, {0, 7, 0, 9}, {2, 5, 2, 7}, {2, 5, 2, 7}},
      // The arrays cut the ranges: a row pair needs column j+1 inside them, a column pair row i+1.
      {"arrays as the work window", 6, 8, {1, 6, 1, 8}, {2, 5, 2, 7}, {2, 5, 2, 7}},
      {"arrays shorter than IUB and JUB", 6, 8, {1, 4, 1, 5}, {2, 4, 2, 4}, {2, 3, 2, 5}},
      // A work window from 5: the sweeps start at the arrays' first row and column, the halo (never water).
      {"work window from 5", 9, 12, {4, 10, 4, 13}, {4, 8, 4, 11}, {4, 8, 4, 11}},
      {"fewer than three rows", 2, 8, {0, 3, 0, 9}, {2, 1, 2, 7}, {2, 1, 2, 7}},
      // The ends are worked out in 64 bits: no bound wraps around.
      {"bounds at the 32-bit limits",
       kMax,
       kMax,
       {kMax - 3, kMax, kMax - 3, kMax},
       {kMax - 3, kMax - 1, kMax - 3, kMax - 1},
       {kMax - 3, kMax - 1, kMax - 3, kMax - 1}},
      {"IUB at the lowest integer", kMin, 8, {kMin, 3, 0, 9}, {2, kMin, 2, 7}, {2, kMin, 2, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PairRange rows = RowPairs(c.IUB, c.JUB, c.arrays);
    const PairRange columns = ColumnPairs(c.IUB, c.JUB, c.arrays);
    EXPECT_EQ(Text(rows), Text(c.rows));
    EXPECT_EQ(Text(columns), Text(c.columns));
  }
  EXPECT_TRUE(RowPairs(2, 8, {0, 3, 0, 9}).Empty());
  EXPECT_TRUE(RowPairs(kMin, 8, {kMin, 3, 0, 9}).Empty());
  EXPECT_FALSE(RowPairs(6, 8, {0, 7, 0, 9}).Empty());
}

TEST(SlopePairRules, DepthsAtOrBelowHalfAMetreAreRaisedToIt) {
  const struct {
    double depth;
    bool raised;
    double effective;
  } cases[] = {
      {0.0, true, 0.5},
      {-3.0, true, 0.5},
      {0.5, true, 0.5},  // the comparison is strict
      {std::nextafter(0.5, 1.0), false, std::nextafter(0.5, 1.0)},
      {40.0, false, 40.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth));
    EXPECT_EQ(RaisedToMinimum(c.depth), c.raised);
    EXPECT_EQ(EffectiveDepth(c.depth), c.effective);
  }
  // A depth that is not a number counts as raised: the comparison with the floor fails.
  EXPECT_TRUE(RaisedToMinimum(std::nan("")));
  EXPECT_EQ(MeasurePair(0.0, 0.4).step, 0.4);  // 0.4 / (0.5 + 0.5)
  EXPECT_EQ(MeasurePair(10.0, 30.0).heights, 40.0);
}

}  // namespace
}  // namespace tavro::filter::slope_pair
