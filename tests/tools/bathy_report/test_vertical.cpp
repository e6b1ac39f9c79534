// The vertical coordinates and rx1 of the report, against a reference written out here from the published
// formulas in another form (long double, the stretchings expanded, the pairs walked direction by direction),
// on a small analytic seamount and on random grids, for every transformation and stretching.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"
#include "tools/bathy_report/bathy_report.hpp"
#include "tools/bathy_report/report_figures.hpp"
#include "tools/bathy_report/vertical.hpp"

namespace tavro::bathy_report {
namespace {

using vertical::VerticalGrid;
using Real = long double;

// ---------------------------------------------------------------------------------------------------------------
// The reference
// ---------------------------------------------------------------------------------------------------------------

Real RefS(const VerticalGrid& g, int k) {
  // Both branches end exactly at 0 for k = N and start at -1 for k = 0. A reference level must hit
  // the bed and the surface exactly, because the tests compare both ends.
  const Real n = g.levels;
  if (k == 0) return -1.0L;
  if (g.stretching != 5) return -1.0L + static_cast<Real>(k) / n;
  const Real kk = k;
  // -(k^2 - 2kN + k + N^2 - N) / (N^2 - N) - 0.01 (k^2 - kN) / (1 - N), grouped as (k - N)^2 + (k - N).
  const Real d = kk - n;
  // For k = N, d is 0 and both terms vanish. For N = 2 and k = 1, d is -1, so the first term is 0
  // and the second gives -0.01. N = 1 would divide by zero, so this stretching needs at least two
  // levels.
  return -(d * d + d) / (n * (n - 1.0L)) + 0.01L * kk * d / (n - 1.0L);
}

// Maps s in [-1, 0] to C in [-1, 0], with C(-1) = -1 and C(0) = 0 in each branch, so that the
// column built from it runs from the bed to the surface. The zero thetas are handled apart where
// the general formula would become 0/0 or lose these end values.
Real RefC(const VerticalGrid& g, Real s) {
  const Real ts = g.thetaS;
  const Real tb = g.thetaB;
  switch (g.stretching) {
    case 1:
      // sinhl(0) and tanhl(0) are both 0, so without this return the quotients below would be 0/0.
      if (ts == 0.0L) return s;
      return (1.0L - tb) * sinhl(ts * s) / sinhl(ts) +
             tb * (0.5L * tanhl(ts * (s + 0.5L)) / tanhl(ts / 2.0L) - 0.5L);
    case 2: {
      if (ts == 0.0L) return s;
      const Real csur = -(coshl(ts * s) - 1.0L) / (coshl(ts) - 1.0L);
      if (tb == 0.0L) return csur;
      const Real cbot = sinhl(tb * (s + 1.0L)) / sinhl(tb) - 1.0L;
      // The weight of the surface curve: 0 at the bottom, 0.75 at s = -0.5 and 1 at the surface.
      const Real mu = (1.0L + s) * (1.0L - s);  // (s + 1)(1 + (1 - (s + 1)))
      return cbot + mu * (csur - cbot);
    }
    case 3: {
      // With ts = 0 the power below is 1 for every s, which would hold csur at -1 and keep C from
      // reaching 0 at the surface.
      if (ts == 0.0L) return s;
      const Real a = 3.0L;
      const Real cbot = logl(coshl(a * powl(1.0L + s, tb))) / logl(coshl(a)) - 1.0L;
      const Real csur = -logl(coshl(a * powl(-s, ts))) / logl(coshl(a));
      // Here mu weights the bottom curve, the reverse of stretching 2: about 0.95 at the bottom,
      // 0.5 at s = -0.5 and about 0.05 at the surface.
      const Real mu = (1.0L - tanhl(a * (s + 0.5L))) / 2.0L;
      return csur + mu * (cbot - csur);
    }
    // Stretchings 4 and 5 share this curve and differ only in the s that RefS gives them. The
    // surface curve is computed first and then bent again towards the bottom through the
    // exponential.
    default: {
      const Real csur = ts > 0.0L ? (1.0L - coshl(ts * s)) / (coshl(ts) - 1.0L) : -(s * s);
      // The limit for tb towards 0; the quotient below would be 0/0 there.
      if (tb == 0.0L) return csur;
      return (expl(tb * csur) - 1.0L) / (1.0L - expl(-tb));
    }
  }
}

// Heights of the levels + 1 layer faces of a column of depth h, bottom first, negative below the
// surface.
std::vector<Real> RefZ(const VerticalGrid& g, Real h) {
  std::vector<Real> z;
  for (int k = 0; k <= g.levels; ++k) {
    const Real s = RefS(g, k);
    const Real c = RefC(g, s);
    const Real hc = g.hc;
    // Both forms give -h at s = C = -1 and s h wherever C = s. With h = 100, hc = 50 and s = C =
    // -0.5, the first is -25 - 25 = -50 and the second 100 (-25 - 50) / 150 = -50.
    z.push_back(g.transform == 1 ? hc * s + (h - hc) * c : h * (hc * s + h * c) / (hc + h));
  }
  return z;
}

// The starting max of -1 lies below any real rx1, so it also marks that no pair was counted; at
// and k then mean nothing. Levels count from 1 at the bottom.
struct RefRx1 {
  Real max = -1.0L;
  PairAt at;
  int k = 0;
  std::int64_t pairs = 0;
  std::int64_t above[3] = {0, 0, 0};
};

// Rows pairs first, then column pairs; the first pair in the report's order wins a tie, so ties are told by
// the rank of the pair in that order.
RefRx1 ReferenceRx1(const VerticalGrid& g, const BathyGrid& grid) {
  RefRx1 ref;
  const GridBounds& w = grid.workSize;
  std::int64_t bestRank = -1;
  // Takes one pair of neighbouring cells, finds its largest rx1 over the layers and folds that
  // into the counts and the running maximum.
  const auto visit = [&](std::int32_t i, std::int32_t j, std::int32_t i2, std::int32_t j2) {
    const float ha = grid.depth[grid.Index(i, j)];
    const float hb = grid.depth[grid.Index(i2, j2)];
    // Land on either side drops the pair before it is counted, and so does a depth of 0 or less.
    // Writing the test as !(h > 0) drops NaN depths as well.
    if (grid.water[grid.Index(i, j)] == 0 || grid.water[grid.Index(i2, j2)] == 0 || !(ha > 0.0f) ||
        !(hb > 0.0f))
      return;
    ++ref.pairs;
    const std::vector<Real> za = RefZ(g, ha);
    const std::vector<Real> zb = RefZ(g, hb);
    // Starting below 0 lets a pair of equal depths, whose rx1 is 0 at each level, still report
    // level 1 instead of 0.
    Real largest = -1.0L;
    int level = 0;
    for (std::size_t k = 1; k < za.size(); ++k) {
      // The offsets of the layer's upper and lower faces, over the sum of the two thicknesses. For
      // 100 m and 300 m with four even layers, the bottom one gives (150 + 200) / (25 + 75) = 3.5.
      const Real r =
          fabsl((za[k] - zb[k]) + (za[k - 1] - zb[k - 1])) / ((za[k] - za[k - 1]) + (zb[k] - zb[k - 1]));
      // The strict comparison keeps the lowest level when several tie.
      if (r > largest) {
        largest = r;
        level = static_cast<int>(k);
      }
    }
    // Pairs are counted once per threshold, by their largest level, and a steep pair adds to
    // several of the counts. A value equal to the threshold does not count.
    for (int t = 0; t < 3; ++t)
      if (largest > static_cast<Real>(kRx1Thresholds[t])) ++ref.above[t];
    // Two ranks for each cell: the pair along j gets the even one, the pair along i the odd one
    // after it. The walk below takes all the j pairs before any i pair, so the order of arrival
    // could not settle a tie.
    const std::int64_t rank = 2 * static_cast<std::int64_t>(grid.Index(i, j)) + (i2 == i ? 0 : 1);
    if (largest > ref.max || (largest == ref.max && rank < bestRank)) {
      ref.max = largest;
      ref.at = {i, j, i2, j2};
      ref.k = level;
      bestRank = rank;
    }
  };
  // The j loop stops one short of JUB because each visit reaches to j + 1; the i loop further down
  // does the same for i + 1. A grid of one row therefore has only pairs along j.
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    for (std::int32_t j = w.JLB; j < w.JUB; ++j) visit(i, j, i, j + 1);
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i < w.IUB; ++i) visit(i, j, i + 1, j);
  return ref;
}

// ---------------------------------------------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------------------------------------------

constexpr float kLand = -99.0f;

// A Gaussian seamount rising from 4000 m to 300 m in a 24 x 24 basin, with a land corner; off the cells'
// symmetry, so that no two pairs are mirror images with the same rx1.
BathyGrid Seamount() {
  std::vector<float> depths;
  for (int i = 1; i <= 24; ++i) {
    for (int j = 1; j <= 24; ++j) {
      const double r2 = (i - 12.3) * (i - 12.3) / 16.0 + (j - 13.1) * (j - 13.1) / 20.0;
      // The land corner is the six cells with i + j up to 4. The summit lies between cells, so the
      // shallowest one, (12, 13), is about 323 m deep and not 300 m.
      depths.push_back(i + j <= 4 ? kLand : static_cast<float>(4000.0 - 3700.0 * std::exp(-r2)));
    }
  }
  return MakeBathyGrid({1, 24, 1, 24}, depths, 1000.0);
}

// Depths drawn from 10 to 5000 m, a fifth of the cells land, a few drying cells left out of rx1.
BathyGrid RandomGrid(unsigned seed) {
  std::mt19937 random(seed);
  // The output of mt19937 is fixed by the C++ standard, and dividing by 2^32 puts it in [0, 1), so
  // a seed gives the same draws with any library. std::uniform_real_distribution does not promise
  // that.
  const auto uniform = [&random] { return static_cast<double>(random()) / 4294967296.0; };
  std::vector<float> depths;
  for (int k = 0; k < 17 * 23; ++k) {
    const double u = uniform();
    // The power spreads the depths evenly in their logarithm: a draw of 0 gives 10 m, 0.5 about
    // 224 m, and values near 1 approach 5000 m. Only wet cells take a second draw, so changing a
    // share here shifts every later cell of the grid.
    depths.push_back(u < 0.2    ? kLand
                     : u < 0.23 ? -1.0f
                                : static_cast<float>(10.0 * std::pow(500.0, uniform())));
  }
  return MakeBathyGrid({1, 17, 1, 23}, depths, 500.0);
}

// Every transformation with every stretching, with the parameters modellers use and with the branches
// without surface or bottom refinement. hc stays below the shallowest depth for transformation 1, as it is
// meant.
std::vector<VerticalGrid> AllVerticalGrids() {
  std::vector<VerticalGrid> grids;
  // Indexed by stretching - 1, so the rows must stay in the order of the stretchings.
  const std::vector<std::vector<std::pair<double, double>>> thetas = {
      {{5.0, 0.4}, {0.0, 0.0}, {3.0, 1.0}},   // stretching 1
      {{3.0, 1.0}, {4.0, 0.0}, {0.0, 0.0}},   // 2
      {{1.0, 3.0}, {0.65, 2.0}, {0.0, 0.0}},  // 3
      {{7.0, 2.0}, {0.0, 0.0}, {5.0, 0.0}},   // 4
      {{7.0, 2.0}, {0.0, 3.0}, {6.0, 0.0}},   // 5
  };
  // Gives 2 x 5 x 3 x 2 = 60 grids. The 5 m of transformation 1 is below the 10 m minimum of
  // RandomGrid, which keeps the layers from folding; 250 m with transformation 2 lies above some
  // depths and below others.
  for (int transform = 1; transform <= 2; ++transform)
    for (int stretching = 1; stretching <= 5; ++stretching)
      for (const auto& [ts, tb] : thetas[static_cast<std::size_t>(stretching - 1)])
        for (const std::int32_t n : {30, 4})
          grids.push_back({transform, stretching, ts, tb, transform == 1 ? 5.0 : 250.0, n});
  return grids;
}

std::string Describe(const VerticalGrid& g) {
  return "Vtransform " + std::to_string(g.transform) + " Vstretching " + std::to_string(g.stretching) +
         " theta_s " + std::to_string(g.thetaS) + " theta_b " + std::to_string(g.thetaB) + " hc " +
         std::to_string(g.hc) + " N " + std::to_string(g.levels);
}

// ---------------------------------------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------------------------------------

TEST(Vertical, LevelsRunFromTheBottomToTheSurfaceAndMatchTheReference) {
  for (const VerticalGrid& g : AllVerticalGrids()) {
    SCOPED_TRACE(Describe(g));
    ASSERT_EQ(vertical::CheckVerticalGrid(g), "");
    const vertical::WLevels levels(g);
    ASSERT_EQ(levels.s().size(), static_cast<std::size_t>(g.levels) + 1);
    // The ends are compared exactly, not within a tolerance, since any error in them would move
    // the bed or the surface of each column.
    EXPECT_EQ(levels.s().front(), -1.0);
    EXPECT_EQ(levels.s().back(), 0.0);
    EXPECT_EQ(levels.c().front(), -1.0);
    EXPECT_EQ(levels.c().back(), 0.0);
    // All three depths exceed the hc of 5 m used with transformation 1, while the first two are
    // below the 250 m used with transformation 2.
    for (const double h : {10.0, 137.5, 4800.0}) {
      std::vector<double> z;
      levels.Column(h, z);
      const std::vector<Real> ref = RefZ(g, h);
      EXPECT_DOUBLE_EQ(z.front(), -h);
      EXPECT_EQ(z.back(), 0.0);
      for (std::size_t k = 0; k < z.size(); ++k) {
        // The tolerance grows with depth: 1e-11 m for the 10 m column and 4.8e-9 m for the 4800 m
        // one.
        EXPECT_NEAR(z[k], static_cast<double>(ref[k]), 1e-12 * h) << "k " << k << " h " << h;
        if (k > 0) {
          // Each layer needs a positive thickness, because rx1 divides by the sum of two of them.
          EXPECT_GT(z[k], z[k - 1]) << "k " << k << " h " << h;
        }
      }
    }
  }
}

TEST(Vertical, WithoutRefinementTheStretchingIsSOrMinusSSquared) {
  for (int stretching = 1; stretching <= 5; ++stretching) {
    for (int transform = 1; transform <= 2; ++transform) {
      const VerticalGrid g{transform, stretching, 0.0, 0.0, 3.0, 8};
      SCOPED_TRACE(Describe(g));
      const vertical::WLevels levels(g);
      for (std::size_t k = 0; k < levels.s().size(); ++k) {
        const double s = levels.s()[k];
        // Stretchings 4 and 5 fall back to minus s squared: at s = -0.5, -s * s is 0.5 times -0.5,
        // or -0.25.
        EXPECT_DOUBLE_EQ(levels.c()[k] + 0.0, stretching <= 3 ? s : -s * s) << "k " << k;
        // With C = s both transformations give z = s h.
        if (stretching <= 3) {
          // With hc = 3, transformation 1 gives 3 s + 37 s and transformation 2 gives 40 (3 s + 40
          // s) / 43, both 40 s.
          EXPECT_NEAR(levels.Z(40.0, static_cast<std::int32_t>(k)), s * 40.0, 1e-12);
        }
      }
    }
  }
  // The levels of stretching 5 are its own: for N = 2 the middle one is at s = -0.01.
  EXPECT_DOUBLE_EQ(vertical::SLevels({2, 5, 7.0, 2.0, 250.0, 2})[1], -0.01);
}

TEST(Vertical, Rx1EqualsTheReferenceOnASeamountAndRandomGrids) {
  std::vector<std::pair<std::string, BathyGrid>> grids;
  grids.emplace_back("seamount", Seamount());
  for (const unsigned seed : {1u, 2u, 3u})
    grids.emplace_back("random " + std::to_string(seed), RandomGrid(seed));
  for (const VerticalGrid& g : AllVerticalGrids()) {
    const vertical::WLevels levels(g);
    for (const auto& [name, grid] : grids) {
      SCOPED_TRACE(Describe(g) + " on " + name);
      std::vector<float> perCell;
      const Rx1Figures figures = ComputeRx1(grid, levels, 3.0, &perCell);
      const RefRx1 ref = ReferenceRx1(g, grid);
      EXPECT_EQ(figures.pairs, ref.pairs);
      // No layer folds on these grids, so each counted pair must have a defined rx1.
      EXPECT_EQ(figures.undefinedPairs, 0);
      // Stops the test before ref.at is used as an index: it is unset if no pair was counted. The
      // relative tolerance below also needs a positive maximum.
      ASSERT_GT(ref.max, 0.0L);
      EXPECT_NEAR(figures.max, static_cast<double>(ref.max), 1e-9 * static_cast<double>(ref.max));
      // The position must agree as well as the value, so ComputeRx1 has to settle ties between
      // pairs in the order that the rank in ReferenceRx1 describes.
      EXPECT_EQ(figures.maxAt.i, ref.at.i);
      EXPECT_EQ(figures.maxAt.j, ref.at.j);
      EXPECT_EQ(figures.maxAt.i2, ref.at.i2);
      EXPECT_EQ(figures.maxAt.j2, ref.at.j2);
      EXPECT_EQ(figures.maxLevel, ref.k);
      // Comparable with the first threshold count only because the limit passed above, 3.0, equals
      // that threshold.
      EXPECT_EQ(figures.aboveLimit, ref.above[0]);
      for (int t = 0; t < 3; ++t) EXPECT_EQ(figures.above[t], ref.above[t]) << "above " << kRx1Thresholds[t];
      // Without room for the levels of whole columns, each pair's levels are computed for it: the same.
      std::vector<float> perCellUnbuffered;
      const Rx1Figures unbuffered = ComputeRx1(grid, levels, 3.0, &perCellUnbuffered, 0);
      EXPECT_EQ(unbuffered.max, figures.max);
      EXPECT_EQ(unbuffered.maxLevel, figures.maxLevel);
      EXPECT_EQ(unbuffered.above[0], figures.above[0]);
      EXPECT_EQ(unbuffered.pairs, figures.pairs);
      // Compared byte by byte, so the two ways of computing must agree to the last bit; identical
      // NaN cells would match too, which == would deny.
      EXPECT_EQ(std::memcmp(perCellUnbuffered.data(), perCell.data(), perCell.size() * sizeof(float)), 0);
      // The cell of the steepest pair shows it on the picture's panel.
      EXPECT_FLOAT_EQ(perCell[grid.Index(ref.at.i, ref.at.j)], static_cast<float>(ref.max));
      // The second cell of the pair must show the value too, not just the one the pair starts
      // from.
      EXPECT_FLOAT_EQ(perCell[grid.Index(ref.at.i2, ref.at.j2)], static_cast<float>(ref.max));
    }
  }
}

// The table written by tests/data/vertical/make_rx1_table.py (Python floats, the formulas written out there
// in their published form): rx1 level by level for pairs of columns, every transformation and stretching.
TEST(Vertical, Rx1EqualsTheTableOfThePythonGenerator) {
  const std::string text =
      test::ReadFile(std::filesystem::path(TAVRO_TEST_DATA_DIR) / "vertical" / "rx1_table.txt");
  std::size_t lines = 0;
  std::size_t start = 0;
  double groupMax = -1.0;
  std::int32_t groupK = 0;
  // Walks the text line by line through views into it, so text must stay alive and unchanged. The
  // last line may lack its newline.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    start = end == std::string::npos ? text.size() : end + 1;
    std::vector<double> f;
    const char* p = line.data();
    const char* last = line.data() + line.size();
    while (p < last) {
      double v = 0.0;
      const auto r = std::from_chars(p, last, v);
      // from_chars does not skip blanks, so only spaces after a number are passed over by the loop
      // below. A line that starts with a space, or has other text in it, stops the test here.
      ASSERT_EQ(r.ec, std::errc()) << line;
      f.push_back(v);
      p = r.ptr;
      while (p < last && *p == ' ') ++p;
    }
    // The ten fields are the six values of the vertical grid, the two depths, the level k and the
    // expected rx1. A blank line fails here, having none.
    ASSERT_EQ(f.size(), 10u) << line;
    SCOPED_TRACE(std::string(line));
    const VerticalGrid g{static_cast<int>(f[0]),         static_cast<int>(f[1]), f[2], f[3], f[4],
                         static_cast<std::int32_t>(f[5])};
    ASSERT_EQ(vertical::CheckVerticalGrid(g), "");
    const vertical::WLevels levels(g);
    const auto k = static_cast<std::int32_t>(f[8]);
    // The upper faces of both columns come first, then the lower faces, which are the levels k -
    // 1; k = 1 therefore reaches down to the bed.
    const double rx1 = vertical::Rx1Level(levels.Z(f[6], k), levels.Z(f[7], k), levels.Z(f[6], k - 1),
                                          levels.Z(f[7], k - 1));
    EXPECT_NEAR(rx1, f[9], 1e-9 * f[9]);
    // The largest over a pair's levels, and its level, at the pair's last line.
    if (k == 1) groupMax = -1.0;
    // Keeps the lowest level on a tie. The group relies on the lines of a pair standing together
    // from k = 1 to k = N, since it restarts at the first and is checked at the last.
    if (f[9] > groupMax) {
      groupMax = f[9];
      groupK = k;
    }
    if (k == g.levels) {
      std::int32_t at = 0;
      EXPECT_NEAR(vertical::Rx1Pair(levels, f[6], f[7], at), groupMax, 1e-9 * groupMax);
      EXPECT_EQ(at, groupK);
    }
    ++lines;
  }
  // An empty table would run no comparison at all and otherwise pass.
  EXPECT_GT(lines, 0u);
}

