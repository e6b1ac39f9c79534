// The fast filter kernels against their plain references, bit for bit: the O(1)-per-cell radius average
// against the direct window loop, the slope filter that skips settled pairs against full LimitSlopes passes,
// each on 1, 2 and many threads. Random grids come from a fixed seed, so a failure names a case that can be
// run again; the "real" grid is the shipped Aegean example.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filter/radius_filter.hpp"
#include "filter/slope_filter.hpp"
#include "global_data/arrays.hpp"
#include "platform/parallel.hpp"
#include "support/fresh_state.hpp"

namespace tavro::filter {
namespace {

using test::ThreadCount;

constexpr std::int32_t kThreadCounts[] = {1, 2, 7};

struct Grid {
  GridBounds work;
  GridBounds size;
  Array2D<float> depth;
  Array2D<std::int32_t> water;
};

Grid MakeGrid(std::int32_t ilb, std::int32_t rows, std::int32_t jlb, std::int32_t cols) {
  Grid g;
  g.work = {ilb, ilb + rows - 1, jlb, jlb + cols - 1};
  g.size = {ilb - 1, ilb + rows, jlb - 1, jlb + cols};
  g.depth.Allocate(g.size, -200.0f);
  g.water.Allocate(g.size, 0);
  return g;
}

// Same bits, halo included.
bool SameBits(const Array2D<float>& a, const Array2D<float>& b) {
  return a.bounds() == b.bounds() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The kinds of depth a random grid is made of.
enum class Depths {
  kSevenDigits,     // depths as grid files carry them: 7 significant decimal digits, 1 .. 4000
  kTinyBesideDeep,  // mostly deep water with a few tiny non-zero depths: wide windows fail the exactness test
  kAnyBits,         // random bit patterns of finite reals of every magnitude, signs, zeros, subnormals
  kSmallIntegers    // 0 .. 20: every sum exact
};

Grid RandomGrid(std::mt19937_64& random, Depths kind) {
  std::uniform_int_distribution<std::int32_t> side(1, 36);
  std::uniform_int_distribution<std::int32_t> lower(-2, 3);
  Grid g = MakeGrid(lower(random), side(random), lower(random), side(random));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double landShare = unit(random) * 0.4;
  for (std::int32_t j = g.work.JLB; j <= g.work.JUB; ++j) {
    for (std::int32_t i = g.work.ILB; i <= g.work.IUB; ++i) {
      float v = 0.0f;
      switch (kind) {
        case Depths::kSevenDigits: {
          const double d = 1.0 + unit(random) * 3999.0;
          char text[32];
          const auto end = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 7).ptr;
          std::from_chars(text, end, v);
          break;
        }
        case Depths::kTinyBesideDeep:
          v = unit(random) < 0.03 ? static_cast<float>(unit(random) * 1.0e-6)
                                  : static_cast<float>(3000.0 + unit(random));
          break;
        case Depths::kAnyBits: {
          std::uint32_t bits = static_cast<std::uint32_t>(random());
          if (unit(random) < 0.5)
            bits = (bits & 0x80FFFFFFu) | (0x40000000u + (bits & 0x0F000000u));  // near 1
          if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xFF7FFFFFu;          // no inf or NaN
          std::memcpy(&v, &bits, sizeof v);
          if (unit(random) < 0.05) v = unit(random) < 0.5 ? 0.0f : -0.0f;
          if (v < -50.0f) v = -v;  // stays water
          break;
        }
        case Depths::kSmallIntegers:
          v = static_cast<float>(random() % 21);
          break;
      }
      if (unit(random) < landShare) v = -200.0f;
      g.depth(i, j) = v;
      g.water(i, j) = v > -55.0f ? 1 : 0;
    }
  }
  return g;
}

struct RadiusOutcome {
  Array2D<float> out;
  RadiusResult result;
};

template <class Filter>
RadiusOutcome Radius(Filter filter, const Grid& g, std::int32_t radius, float factor, float hMin,
                     float hMax) {
  RadiusOutcome o{Array2D<float>(g.size, kNoDepth), {}};
  o.result = filter({g.depth, g.water, g.work}, {radius, factor, hMin, hMax}, o.out);
  return o;
}

TEST(RadiusAverageFilterReference, RandomGridsAndRadiiGiveTheDirectLoopsBits) {
  std::mt19937_64 random(20261224);
  const std::int32_t radii[] = {0, 1, 2, 3, 5, 8, 17, 40, 1 << 30, 2147483647};
  std::int64_t directSums = 0;
  for (int trial = 0; trial < 160; ++trial) {
    const auto kind = static_cast<Depths>(trial % 4);
    const Grid g = RandomGrid(random, kind);
    const std::int32_t radius = radii[static_cast<std::size_t>(random() % std::size(radii))];
    const float factor = trial % 3 == 0 ? 0.5f : static_cast<float>(random() % 1001) / 1000.0f;
    const float hMin = trial % 5 == 0 ? 100.0f : -1.0e9f;
    const float hMax = trial % 7 == 0 ? 3000.5f : 1.0e9f;
    SCOPED_TRACE("trial " + std::to_string(trial) + ", kind " + std::to_string(trial % 4) + ", radius " +
                 std::to_string(radius));
    const RadiusOutcome direct = Radius(RadiusAverageFilterDirect, g, radius, factor, hMin, hMax);
    for (const std::int32_t threads : kThreadCounts) {
      ThreadCount scope(threads);
      const RadiusOutcome fast = Radius(RadiusAverageFilter, g, radius, factor, hMin, hMax);
      EXPECT_TRUE(SameBits(fast.out, direct.out)) << threads << " threads";
      EXPECT_EQ(fast.result.filteredCells, direct.result.filteredCells);
      EXPECT_EQ(fast.result.outOfWindowWaterCells, direct.result.outOfWindowWaterCells);
      if (threads == 1) directSums += fast.result.directSums;
    }
  }
  // The tiny-beside-deep and any-bits grids must have sent windows to the direct loop, or the test would not
  // show that the fallback is taken where it has to be.
  EXPECT_GT(directSums, 0);
}

TEST(RadiusAverageFilterReference, WindowsThatFailTheExactnessTestTakeTheDirectLoop) {
  // 1e-7 beside depths of 3000.x: a 7 x 7 window holding both needs 2^-47 resolution over a sum near 2^17,
  // far beyond 53 bits, so the window's double sum depends on its order; only the windows without the tiny
  // cell are summed in fixed point.
  Grid g = MakeGrid(1, 9, 1, 9);
  for (std::int32_t j = 1; j <= 9; ++j) {
    for (std::int32_t i = 1; i <= 9; ++i) {
      g.depth(i, j) = 3000.0f + 0.125f * static_cast<float>(i * 9 + j) + 0.0001f;
      g.water(i, j) = 1;
    }
  }
  g.depth(1, 1) = 1.0e-7f;
  const RadiusOutcome direct = Radius(RadiusAverageFilterDirect, g, 3, 0.5f, -1.0e9f, 1.0e9f);
  const RadiusOutcome fast = Radius(RadiusAverageFilter, g, 3, 0.5f, -1.0e9f, 1.0e9f);
  EXPECT_TRUE(SameBits(fast.out, direct.out));
  EXPECT_EQ(fast.result.directSums, 16);  // the windows of cells (1..4, 1..4) hold cell (1, 1)
}

// ---------------------------------------------------------------------------------------------------------------
// Slope smoothing
// ---------------------------------------------------------------------------------------------------------------

struct SlopeOutcome {
  Array2D<float> out;
  SlopeResult result;
  std::vector<std::int32_t> counts;  // the count of every pass
};

template <class Filter>
SlopeOutcome Slope(Filter filter, const Grid& g, float limit, float hMin, float hMax,
                   std::int32_t maxPasses) {
  SlopeOutcome o{Array2D<float>(g.size, kNoDepth), {}, {}};
  o.result = filter({g.depth, g.water, g.work}, {limit, hMin, hMax, maxPasses}, o.out,
                    [&](std::int32_t, std::int32_t steep) { o.counts.push_back(steep); });
  return o;
}

void ExpectSameSlopeRun(const Grid& g, float limit, float hMin, float hMax, std::int32_t maxPasses) {
  const SlopeOutcome plain = Slope(SlopeSmoothingFilterPlain, g, limit, hMin, hMax, maxPasses);
  for (const std::int32_t threads : kThreadCounts) {
    ThreadCount scope(threads);
    const SlopeOutcome fast = Slope(SlopeSmoothingFilter, g, limit, hMin, hMax, maxPasses);
    EXPECT_EQ(fast.counts, plain.counts) << threads << " threads";
    EXPECT_TRUE(SameBits(fast.out, plain.out)) << threads << " threads";
    EXPECT_EQ(fast.result.passes, plain.result.passes);
    EXPECT_EQ(fast.result.steepCells, plain.result.steepCells);
    EXPECT_EQ(fast.result.converged, plain.result.converged);
    EXPECT_EQ(fast.result.restoredCells, plain.result.restoredCells);
  }
}

// A coast on the low-j side, a shelf and a drop to the deep, seamounts: the shape of the benchmark grids,
// with steps steep enough to keep the limiter busy for many passes.
Grid ShelfGrid(std::mt19937_64& random, std::int32_t rows, std::int32_t cols) {
  Grid g = MakeGrid(1, rows, 1, cols);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double phase = unit(random) * 6.28;
  for (std::int32_t j = 1; j <= cols; ++j) {
    for (std::int32_t i = 1; i <= rows; ++i) {
      const double coast = 0.15 * cols + 0.05 * cols * std::sin(phase + 6.28 * i / rows);
      const double off = j - coast;
      float v = -99.0f;
      if (off > 0) {
        v = static_cast<float>(20.0 + 180.0 * std::min(off / (0.1 * cols), 1.0) +
                               3300.0 / (1.0 + std::exp(-(off - 0.2 * cols))) + 200.0 * unit(random));
        if (unit(random) < 0.01) v = -99.0f;  // islands
      }
      g.depth(i, j) = v;
      g.water(i, j) = v > -55.0f ? 1 : 0;
    }
  }
  return g;
}

TEST(SlopeSmoothingFilterReference, RandomGridsGiveThePlainPassesBits) {
  std::mt19937_64 random(77);
  const float limits[] = {0.0f, 0.01f, 0.05f, 0.2f, 0.5f};
  for (int trial = 0; trial < 30; ++trial) {
    const Grid g = trial % 2 == 0
                       ? RandomGrid(random, static_cast<Depths>(trial / 2 % 4 == 2 ? 3 : trial / 2 % 4))
                       : ShelfGrid(random, 3 + static_cast<std::int32_t>(random() % 40),
                                   3 + static_cast<std::int32_t>(random() % 40));
    const float limit = limits[static_cast<std::size_t>(random() % std::size(limits))];
    const float hMax = trial % 4 == 3 ? 2000.0f : 1.0e9f;
    SCOPED_TRACE("trial " + std::to_string(trial) + ", limit " + std::to_string(limit));
    ExpectSameSlopeRun(g, limit, -1.0e9f, hMax, 0);
  }
}

TEST(SlopeSmoothingFilterReference, UnfinishedRunsStopOnTheSameDepths) {
  // Cut off after a few passes, the depths are those of the same passes of the plain filter.
  std::mt19937_64 random(5);
  const Grid g = ShelfGrid(random, 80, 90);
  for (const std::int32_t maxPasses : {1, 2, 5}) ExpectSameSlopeRun(g, 0.01f, -1.0e9f, 1.0e9f, maxPasses);
}

TEST(SlopeSmoothingFilterReference, LongRunsOnGridsWiderThanTheirBitWordsGiveThePlainBits) {
  // Lines longer than one 64-pair word of the kernel's bits, bands cut short at the last row, and a low limit
  // that keeps pairs at the limit for hundreds of passes, where a correction no longer moves a depth's bits.
  std::mt19937_64 random(2026);
  const struct {
    std::int32_t rows, cols;
    float limit;
    std::int32_t maxPasses;
  } cases[] = {{150, 200, 0.02f, 0}, {211, 67, 0.05f, 0}, {65, 129, 0.005f, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", limit " +
                 std::to_string(c.limit));
    ExpectSameSlopeRun(ShelfGrid(random, c.rows, c.cols), c.limit, -1.0e9f, 1.0e9f, c.maxPasses);
  }
}

// The data block of a grid data file with one value a line.
Grid ReadExampleGrid(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  const auto number = [&](const std::string& key, int which) {
    std::size_t at = all.find(key);
    at = all.find(':', at) + 1;
    std::int32_t value = 0;
    for (int k = 0; k <= which; ++k) {
      while (all[at] == ' ') ++at;
      at = static_cast<std::size_t>(std::from_chars(all.data() + at, all.data() + all.size(), value).ptr -
                                    all.data());
    }
    return value;
  };
  const std::int32_t rows = number("ILB_IUB", 1);
  const std::int32_t cols = number("JLB_JUB", 1);
  Grid g = MakeGrid(1, rows, 1, cols);
  std::size_t at = all.find("<BeginGridData2D>");
  at = all.find('\n', at) + 1;
  for (std::int32_t i = 1; i <= rows; ++i) {
    for (std::int32_t j = 1; j <= cols; ++j) {
      while (all[at] == ' ') ++at;
      float v = 0.0f;
      at = static_cast<std::size_t>(std::from_chars(all.data() + at, all.data() + all.size(), v).ptr -
                                    all.data());
      at = all.find('\n', at) + 1;
      g.depth(i, j) = v;
      g.water(i, j) = v > -55.0f ? 1 : 0;
    }
  }
  return g;
}

TEST(FilterKernelReference, ShippedExampleGridGivesTheReferenceBits) {
  const Grid g = ReadExampleGrid(std::string(TAVRO_SOURCE_DIR) + "/examples/aegean_etopo5.dat");
  ASSERT_EQ(g.work.IUB, 150);
  ExpectSameSlopeRun(g, 0.2f, 0.0f, 10000.0f, 0);
  // A low limit takes hundreds of passes here; the first fifty are compared, unfinished.
  ExpectSameSlopeRun(g, 0.05f, 0.0f, 10000.0f, 50);
  for (const std::int32_t radius : {1, 2, 10, 24}) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    const RadiusOutcome direct = Radius(RadiusAverageFilterDirect, g, radius, 0.5f, 0.0f, 10000.0f);
    for (const std::int32_t threads : kThreadCounts) {
      ThreadCount scope(threads);
      EXPECT_TRUE(SameBits(Radius(RadiusAverageFilter, g, radius, 0.5f, 0.0f, 10000.0f).out, direct.out));
    }
  }
}

}  // namespace
}  // namespace tavro::filter
