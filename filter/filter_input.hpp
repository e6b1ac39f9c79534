// What both bathymetry filters read: the input depths, the water points and the work window.
//
// Every array spans the grid's Size (WorkSize plus one halo cell on each side) and is indexed (i, j): i the
// row (Y direction), j the column (X direction), i fastest in memory. Depths are positive downwards, in the
// units of the input file. A water cell is a cell whose water-point value is 1.
#pragma once

#include <cstdint>

#include "global_data/arrays.hpp"

namespace tavro::filter {

// Borrowed views: the caller keeps the arrays alive while a filter runs.
struct FilterInput {
  const Array2D<float>& bathymetry;          // input depths; read only
  const Array2D<std::int32_t>& waterPoints;  // 1 for a water cell
  const GridBounds& workSize;                // the cells filtered, and the only cells that can be neighbours
};

}  // namespace tavro::filter
