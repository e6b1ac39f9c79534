#include "filter/filters.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "global_data/global_data.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelFor;
using platform::ParallelRanges;
using platform::ParallelThreads;
using platform::ThreadsFor;

// Below this depth the slope limiter uses 0.5 instead, so that a pair of very shallow cells is not seen as
// infinitely steep.
constexpr double kMinEffectiveDepth = 0.5;

// The limit a pass is measured against is the slope parameter plus this margin (a 32-bit constant), so that
// steps the last correction left a rounding error above the limit do not start another pass.
constexpr float kCountMargin = 0.001f;

// Clamps a - b or a + b (in 64 bits, so a radius near 2^31 cannot overflow) into [lo, hi].
std::int32_t ClampIndex(std::int64_t value, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

// The pair rule for cells a and b (b the neighbour with the higher index); both are water cells. Returns
// whether it corrected the pair.
inline bool LimitPair(float& fieldA, float& fieldB, float& slopeA, double limit) {
  const double da = static_cast<double>(fieldA);
  const double db = static_cast<double>(fieldB);
  const double ha = da > kMinEffectiveDepth ? da : kMinEffectiveDepth;
  const double hb = db > kMinEffectiveDepth ? db : kMinEffectiveDepth;
  const double heights = ha + hb;
  const double s = std::fabs(db - da) / heights;
  slopeA = static_cast<float>(s);
  if (s >= limit) {
    const double sign = da < db ? 1.0 : -1.0;
    const double delta = sign * (s - limit) * 0.5 * heights;
    fieldA = static_cast<float>(da + delta);
    fieldB = static_cast<float>(db - delta);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Radius average
// ---------------------------------------------------------------------------------------------------------------

// The radius filter's view of the grid: the eligibility rule and the direct window sum, which fixes the
// result every faster method must reproduce bit for bit.
struct RadiusWindow {
  const Array2D<float>& bathymetry;
  const Array2D<std::int32_t>& waterPoints;
  const GridBounds& work;
  std::int64_t radius;
  float hMin;
  float hMax;
  double ownWeight;
  double meanWeight;

  bool Eligible(std::int32_t i, std::int32_t j) const {
    const float depth = bathymetry(i, j);
    return waterPoints(i, j) == 1 && hMin < depth && depth < hMax;
  }

  // The new depth of eligible cell (i, j) from its window sum and count.
  float Blend(double sum, std::int64_t count, float depth) const {
    return static_cast<float>((sum * meanWeight) / static_cast<double>(count) +
                              static_cast<double>(depth) * ownWeight);
  }

  // The direct loop: the square cut to the work window (cells outside it, the halo included, are never
  // neighbours), summed column by column and, within a column, by increasing row. The order fixes the
  // rounding of the double sum.
  float Direct(std::int32_t i, std::int32_t j) const {
    const std::int32_t jjFirst = ClampIndex(j - radius, work.JLB, work.JUB);
    const std::int32_t jjLast = ClampIndex(j + radius, work.JLB, work.JUB);
    const std::int32_t iiFirst = ClampIndex(i - radius, work.ILB, work.IUB);
    const std::int32_t iiLast = ClampIndex(i + radius, work.ILB, work.IUB);
    const auto rows = static_cast<std::size_t>(iiLast - iiFirst + 1);
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int32_t jj = jjFirst; jj <= jjLast; ++jj) {
      const float* depths = &bathymetry(iiFirst, jj);
      const std::int32_t* water = &waterPoints(iiFirst, jj);
      for (std::size_t k = 0; k < rows; ++k) {
        if (water[k] == 1 && hMin < depths[k] && depths[k] < hMax) {
          sum += static_cast<double>(depths[k]);
          ++count;
        }
      }
    }
    return Blend(sum, count, bathymetry(i, j));
  }
};

// 128-bit integers hold the window sums in fixed point (a GCC and Clang extension).
__extension__ typedef __int128 Int128;

// A finite 32-bit real as sign, odd-free integer mantissa and exponent: value = mantissa * 2^exponent with
// mantissa < 2^24. Zero gives mantissa 0.
struct Decoded {
  std::uint32_t mantissa;
  std::int32_t exponent;
  bool negative;
};
inline Decoded Decode(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<std::int32_t>((bits >> 23) & 0xFFu);
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  std::int32_t exponent = -149;  // subnormal
  if (biased != 0) {
    mantissa |= 0x800000u;
    exponent = biased - 150;
  }
  return {mantissa, exponent, (bits >> 31) != 0};
}

// The exponent of the lowest set bit of a non-zero value (every value is a multiple of 2^LowBit).
inline std::int32_t LowBit(const Decoded& d) { return d.exponent + __builtin_ctz(d.mantissa); }
// An exponent t with |value| < 2^t.
inline std::int32_t TopBit(const Decoded& d) { return d.exponent + 32 - __builtin_clz(d.mantissa); }

// Codes of the sliding minimum of the lowest-bit exponents, relative to the fixed-point scale: kNeutral for a
// cell that adds nothing (not eligible, or zero), kTooFine for a value not a multiple of the scale.
constexpr std::int8_t kNeutral = 127;
constexpr std::int8_t kTooFine = -1;

// Sliding minimum of a[0 .. n-1] over the windows [x - r, x + r] cut to the array (van Herk and Gil-Werman:
// blocks of 2r + 1 aligned at -r, a prefix and a suffix minimum in each, so each window is the minimum of
// the suffix of one block and the prefix of the next). Linear in n whatever r; `prefix` and `suffix` are
// scratch of n entries.
void SlidingMin(const std::int8_t* a, std::int64_t n, std::int64_t r, std::int8_t* out, std::int8_t* prefix,
                std::int8_t* suffix) {
  const std::int64_t width = 2 * r + 1;
  const auto blockOf = [&](std::int64_t x) { return (x + r) / width; };
  for (std::int64_t x = 0; x < n; ++x) {
    prefix[x] = (x == 0 || blockOf(x) != blockOf(x - 1)) ? a[x] : std::min(prefix[x - 1], a[x]);
  }
  for (std::int64_t x = n - 1; x >= 0; --x) {
    suffix[x] = (x == n - 1 || blockOf(x) != blockOf(x + 1)) ? a[x] : std::min(suffix[x + 1], a[x]);
  }
  for (std::int64_t x = 0; x < n; ++x) {
    // The window's first cell lies in the first block whenever it is cut at 0, and its suffix then starts at
    // 0.
    const std::int8_t left = suffix[std::max<std::int64_t>(x - r, 0)];
    const std::int64_t t = x + r;
    std::int8_t right = kNeutral;
    if (t < n) {
      right = prefix[t];
    } else if (blockOf(n - 1) == blockOf(t)) {
      right = prefix[n - 1];
    }
    out[x] = std::min(left, right);
  }
}

}  // namespace

RadiusResult RadiusAverageFilterDirect(const Array2D<float>& bathymetry,
                                       const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                       std::int32_t filterRadius, float factor, float hMin, float hMax,
                                       Array2D<float>& newBathymetry) {
  RadiusResult result;
  if (filterRadius < 0) return result;
  const double ownWeight = static_cast<double>(factor);
  const RadiusWindow window{bathymetry, waterPoints, workSize,  filterRadius,
                            hMin,       hMax,        ownWeight, 1.0 - ownWeight};
  for (std::int32_t j = workSize.JLB; j <= workSize.JUB; ++j) {
    for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
      if (!window.Eligible(i, j)) {
        if (waterPoints(i, j) == 1) ++result.outOfWindowWaterCells;
        continue;
      }
      ++result.filteredCells;
      newBathymetry(i, j) = window.Direct(i, j);
    }
  }
  return result;
}

