// The slope smoothing filter around its kernels: the shift of the depths before the passes, the passes
// until no step is above the limit, and the shift back with the depth window.
#include "filter/slope_filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "filter/internal/settled_slope_limiter.hpp"
#include "global_data/global_data.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelRanges;
using platform::ParallelThreads;

enum class SlopeKernel { kSkipSettled, kPlain };

// The water cells of the work window, visited column by column, the columns in parallel. A visit writes only
// its own cell and its own column's entries.
class WaterCells {
 public:
  explicit WaterCells(const FilterInput& input)
      : m_water(input.waterPoints), m_work(input.workSize), m_threads(ParallelThreads()) {}

  std::int64_t Columns() const { return std::int64_t{m_work.JUB} - m_work.JLB + 1; }

  template <class Visit>
  void ForEach(Visit&& visit) const {
    ParallelRanges(m_work.JLB, m_work.JUB, m_threads, 16, [&](std::int64_t from, std::int64_t to) {
      for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
        for (std::int32_t i = m_work.ILB; i <= m_work.IUB; ++i) {
          if (m_water(i, j) == 1) visit(i, j);
        }
      }
    });
  }

 private:
  const Array2D<std::int32_t>& m_water;
  const GridBounds& m_work;
  std::int32_t m_threads;
};

// The smallest input depth of the water cells (kRealFillMax without water). The minimum of each column first,
// then of the columns in order, with the same strict comparison: the first cell holding the smallest value
// wins, as in one sweep.
float ShallowestWaterDepth(const FilterInput& input, const WaterCells& water) {
  float minWaterDepth = kRealFillMax;
  const std::int64_t cols = water.Columns();
  if (cols <= 0 || input.workSize.IUB < input.workSize.ILB) return minWaterDepth;
  std::vector<float> columnMin(static_cast<std::size_t>(cols), kRealFillMax);
  water.ForEach([&](std::int32_t i, std::int32_t j) {
    float& m = columnMin[static_cast<std::size_t>(j - input.workSize.JLB)];
    if (input.bathymetry(i, j) < m) m = input.bathymetry(i, j);
  });
  for (const float m : columnMin) {
    if (m < minWaterDepth) minWaterDepth = m;
  }
  return minWaterDepth;
}

// LimitSlopes passes on `field` until a pass counts no steep cell or maxPasses have run; fills in the pass
// figures of `result`.
void RunPasses(const FilterInput& input, const SlopeParameters& parameters, std::int32_t maxPasses,
               SlopeKernel kernel, Array2D<float>& field, const PassReport& onPass, SlopeResult& result) {
  Array2D<float> slope(field.bounds(), 0.0f);
  std::optional<SettledSlopeLimiter> settled;
  if (kernel == SlopeKernel::kSkipSettled)
    settled.emplace(field, input.workSize, parameters.slopeParameter, input.waterPoints);
  for (std::int32_t pass = 1;; ++pass) {
    std::int32_t steepCells = 0;
    if (kernel == SlopeKernel::kPlain) {
      slope.Fill(0.0f);
      LimitSlopes(field, input.workSize.IUB, input.workSize.JUB, parameters.slopeParameter, input.waterPoints,
                  slope);
      steepCells = CountSteepCells(slope, input.waterPoints, input.workSize, parameters.slopeParameter);
    } else {
      settled->Pass(field, slope);
      steepCells = settled->CountSteep(slope);
    }

    result.passes = pass;
    result.steepCells = steepCells;
    if (onPass) onPass(pass, steepCells);
    if (steepCells == 0) break;
    if (pass >= maxPasses) return;
  }
  result.converged = true;
}

SlopeResult SlopeSmoothing(const FilterInput& input, const SlopeParameters& parameters,
                           Array2D<float>& newBathymetry, const PassReport& onPass, SlopeKernel kernel) {
  SlopeResult result;
  const std::int32_t maxPasses =
      parameters.maxPasses > 0 ? parameters.maxPasses : SlopePassLimit(input.workSize);
  const WaterCells water(input);

  // The limiter treats depths at or below 0.5 specially, so the depths are measured from the shallowest water
  // cell while it works. Land and halo cells keep their input depth.
  const float minWaterDepth = ShallowestWaterDepth(input, water);
  const Array2D<float>& bathymetry = input.bathymetry;
  std::copy(bathymetry.data(), bathymetry.data() + bathymetry.size(), newBathymetry.data());
  water.ForEach(
      [&](std::int32_t i, std::int32_t j) { newBathymetry(i, j) = newBathymetry(i, j) - minWaterDepth; });

  RunPasses(input, parameters, maxPasses, kernel, newBathymetry, onPass, result);
  if (!result.converged) return result;

  // Back to the input's reference level. A result outside the depth window (the ends belong to it) is not
  // wanted: such a cell takes its input depth.
  std::vector<std::int64_t> restored(static_cast<std::size_t>(std::max<std::int64_t>(water.Columns(), 0)), 0);
  water.ForEach([&](std::int32_t i, std::int32_t j) {
    const float depth = newBathymetry(i, j) + minWaterDepth;
    newBathymetry(i, j) = depth;
    if (depth > parameters.hMax || depth < parameters.hMin || std::isnan(depth)) {
      newBathymetry(i, j) = bathymetry(i, j);
      ++restored[static_cast<std::size_t>(j - input.workSize.JLB)];
    }
  });
  for (const std::int64_t r : restored) result.restoredCells += r;
  return result;
}

}  // namespace

SlopeResult SlopeSmoothingFilter(const FilterInput& input, const SlopeParameters& parameters,
                                 Array2D<float>& newBathymetry, const PassReport& onPass) {
  return SlopeSmoothing(input, parameters, newBathymetry, onPass, SlopeKernel::kSkipSettled);
}

SlopeResult SlopeSmoothingFilterPlain(const FilterInput& input, const SlopeParameters& parameters,
                                      Array2D<float>& newBathymetry, const PassReport& onPass) {
  return SlopeSmoothing(input, parameters, newBathymetry, onPass, SlopeKernel::kPlain);
}

std::int32_t SlopePassLimit(const GridBounds& workSize) {
  const std::int64_t rows = std::int64_t{workSize.IUB} - workSize.ILB + 1;
  const std::int64_t columns = std::int64_t{workSize.JUB} - workSize.JLB + 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(4 * (rows + columns), 1000, 1 << 30));
}

}  // namespace tavro::filter
