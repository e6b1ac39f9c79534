#include "filter/filters.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "global_data/global_data.hpp"

namespace tavro::filter {
namespace {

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

// The pair rule for cells a and b (b the neighbour with the higher index); both are water cells.
inline void LimitPair(float& fieldA, float& fieldB, float& slopeA, double limit) {
  const double da = fieldA;
  const double db = fieldB;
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
  }
}

}  // namespace

RadiusResult RadiusAverageFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, std::int32_t filterRadius, float factor,
                                 float hMin, float hMax, Array2D<float>& newBathymetry) {
  RadiusResult result;
  if (filterRadius < 0) return result;

  const auto eligible = [&](float depth, std::int32_t water) {
    return water == 1 && hMin < depth && depth < hMax;
  };
  const std::int64_t radius = filterRadius;
  const double ownWeight = factor;
  const double meanWeight = 1.0 - ownWeight;

  for (std::int32_t j = workSize.JLB; j <= workSize.JUB; ++j) {
    for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
      const float depth = bathymetry(i, j);
      if (!eligible(depth, waterPoints(i, j))) {
        if (waterPoints(i, j) == 1) ++result.outOfWindowWaterCells;
        continue;
      }
      ++result.filteredCells;

      // The square is cut to the work window: cells outside it (the halo included) are never neighbours, so a
      // radius wider than the grid costs no more than one as wide as the grid.
      const std::int32_t jjFirst = ClampIndex(j - radius, workSize.JLB, workSize.JUB);
      const std::int32_t jjLast = ClampIndex(j + radius, workSize.JLB, workSize.JUB);
      const std::int32_t iiFirst = ClampIndex(i - radius, workSize.ILB, workSize.IUB);
      const std::int32_t iiLast = ClampIndex(i + radius, workSize.ILB, workSize.IUB);
      const auto rows = static_cast<std::size_t>(iiLast - iiFirst + 1);

      // Summed column by column and, within a column, by increasing row: the order fixes the rounding of the
      // double sum, so it must not change.
      double sum = 0.0;
      std::int64_t count = 0;
      for (std::int32_t jj = jjFirst; jj <= jjLast; ++jj) {
        const float* depths = &bathymetry(iiFirst, jj);
        const std::int32_t* water = &waterPoints(iiFirst, jj);
        for (std::size_t k = 0; k < rows; ++k) {
          if (eligible(depths[k], water[k])) {
            sum += static_cast<double>(depths[k]);
            ++count;
          }
        }
      }
      newBathymetry(i, j) = static_cast<float>((sum * meanWeight) / static_cast<double>(count) +
                                               static_cast<double>(depth) * ownWeight);
    }
  }
  return result;
}

void LimitSlopes(Array2D<float>& field, std::int32_t IUB, std::int32_t JUB, float limit,
                 const Array2D<std::int32_t>& mask, Array2D<float>& slope) {
  const GridBounds& bounds = field.bounds();
  const double limitValue = limit;
  constexpr std::int64_t kFirst = 2;

  // Row pairs (i, j), (i, j+1). A row's pairs touch only that row, so the rows are independent of each other:
  // running every row at one j before moving to the next j gives exactly the results of finishing one row
  // after the other, and reads the arrays column by column as they lie in memory.
  {
    const std::int32_t iFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.ILB));
    const std::int32_t iLast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{IUB} - 1, bounds.IUB));
    const std::int32_t jFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.JLB));
    const std::int32_t jLast = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{JUB} - 1, std::int64_t{bounds.JUB} - 1));
    if (iFirst <= iLast && jFirst <= jLast) {
      const auto rows = static_cast<std::size_t>(iLast - iFirst + 1);
      const auto rowPairs = [&](std::int32_t j) {
        float* a = &field(iFirst, j);
        float* b = &field(iFirst, j + 1);
        const std::int32_t* maskA = &mask(iFirst, j);
        const std::int32_t* maskB = &mask(iFirst, j + 1);
        float* slopeA = &slope(iFirst, j);
        for (std::size_t k = 0; k < rows; ++k) {
          if (maskA[k] == 1 && maskB[k] == 1) LimitPair(a[k], b[k], slopeA[k], limitValue);
        }
      };
      for (std::int32_t j = jFirst; j <= jLast; ++j) rowPairs(j);
      for (std::int32_t j = jLast; j >= jFirst; --j) rowPairs(j);
    }
  }

  // Column pairs (i, j), (i+1, j), one column after the other, forward then back.
  {
    const std::int32_t jFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.JLB));
    const std::int32_t jLast =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{JUB} - 1, bounds.JUB));
    const std::int32_t iFirst = static_cast<std::int32_t>(std::max<std::int64_t>(kFirst, bounds.ILB));
    const std::int32_t iLast = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{IUB} - 1, std::int64_t{bounds.IUB} - 1));
    if (iFirst <= iLast && jFirst <= jLast) {
      const auto pairs = static_cast<std::ptrdiff_t>(iLast - iFirst + 1);
      for (std::int32_t j = jFirst; j <= jLast; ++j) {
        float* depths = &field(iFirst, j);
        const std::int32_t* water = &mask(iFirst, j);
        float* slopes = &slope(iFirst, j);
        for (std::ptrdiff_t k = 0; k < pairs; ++k) {
          if (water[k] == 1 && water[k + 1] == 1) LimitPair(depths[k], depths[k + 1], slopes[k], limitValue);
        }
        for (std::ptrdiff_t k = pairs - 1; k >= 0; --k) {
          if (water[k] == 1 && water[k + 1] == 1) LimitPair(depths[k], depths[k + 1], slopes[k], limitValue);
        }
      }
    }
  }
}