// The window sums in O(1) per cell. When every partial sum of a window is exactly representable in a double,
// the direct loop's sum is the exact sum whatever its order, and so is any method that computes the exact
// sum. With e the lowest set-bit exponent among the window's values (all are multiples of 2^e) and A the sum
// of their magnitudes, every partial sum is a multiple of 2^e below A in magnitude, so A < 2^(e+53) is
// enough. The values are held as integers at one fixed-point scale 2^E for the whole grid; window sums of the
// values, of their magnitudes and of the counts are running sums (128-bit where needed); e comes from a
// sliding minimum. A window that fails the test (for example a tiny non-zero depth beside deep water in a
// wide window) is summed by the direct loop.
RadiusResult RadiusAverageFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, std::int32_t filterRadius, float factor,
                                 float hMin, float hMax, Array2D<float>& newBathymetry) {
  RadiusResult result;
  if (filterRadius < 0) return result;
  if (workSize.IUB < workSize.ILB || workSize.JUB < workSize.JLB) return result;
  const double ownWeight = static_cast<double>(factor);
  const RadiusWindow window{bathymetry, waterPoints, workSize,  filterRadius,
                            hMin,       hMax,        ownWeight, 1.0 - ownWeight};
  const GridBounds& w = workSize;
  const std::int64_t rows = std::int64_t{w.IUB} - w.ILB + 1;
  const std::int64_t cols = std::int64_t{w.JUB} - w.JLB + 1;
  // A window wider than the grid holds the whole grid: the same as one just as wide.
  const std::int64_t radius = std::min<std::int64_t>(filterRadius, std::max(rows, cols));
  const std::int32_t threads = ParallelThreads();

  // Windows of at most 5 x 5 cells are summed faster by the direct loop than through the running sums.
  constexpr std::int64_t kDirectRadius = 2;
  if (radius <= kDirectRadius) {
    std::vector<RadiusResult> columnResults(static_cast<std::size_t>(cols));
    ParallelRanges(0, cols - 1, std::int64_t{threads} * 4, 16, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t c = from; c <= to; ++c) {
        const auto j = static_cast<std::int32_t>(w.JLB + c);
        RadiusResult& r = columnResults[static_cast<std::size_t>(c)];
        for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
          if (!window.Eligible(i, j)) {
            if (waterPoints(i, j) == 1) ++r.outOfWindowWaterCells;
            continue;
          }
          ++r.filteredCells;
          newBathymetry(i, j) = window.Direct(i, j);
        }
      }
    });
    for (const RadiusResult& r : columnResults) {
      result.filteredCells += r.filteredCells;
      result.outOfWindowWaterCells += r.outOfWindowWaterCells;
    }
    result.directSums = result.filteredCells;
    return result;
  }

  // The scale: the finest lowest bit of the eligible values, but no finer than 96 bits below the largest, so
  // that a value is below 2^96 and a sum of up to 2^31 of them below 2^127. Values finer than the scale make
  // their windows take the direct loop.
  struct Extremes {
    std::int32_t low = 1 << 20;
    std::int32_t top = -(1 << 20);
    std::int64_t filtered = 0;
    std::int64_t outOfWindow = 0;
  };
  std::vector<Extremes> columnExtremes(static_cast<std::size_t>(cols));
  ParallelFor(cols, [&](std::int64_t c) {
    const auto j = static_cast<std::int32_t>(w.JLB + c);
    Extremes& e = columnExtremes[static_cast<std::size_t>(c)];
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      if (!window.Eligible(i, j)) {
        if (waterPoints(i, j) == 1) ++e.outOfWindow;
        continue;
      }
      ++e.filtered;
      const Decoded d = Decode(bathymetry(i, j));
      if (d.mantissa == 0) continue;
      e.low = std::min(e.low, LowBit(d));
      e.top = std::max(e.top, TopBit(d));
    }
  });
  Extremes all;
  for (const Extremes& e : columnExtremes) {
    all.low = std::min(all.low, e.low);
    all.top = std::max(all.top, e.top);
    all.filtered += e.filtered;
    all.outOfWindow += e.outOfWindow;
  }
  columnExtremes = {};
  result.filteredCells = all.filtered;
  result.outOfWindowWaterCells = all.outOfWindow;
  if (all.filtered == 0) return result;
  const std::int32_t scale = all.top < all.low ? 0 : std::max(all.low, all.top - 96);

  // Fixed-point value and lowest-bit code of a cell, at the scale.
  const auto code = [&](std::int32_t i, std::int32_t j) -> std::int8_t {
    if (!window.Eligible(i, j)) return kNeutral;
    const Decoded d = Decode(bathymetry(i, j));
    if (d.mantissa == 0) return kNeutral;
    const std::int32_t low = LowBit(d) - scale;
    if (low < 0) return kTooFine;
    return static_cast<std::int8_t>(std::min(low, 126));
  };
  // Value and magnitude of an eligible cell at the scale; 0 for a cell too fine (its windows never use it).
  const auto fixedPoint = [&](float value) -> Int128 {
    const Decoded d = Decode(value);
    const std::int32_t shift = d.exponent - scale;
    if (d.mantissa == 0 || shift < -__builtin_ctz(d.mantissa)) return 0;
    const Int128 magnitude =
        shift >= 0 ? static_cast<Int128>(d.mantissa) << shift : static_cast<Int128>(d.mantissa >> (-shift));
    return d.negative ? -magnitude : magnitude;
  };

  // vertical(i, j): the smallest code of the cells i - R .. i + R of column j; suffix(i, j): the smallest of
  // vertical(i, j ..) up to the end of the block of 2R + 1 columns (aligned at JLB - R) that j lies in.
  const auto nRows = static_cast<std::size_t>(rows);
  std::vector<std::int8_t> vertical(nRows * static_cast<std::size_t>(cols));
  std::vector<std::int8_t> suffix(vertical.size());
  const auto at = [&](std::vector<std::int8_t>& a, std::int64_t c) {
    return a.data() + nRows * static_cast<std::size_t>(c);
  };
  ParallelRanges(0, cols - 1, threads, 1, [&](std::int64_t from, std::int64_t to) {
    std::vector<std::int8_t> codes(nRows), prefix(nRows), suffixScratch(nRows);
    for (std::int64_t c = from; c <= to; ++c) {
      const auto j = static_cast<std::int32_t>(w.JLB + c);
      for (std::int64_t k = 0; k < rows; ++k)
        codes[static_cast<std::size_t>(k)] = code(static_cast<std::int32_t>(w.ILB + k), j);
      SlidingMin(codes.data(), rows, radius, at(vertical, c), prefix.data(), suffixScratch.data());
    }
  });
  const std::int64_t blockWidth = 2 * radius + 1;
  const auto blockOf = [&](std::int64_t c) { return (c + radius) / blockWidth; };
  ParallelRanges(0, rows - 1, threads, 64, [&](std::int64_t from, std::int64_t to) {
    const auto first = static_cast<std::size_t>(from);
    const auto count = static_cast<std::size_t>(to - from + 1);
    for (std::int64_t c = cols - 1; c >= 0; --c) {
      std::int8_t* out = at(suffix, c) + first;
      const std::int8_t* in = at(vertical, c) + first;
      if (c == cols - 1 || blockOf(c) != blockOf(c + 1)) {
        std::copy(in, in + count, out);
      } else {
        const std::int8_t* next = at(suffix, c + 1) + first;
        for (std::size_t k = 0; k < count; ++k) out[k] = std::min(in[k], next[k]);
      }
    }
  });

  // The columns in runs, one run a task. Each keeps, for every row, the sums over the window's columns
  // (columnSum, columnAbs, columnCount) and the running prefix minimum of `vertical` in the block of the
  // window's last column; down a column, the sums over the window's rows follow from those.
  std::vector<std::int64_t> directSums(static_cast<std::size_t>(threads), 0);
  std::atomic<std::size_t> nextRun{0};
  ParallelRanges(0, cols - 1, threads, 1, [&](std::int64_t from, std::int64_t to) {
    std::int64_t& direct = directSums[nextRun.fetch_add(1) % directSums.size()];
    std::vector<Int128> columnSum(nRows, 0), columnAbs(nRows, 0);
    std::vector<std::int64_t> columnCount(nRows, 0);
    std::vector<std::int8_t> prefix(nRows, kNeutral);
    const auto addColumn = [&](std::int64_t c, int sign) {
      const auto j = static_cast<std::int32_t>(w.JLB + c);
      for (std::size_t k = 0; k < nRows; ++k) {
        const auto i = static_cast<std::int32_t>(w.ILB + static_cast<std::int64_t>(k));
        if (!window.Eligible(i, j)) continue;
        const Int128 v = fixedPoint(bathymetry(i, j));
        columnSum[k] += sign * v;
        columnAbs[k] += sign * (v < 0 ? -v : v);
        columnCount[k] += sign;
      }
    };
    // The prefix minimum for window end column t (cut to the grid: columns past the end add nothing).
    const auto extendPrefix = [&](std::int64_t t, bool restart) {
      if (restart) std::fill(prefix.begin(), prefix.end(), kNeutral);
      if (t < 0 || t >= cols) return;
      const std::int8_t* v = at(vertical, t);
      for (std::size_t k = 0; k < nRows; ++k) prefix[k] = std::min(prefix[k], v[k]);
    };
    for (std::int64_t c = std::max<std::int64_t>(from - radius, 0); c <= std::min(from + radius, cols - 1);
         ++c)
      addColumn(c, 1);
    {
      const std::int64_t t = from + radius;
      const std::int64_t blockStart = blockOf(t) * blockWidth - radius;
      for (std::int64_t c = blockStart; c <= t; ++c) extendPrefix(c, c == blockStart);
    }

    for (std::int64_t c = from; c <= to; ++c) {
      const auto j = static_cast<std::int32_t>(w.JLB + c);
      if (c > from) {
        if (c - radius - 1 >= 0) addColumn(c - radius - 1, -1);
        if (c + radius < cols) addColumn(c + radius, 1);
        const std::int64_t t = c + radius;
        extendPrefix(t, blockOf(t) != blockOf(t - 1));
      }
      const std::int8_t* left = at(suffix, std::max<std::int64_t>(c - radius, 0));

      Int128 sum = 0, magnitude = 0;
      std::int64_t count = 0;
      for (std::int64_t k = 0; k <= std::min(radius, rows - 1); ++k) {
        const auto kk = static_cast<std::size_t>(k);
        sum += columnSum[kk];
        magnitude += columnAbs[kk];
        count += columnCount[kk];
      }
      for (std::int64_t k = 0; k < rows; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (k > 0) {
          if (k - radius - 1 >= 0) {
            const auto out = static_cast<std::size_t>(k - radius - 1);
            sum -= columnSum[out];
            magnitude -= columnAbs[out];
            count -= columnCount[out];
          }
          if (k + radius < rows) {
            const auto in = static_cast<std::size_t>(k + radius);
            sum += columnSum[in];
            magnitude += columnAbs[in];
            count += columnCount[in];
          }
        }
        const auto i = static_cast<std::int32_t>(w.ILB + k);
        if (!window.Eligible(i, j)) continue;
        const std::int8_t low = std::min(left[kk], prefix[kk]);
        const bool exact = low >= 0 && (low + 53 >= 127 || (magnitude >> (low + 53)) == 0);
        if (exact) {
          const double windowSum = std::ldexp(static_cast<double>(sum), scale);
          newBathymetry(i, j) = window.Blend(windowSum, count, bathymetry(i, j));
        } else {
          newBathymetry(i, j) = window.Direct(i, j);
          ++direct;
        }
      }
    }
  });
  for (const std::int64_t direct : directSums) result.directSums += direct;
  return result;
}

