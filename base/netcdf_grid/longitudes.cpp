/*
 * Removes whole-turn jumps from longitudes in place: points are chained one by one to a settled
 * neighbour, then, if any moved, one common shift may bring the set into a usual range without
 * changing the differences.
 */
#include "netcdf_grid/internal/longitudes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro::netcdf_grid {
namespace {

constexpr double kTurn = 360.0;

}  // namespace

double NearestTurn(double lon, double near) {
  if (!std::isfinite(lon) || !std::isfinite(near)) return lon;
  const double turns = std::round((near - lon) / kTurn);
  return turns == 0.0 ? lon : lon + turns * kTurn;
}

bool UnwrapLongitudes(std::vector<double>& lon, std::size_t rows, std::size_t cols) {
  if (lon.empty() || rows * cols != lon.size()) return false;
  bool changed = false;
  // The point at `before` must be settled already, as its moved value is the reference: 359, 0, 1
  // becomes 359, 360, 361.
  const auto follow = [&](std::size_t k, std::size_t before) {
    const double moved = NearestTurn(lon[k], lon[before]);
    if (moved != lon[k]) {
      lon[k] = moved;
      changed = true;
    }
  };
  for (std::size_t j = 1; j < cols; ++j) follow(j, j - 1);
  for (std::size_t i = 1; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) follow(i * cols + j, (i - 1) * cols + j);
  if (!changed) return false;

  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const double v : lon) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(low <= high)) return true;
  // The fewest whole turns that bring the lowest value to `from` or above; the set fits when the highest then
  // stays below `from` + one turn.
  for (const double from : {-180.0, 0.0}) {
    // For 350 to 370 and `from` -180, ceil(-530 / 360) is -1, giving -10 to 10; 170 to 190 fails
    // there (190 is not below 180) and stays unshifted with `from` 0.
    const double turns = std::ceil((from - low) / kTurn);
    if (high + turns * kTurn < from + kTurn) {
      if (turns != 0.0)
        for (double& v : lon)
          if (std::isfinite(v)) v += turns * kTurn;
      break;
    }
  }
  return true;
}

}  // namespace tavro::netcdf_grid