// Transformation 1 with hc far above the depths folds the layers near the bottom: such a pair has no rx1.
TEST(Vertical, AFoldedLayerLeavesThePairWithoutRx1) {
  // At 20 m, hc s + (h - hc) C puts level 1 at about -15.3 m but level 2 at about -28.4 m, below
  // both level 1 and the bed.
  const VerticalGrid g{1, 4, 7.0, 4.0, 500.0, 20};
  const vertical::WLevels levels(g);
  std::vector<double> z;
  levels.Column(20.0, z);
  bool folds = false;
  for (std::size_t k = 1; k < z.size(); ++k) folds = folds || z[k] <= z[k - 1];
  // The rest of the test means something only if this grid really folds, so that is established
  // first.
  ASSERT_TRUE(folds);
  // Starts at a value other than 0 so that the check below shows Rx1Pair resetting it.
  std::int32_t k = 7;
  EXPECT_TRUE(std::isnan(vertical::Rx1Pair(levels, 20.0, 25.0, k)));
  EXPECT_EQ(k, 0);
  // Equal depths would make the numerator 0 and could pass for a perfectly smooth pair; the fold
  // must still leave it undefined. The pair is counted both in pairs and in undefinedPairs, and
  // with no other pair the maximum is NaN.
  const BathyGrid grid = MakeBathyGrid({1, 1, 1, 2}, {20.0f, 20.0f}, 100.0);
  const Rx1Figures figures = ComputeRx1(grid, levels, 3.0);
  EXPECT_EQ(figures.pairs, 1);
  EXPECT_EQ(figures.undefinedPairs, 1);
  EXPECT_TRUE(std::isnan(figures.max));
}