void LimitSlopes(Array2D<float>& field, std::int32_t IUB, std::int32_t JUB, float limit,
                 const Array2D<std::int32_t>& mask, Array2D<float>& slope) {
  const GridBounds& bounds = field.bounds();
  const double limitValue = static_cast<double>(limit);
  constexpr std::int64_t kFirst = 2;
  const std::int32_t threads = ParallelThreads();

  // Row pairs (i, j), (i, j+1). A row's pairs touch only that row, so the rows are independent of each other:
  // running every row of a band at one j before moving to the next j gives exactly the results of finishing
  // one row after the other, and reads the arrays column by column as they lie in memory. Bands run in
  // parallel.
  {
    const std::int32_t iFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.ILB));
    const std::int32_t iLast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{IUB} - 1, bounds.IUB));
    const std::int32_t jFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.JLB));
    const std::int32_t jLast = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{JUB} - 1, std::int64_t{bounds.JUB} - 1));
    if (iFirst <= iLast && jFirst <= jLast) {
      ParallelRanges(iFirst, iLast, threads, 64, [&](std::int64_t from, std::int64_t to) {
        const auto first = static_cast<std::int32_t>(from);
        const auto rows = static_cast<std::size_t>(to - from + 1);
        const auto rowPairs = [&](std::int32_t j) {
          float* a = &field(first, j);
          float* b = &field(first, j + 1);
          const std::int32_t* maskA = &mask(first, j);
          const std::int32_t* maskB = &mask(first, j + 1);
          float* slopeA = &slope(first, j);
          for (std::size_t k = 0; k < rows; ++k) {
            if (maskA[k] == 1 && maskB[k] == 1) LimitPair(a[k], b[k], slopeA[k], limitValue);
          }
        };
        for (std::int32_t j = jFirst; j <= jLast; ++j) rowPairs(j);
        for (std::int32_t j = jLast; j >= jFirst; --j) rowPairs(j);
      });
    }
  }

  // Column pairs (i, j), (i+1, j), one column after the other, forward then back; columns are independent.
  {
    const std::int32_t jFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.JLB));
    const std::int32_t jLast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{JUB} - 1, bounds.JUB));
    const std::int32_t iFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.ILB));
    const std::int32_t iLast = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{IUB} - 1, std::int64_t{bounds.IUB} - 1));
    if (iFirst <= iLast && jFirst <= jLast) {
      const auto pairs = static_cast<std::ptrdiff_t>(iLast - iFirst + 1);
      ParallelRanges(jFirst, jLast, threads, 1, [&](std::int64_t from, std::int64_t to) {
        for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
          float* depths = &field(iFirst, j);
          const std::int32_t* water = &mask(iFirst, j);
          float* slopes = &slope(iFirst, j);
          for (std::ptrdiff_t k = 0; k < pairs; ++k) {
            if (water[k] == 1 && water[k + 1] == 1)
              LimitPair(depths[k], depths[k + 1], slopes[k], limitValue);
          }
          for (std::ptrdiff_t k = pairs - 1; k >= 0; --k) {
            if (water[k] == 1 && water[k + 1] == 1)
              LimitPair(depths[k], depths[k + 1], slopes[k], limitValue);
          }
        }
      });
    }
  }
}

