// Index bounds of a 2D field on a horizontal grid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "global_data/fill_values.hpp"

namespace tavro {

// Inclusive index bounds: rows i (the Y direction) ILB..IUB, columns j (the X direction) JLB..JUB.
// A grid's WorkSize holds its computational cells; Size is WorkSize widened by one halo cell on each side,
// and every 2D field on the grid spans Size.
struct GridBounds {
  std::int32_t ILB = kIntFill;
  std::int32_t IUB = kIntFill;
  std::int32_t JLB = kIntFill;
  std::int32_t JUB = kIntFill;

  friend bool operator==(const GridBounds&, const GridBounds&) = default;
};

// The number of indices lb..ub (0 when ub < lb), worked out in 64 bits so that no bound overflows it.
inline std::size_t Extent(std::int32_t lb, std::int32_t ub) {
  return ub >= lb ? static_cast<std::size_t>(static_cast<std::int64_t>(ub) - lb + 1) : 0;
}

}  // namespace tavro