std::int32_t CountSteepCells(const Array2D<float>& slope, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, float slopeParameter) {
  const double countLimit = static_cast<double>(slopeParameter) + static_cast<double>(kCountMargin);
  std::int32_t steepCells = 0;
  for (std::int32_t j = workSize.JLB + 1; j <= workSize.JUB - 1; ++j) {
    for (std::int32_t i = workSize.ILB + 1; i <= workSize.IUB - 1; ++i) {
      if (waterPoints(i, j) == 1 && static_cast<double>(slope(i, j)) > countLimit) ++steepCells;
    }
  }
  return steepCells;
}

SlopeResult SlopeSmoothingFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, float slopeParameter, float hMin, float hMax,
                                 Array2D<float>& newBathymetry, const PassReport& onPass,
                                 std::int32_t maxPasses) {
  SlopeResult result;
  if (maxPasses <= 0) maxPasses = SlopePassLimit(workSize);

  const auto forWaterCells = [&](auto&& visit) {
    for (std::int32_t j = workSize.JLB; j <= workSize.JUB; ++j) {
      for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
        if (waterPoints(i, j) == 1) visit(i, j);
      }
    }
  };

  // The limiter treats depths at or below 0.5 specially, so the depths are measured from the shallowest water
  // cell while it works.
  float minWaterDepth = kRealFillMax;
  forWaterCells([&](std::int32_t i, std::int32_t j) {
    if (bathymetry(i, j) < minWaterDepth) minWaterDepth = bathymetry(i, j);
  });

  // Land and halo cells keep their input depth.
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  forWaterCells(
      [&](std::int32_t i, std::int32_t j) { newBathymetry(i, j) = newBathymetry(i, j) - minWaterDepth; });

  Array2D<float> slope(newBathymetry.bounds(), 0.0f);
  for (std::int32_t pass = 1;; ++pass) {
    slope.Fill(0.0f);
    LimitSlopes(newBathymetry, workSize.IUB, workSize.JUB, slopeParameter, waterPoints, slope);

    const std::int32_t steepCells = CountSteepCells(slope, waterPoints, workSize, slopeParameter);
    result.passes = pass;
    result.steepCells = steepCells;
    if (onPass) onPass(pass, steepCells);
    if (steepCells == 0) break;
    if (pass >= maxPasses) return result;
  }
  result.converged = true;

  // Back to the input's reference level. A result outside the depth window (the ends belong to it) is not
  // wanted: such a cell takes its input depth.
  forWaterCells([&](std::int32_t i, std::int32_t j) {
    const float depth = newBathymetry(i, j) + minWaterDepth;
    newBathymetry(i, j) = depth;
    if (depth > hMax || depth < hMin || std::isnan(depth)) {
      newBathymetry(i, j) = bathymetry(i, j);
      ++result.restoredCells;
    }
  });
  return result;
}

std::int32_t SlopePassLimit(const GridBounds& workSize) {
  const std::int64_t rows = std::int64_t{workSize.IUB} - workSize.ILB + 1;
  const std::int64_t columns = std::int64_t{workSize.JUB} - workSize.JLB + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(4 * (rows + columns), 1000, 1 << 30));
}

}  // namespace tavro::filter