std::int32_t CountSteepCells(const Array2D<float>& slope, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, float slopeParameter) {
  const double countLimit = static_cast<double>(slopeParameter) + static_cast<double>(kCountMargin);
  const std::int64_t first = std::int64_t{workSize.JLB} + 1;
  const std::int64_t last = std::int64_t{workSize.JUB} - 1;
  if (last < first) return 0;
  std::vector<std::int32_t> columnCounts(static_cast<std::size_t>(last - first + 1), 0);
  ParallelRanges(first, last, ParallelThreads(), 16, [&](std::int64_t from, std::int64_t to) {
    for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
      std::int32_t steep = 0;
      for (std::int32_t i = workSize.ILB + 1; i <= workSize.IUB - 1; ++i) {
        if (waterPoints(i, j) == 1 && static_cast<double>(slope(i, j)) > countLimit) ++steep;
      }
      columnCounts[static_cast<std::size_t>(j - first)] = steep;
    }
  });
  std::int32_t steepCells = 0;
  for (const std::int32_t steep : columnCounts) steepCells += steep;
  return steepCells;
}

namespace {

// LimitSlopes that skips the pairs that provably cannot change anything. A pair computed below the limit
// changes nothing; computed again on the same two depths it gives the same step and again changes nothing.
// The pairs are grouped in tiles (a band of rows times a run of pairs along the rows in the row phase, a run
// of pairs down one column in the column phase), each with a flag set whenever a depth that one of its pairs
// reads changes, its own corrections included. A tile whose flag is clear when a sweep reaches it was last
// computed without a correction on the depths it still holds: the sweep passes it over. Every pair that is
// computed is computed in the plain order on the same values, so depths and steps are those of LimitSlopes.
//
// The step array is written differently: a cell's step is written only by the pair whose step LimitSlopes
// leaves there at the end of a call (its column pair when both cells of that are water cells, else its row
// pair), so a skipped pair's step is still in place from its last computation. Cells with neither pair keep
// the 0 they start with. After every call the step array equals LimitSlopes' on an array filled with 0.
class SettledSlopeLimiter {
 public:
  SettledSlopeLimiter(const Array2D<float>& field, const GridBounds& workSize, float limit,
                      const Array2D<std::int32_t>& mask)
      : m_mask(mask), m_limit(limit) {
    const std::int32_t IUB = workSize.IUB;
    const std::int32_t JUB = workSize.JUB;
    const GridBounds& b = field.bounds();
    constexpr std::int64_t kFirst = 2;
    m_rowIFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, b.ILB));
    m_rowILast = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{IUB} - 1, b.IUB));
    m_rowJFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, b.JLB));
    m_rowJLast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{JUB} - 1, std::int64_t{b.JUB} - 1));
    m_colJFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, b.JLB));
    m_colJLast = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{JUB} - 1, b.JUB));
    m_colIFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, b.ILB));
    m_colILast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{IUB} - 1, std::int64_t{b.IUB} - 1));
    m_rowsOn = m_rowIFirst <= m_rowILast && m_rowJFirst <= m_rowJLast;
    m_colsOn = m_colIFirst <= m_colILast && m_colJFirst <= m_colJLast;
    if (m_rowsOn) {
      m_bands = (m_rowILast - m_rowIFirst) / kBand + 1;
      m_rowSpans = (m_rowJLast - m_rowJFirst) / kSpan + 1;
      m_rowDirty.assign(static_cast<std::size_t>(m_bands) * static_cast<std::size_t>(m_rowSpans), 1);
    }
    if (m_colsOn) {
      m_columns = m_colJLast - m_colJFirst + 1;
      m_colSpans = (m_colILast - m_colIFirst) / kSpan + 1;
      m_colDirty.assign(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_colSpans), 1);
    }
    m_countIFirst = std::int64_t{workSize.ILB} + 1;
    m_countILast = std::int64_t{workSize.IUB} - 1;
    m_countJFirst = std::int64_t{workSize.JLB} + 1;
    m_countJLast = std::int64_t{workSize.JUB} - 1;
    m_countLimit = static_cast<double>(limit) + static_cast<double>(kCountMargin);
    if (m_countIFirst <= m_countILast && m_countJFirst <= m_countJLast) {
      m_countSpans = (m_countILast - m_countIFirst) / kCountRows + 1;
      const auto blocks = static_cast<std::size_t>((m_countJLast - m_countJFirst + 1) * m_countSpans);
      m_countStale.assign(blocks, 1);
      m_countCache.assign(blocks, 0);
    }
  }

  // CountSteepCells of the step array after a Pass. Each block of the count keeps its count from the last
  // time it was counted, and only blocks with a step written since are counted again.
  std::int32_t CountSteep(const Array2D<float>& slope) {
    if (m_countStale.empty()) return 0;
    const std::int64_t columns = m_countJLast - m_countJFirst + 1;
    const std::int32_t threads = ThreadsFor(Dirty(m_countStale), 256);
    const auto countColumns = [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t c = from; c <= to; ++c) CountColumn(slope, c);
    };
    ParallelRanges(0, columns - 1, std::int64_t{threads} * 8, 8, countColumns, threads);
    std::int32_t steepCells = 0;
    for (const std::int32_t steep : m_countCache) steepCells += steep;
    return steepCells;
  }

  // One LimitSlopes call. The phases wake only as many threads as their dirty tiles keep busy: late passes
  // have little left to compute.
  void Pass(Array2D<float>& field, Array2D<float>& slope) {
    if (m_rowsOn) {
      const std::int32_t threads = ThreadsFor(Dirty(m_rowDirty), 32);
      const auto bands = [&](std::int64_t from, std::int64_t to) {
        for (auto band = static_cast<std::int32_t>(from); band <= to; ++band) RowBand(field, slope, band);
      };
      ParallelRanges(0, m_bands - 1, std::int64_t{threads} * 8, 1, bands, threads);
    }
    if (m_colsOn) {
      const std::int32_t threads = ThreadsFor(Dirty(m_colDirty), 512);
      const auto columns = [&](std::int64_t from, std::int64_t to) {
        for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) Column(field, slope, j);
      };
      ParallelRanges(m_colJFirst, m_colJLast, std::int64_t{threads} * 8, 4, columns, threads);
    }
  }

 private:
  static constexpr std::int32_t kBand = 16;  // rows of a row-phase tile: one cache line of depths
  static constexpr std::int32_t kSpan = 32;  // pairs of a tile along its sweep

  // The row pairs of one band of rows, tile by tile, forward then back.
  void RowBand(Array2D<float>& field, Array2D<float>& slope, std::int32_t band) {
    const double limit = static_cast<double>(m_limit);
    const std::int32_t i0 = m_rowIFirst + band * kBand;
    const std::int32_t i1 = std::min(i0 + kBand - 1, m_rowILast);
    const auto rows = static_cast<std::size_t>(i1 - i0 + 1);
    const auto tile = [&](std::int32_t span, bool forward) {
      if (!Take(m_rowDirty[RowTile(band, span)])) return;
      const std::int32_t j0 = m_rowJFirst + span * kSpan;
      const std::int32_t j1 = std::min(j0 + kSpan - 1, m_rowJLast);
      MarkCounted(i0, i1, j0, j1);
      for (std::int32_t n = 0; n <= j1 - j0; ++n) {
        const std::int32_t j = forward ? j0 + n : j1 - n;
        float* a = &field(i0, j);
        float* b = &field(i0, j + 1);
        const std::int32_t* maskA = &m_mask(i0, j);
        const std::int32_t* maskB = &m_mask(i0, j + 1);
        float* slopeA = &slope(i0, j);
        const bool columnPairs = m_colsOn && j >= m_colJFirst && j <= m_colJLast;
        for (std::size_t k = 0; k < rows; ++k) {
          if (maskA[k] != 1 || maskB[k] != 1) continue;
          const auto i = static_cast<std::int32_t>(i0 + static_cast<std::int32_t>(k));
          float step = 0.0f;
          if (LimitPair(a[k], b[k], step, limit)) {
            Changed(i, j);
            Changed(i, j + 1);
          }
          // The column pair (i, j), (i+1, j) owns the step when both are water cells in its range.
          const bool columnOwned = columnPairs && i >= m_colIFirst && i <= m_colILast && maskA[k + 1] == 1;
          if (!columnOwned) slopeA[k] = step;
        }
      }
    };
    for (std::int32_t span = 0; span < m_rowSpans; ++span) tile(span, true);
    for (std::int32_t span = m_rowSpans - 1; span >= 0; --span) tile(span, false);
  }

  // The column pairs of column j, tile by tile, forward then back.
  void Column(Array2D<float>& field, Array2D<float>& slope, std::int32_t j) {
    const double limit = static_cast<double>(m_limit);
    const std::int32_t column = j - m_colJFirst;
    const auto tile = [&](std::int32_t span, bool forward) {
      if (!Take(m_colDirty[ColTile(column, span)])) return;
      const std::int32_t p0 = m_colIFirst + span * kSpan;
      const std::int32_t p1 = std::min(p0 + kSpan - 1, m_colILast);
      MarkCounted(p0, p1, j, j);
      for (std::int32_t n = 0; n <= p1 - p0; ++n) {
        const std::int32_t i = forward ? p0 + n : p1 - n;
        if (m_mask(i, j) != 1 || m_mask(i + 1, j) != 1) continue;
        if (LimitPair(field(i, j), field(i + 1, j), slope(i, j), limit)) {
          Changed(i, j);
          Changed(i + 1, j);
        }
      }
    };
    for (std::int32_t span = 0; span < m_colSpans; ++span) tile(span, true);
    for (std::int32_t span = m_colSpans - 1; span >= 0; --span) tile(span, false);
  }

  // Counts the stale blocks of count column c (0-based in the count range) again.
  void CountColumn(const Array2D<float>& slope, std::int64_t c) {
    const auto j = static_cast<std::int32_t>(m_countJFirst + c);
    for (std::int64_t span = 0; span < m_countSpans; ++span) {
      const auto block = static_cast<std::size_t>(c * m_countSpans + span);
      if (!Take(m_countStale[block])) continue;
      const auto i0 = static_cast<std::int32_t>(m_countIFirst + span * kCountRows);
      const auto i1 =
          static_cast<std::int32_t>(std::min(m_countIFirst + (span + 1) * kCountRows - 1, m_countILast));
      std::int32_t steep = 0;
      for (std::int32_t i = i0; i <= i1; ++i) {
        if (m_mask(i, j) == 1 && static_cast<double>(slope(i, j)) > m_countLimit) ++steep;
      }
      m_countCache[block] = steep;
    }
  }

  // Reads and clears a tile flag. Flags are bytes that several threads may set at once (a change near a band
  // or column edge marks tiles of the other phase), so they are accessed atomically; the order does not
  // matter, only that a set flag is seen after the phase's barrier.
  static bool Take(std::uint8_t& flag) {
    std::atomic_ref<std::uint8_t> ref(flag);
    if (ref.load(std::memory_order_relaxed) == 0) return false;
    ref.store(0, std::memory_order_relaxed);
    return true;
  }
  // The number of set flags (read between phases, when no thread writes them).
  static std::int64_t Dirty(const std::vector<std::uint8_t>& flags) {
    std::int64_t dirty = 0;
    for (const std::uint8_t flag : flags) dirty += flag;
    return dirty;
  }
  static void Mark(std::uint8_t& flag) {
    std::atomic_ref<std::uint8_t>(flag).store(1, std::memory_order_relaxed);
  }

  std::size_t RowTile(std::int32_t band, std::int32_t span) const {
    return static_cast<std::size_t>(band) * static_cast<std::size_t>(m_rowSpans) +
           static_cast<std::size_t>(span);
  }
  std::size_t ColTile(std::int32_t column, std::int32_t span) const {
    return static_cast<std::size_t>(column) * static_cast<std::size_t>(m_colSpans) +
           static_cast<std::size_t>(span);
  }

  // Steps of cells i0..i1 x j0..j1 are about to be written: their count blocks must be counted again.
  void MarkCounted(std::int32_t i0, std::int32_t i1, std::int32_t j0, std::int32_t j1) {
    if (m_countStale.empty()) return;
    const std::int64_t iFrom = std::max<std::int64_t>(i0, m_countIFirst);
    const std::int64_t iTo = std::min<std::int64_t>(i1, m_countILast);
    const std::int64_t jFrom = std::max<std::int64_t>(j0, m_countJFirst);
    const std::int64_t jTo = std::min<std::int64_t>(j1, m_countJLast);
    if (iFrom > iTo || jFrom > jTo) return;
    const std::int64_t spanFrom = (iFrom - m_countIFirst) / kCountRows;
    const std::int64_t spanTo = (iTo - m_countIFirst) / kCountRows;
    for (std::int64_t j = jFrom; j <= jTo; ++j) {
      for (std::int64_t span = spanFrom; span <= spanTo; ++span)
        Mark(m_countStale[static_cast<std::size_t>((j - m_countJFirst) * m_countSpans + span)]);
    }
  }

  // Depth (i, j) changed: every tile with a pair that reads it must be computed again. The cell is the second
  // cell of the pair before it and the first of its own pair, in its row and in its column.
  void Changed(std::int32_t i, std::int32_t j) {
    if (m_rowsOn && i >= m_rowIFirst && i <= m_rowILast) {
      const std::int32_t band = (i - m_rowIFirst) / kBand;
      for (std::int32_t pair = j - 1; pair <= j; ++pair) {
        if (pair >= m_rowJFirst && pair <= m_rowJLast)
          Mark(m_rowDirty[RowTile(band, (pair - m_rowJFirst) / kSpan)]);
      }
    }
    if (m_colsOn && j >= m_colJFirst && j <= m_colJLast) {
      for (std::int32_t pair = i - 1; pair <= i; ++pair) {
        if (pair >= m_colIFirst && pair <= m_colILast)
          Mark(m_colDirty[ColTile(j - m_colJFirst, (pair - m_colIFirst) / kSpan)]);
      }
    }
  }

  const Array2D<std::int32_t>& m_mask;
  float m_limit;
  std::int32_t m_rowIFirst = 0, m_rowILast = -1, m_rowJFirst = 0, m_rowJLast = -1;
  std::int32_t m_colIFirst = 0, m_colILast = -1, m_colJFirst = 0, m_colJLast = -1;
  bool m_rowsOn = false;
  bool m_colsOn = false;
  std::int32_t m_bands = 0, m_rowSpans = 0, m_columns = 0, m_colSpans = 0;
  std::vector<std::uint8_t> m_rowDirty;
  std::vector<std::uint8_t> m_colDirty;

  // The count: the water cells of the inner work window, in blocks of kCountRows rows of one column.
  static constexpr std::int64_t kCountRows = 64;
  std::int64_t m_countIFirst = 0, m_countILast = -1, m_countJFirst = 0, m_countJLast = -1, m_countSpans = 0;
  double m_countLimit = 0.0;
  std::vector<std::uint8_t> m_countStale;
  std::vector<std::int32_t> m_countCache;
};

