#include "filter/slope_pair_rules.hpp"

#include <algorithm>
#include <cstdint>

namespace tavro::filter::slope_pair {
namespace {

// The visited range cut to first cells a within rows bounds.ILB .. iMax and columns bounds.JLB .. jMax. The
// ends are worked out in 64 bits and clamped to 32, so that bounds at the 32-bit limits give an empty range
// rather than one wrapped around.
PairRange Visited(std::int32_t IUB, std::int32_t JUB, const GridBounds& bounds, std::int64_t iMax,
                  std::int64_t jMax) {
  const auto narrow = [](std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
  };
  return {narrow(std::max<std::int64_t>(kFirstIndex, bounds.ILB)),
          narrow(std::min<std::int64_t>(std::int64_t{IUB} - 1, iMax)),
          narrow(std::max<std::int64_t>(kFirstIndex, bounds.JLB)),
          narrow(std::min<std::int64_t>(std::int64_t{JUB} - 1, jMax))};
}

}  // namespace

PairRange RowPairs(std::int32_t IUB, std::int32_t JUB, const GridBounds& bounds) {
  return Visited(IUB, JUB, bounds, bounds.IUB, std::int64_t{bounds.JUB} - 1);
}

PairRange ColumnPairs(std::int32_t IUB, std::int32_t JUB, const GridBounds& bounds) {
  return Visited(IUB, JUB, bounds, std::int64_t{bounds.IUB} - 1, bounds.JUB);
}

}  // namespace tavro::filter::slope_pair
