// The slope filter's modes on generated grids and small hand-worked ones: every pair of water cells within
// its limit, the deepen-only and shoal-only answers against an independent computation of the least
// deepened (shoaled) field, the volume kept on unequal cells, the same bytes on any thread count, the table
// of limits, the clipping and the pairs the modes cannot work on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filter/slope_filter.hpp"
#include "filter/slope_modes.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

constexpr float kLand = -200.0f;

struct Grid {
  GridBounds work;
  Array2D<float> depth;
  Array2D<std::int32_t> water;
  Array2D<float> area;

  Grid(std::int32_t rows, std::int32_t cols)
      : work{1, rows, 1, cols},
        depth(GridBounds{0, rows + 1, 0, cols + 1}, kLand),
        water(depth.bounds(), 0),
        area(depth.bounds(), 1.0f) {}
  void Set(std::int32_t i, std::int32_t j, float d) {
    depth(i, j) = d;
    water(i, j) = d > -55.0f ? 1 : 0;
  }
};

// A seamount field with noise, islands of land and cells of unequal area (a lon-lat grid's rows differ).
Grid MakeGrid(std::int32_t rows, std::int32_t cols, std::uint32_t seed, bool withLand = true) {
  Grid grid(rows, cols);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::int32_t j = 1; j <= cols; ++j) {
    for (std::int32_t i = 1; i <= rows; ++i) {
      const double di = (i - rows / 2.0) / rows;
      const double dj = (j - cols / 3.0) / cols;
      double d = 4000.0 * (1.0 - 0.9 * std::exp(-30.0 * (di * di + dj * dj))) * (0.3 + 0.7 * unit(random));
      if (unit(random) < 0.05) d = 5.0 + 20.0 * unit(random);  // shallow spikes
      grid.Set(i, j, withLand && unit(random) < 0.08 ? kLand : static_cast<float>(d));
      grid.area(i, j) = static_cast<float>(1.0e6 * (1.0 + 0.5 * std::cos(0.05 * i)) * (0.5 + unit(random)));
    }
  }
  return grid;
}

const std::vector<SlopeTableLine> kTable = {{50.0f, 0.3f}, {1000.0f, 0.2f}, {3000.0f, 0.08f}};

// The pair's limit, as the filter fixes it: the table (or the constant) at the mean input depth.
double LimitOf(const PairLimits& limits, const Grid& g, std::int32_t i, std::int32_t j, std::int32_t i2,
               std::int32_t j2) {
  return limits.At(0.5 * (static_cast<double>(g.depth(i, j)) + static_cast<double>(g.depth(i2, j2))));
}

// Every adjacent pair of water cells of the work window.
void ForEachWaterPair(
    const Grid& g, const std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>& visit) {
  for (std::int32_t j = g.work.JLB; j <= g.work.JUB; ++j) {
    for (std::int32_t i = g.work.ILB; i <= g.work.IUB; ++i) {
      if (g.water(i, j) != 1) continue;
      if (j < g.work.JUB && g.water(i, j + 1) == 1) visit(i, j, i, j + 1);
      if (i < g.work.IUB && g.water(i + 1, j) == 1) visit(i, j, i + 1, j);
    }
  }
}

// Checks that every pair of the output is within its limit + 0.001 (as the report measures it).
void ExpectEveryPairWithinItsLimit(const Grid& g, const PairLimits& limits, const Array2D<float>& out) {
  std::int64_t above = 0;
  ForEachWaterPair(g, [&](std::int32_t i, std::int32_t j, std::int32_t i2, std::int32_t j2) {
    const auto a = static_cast<double>(out(i, j));
    const auto b = static_cast<double>(out(i2, j2));
    ASSERT_GT(a + b, 0.0);
    if (std::fabs(b - a) / (a + b) > LimitOf(limits, g, i, j, i2, j2) + static_cast<double>(0.001f)) ++above;
  });
  EXPECT_EQ(above, 0);
}

