// The exact window sum behind the radius filter's O(1) path: the decoding of 32-bit depths, the fixed-point
// scale, the sliding minimum of the lowest bits, and the exactness bound A < 2^(e+53), pinned from both sides
// on the predicate itself and through the radius filter, where a bound one bit too loose changes results.
//
// Depths are powers of two or small multiples of them, so every expected value below is exact in binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter/internal/window_sum.hpp"
#include "filter/radius_filter.hpp"
#include "global_data/arrays.hpp"

namespace tavro::filter::window_sum {
namespace {

std::uint32_t Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(WindowSumDecode, MantissaExponentAndBitsOfNormalSubnormalAndSignedValues) {
  const struct {
    float value;
    std::int32_t lowBit;  // the value is a multiple of 2^lowBit ...
    std::int32_t topBit;  // ... and below 2^topBit in magnitude
  } cases[] = {
      {1.0f, 0, 1},
      {16.0f, 4, 5},
      {-12.0f, 2, 4},
      {0.75f, -2, 0},
      {std::ldexp(1.0f, -49), -49, -48},
      {std::ldexp(1.0f, -149), -149, -148},           // the smallest subnormal
      {std::ldexp(3.0f, -140), -140, -138},           // a subnormal with two bits
      {std::nextafter(1.0f, 2.0f), -23, 1},           // 1 + 2^-23
      {std::numeric_limits<float>::max(), 104, 128},  // (2^24 - 1) * 2^104
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    const Decoded d = Decode(c.value);
    EXPECT_EQ(d.negative, c.value < 0.0f);
    EXPECT_LT(d.mantissa, 1u << 24);
    EXPECT_EQ(std::ldexp(static_cast<double>(d.mantissa), d.exponent),
              std::fabs(static_cast<double>(c.value)));
    EXPECT_EQ(LowBit(d), c.lowBit);
    EXPECT_EQ(TopBit(d), c.topBit);
  }
  EXPECT_EQ(Decode(0.0f).mantissa, 0u);
  EXPECT_EQ(Decode(-0.0f).mantissa, 0u);
  EXPECT_TRUE(Decode(-0.0f).negative);
}

Int128 PowerOfTwo(int exponent) { return static_cast<Int128>(1) << exponent; }
// 2^127 - 1, the largest magnitude a signed 128-bit sum holds (2^127 itself overflows).
Int128 LargestMagnitude() { return (PowerOfTwo(126) - 1) + PowerOfTwo(126); }

TEST(WindowSumFixedPoint, ValuesAndCodesAtTheScale) {
  // The scale is the finest lowest bit, but no finer than 96 bits below the top; 0 without a non-zero value.
  EXPECT_EQ(FixedPointScale(-49, 5), -49);
  EXPECT_EQ(FixedPointScale(-149, 128), 32);
  EXPECT_EQ(FixedPointScale(1 << 20, -(1 << 20)), 0);

  const struct {
    float value;
    std::int32_t scale;
    Int128 fixedPoint;  // value / 2^scale; 0 when the value is too fine for the scale
    std::int8_t code;   // lowest bit - scale (at most kMaxCode), kNeutral for zero, kTooFine below the scale
  } cases[] = {
      {12.0f, -2, 48, 4},
      {-12.0f, -2, -48, 4},
      {12.0f, 2, 3, 0},  // below the scale in exponent, but its low mantissa bits are zero
      {std::ldexp(1.0f, -49), -49, 1, 0},
      {0.0f, -49, 0, kNeutral},
      {-0.0f, -49, 0, kNeutral},
      {0.75f, 0, 0, kTooFine},
      {std::ldexp(1.0f, 100), 0, PowerOfTwo(100), 100},
      {std::ldexp(1.0f, 127), 0, 0, kMaxCode},  // the code is capped (the fixed point is not asked for)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at 2^" + std::to_string(c.scale));
    EXPECT_EQ(LowBitCode(c.value, c.scale), c.code);
    if (c.code != kMaxCode) {
      EXPECT_TRUE(FixedPoint(c.value, c.scale) == c.fixedPoint);
    }
  }
}

// A double holds 53 bits: a window whose magnitude sum A stays below 2^(e + 53), e its lowest set bit (the
// code), has every partial sum exact; at A = 2^(e + 53) a partial sum can need 54 bits.
TEST(WindowSumExactness, BoundIsTheLowestBitPlus53OnBothSides) {
  const struct {
    std::int8_t lowest;
    Int128 magnitude;
    bool exact;
  } cases[] = {
      {0, 0, true},
      {0, PowerOfTwo(53) - 1, true},  // the largest exact magnitude
      {0, PowerOfTwo(53), false},     // one more: the bound
      {10, PowerOfTwo(63) - 1, true},
      {10, PowerOfTwo(63), false},
      {73, PowerOfTwo(126) - 1, true},
      {73, PowerOfTwo(126), false},
      {74, LargestMagnitude(), true},  // no 127-bit magnitude reaches 2^(74 + 53)
      {kMaxCode, LargestMagnitude(), true},
      {kNeutral, 0, true},   // only zeros and cells that add nothing
      {kTooFine, 0, false},  // a value finer than the scale
      {kTooFine, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("lowest bit code " + std::to_string(c.lowest) + ", magnitude 2^" +
                 std::to_string(std::log2(static_cast<double>(c.magnitude))));
    EXPECT_EQ(SumIsExact(c.lowest, c.magnitude), c.exact);
  }
}

TEST(WindowSumSlidingMin, EveryWindowGetsTheMinimumOfItsCutRange) {
  std::mt19937 random(18);
  for (std::int64_t n = 1; n <= 40; ++n) {
    for (std::int64_t r = 0; r <= n + 2; ++r) {
      std::vector<std::int8_t> a(static_cast<std::size_t>(n));
      for (std::int8_t& v : a) v = static_cast<std::int8_t>(static_cast<int>(random() % 130) - 1);
      std::vector<std::int8_t> out(a.size()), prefix(a.size()), suffix(a.size());
      SlidingMin(a.data(), n, r, out.data(), prefix.data(), suffix.data());
      for (std::int64_t x = 0; x < n; ++x) {
        const auto first = a.begin() + std::max<std::int64_t>(x - r, 0);
        const auto last = a.begin() + std::min<std::int64_t>(x + r, n - 1) + 1;
        ASSERT_EQ(out[static_cast<std::size_t>(x)], *std::min_element(first, last))
            << "n " << n << ", r " << r << ", x " << x;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The bound through the radius filter: one row of cells, a radius that covers the row (above the radius the
// direct loop takes by itself), factor 0, so every cell gets the plain mean of the row.
// ---------------------------------------------------------------------------------------------------------------

struct Row {
  GridBounds work;
  Array2D<float> depth;
  Array2D<std::int32_t> water;

  explicit Row(const std::vector<float>& depths)
      : work{1, 1, 1, static_cast<std::int32_t>(depths.size())},
        depth(GridBounds{0, 2, 0, work.JUB + 1}, -200.0f),
        water(GridBounds{0, 2, 0, work.JUB + 1}, 0) {
    for (std::int32_t j = 1; j <= work.JUB; ++j) {
      depth(1, j) = depths[static_cast<std::size_t>(j - 1)];
      water(1, j) = 1;
    }
  }
};

struct RowRun {
  Array2D<float> out;
  RadiusResult result;
};

RowRun Filter(const Row& row, bool direct) {
  RowRun run{Array2D<float>(row.depth.bounds(), kNoDepth), {}};
  // The radius reaches from the first cell to the last.
  const RadiusParameters parameters{row.work.JUB - 1, 0.0f, -1.0e9f, 1.0e9f};
  run.result = direct ? RadiusAverageFilterDirect({row.depth, row.water, row.work}, parameters, run.out)
                      : RadiusAverageFilter({row.depth, row.water, row.work}, parameters, run.out);
  return run;
}

// 16, 2^-49, -12, 2^-22: the magnitudes add up to 28 + 2^-22 + 2^-49, above 2^(-49 + 53) = 16, so the window
// is not exact and the direct loop sums it, rounding 16 + 2^-49 to 16 (the tie goes to even): the mean is
// (4 + 2^-22) / 4 = 1 + 2^-24, a tie between 1 and the next float that goes to 1. The exact mean, 1 + 2^-24
// + 2^-51, rounds up to 1.00000012: a bound one bit looser than 53 would let the fixed-point sum give that.
TEST(RadiusAverageFilterExactness, FourCellsBeyondTheBoundGiveTheDirectLoopsOne) {
  const Row row({16.0f, std::ldexp(1.0f, -49), -12.0f, std::ldexp(1.0f, -22)});
  const RowRun run = Filter(row, false);
  for (std::int32_t j = 1; j <= 4; ++j) {
    SCOPED_TRACE("cell (1, " + std::to_string(j) + ")");
    EXPECT_EQ(Bits(run.out(1, j)), Bits(1.0f));
  }
  EXPECT_EQ(run.result.directSums, 4);
}

// The powers 2^3 .. 2^-49 add up to 16 - 2^-49, the largest magnitude below 2^(-49 + 53): every window
// is exact and summed in fixed point. One more 2^-49 makes the sum 16, the bound itself: every window
// takes the direct loop. Both give the direct loop's bits.
TEST(RadiusAverageFilterExactness, WindowsJustInsideTheBoundUseTheExactSumAndAtItTheDirectLoop) {
  std::vector<float> powers;
  for (int e = 3; e >= -49; --e) powers.push_back(std::ldexp(1.0f, e));
  std::vector<float> atTheBound = powers;
  atTheBound.push_back(std::ldexp(1.0f, -49));
  const struct {
    const char* name;
    const std::vector<float>& depths;
    bool exact;
  } cases[] = {{"16 - 2^-49", powers, true}, {"16", atTheBound, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("magnitude sum ") + c.name);
    const Row row(c.depths);
    const RowRun fast = Filter(row, false);
    const RowRun direct = Filter(row, true);
    EXPECT_EQ(fast.result.directSums, c.exact ? 0 : static_cast<std::int64_t>(c.depths.size()));
    EXPECT_EQ(fast.result.filteredCells, static_cast<std::int64_t>(c.depths.size()));
    EXPECT_EQ(std::memcmp(fast.out.data(), direct.out.data(), fast.out.size() * sizeof(float)), 0);
  }
}

}  // namespace
}  // namespace tavro::filter::window_sum
