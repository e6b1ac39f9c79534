// The two bathymetry filters of TavroBatimFilter and the slope-limiting kernel behind the second one.
//
// Every array spans the grid's Size (WorkSize plus one halo cell on each side) and is indexed (i, j): i the
// row (Y direction), j the column (X direction), i fastest in memory. Depths are positive downwards, in the
// units of the input file. A water cell is a cell whose water-point value is 1.
#pragma once

#include <cstdint>
#include <functional>

#include "global_data/arrays.hpp"

namespace tavro::filter {

// The value of a cell the radius filter does not write (land, halo, water outside the depth window).
inline constexpr float kNoDepth = -99.0f;

// Radius-average filter. A cell is eligible when it lies in `workSize`, is a water cell and hMin < depth <
// hMax (both strict). Every eligible cell (i, j) gets
//     newBathymetry(i, j) = (sum * (1 - factor)) / count + bathymetry(i, j) * factor
// where sum and count run over the eligible cells of the square of half-width `filterRadius` cells around it
// (the cell itself included), evaluated in double precision and stored as a 32-bit real. Cells that are not
// eligible are not written: the caller fills `newBathymetry` with kNoDepth beforehand.
// `filterRadius` must be 0 or more (a negative radius writes nothing); any size works, the square is cut to
// the work window. Prints nothing: the caller reports what it returns.
// The kernels spread their work over threads (platform/parallel.hpp) and give the same bits whatever the
// thread count.
struct RadiusResult {
  std::int64_t filteredCells = 0;          // eligible cells, each written
  std::int64_t outOfWindowWaterCells = 0;  // water cells of the work window outside (hMin, hMax): not written
  std::int64_t directSums = 0;             // windows summed by the direct loop (RadiusAverageFilter only)
};
// The cost per cell does not grow with the radius: wherever the window sum is exact in double precision
// whatever the order of its terms, it is computed exactly from running integer sums; elsewhere the direct
// loop sums the window. The result is that of RadiusAverageFilterDirect, bit for bit.
RadiusResult RadiusAverageFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, std::int32_t filterRadius, float factor,
                                 float hMin, float hMax, Array2D<float>& newBathymetry);
// The reference: every window summed by the direct loop, column by column and, within a column, by
// increasing row, in double precision; (2R+1)^2 work per cell.
RadiusResult RadiusAverageFilterDirect(const Array2D<float>& bathymetry,
                                       const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                       std::int32_t filterRadius, float factor, float hMin, float hMax,
                                       Array2D<float>& newBathymetry);

// One sweep set of the slope limiter over the water cells of `field` (changed in place). For each pair of
// adjacent water cells a, b (b the one with the higher index) with depths da, db and effective depths
// ha = max(da, 0.5), hb = max(db, 0.5), the relative step s = |db - da| / (ha + hb) is stored in slope(a);
// when s >= limit, delta = (s - limit) * 0.5 * (ha + hb) moves from the deeper to the shallower cell, which
// brings the pair's step to the limit and keeps its sum. The arithmetic is double precision; only slope(a)
// and the two new depths are rounded to 32 bits. Pairs are visited in a fixed order, each seeing the
// corrections made before it: rows i = 2 .. IUB-1, first the pairs (i, j), (i, j+1) for j = 2 .. JUB-1, then
// the same pairs for j = JUB-1 down to 2; then columns j = 2 .. JUB-1, the pairs (i, j), (i+1, j) for i = 2
// .. IUB-1 and back down. The lower index 2 is fixed, whatever the arrays' bounds (on a work window starting
// at row and column 1, its first row and column are never corrected); indices outside the arrays are skipped.
void LimitSlopes(Array2D<float>& field, std::int32_t IUB, std::int32_t JUB, float limit,
                 const Array2D<std::int32_t>& mask, Array2D<float>& slope);

// The count a pass of the slope smoothing filter reports: the water cells of the inner work window (ILB+1 ..
// IUB-1, JLB+1 .. JUB-1) whose step in `slope` is above slopeParameter + 0.001 (the margin a 32-bit constant,
// the sum and the comparison in double precision).
std::int32_t CountSteepCells(const Array2D<float>& slope, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, float slopeParameter);

// Slope smoothing filter. Copies `bathymetry` into `newBathymetry` (halo included), shifts the water depths
// of `workSize` so that the shallowest is 0, runs LimitSlopes passes until a pass leaves no water cell of the
// inner window (ILB+1 .. IUB-1, JLB+1 .. JUB-1) with a step above slopeParameter + 0.001, printing the count
// after each pass, then shifts back. A water cell whose result falls outside [hMin, hMax] (closed) takes its
// input depth. `slopeParameter` must be 0 or more, or the passes may never end. The passes are bounded by
// `maxPasses` (0: SlopePassLimit of the work window): a bathymetry still steep after that many passes ends
// the filter with `converged` false and `newBathymetry` unfinished. Prints nothing and never stops: after
// each pass `onPass(pass, steepCells)` is called (when given), and the caller reports the result.
struct SlopeResult {
  std::int32_t passes = 0;         // passes run
  std::int32_t steepCells = 0;     // count after the last pass (0 when converged)
  bool converged = false;          // false: maxPasses ran out first
  std::int64_t restoredCells = 0;  // water cells whose result fell outside [hMin, hMax]: input depth kept
};
using PassReport = std::function<void(std::int32_t pass, std::int32_t steepCells)>;
// The passes skip the pairs that provably cannot change anything (a pair computed below the limit whose two
// depths have not changed since); every pair that is computed is computed in LimitSlopes' order, so pass
// counts, depths and result are those of SlopeSmoothingFilterPlain, bit for bit.
SlopeResult SlopeSmoothingFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                                 const GridBounds& workSize, float slopeParameter, float hMin, float hMax,
                                 Array2D<float>& newBathymetry, const PassReport& onPass = {},
                                 std::int32_t maxPasses = 0);
// The reference: every pass a full LimitSlopes call on a step array filled with 0.
SlopeResult SlopeSmoothingFilterPlain(const Array2D<float>& bathymetry,
                                      const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                      float slopeParameter, float hMin, float hMax,
                                      Array2D<float>& newBathymetry, const PassReport& onPass = {},
                                      std::int32_t maxPasses = 0);

// The most passes a slope smoothing run may take on a work window: 4 x (rows + columns), at least 1000.
// Realistic limits (0.01 and up) settle in about as many passes as the grid has rows or columns, since each
// pass carries a correction across the whole window along its sweeps; only limits near 0, which ask for an
// almost flat bathymetry, need far more (hundreds of times more on a large grid, which would run for days).
std::int32_t SlopePassLimit(const GridBounds& workSize);

}  // namespace tavro::filter