// The least deepened (or, for shoal, least shoaled) field, computed independently: cells settled one at a
// time from the deepest (shallowest), each pushing its bound to its neighbours, as in a shortest-path search.
std::vector<double> ReferenceEnvelope(const Grid& g, const PairLimits& limits, bool deepen) {
  const std::int32_t rows = g.work.IUB;
  const std::int32_t cols = g.work.JUB;
  const auto at = [&](std::int32_t i, std::int32_t j) {
    return static_cast<std::size_t>((i - 1) + (j - 1) * rows);
  };
  std::vector<double> x(static_cast<std::size_t>(rows * cols), 0.0);
  using Item = std::tuple<double, std::int32_t, std::int32_t>;
  const auto order = [deepen](const Item& a, const Item& b) {
    return deepen ? std::get<0>(a) < std::get<0>(b) : std::get<0>(a) > std::get<0>(b);
  };
  std::priority_queue<Item, std::vector<Item>, decltype(order)> queue(order);
  std::vector<char> settled(x.size(), 0);
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= rows; ++i) {
      x[at(i, j)] = static_cast<double>(g.depth(i, j));
      if (g.water(i, j) == 1) queue.emplace(x[at(i, j)], i, j);
    }
  while (!queue.empty()) {
    const auto [value, i, j] = queue.top();
    queue.pop();
    if (settled[at(i, j)] != 0 || value != x[at(i, j)]) continue;
    settled[at(i, j)] = 1;
    const std::int32_t di[] = {-1, 1, 0, 0};
    const std::int32_t dj[] = {0, 0, -1, 1};
    for (int n = 0; n < 4; ++n) {
      const std::int32_t i2 = i + di[n];
      const std::int32_t j2 = j + dj[n];
      if (i2 < 1 || i2 > rows || j2 < 1 || j2 > cols || g.water(i2, j2) != 1) continue;
      const double r = LimitOf(limits, g, i, j, i2, j2);
      const double bound = deepen ? value * (1.0 - r) / (1.0 + r) : value * (1.0 + r) / (1.0 - r);
      double& other = x[at(i2, j2)];
      if (deepen ? bound > other : bound < other) {
        other = bound;
        queue.emplace(bound, i2, j2);
      }
    }
  }
  return x;
}

Array2D<float> RunWholeGrid(const Grid& g, const PairLimits& limits, SlopeMethod method, bool area,
                            std::int32_t threads, WholeGridResult* result = nullptr, float hMin = -1e9f,
                            float hMax = 1e9f) {
  platform::SetParallelThreads(threads);
  Array2D<float> out(g.depth.bounds(), 0.0f);
  const WholeGridResult r = WholeGridSlopeFilter(g.depth, g.water, g.work, limits, method,
                                                 area ? &g.area : nullptr, hMin, hMax, out, 100000);
  platform::SetParallelThreads(0);
  if (result != nullptr) *result = r;
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.problem, WholeGridResult::Problem::None);
  return out;
}

bool SameBytes(const Array2D<float>& a, const Array2D<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Case {
  const char* name;
  std::int32_t rows, cols;
  std::uint32_t seed;
  bool table;
  float limit;
};
const Case kCases[] = {
    {"seamount 40 x 57, limit 0.2", 40, 57, 1, false, 0.2f},
    {"seamount 33 x 21, limit 0.05", 33, 21, 2, false, 0.05f},
    {"seamount 64 x 48, depth table", 64, 48, 3, true, 0.0f},
    {"one row of 30", 1, 30, 4, false, 0.15f},
};

PairLimits LimitsOf(const Case& c) { return c.table ? PairLimits(kTable) : PairLimits(c.limit); }

TEST(WholeGridSlope, DeepenAndShoalGiveTheLeastEnvelope) {
  for (const Case& c : kCases) {
    for (const bool deepen : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (deepen ? ", DEEPEN" : ", SHOAL"));
      const Grid g = MakeGrid(c.rows, c.cols, c.seed);
      const PairLimits limits = LimitsOf(c);
      const SlopeMethod method = deepen ? SlopeMethod::Deepen : SlopeMethod::Shoal;
      const Array2D<float> out = RunWholeGrid(g, limits, method, false, 1);
      ExpectEveryPairWithinItsLimit(g, limits, out);
      const std::vector<double> reference = ReferenceEnvelope(g, limits, deepen);
      std::int64_t changed = 0;
      for (std::int32_t j = 1; j <= c.cols; ++j) {
        for (std::int32_t i = 1; i <= c.rows; ++i) {
          const float in = g.depth(i, j);
          const float o = out(i, j);
          if (g.water(i, j) != 1) {
            EXPECT_EQ(o, in) << "land (" << i << ", " << j << ")";
            continue;
          }
          if (deepen) {
            EXPECT_GE(o, in) << "(" << i << ", " << j << ")";
          } else {
            EXPECT_LE(o, in) << "(" << i << ", " << j << ")";
          }
          const double want = reference[static_cast<std::size_t>((i - 1) + (j - 1) * c.rows)];
          EXPECT_NEAR(o, want, 1e-6 * std::fabs(want)) << "(" << i << ", " << j << ")";
          changed += o != in;
        }
      }
      EXPECT_GT(changed, 0);
      // The answer is unique: any thread count, and so any split of the sweeps, gives the same bits.
      EXPECT_TRUE(SameBytes(out, RunWholeGrid(g, limits, method, false, 15)));
    }
  }
}

