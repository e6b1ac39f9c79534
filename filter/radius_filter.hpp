// The radius-average filter of TavroBatimFilter: every eligible water cell becomes a blend of its own depth
// and the mean depth of the eligible cells in a square around it.
//
// Arrays, indices and units as in filter/filter_input.hpp.
#pragma once

#include <cstdint>

#include "filter/filter_input.hpp"
#include "global_data/arrays.hpp"

namespace tavro::filter {

// The value of a cell the radius filter does not write (land, halo, water outside the depth window).
inline constexpr float kNoDepth = -99.0f;

struct RadiusParameters {
  std::int32_t filterRadius =
      0;                 // half-width of the square, in cells; 0 or more (a negative one writes nothing)
  float factor = 0.5f;   // weight of the cell's own depth, 0 to 1
  float hMin = -1.0e9f;  // the open depth window (hMin, hMax) of the eligible cells
  float hMax = 1.0e9f;
};

struct RadiusResult {
  std::int64_t filteredCells = 0;          // eligible cells, each written
  std::int64_t outOfWindowWaterCells = 0;  // water cells of the work window outside (hMin, hMax): not written
  std::int64_t directSums = 0;             // windows summed by the direct loop (RadiusAverageFilter only)
};

// A cell is eligible when it lies in the work window, is a water cell and hMin < depth < hMax (both strict).
// Every eligible cell (i, j) gets
//     newBathymetry(i, j) = (sum * (1 - factor)) / count + bathymetry(i, j) * factor
// where sum and count run over the eligible cells of the square of half-width filterRadius cells around it
// (the cell itself included), evaluated in double precision and stored as a 32-bit real. Cells that are not
// eligible are not written: the caller fills `newBathymetry` with kNoDepth beforehand. Any radius works, the
// square is cut to the work window. Prints nothing: the caller reports what it returns.
// The work is spread over threads (platform/parallel.hpp) and gives the same bits whatever the thread count.
// The cost per cell does not grow with the radius: wherever the window sum is exact in double precision
// whatever the order of its terms (filter/internal/window_sum.hpp), it is computed exactly from running
// integer sums; elsewhere the direct loop sums the window. The result is that of RadiusAverageFilterDirect,
// bit for bit.
RadiusResult RadiusAverageFilter(const FilterInput& input, const RadiusParameters& parameters,
                                 Array2D<float>& newBathymetry);

// The reference: every window summed by the direct loop, column by column and, within a column, by
// increasing row, in double precision; (2R+1)^2 work per cell, on one thread.
RadiusResult RadiusAverageFilterDirect(const FilterInput& input, const RadiusParameters& parameters,
                                       Array2D<float>& newBathymetry);

}  // namespace tavro::filter
