// The driver's side of the slope modes and the clipping: runs them, prints their console lines and stops on
// what they cannot do.
#pragma once

#include <cstdint>

#include "filter/filter_options.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"

namespace tavro::filter {

// Whether the slope filter runs as it always has (no scope, method, volume or table of its own).
bool IsPlainSlopeFilter(const SlopeModes& modes);

// Clips the water depths before filtering: `clipped` gets a copy of `bathymetry` with its water depths
// clipped, and a console line counts the cells. Returns `clipped`.
const Array2D<float>& ClipBeforeFiltering(const Array2D<float>& bathymetry,
                                          const Array2D<std::int32_t>& waterPoints,
                                          const GridBounds& workSize, const SlopeModes& modes,
                                          Array2D<float>& clipped);
// Clips the water depths of the filtered field again, with its console line.
void ClipAfterFiltering(Array2D<float>& newBathymetry, const Array2D<std::int32_t>& waterPoints,
                        const GridBounds& workSize, const SlopeModes& modes);

// The slope filter in its optional modes (IsPlainSlopeFilter false), from `bathymetry` (the clipped input
// when clipping) into `newBathymetry`. Prints a line per pass, warns of the cells the depth window restored,
// and stops, before anything is written, on a pair it cannot measure or limit, on a cell without an area or
// when the passes run out. `cellArea` is needed with SLOPE_VOLUME : AREA. Returns the number of passes.
std::int32_t RunSlopeModes(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                           const GridBounds& workSize, const FilterOptions& options,
                           const Array2D<float>* cellArea, Array2D<float>& newBathymetry);

}  // namespace tavro::filter