// Writes a grid file with one value per line. byRow must hold rows x columns values, row by row,
// to agree with the bounds in the header.
std::string GridText(int rows, int columns, const std::vector<float>& byRow) {
  std::string text =
      "ILB_IUB : 1 " + std::to_string(rows) + "\nJLB_JUB : 1 " + std::to_string(columns) +
      "\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : 25\nFILL_VALUE : -99\n"
      "CONSTANT_SPACING_X : 1\nDX : 100\nCONSTANT_SPACING_Y : 1\nDY : 100\n<BeginGridData2D>\n";
  for (const float v : byRow) text += std::to_string(v) + "\n";
  return text + "<EndGridData2D>\n";
}

// Two columns side by side: 100 m and 300 m, sigma levels (C = s): rx1 of level k is
// rx0 (|s_k + s_k-1|) / (s_k - s_k-1) = 0.5 (2N - 2k + 1), largest at the bottom, 3.5 for N = 4.
TEST(Vertical, ReportShowsRx1InTheTableAndTheJson) {
  test::TempDir dir;
  dir.Write("two.dat", GridText(1, 2, {100.0f, 300.0f}));
  std::string table;
  {
    console::ConsoleCapture capture;
    // The limit of 3.4 sits just under the expected 3.5, so the one pair counts above the limit
    // and above 3, but not above 5 or 8.
    ASSERT_EQ(
        bathy_report::Run({"two.dat", "--vertical", "2,1,0,0,50,4", "--rx1-limit=3.4", "--json", "r.json"}),
        0);
    // Copied out while the capture still exists, since the table is checked after this scope ends.
    table = capture.text();
  }
  const nlohmann::json report = nlohmann::json::parse(test::ReadFile(dir / "r.json"));
  EXPECT_EQ(
      report["vertical"],
      nlohmann::json::parse(
          R"({"vtransform": 2, "vstretching": 1, "theta_s": 0.0, "theta_b": 0.0, "hc": 50.0, "n": 4})"));
  EXPECT_EQ(report["rx1_limit"], 3.4);
  const nlohmann::json& rx1 = report["before"]["rx1"];
  EXPECT_EQ(rx1["pairs"], 1);
  EXPECT_EQ(rx1["undefined_pairs"], 0);
  EXPECT_NEAR(rx1["max"].get<double>(), 3.5, 1e-12);
  EXPECT_EQ(rx1["max_at"], nlohmann::json::parse(R"({"i": 1, "j": 1, "i2": 1, "j2": 2, "k": 1})"));
  EXPECT_EQ(rx1["above_limit"], 1);
  EXPECT_EQ(rx1["above_3"], 1);
  EXPECT_EQ(rx1["above_5"], 0);
  EXPECT_EQ(rx1["above_8"], 0);
  // Whole lines with their padding and newline, so a change of column width or number format in
  // the report fails here too.
  for (const char* line : {
           " rx1 over all adjacent wet pairs (both depths above 0), free surface at rest\n",
           "   (Vtransform 2, Vstretching 1, theta_s 0, theta_b 0, hc 50 m, N 4)\n",
           "   largest rx1                                                3.500000\n",
           "     at                                                (1, 1)-(1, 2)\n",
           "     level k (1 at the bottom)                                       1\n",
           "   above the rx1 limit 3.400                                         1\n",
           "   above 5                                                           0\n",
       }) {
    EXPECT_NE(table.find(line), std::string::npos) << "missing: " << line << "in:\n" << table;
  }

  // Without --vertical there is no rx1 anywhere.
  {
    console::ConsoleCapture capture;
    // Writes to the same r.json as the first run, so the check for a missing rx1 below also shows
    // that the earlier report was replaced.
    ASSERT_EQ(bathy_report::Run({"two.dat", "--json", "r.json"}), 0);
    table = capture.text();
  }
  EXPECT_EQ(table.find("rx1"), std::string::npos);
  EXPECT_FALSE(nlohmann::json::parse(test::ReadFile(dir / "r.json"))["before"].contains("rx1"));
}

