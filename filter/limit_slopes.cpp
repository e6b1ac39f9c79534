// The plain slope-limiting kernel and the pass count: every visited pair computed on every call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/slope_filter.hpp"
#include "filter/slope_pair_rules.hpp"
#include "platform/parallel.hpp"

namespace tavro::filter {
namespace {

using platform::ParallelRanges;
using platform::ParallelThreads;
using slope_pair::LimitPair;

}  // namespace

void LimitSlopes(Array2D<float>& field, std::int32_t IUB, std::int32_t JUB, float limit,
                 const Array2D<std::int32_t>& mask, Array2D<float>& slope) {
  const double limitValue = static_cast<double>(limit);
  const std::int32_t threads = ParallelThreads();

  // Row pairs (i, j), (i, j+1). A row's pairs touch only that row, so the rows are independent of each other:
  // running every row of a band at one j before moving to the next j gives exactly the results of finishing
  // one row after the other, and reads the arrays column by column as they lie in memory. Bands run in
  // parallel.
  {
    const slope_pair::PairRange pairs = slope_pair::RowPairs(IUB, JUB, field.bounds());
    if (!pairs.Empty()) {
      ParallelRanges(pairs.iFirst, pairs.iLast, threads, 64, [&](std::int64_t from, std::int64_t to) {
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
        for (std::int32_t j = pairs.jFirst; j <= pairs.jLast; ++j) rowPairs(j);
        for (std::int32_t j = pairs.jLast; j >= pairs.jFirst; --j) rowPairs(j);
      });
    }
  }

  // Column pairs (i, j), (i+1, j), one column after the other, forward then back; columns are independent.
  {
    const slope_pair::PairRange pairs = slope_pair::ColumnPairs(IUB, JUB, field.bounds());
    if (!pairs.Empty()) {
      const auto length = static_cast<std::ptrdiff_t>(pairs.iLast - pairs.iFirst + 1);
      ParallelRanges(pairs.jFirst, pairs.jLast, threads, 1, [&](std::int64_t from, std::int64_t to) {
        for (auto j = static_cast<std::int32_t>(from); j <= to; ++j) {
          float* depths = &field(pairs.iFirst, j);
          const std::int32_t* water = &mask(pairs.iFirst, j);
          float* slopes = &slope(pairs.iFirst, j);
          for (std::ptrdiff_t k = 0; k < length; ++k) {
            if (water[k] == 1 && water[k + 1] == 1)
              LimitPair(depths[k], depths[k + 1], slopes[k], limitValue);
          }
          for (std::ptrdiff_t k = length - 1; k >= 0; --k) {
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
  const double countLimit = slope_pair::CountLimit(slopeParameter);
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

}  // namespace tavro::filter
