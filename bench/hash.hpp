// A small integer hash for the benchmarks' synthetic grids: the same arguments give the same grid on every
// machine and run, without a random generator's state.
#pragma once

#include <cstdint>

namespace tavro::bench {

inline std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

}  // namespace tavro::bench
