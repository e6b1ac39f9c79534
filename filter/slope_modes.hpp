// The slope filter's optional modes: which pairs it limits (the limiter's pairs, or every pair of water
// cells), how it brings a steep pair to its limit (an exchange, deepening only, or shoaling only), what an
// exchange keeps (the sum of depths or the volume), a limit that depends on depth, and clipping of the water
// depths into a range.
//
// Arrays span the grid's Size and are indexed (i, j), i the row and fastest in memory; depths are positive
// down, in the units of the input file. The measure of a pair of depths (a, b) is rx0 = |b - a| / (a + b),
// defined when a + b > 0.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "filter/run_summary.hpp"
#include "global_data/arrays.hpp"
#include "global_data/grid_bounds.hpp"

namespace tavro::filter {

enum class SlopeScope {
  Limiter,    // the limiter's own pairs and measure (shifted depths, a 0.5 floor, the outer ring left out)
  WholeGrid,  // every pair of adjacent water cells of the work window, measured on the depths themselves
};
enum class SlopeMethod {
  Pairwise,  // depth moves from the deeper cell of a steep pair to the shallower one
  Deepen,    // the shallower cell is deepened to h_deep (1 - r) / (1 + r)
  Shoal,     // the deeper cell is raised to h_shallow (1 + r) / (1 - r)
  Lp,        // the smallest weighted change that meets every limit, by linear programming (slope_lp.hpp)
};
enum class SlopeVolume {
  Cells,  // an exchange keeps the sum of the two depths
  Area,   // an exchange keeps the sum of depth x cell area
};

// The bounds of the linear-programming method (LP_SIGN, LP_MAX_CHANGE, LP_KEEP_VOLUME).
enum class LpSign {
  Any,     // depths may move either way
  Deepen,  // x >= h
  Shoal,   // x <= h
};

struct LpOptions {
  LpSign sign = LpSign::Any;
  std::optional<double> maxChange;  // |x - h| <= maxChange, in the units of the depths
  bool keepVolume = false;          // each component keeps sum of w (x - h) = 0
};

// One line of a depth-dependent limit: at `depth` the limit is `limit`.
struct SlopeTableLine {
  float depth = 0.0f;
  float limit = 0.0f;
};

// The limit of a pair: one value, or the table's value at the pair's mean depth (linear between lines,
// constant beyond the ends). The mean is taken over the depths the filter starts from (after any clipping),
// so that every pair keeps one limit for the whole run: the deepen-only and shoal-only answers then exist
// and are unique.
class PairLimits {
 public:
  explicit PairLimits(float limit) : m_limit(limit) {}
  explicit PairLimits(std::vector<SlopeTableLine> table) : m_table(std::move(table)) {}
  bool HasTable() const { return !m_table.empty(); }
  double At(double meanDepth) const;

 private:
  float m_limit = 0.0f;
  std::vector<SlopeTableLine> m_table;  // depths increasing, at least one line
};

// The modes and their values as the options file gives them; the defaults are today's filter.
struct SlopeModes {
  SlopeScope scope = SlopeScope::Limiter;
  SlopeMethod method = SlopeMethod::Pairwise;
  SlopeVolume volume = SlopeVolume::Cells;
  std::vector<SlopeTableLine> table;  // <BeginSlopeTable> lines; empty: SLOPE_PARAMETER
  std::optional<float> clipMin;       // DEPTH_CLIP_MIN
  std::optional<float> clipMax;       // DEPTH_CLIP_MAX
  LpOptions lp;                       // LP_SIGN, LP_MAX_CHANGE, LP_KEEP_VOLUME (SLOPE_METHOD LP)
  bool Clips() const { return clipMin.has_value() || clipMax.has_value(); }
};

// Clips the water depths (waterPoints 1) of the work window of `field` into [clipMin, clipMax] (either end
// optional), only where the depth is above -55, so that a cell the radius filter wrote as -99 stays land.
// Returns the number of cells changed.
std::int64_t ClipWaterDepths(Array2D<float>& field, const Array2D<std::int32_t>& waterPoints,
                             const GridBounds& workSize, std::optional<float> clipMin,
                             std::optional<float> clipMax);

// What ended a whole-grid run, and where.
struct WholeGridResult {
  std::int32_t passes = 0;
  std::int64_t steepPairs = 0;  // pairs above their limit + 0.001 after the last pass
  bool converged = false;       // false: the pass cap ran out first
  enum class Problem {
    None,
    Unmeasurable,      // a pair whose depths sum to 0 or less: rx0 is not defined
    ShoalNotPositive,  // SHOAL and a pair with a depth at or below 0: no shoaling can meet a limit below 1
    NoArea,            // AREA and a cell without a positive finite area
  };
  Problem problem = Problem::None;
  CellPair at;       // the first such pair in memory order (for NoArea: the cell at (i, j))
  float depthA = 0;  // the depths of the pair (or the cell) when the problem was found
  float depthB = 0;
};
using WholeGridPassReport = std::function<void(std::int32_t pass, std::int64_t steepPairs)>;

// The slope filter over the whole work window. `newBathymetry` gets a copy of `bathymetry` (halo and land
// included); the water cells whose depth lies in [hMin, hMax] may change, the others stay as they are, and
// every pair of adjacent water cells that may both change is limited. Passes (row sweeps forward and back,
// then column sweeps forward and back, each row and each column one thread's work) repeat until no such pair
// has rx0 above its limit + 0.001 on the 32-bit results; DEEPEN and SHOAL go on to the exact fixed point, the
// unique least-deepened (least-shoaled) field that meets every limit, the same whatever the order of the
// sweeps. PAIRWISE works in double precision and rounds the changed cells once at the end with the rounding
// error carried from cell to cell in memory order, so that the sum of depths (or the volume, with `cellArea`)
// is kept to the rounding of one cell. A problem found before or after the passes is returned, and the
// caller stops; `newBathymetry` is then unfinished. `maxPasses` 0 is SlopePassLimit of the work window.
// Prints nothing.
WholeGridResult WholeGridSlopeFilter(const Array2D<float>& bathymetry,
                                     const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                     const PairLimits& limits, SlopeMethod method,
                                     const Array2D<float>* cellArea, float hMin, float hMax,
                                     Array2D<float>& newBathymetry, std::int32_t maxPasses,
                                     const WholeGridPassReport& onPass = {});

// The limiter of today's slope filter (its pairs, sweep order, shifted depths and 0.5 floor) with a limit per
// pair from the table, evaluated at the mean of the pair's input depths. A pass counts the water cells of the
// inner window whose last step is above its own pair's limit + 0.001. The rows, then the columns, are swept
// in parallel (each row and column independent of the others), with the result of one thread; the result of
// SlopeSmoothingFilterPlain when every limit is the same.
struct LimiterTableResult {
  std::int32_t passes = 0;
  std::int32_t steepCells = 0;
  bool converged = false;
  std::int64_t restoredCells = 0;
};
LimiterTableResult LimiterWithTable(const Array2D<float>& bathymetry,
                                    const Array2D<std::int32_t>& waterPoints, const GridBounds& workSize,
                                    const PairLimits& limits, float hMin, float hMax,
                                    Array2D<float>& newBathymetry, std::int32_t maxPasses,
                                    const std::function<void(std::int32_t, std::int32_t)>& onPass = {});

}  // namespace tavro::filter
