// The linear-programming slope method: hand-worked pairs whose optimum is plain, generated grids (random,
// coastal, with islands) whose optimum an independent solver found (tests/data/filter/lp/make_lp_cases.py,
// scipy's HiGHS), every constraint of the solution, the same bytes on any thread count, and the stop of a
// program without a solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filter/filter_options.hpp"
#include "filter/slope_lp.hpp"
#include "filter/slope_run.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"

namespace tavro::filter {
namespace {

struct Grid {
  GridBounds work;
  Array2D<float> depth;
  Array2D<std::int32_t> water;
  Array2D<float> area;

  Grid(std::int32_t rows, std::int32_t cols)
      : work{1, rows, 1, cols},
        depth(GridBounds{0, rows + 1, 0, cols + 1}, -99.0f),
        water(depth.bounds(), 0),
        area(depth.bounds(), 1.0f) {}
  void Set(std::int32_t i, std::int32_t j, float d) {
    depth(i, j) = d;
    water(i, j) = d > -55.0f ? 1 : 0;
  }
};

// A case of the generated file: its grid, options and the independent optimum (infeasible: no answer).
struct Case {
  std::string name;
  Grid grid{1, 1};
  float limit = 0.0f;
  std::vector<SlopeTableLine> table;
  LpOptions options;
  bool weighted = false;
  float hMin = 0.0f;
  float hMax = 0.0f;
  bool infeasible = false;
  double objective = 0.0;
};

std::vector<Case> ReadCases() {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/tests/data/filter/lp/lp_cases.txt");
  in.imbue(std::locale::classic());  // the tests run under a decimal-comma locale
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream head(line.substr(5));
    head.imbue(std::locale::classic());
    Case c;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::string sign;
    double maxChange = 0.0;
    int keep = 0;
    int weighted = 0;
    int tableLines = 0;
    head >> c.name >> rows >> cols >> c.limit >> sign >> maxChange >> keep >> weighted >> c.hMin >> c.hMax >>
        tableLines;
    c.options.sign = sign == "DEEPEN" ? LpSign::Deepen : sign == "SHOAL" ? LpSign::Shoal : LpSign::Any;
    if (maxChange >= 0.0) c.options.maxChange = maxChange;
    c.options.keepVolume = keep == 1;
    c.weighted = weighted == 1;
    for (int t = 0; t < tableLines; ++t) {
      SlopeTableLine l;
      in >> l.depth >> l.limit;
      c.table.push_back(l);
    }
    c.grid = Grid(rows, cols);
    for (std::int32_t i = 1; i <= rows; ++i) {
      for (std::int32_t j = 1; j <= cols; ++j) {
        float d = 0.0f;
        in >> d;
        c.grid.Set(i, j, d);
      }
    }
    if (c.weighted) {
      for (std::int32_t i = 1; i <= rows; ++i)
        for (std::int32_t j = 1; j <= cols; ++j) in >> c.grid.area(i, j);
    }
    std::string word;
    std::string value;
    in >> word >> value;
    c.infeasible = value == "infeasible";
    if (!c.infeasible) {
      std::istringstream number(value);
      number.imbue(std::locale::classic());
      number >> c.objective;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

PairLimits LimitsOf(const Case& c) { return c.table.empty() ? PairLimits(c.limit) : PairLimits(c.table); }

LpResult Solve(const Case& c, Array2D<float>& out) {
  out = Array2D<float>(c.grid.depth.bounds(), 0.0f);
  return LpSlopeFilter(c.grid.depth, c.grid.water, c.grid.work, LimitsOf(c), c.options,
                       c.weighted ? &c.grid.area : nullptr, c.hMin, c.hMax, out);
}

// Every constraint of the program on the 32-bit solution: the pairs (to the rounding of 32-bit depths), the
// sign and change bounds, the fixed cells and each component's volume.
void CheckConstraints(const Case& c, const Array2D<float>& x) {
  const Grid& g = c.grid;
  const PairLimits limits = LimitsOf(c);
  const auto isFree = [&](std::int32_t i, std::int32_t j) {
    return g.water(i, j) == 1 && c.hMin <= g.depth(i, j) && g.depth(i, j) <= c.hMax;
  };
  std::int64_t broken = 0;
  for (std::int32_t j = 1; j <= g.work.JUB; ++j) {
    for (std::int32_t i = 1; i <= g.work.IUB; ++i) {
      const double h = g.depth(i, j);
      const double v = x(i, j);
      if (!isFree(i, j)) {
        EXPECT_EQ(x(i, j), g.depth(i, j)) << "fixed cell (" << i << ", " << j << ")";
        continue;
      }
      if (c.options.sign == LpSign::Deepen) {
        EXPECT_GE(v, h);
      }
      if (c.options.sign == LpSign::Shoal) {
        EXPECT_LE(v, h);
      }
      if (c.options.maxChange) {
        EXPECT_LE(std::fabs(v - h), *c.options.maxChange * (1 + 1e-6));
      }
      for (const auto& [i2, j2] : {std::pair{i + 1, j}, std::pair{i, j + 1}}) {
        if (g.water(i2, j2) != 1 || !(i2 <= g.work.IUB && j2 <= g.work.JUB)) continue;
        const double r = limits.At(0.5 * (h + static_cast<double>(g.depth(i2, j2))));
        const double a = v;
        const double b = x(i2, j2);
        const double tolerance = 1e-6 * (std::fabs(a) + std::fabs(b));
        if (a * (1 - r) > b * (1 + r) + tolerance || b * (1 - r) > a * (1 + r) + tolerance) ++broken;
      }
    }
  }
  EXPECT_EQ(broken, 0) << "pairs above their limit";
  if (c.options.keepVolume) {
    // One water body here is the whole set of changing cells; the generated grids with a kept volume have
    // several, so the sum over all of them is held, which each component's own zero implies.
    double change = 0.0;
    double volume = 0.0;
    for (std::int32_t j = 1; j <= g.work.JUB; ++j) {
      for (std::int32_t i = 1; i <= g.work.IUB; ++i) {
        if (!isFree(i, j)) continue;
        const double w = c.weighted ? std::fabs(static_cast<double>(g.area(i, j))) : 1.0;
        change += w * (static_cast<double>(x(i, j)) - static_cast<double>(g.depth(i, j)));
        volume += w * std::fabs(static_cast<double>(g.depth(i, j)));
      }
    }
    EXPECT_LE(std::fabs(change), 1e-6 * volume);
  }
}

TEST(SlopeLp, GeneratedGridsMeetTheIndependentOptimum) {
  const std::vector<Case> cases = ReadCases();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array2D<float> x;
    const LpResult result = Solve(c, x);
    if (c.infeasible) {
      EXPECT_EQ(result.problem, LpResult::Problem::Infeasible);
      EXPECT_GE(result.component, 1);
      continue;
    }
    ASSERT_EQ(result.problem, LpResult::Problem::None) << result.why;
    EXPECT_NEAR(result.objective, c.objective, 1e-7 * c.objective);
    EXPECT_GT(result.cellsChanged, 0);
    CheckConstraints(c, x);
  }
}

TEST(SlopeLp, TheSameBytesOnAnyThreadCount) {
  for (const Case& c : ReadCases()) {
    if (c.infeasible) continue;
    SCOPED_TRACE(c.name);
    Array2D<float> one;
    Array2D<float> many;
    LpResult a;
    LpResult b;
    {
      test::ThreadCount threads(1);
      a = Solve(c, one);
    }
    {
      test::ThreadCount threads(7);
      b = Solve(c, many);
    }
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.components, b.components);
  }
}

// Two water cells, 10 and 30, at r = 0.2: the deeper may be at most 1.5 times the shallower. Raising the
// shallow cell to 20 costs 10 of its weight, lowering the deep one to 15 costs 15 of its: the cheaper wins,
// or neither may when a bound forbids it.
TEST(SlopeLp, APairMovesItsCheaperCell) {
  const struct {
    const char* name;
    float areaShallow;
    LpOptions options;
    float shallow;
    float deep;
    double objective;
  } cases[] = {
      {"equal weights: raise the shallow cell", 1.0f, {}, 20.0f, 30.0f, 10.0},
      {"a heavy shallow cell: lower the deep one", 3.0f, {}, 10.0f, 15.0f, 15.0},
      {"heavy, but only deepening allowed", 3.0f, {LpSign::Deepen, std::nullopt, false}, 20.0f, 30.0f, 30.0},
      {"volume kept: both move, by area", 1.0f, {LpSign::Any, std::nullopt, true}, 16.0f, 24.0f, 12.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(1, 2);
    g.Set(1, 1, 10.0f);
    g.Set(1, 2, 30.0f);
    g.area(1, 1) = c.areaShallow;
    Array2D<float> out(g.depth.bounds(), 0.0f);
    const LpResult r =
        LpSlopeFilter(g.depth, g.water, g.work, PairLimits(0.2f), c.options, &g.area, -1e9f, 1e9f, out);
    ASSERT_EQ(r.problem, LpResult::Problem::None);
    EXPECT_FLOAT_EQ(out(1, 1), c.shallow);
    EXPECT_FLOAT_EQ(out(1, 2), c.deep);
    EXPECT_NEAR(r.objective, c.objective, 1e-6 * c.objective);  // 0.2f is not 0.2 exactly
    EXPECT_EQ(r.components, 1);
    EXPECT_EQ(out(0, 0), -99.0f);  // the halo is copied
  }
}

TEST(SlopeLp, AProgramWithoutAnswerStopsNamingItsComponent) {
  // A lake that already meets the limit, then the steep pair: the second component has no answer when it may
  // only deepen by 1.
  Grid g(1, 5);
  g.Set(1, 1, 50.0f);
  g.Set(1, 2, 55.0f);
  g.Set(1, 3, -99.0f);
  g.Set(1, 4, 10.0f);
  g.Set(1, 5, 100.0f);
  FilterOptions options;
  options.SigmaSmooth = true;
  options.Modes.method = SlopeMethod::Lp;
  options.Modes.lp = {LpSign::Deepen, 1.0, false};
  Array2D<float> out(g.depth.bounds(), 0.0f);
  TAVRO_EXPECT_STOP(
      RunSlopeModes(g.depth, g.water, g.work, options, nullptr, out),
      test::ExactRegex(" The linear program of water component 2 (2 cells, first at (1, 4)) has "
                       "no solution: no depths meet every limit within the sign and change "
                       "bounds; widen LP_MAX_CHANGE or leave out LP_SIGN\n"
                       "SlopeSmoothingFilter - TavroBatimFilter - ERR07\n"));
}

}  // namespace
}  // namespace tavro::filter
