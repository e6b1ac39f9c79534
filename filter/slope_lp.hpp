// The slope filter as a linear program: the smallest weighted change of the water depths that brings every
// pair of adjacent water cells of the work window to rx0 <= its limit.
//
// The new depths x minimise sum of w |x - h| (w 1, or the cell's area), subject to, for every adjacent pair
// (a, b) of water cells: x_a (1 - r) <= x_b (1 + r) and x_b (1 - r) <= x_a (1 + r), r the pair's limit. Land
// and water cells outside the depth window keep their depth, so a pair of a changing cell and a fixed one is
// a bound on the changing cell. The changing cells fall apart into water components (connected through
// pairs of changing cells); each is a program of its own, solved on the pool's threads in the same way
// whatever thread solves it, so the result does not depend on the thread count.
//
// Arrays span the grid's Size and are indexed (i, j), i the row and fastest in memory; depths are positive
// down, in the units of the input file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/slope_modes.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"

namespace tavro::filter {

struct LpResult {
  std::int64_t components = 0;        // water components with a cell that may change
  std::int64_t solvedComponents = 0;  // among them, those that needed a program (a pair or bound broken)
  std::int64_t programCells = 0;      // cells of the programs that proved the answer (grown regions)
  double objective = 0.0;             // sum of w |x - h| of the solution, before rounding to 32 bits
  std::int64_t cellsChanged = 0;      // cells whose 32-bit depth changed
  double largestChange = 0.0;         // x - h of largest magnitude, on the 32-bit depths
  std::int32_t largestAtI = 0;
  std::int32_t largestAtJ = 0;
  enum class Problem {
    None,
    Infeasible,    // no depths meet every limit and the sign and change bounds
    SolverFailed,  // the solver ended without an answer
    NoArea,        // weighted by area and a cell without a positive finite area
  };
  Problem problem = Problem::None;
  std::int64_t component = 0;  // 1-based, in the order of each component's first cell in memory
  std::int32_t firstI = 0;     // the component's first cell in memory order (or the cell without an area)
  std::int32_t firstJ = 0;
  std::int64_t componentCells = 0;
  std::string why;  // the solver's account of a failure
};

// Solves the program over the work window. `newBathymetry` gets a copy of `bathymetry` with the solution in
// its changing cells (water cells whose depth lies in [hMin, hMax]); `cellArea`, when given, weighs the
// objective and the volume. On a problem `newBathymetry` is unfinished and the caller stops. The limit of a
// pair is taken at the mean of its input depths, so that each pair's constraint is linear in x. Prints
// nothing.
LpResult LpSlopeFilter(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                       const GridBounds& workSize, const PairLimits& limits, const LpOptions& options,
                       const Array2D<float>* cellArea, float hMin, float hMax, Array2D<float>& newBathymetry);

}  // namespace tavro::filter
