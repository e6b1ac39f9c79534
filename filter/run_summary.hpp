// The closing figures of a filter run: what changed between the input and the filtered depths, and the
// steepest pair of water cells left in the output.
//
// Computed in one parallel pass over the work window from arrays the run already holds (no geometry is
// derived and nothing grid-sized is allocated); the per-column partial figures are combined in column order,
// so the figures are the same whatever the thread count.
#pragma once

#include <cstdint>
#include <string>

#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"

namespace tavro::filter {

// A pair of neighbouring cells, (i, j) and (i2, j2), the second one with the higher index.
struct CellPair {
  std::int32_t i = 0;
  std::int32_t j = 0;
  std::int32_t i2 = 0;
  std::int32_t j2 = 0;
};

struct RunSummary {
  std::int32_t passes = 0;  // slope passes; 1 for the radius filter
  bool slopeFilter = false;
  bool volume = false;            // weighted by cell areas: the change is a volume
  std::int64_t cellsChanged = 0;  // cells that are water in the input and the output, with another depth
  double largestChange = 0.0;     // after - before of largest magnitude (the first such cell in memory order)
  std::int32_t largestAtI = 0;
  std::int32_t largestAtJ = 0;
  double meanChange = 0.0;          // mean |after - before| over the changed cells
  double sumBefore = 0.0;           // sum of the input depths (or depth x area) over the cells water in both
  double sumChange = 0.0;           // the change of that sum
  std::int64_t pairs = 0;           // adjacent pairs of water cells of the output in the work window
  std::int64_t undefinedPairs = 0;  // among them, pairs whose depths sum to 0 or less
  // Pairs with a depth at or below 0 (a cell that can dry) whose rx0 is defined: counted apart, as the
  // report counts them, so that their rx0 of 1 or more does not hide the steepest pair of wet cells.
  std::int64_t dryingPairs = 0;
  double largestDryingRx0 = -1.0;
  double largestRx0 = -1.0;  // |h2 - h1| / (h1 + h2) of the steepest pair of wet cells; < 0 when none
  CellPair largestRx0At;
};

// The figures of a run that turned `before` into `after`. A cell is water in the input when `waterPoints` is
// 1, and in the output when its depth is above -55 (the water map's rule, as a report of the output file sees
// it). `cellArea`, when given, weighs the sums (|area| of each cell).
RunSummary ComputeRunSummary(const Array2D<float>& before, const Array2D<float>& after,
                             const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                             const Array2D<float>* cellArea = nullptr);

// The console line (without its leading blank), starting with "Summary:".
std::string SummaryText(const RunSummary& summary);

}  // namespace tavro::filter