TEST(WholeGridSlope, PairwiseKeepsTheSumOrTheVolume) {
  for (const Case& c : kCases) {
    for (const bool area : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (area ? ", AREA" : ", CELLS"));
      const Grid g = MakeGrid(c.rows, c.cols, c.seed + 100);
      const PairLimits limits = LimitsOf(c);
      WholeGridResult result;
      const Array2D<float> out = RunWholeGrid(g, limits, SlopeMethod::Pairwise, area, 1, &result);
      EXPECT_GT(result.passes, 1);
      ExpectEveryPairWithinItsLimit(g, limits, out);
      double before = 0.0;
      double after = 0.0;
      for (std::int32_t j = 1; j <= c.cols; ++j) {
        for (std::int32_t i = 1; i <= c.rows; ++i) {
          if (g.water(i, j) != 1) {
            EXPECT_EQ(out(i, j), g.depth(i, j));
            continue;
          }
          const double w = area ? static_cast<double>(g.area(i, j)) : 1.0;
          before += w * static_cast<double>(g.depth(i, j));
          after += w * static_cast<double>(out(i, j));
        }
      }
      EXPECT_NEAR(after, before, 1e-9 * before);
      EXPECT_TRUE(SameBytes(out, RunWholeGrid(g, limits, SlopeMethod::Pairwise, area, 15)));
    }
  }
}

TEST(WholeGridSlope, CellsOutsideTheDepthWindowStayAsTheyAre) {
  const Grid g = MakeGrid(30, 30, 7, false);
  const PairLimits limits(0.1f);
  for (const SlopeMethod method : {SlopeMethod::Pairwise, SlopeMethod::Deepen, SlopeMethod::Shoal}) {
    SCOPED_TRACE(static_cast<int>(method));
    const Array2D<float> out = RunWholeGrid(g, limits, method, false, 3, nullptr, 100.0f, 3000.0f);
    std::int64_t changed = 0;
    for (std::int32_t j = 1; j <= 30; ++j) {
      for (std::int32_t i = 1; i <= 30; ++i) {
        const float in = g.depth(i, j);
        if (in < 100.0f || in > 3000.0f) {
          EXPECT_EQ(out(i, j), in) << "(" << i << ", " << j << ")";
        } else {
          // Every method keeps a cell inside the window: the window is an interval.
          EXPECT_GE(out(i, j), 100.0f);
          EXPECT_LE(out(i, j), 3000.0f);
          changed += out(i, j) != in;
        }
      }
    }
    EXPECT_GT(changed, 0);
  }
}

TEST(WholeGridSlope, HandWorkedPairs) {
  // One row: 10 and 30, limit 0.2. PAIRWISE: sum 40 kept, 16 and 24. DEEPEN: 10 -> 30 x 0.8 / 1.2 = 20.
  // SHOAL: 30 -> 10 x 1.2 / 0.8 = 15. AREA with areas 3 and 1: volume 60 kept with xd = 1.5 xs: 3 xs + 1.5 xs
  // = 60, xs = 13.3333, xd = 20.
  Grid g(1, 2);
  g.Set(1, 1, 10.0f);
  g.Set(1, 2, 30.0f);
  g.area(1, 1) = 3.0f;
  const PairLimits limits(0.2f);
  const struct {
    SlopeMethod method;
    bool area;
    float a, b;
  } cases[] = {
      {SlopeMethod::Pairwise, false, 16.0f, 24.0f},
      {SlopeMethod::Pairwise, true, 40.0f / 3.0f, 20.0f},
      {SlopeMethod::Deepen, false, 20.0f, 30.0f},
      {SlopeMethod::Shoal, false, 10.0f, 15.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method) * 10 + c.area);
    const Array2D<float> out = RunWholeGrid(g, limits, c.method, c.area, 1);
    EXPECT_FLOAT_EQ(out(1, 1), c.a);
    EXPECT_FLOAT_EQ(out(1, 2), c.b);
    EXPECT_EQ(out(0, 0), kLand);  // the halo is copied
  }
}

