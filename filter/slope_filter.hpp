// The slope smoothing filter of TavroBatimFilter and the slope-limiting kernel behind it: depth moves from
// the deeper to the shallower cell of every steep pair of adjacent water cells until no pair is steeper than
// the limit. The pair rules themselves (the visited pairs, the step, the correction, the count's margin) are
// in filter/slope_pair_rules.hpp.
//
// Arrays, indices and units as in filter/filter_input.hpp.
#pragma once

#include <cstdint>
#include <functional>

#include "filter/filter_input.hpp"
#include "global_data/arrays.hpp"

namespace tavro::filter {

// One sweep set of the slope limiter over the water cells of `field` (changed in place): every pair the
// limiter visits (slope_pair::RowPairs and ColumnPairs) that joins two water cells of `mask` goes through
// slope_pair::LimitPair, which stores the pair's step in slope(a). Pairs are visited in a fixed order, each
// seeing the corrections made before it: rows i = 2 .. IUB-1, first the pairs (i, j), (i, j+1) for j = 2 ..
// JUB-1, then the same pairs for j = JUB-1 down to 2; then columns j = 2 .. JUB-1, the pairs (i, j), (i+1, j)
// for i = 2 .. IUB-1 and back down. Indices outside the arrays are skipped.
void LimitSlopes(Array2D<float>& field, std::int32_t IUB, std::int32_t JUB, float limit,
                 const Array2D<std::int32_t>& mask, Array2D<float>& slope);

// The count a pass of the slope smoothing filter reports: the water cells of the inner work window (ILB+1 ..
// IUB-1, JLB+1 .. JUB-1) whose step in `slope` is above slope_pair::CountLimit(slopeParameter).
std::int32_t CountSteepCells(const Array2D<float>& slope, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, float slopeParameter);

struct SlopeParameters {
  float slopeParameter = 0.2f;  // the limit of the relative step; 0 or more, or the passes may never end
  float hMin = -1.0e9f;         // the closed depth window [hMin, hMax] a result must lie in
  float hMax = 1.0e9f;
  std::int32_t maxPasses = 0;  // the most passes; 0: SlopePassLimit of the work window
};

struct SlopeResult {
  std::int32_t passes = 0;         // passes run
  std::int32_t steepCells = 0;     // count after the last pass (0 when converged)
  bool converged = false;          // false: maxPasses ran out first
  std::int64_t restoredCells = 0;  // water cells whose result fell outside [hMin, hMax]: input depth kept
};

// Called after each pass with its number (from 1) and its count.
using PassReport = std::function<void(std::int32_t pass, std::int32_t steepCells)>;

// Slope smoothing filter. Copies the bathymetry into `newBathymetry` (halo included), shifts the water depths
// of the work window so that the shallowest is 0, runs LimitSlopes passes until a pass leaves no water cell
// of the inner window (ILB+1 .. IUB-1, JLB+1 .. JUB-1) with a step above the count limit, then shifts back. A
// water cell whose result falls outside [hMin, hMax] (closed) takes its input depth. A bathymetry still steep
// after maxPasses passes ends the filter with `converged` false and `newBathymetry` unfinished. Prints
// nothing and never stops: `onPass` (when given) hears of each pass, and the caller reports the result. The
// passes skip the pairs that provably cannot change anything (a pair computed below the limit whose two
// depths have not changed since); every pair that is computed is computed in LimitSlopes' order, so pass
// counts, depths and result are those of SlopeSmoothingFilterPlain, bit for bit, whatever the thread count.
SlopeResult SlopeSmoothingFilter(const FilterInput& input, const SlopeParameters& parameters,
                                 Array2D<float>& newBathymetry, const PassReport& onPass = {});
// The reference: every pass a full LimitSlopes call on a step array filled with 0.
SlopeResult SlopeSmoothingFilterPlain(const FilterInput& input, const SlopeParameters& parameters,
                                      Array2D<float>& newBathymetry, const PassReport& onPass = {});

// The most passes a slope smoothing run may take on a work window: 4 x (rows + columns), at least 1000.
// Realistic limits (0.01 and up) settle in about as many passes as the grid has rows or columns, since each
// pass carries a correction across the whole window along its sweeps; only limits near 0, which ask for an
// almost flat bathymetry, need far more (hundreds of times more on a large grid, which would run for days).
std::int32_t SlopePassLimit(const GridBounds& workSize);

}  // namespace tavro::filter