TEST(Vertical, BadVerticalGridsAreRefusedAsABadCommandLine) {
  test::TempDir dir;
  dir.Write("two.dat", GridText(1, 2, {100.0f, 300.0f}));
  // Each case pairs the options with the full message expected. Values that do not parse as the
  // number wanted are quoted as typed, like '2.5' or 'x'; those that parse but are out of range,
  // nan included, appear without quotes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--vertical", "3,4,7,2,250,30"}, "--vertical VTRANSFORM must be 1 or 2, not 3"},
      {{"--vertical", "2.5,4,7,2,250,30"}, "--vertical VTRANSFORM must be 1 or 2, not '2.5'"},
      {{"--vertical", "2,6,7,2,250,30"}, "--vertical VSTRETCHING must be 1, 2, 3, 4 or 5, not 6"},
      {{"--vertical", "2,0,7,2,250,30"}, "--vertical VSTRETCHING must be 1, 2, 3, 4 or 5, not 0"},
      {{"--vertical", "2,4,7,2,250,0"}, "--vertical N must be a whole number from 1 to 1000, not 0"},
      {{"--vertical", "2,4,7,2,250,-3"}, "--vertical N must be a whole number from 1 to 1000, not -3"},
      {{"--vertical", "2,4,7,2,250,1001"}, "--vertical N must be a whole number from 1 to 1000, not 1001"},
      {{"--vertical", "2,5,7,2,250,1"}, "--vertical N must be 2 or more with VSTRETCHING 5, not 1"},
      {{"--vertical", "2,4,7,2,250"},
       "--vertical needs six values VTRANSFORM,VSTRETCHING,THETA_S,THETA_B,HC,N separated by commas, not "
       "'2,4,7,2,250'"},
      {{"--vertical", "2,4,-1,2,250,30"}, "--vertical THETA_S must be a number, 0 or more, not -1"},
      {{"--vertical", "2,4,7,nan,250,30"}, "--vertical THETA_B must be a number, 0 or more, not nan"},
      {{"--vertical", "1,1,5,1.5,3,20"},
       "--vertical THETA_B must be from 0 to 1 with VSTRETCHING 1, not 1.5"},
      {{"--vertical", "2,4,7,2,0,30"}, "--vertical HC must be above 0 with VTRANSFORM 2, not 0"},
      {{"--vertical", "2,4,7,2,x,30"}, "--vertical HC must be a number, 0 or more, not 'x'"},
      {{"--vertical", "2,4,7,2,250,30", "--vertical=2,4,7,2,250,30"}, "--vertical given twice"},
      {{"--vertical", "2,4,7,2,250,30", "--rx1-limit", "0"}, "--rx1-limit must be a number above 0, not '0'"},
      {{"--rx1-limit", "3"}, "--rx1-limit needs --vertical (the vertical grid to measure rx1 on)"},
  };
  for (const auto& [options, message] : cases) {
    // Each case names the same valid grid file, which leaves the options as the only thing to
    // refuse.
    std::vector<std::string> args{"two.dat"};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(message);
    ResetTavro();
    // A vertical grid the report cannot use is a bad command line (exit 2, the usage after the line).
    try {
      // Report lets the UsageError out, so its text can be compared; Run, used in the test above,
      // gives back an exit code instead.
      Report(args);
      ADD_FAILURE() << "no refusal";
    } catch (const app::UsageError& error) {
      // The wording must match in full, so rewording a message means changing its case above.
      EXPECT_EQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace tavro::bathy_report