TEST(WholeGridSlope, DeepenLiftsDryingCellsBesideDeepWater) {
  // -2 (a cell that can dry) beside 50: the pair sums to 48, and deepening gives 50 x 0.8 / 1.2 = 33.33;
  // the cells beside it follow. PAIRWISE and SHOAL cannot take such a field to the limit in the same way:
  // SHOAL refuses it before any pass.
  Grid g(1, 3);
  g.Set(1, 1, 50.0f);
  g.Set(1, 2, -2.0f);
  g.Set(1, 3, -1.0f);
  const PairLimits limits(0.2f);
  const Array2D<float> out = RunWholeGrid(g, limits, SlopeMethod::Deepen, false, 1);
  EXPECT_FLOAT_EQ(out(1, 2), 50.0f * 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(out(1, 3), 50.0f * 4.0f / 9.0f);

  platform::SetParallelThreads(1);
  Array2D<float> scratch(g.depth.bounds(), 0.0f);
  WholeGridResult r = WholeGridSlopeFilter(g.depth, g.water, g.work, limits, SlopeMethod::Shoal, nullptr,
                                           -1e9f, 1e9f, scratch, 1000);
  EXPECT_EQ(r.problem, WholeGridResult::Problem::ShoalNotPositive);
  EXPECT_EQ(r.at.j, 1);
  EXPECT_EQ(r.at.j2, 2);
  // PAIRWISE refuses the pair of -2 and -1, whose sum is below 0, and names it.
  r = WholeGridSlopeFilter(g.depth, g.water, g.work, limits, SlopeMethod::Pairwise, nullptr, -1e9f, 1e9f,
                           scratch, 1000);
  EXPECT_EQ(r.problem, WholeGridResult::Problem::Unmeasurable);
  EXPECT_EQ(r.at.j, 2);
  EXPECT_EQ(r.at.j2, 3);
  EXPECT_EQ(r.depthA, -2.0f);
  EXPECT_EQ(r.depthB, -1.0f);
  // Without a deep cell to deepen toward, DEEPEN leaves them unmeasurable too, and says so after the passes.
  g.Set(1, 1, kLand);
  r = WholeGridSlopeFilter(g.depth, g.water, g.work, limits, SlopeMethod::Deepen, nullptr, -1e9f, 1e9f,
                           scratch, 1000);
  EXPECT_EQ(r.problem, WholeGridResult::Problem::Unmeasurable);
  // A cell without an area cannot be weighed.
  g.Set(1, 1, 50.0f);
  g.Set(1, 2, 40.0f);
  g.Set(1, 3, 30.0f);
  g.area(1, 3) = std::nanf("");
  r = WholeGridSlopeFilter(g.depth, g.water, g.work, limits, SlopeMethod::Pairwise, &g.area, -1e9f, 1e9f,
                           scratch, 1000);
  EXPECT_EQ(r.problem, WholeGridResult::Problem::NoArea);
  EXPECT_EQ(r.at.j, 3);
  platform::SetParallelThreads(0);
}

TEST(WholeGridSlope, AGridWithoutWaterPairsIsCopied) {
  // Land and lone water cells only: one pass finds nothing, and every cell keeps its input.
  Grid g(3, 3);
  g.Set(2, 2, 30.0f);
  g.Set(1, 1, -60.0f);  // a boundary cell: not water
  for (const SlopeMethod method : {SlopeMethod::Pairwise, SlopeMethod::Deepen, SlopeMethod::Shoal}) {
    WholeGridResult r;
    const Array2D<float> out = RunWholeGrid(g, PairLimits(0.2f), method, true, 2, &r);
    EXPECT_EQ(r.passes, 1);
    EXPECT_EQ(r.steepPairs, 0);
    EXPECT_TRUE(SameBytes(out, g.depth));
  }
}

TEST(PairLimits, TableIsLinearBetweenLinesAndConstantBeyond) {
  const PairLimits limits(kTable);
  const struct {
    double depth, limit;
  } cases[] = {
      {-5.0, 0.3}, {50.0, 0.3}, {525.0, 0.25}, {1000.0, 0.2}, {2000.0, 0.14}, {3000.0, 0.08}, {9000.0, 0.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_NEAR(limits.At(c.depth), c.limit, 1e-7);
  }
  EXPECT_FLOAT_EQ(static_cast<float>(PairLimits(0.2f).At(123.0)), 0.2f);
}

TEST(LimiterWithTable, OneLimitEverywhereIsTodaysLimiter) {
  for (const std::uint32_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    const Grid g = MakeGrid(25, 19, seed);
    Array2D<float> plain(g.depth.bounds(), 0.0f);
    Array2D<float> table(g.depth.bounds(), 0.0f);
    std::vector<std::int32_t> plainCounts;
    std::vector<std::int32_t> tableCounts;
    const SlopeResult p =
        SlopeSmoothingFilterPlain({g.depth, g.water, g.work}, {0.2f, 0.0f, 3500.0f}, plain,
                                  [&](std::int32_t, std::int32_t n) { plainCounts.push_back(n); });
    const LimiterTableResult t = LimiterWithTable(
        g.depth, g.water, g.work, PairLimits(std::vector<SlopeTableLine>{{100.0f, 0.2f}}), 0.0f, 3500.0f,
        table, 0, [&](std::int32_t, std::int32_t n) { tableCounts.push_back(n); });
    EXPECT_TRUE(t.converged);
    EXPECT_EQ(t.passes, p.passes);
    EXPECT_EQ(t.restoredCells, p.restoredCells);
    EXPECT_EQ(tableCounts, plainCounts);
    EXPECT_TRUE(SameBytes(plain, table));
  }
}

TEST(LimiterWithTable, EveryCountedStepMeetsItsOwnLimit) {
  const Grid g = MakeGrid(30, 26, 21);
  const PairLimits limits(kTable);
  Array2D<float> out(g.depth.bounds(), 0.0f);
  const LimiterTableResult r = LimiterWithTable(g.depth, g.water, g.work, limits, -1e9f, 1e9f, out, 0);
  ASSERT_TRUE(r.converged);
  EXPECT_GT(r.passes, 1);
  // The limiter's measure: depths less the shallowest, a 0.5 floor. Its count sees the step stored last at a
  // cell of the inner window, that of the column pair (i, j), (i+1, j) where both are water: each of those
  // is within its own pair's limit (a row step can be left above it, as with one limit everywhere).
  float shallowest = 1e30f;
  for (std::int32_t j = 1; j <= 26; ++j)
    for (std::int32_t i = 1; i <= 30; ++i)
      if (g.water(i, j) == 1) shallowest = std::min(shallowest, g.depth(i, j));
  std::int64_t checked = 0;
  for (std::int32_t j = 2; j <= 25; ++j) {
    for (std::int32_t i = 2; i <= 29; ++i) {
      if (g.water(i, j) != 1 || g.water(i + 1, j) != 1) continue;
      const double a = std::max(static_cast<double>(out(i, j) - shallowest), 0.5);
      const double b = std::max(static_cast<double>(out(i + 1, j) - shallowest), 0.5);
      EXPECT_LE(std::fabs(b - a) / (a + b), LimitOf(limits, g, i, j, i + 1, j) + 0.001)
          << "(" << i << ", " << j << ")";
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

TEST(ClipWaterDepths, ClipsWaterOnlyAndCounts) {
  Grid g(1, 5);
  g.Set(1, 1, 2.0f);
  g.Set(1, 2, 300.0f);
  g.Set(1, 3, kLand);
  g.Set(1, 4, 6000.0f);
  g.Set(1, 5, 10.0f);
  Array2D<float> field = g.depth;
  field(1, 5) = -99.0f;  // written as land by the radius filter: stays so
  EXPECT_EQ(ClipWaterDepths(field, g.water, g.work, 5.0f, 5000.0f), 2);
  EXPECT_EQ(field(1, 1), 5.0f);
  EXPECT_EQ(field(1, 2), 300.0f);
  EXPECT_EQ(field(1, 3), kLand);
  EXPECT_EQ(field(1, 4), 5000.0f);
  EXPECT_EQ(field(1, 5), -99.0f);
  EXPECT_EQ(ClipWaterDepths(field, g.water, g.work, std::nullopt, 200.0f), 2);
  EXPECT_EQ(field(1, 1), 5.0f);
  EXPECT_EQ(field(1, 2), 200.0f);
  EXPECT_EQ(field(1, 4), 200.0f);
}

}  // namespace
}  // namespace tavro::filter