enum class SlopeKernel { kSkipSettled, kPlain };

SlopeResult SlopeSmoothing(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                           const GridBounds& workSize, float slopeParameter, float hMin, float hMax,
                           Array2D<float>& newBathymetry, const PassReport& onPass, std::int32_t maxPasses,
                           SlopeKernel kernel) {
  SlopeResult result;
  if (maxPasses <= 0) maxPasses = SlopePassLimit(workSize);
  const std::int32_t threads = ParallelThreads();
  const std::int64_t cols = std::int64_t{workSize.JUB} - workSize.JLB + 1;

  // Visits the water cells of the work window column by column, the columns in parallel.
  const auto forWaterCells = [&](auto&& visit) {
    ParallelRanges(workSize.JLB, workSize.JUB, threads, 16, [&](std::int64_t from, std::int64_t to) {
      for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
        for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
          if (waterPoints(i, j) == 1) visit(i, j);
        }
      }
    });
  };

  // The limiter treats depths at or below 0.5 specially, so the depths are measured from the shallowest water
  // cell while it works. The minimum of each column first, then of the columns in order, with the same strict
  // comparison: the first cell holding the smallest value wins, as in one sweep.
  float minWaterDepth = kRealFillMax;
  if (cols > 0 && workSize.IUB >= workSize.ILB) {
    std::vector<float> columnMin(static_cast<std::size_t>(cols), kRealFillMax);
    forWaterCells([&](std::int32_t i, std::int32_t j) {
      float& m = columnMin[static_cast<std::size_t>(j - workSize.JLB)];
      if (bathymetry(i, j) < m) m = bathymetry(i, j);
    });
    for (const float m : columnMin) {
      if (m < minWaterDepth) minWaterDepth = m;
    }
  }

  // Land and halo cells keep their input depth.
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  forWaterCells(
      [&](std::int32_t i, std::int32_t j) { newBathymetry(i, j) = newBathymetry(i, j) - minWaterDepth; });

  Array2D<float> slope(newBathymetry.bounds(), 0.0f);
  std::optional<SettledSlopeLimiter> settled;
  if (kernel == SlopeKernel::kSkipSettled)
    settled.emplace(newBathymetry, workSize, slopeParameter, waterPoints);
  for (std::int32_t pass = 1;; ++pass) {
    std::int32_t steepCells = 0;
    if (kernel == SlopeKernel::kPlain) {
      slope.Fill(0.0f);
      LimitSlopes(newBathymetry, workSize.IUB, workSize.JUB, slopeParameter, waterPoints, slope);
      steepCells = CountSteepCells(slope, waterPoints, workSize, slopeParameter);
    } else {
      settled->Pass(newBathymetry, slope);
      steepCells = settled->CountSteep(slope);
    }

    result.passes = pass;
    result.steepCells = steepCells;
    if (onPass) onPass(pass, steepCells);
    if (steepCells == 0) break;
    if (pass >= maxPasses) return result;
  }
  result.converged = true;

  // Back to the input's reference level. A result outside the depth window (the ends belong to it) is not
  // wanted: such a cell takes its input depth.
  std::vector<std::int64_t> restored(static_cast<std::size_t>(std::max<std::int64_t>(cols, 0)), 0);
  forWaterCells([&](std::int32_t i, std::int32_t j) {
    const float depth = newBathymetry(i, j) + minWaterDepth;
    newBathymetry(i, j) = depth;
    if (depth > hMax || depth < hMin || std::isnan(depth)) {
      newBathymetry(i, j) = bathymetry(i, j);
      ++restored[static_cast<std::size_t>(j - workSize.JLB)];
    }
  });
  for (const std::int64_t r : restored) result.restoredCells += r;
  return result;
}

}  // namespace

SlopeResult SlopeSmoothingFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, float slopeParameter, float hMin, float hMax,
                                 Array2D<float>& newBathymetry, const PassReport& onPass,
                                 std::int32_t maxPasses) {
  return SlopeSmoothing(bathymetry, waterPoints, workSize, slopeParameter, hMin, hMax, newBathymetry, onPass,
                        maxPasses, SlopeKernel::kSkipSettled);
}

SlopeResult SlopeSmoothingFilterPlain(const Array2D<float>& bathymetry,
                                      const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                      float slopeParameter, float hMin, float hMax,
                                      Array2D<float>& newBathymetry, const PassReport& onPass,
                                      std::int32_t maxPasses) {
  return SlopeSmoothing(bathymetry, waterPoints, workSize, slopeParameter, hMin, hMax, newBathymetry, onPass,
                        maxPasses, SlopeKernel::kPlain);
}

std::int32_t SlopePassLimit(const GridBounds& workSize) {
  const std::int64_t rows = std::int64_t{workSize.IUB} - workSize.ILB + 1;
  const std::int64_t columns = std::int64_t{workSize.JUB} - workSize.JLB + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(4 * (rows + columns), 1000, 1 << 30));
}

}  // namespace tavro::filter
