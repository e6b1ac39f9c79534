// The figures of TavroBathyReport: a bathymetry read from a grid data file into compact arrays, and what a
// modeller checks on it before and after smoothing (depth statistics, the rx0 steepness of neighbouring water
// cells, the volume, the cells that changed).
//
// Indices are the grid's own (i the row, Y direction; j the column, X direction), as the file's ILB_IUB and
// JLB_JUB give them. Every per-cell array covers the work window only, i fastest: cell (i, j) is at
// (i - ILB) + (j - JLB) * rows. Depths are positive down, in the units of the file (metres in practice);
// areas are square metres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "filter/slope_pair_rules.hpp"
#include "global_data/grid_bounds.hpp"
#include "tools/bathy_report/vertical.hpp"

namespace tavro::bathy_report {

inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// The margin above a threshold that a pair's rx0 must exceed to count as above it. It is the margin the slope
// limiter allows itself before it runs another pass, so that the pairs it brought to the limit, up to the
// rounding of the new depths, are not counted as steep.
inline constexpr float kThresholdMargin = filter::slope_pair::kCountMargin;

// The fixed thresholds of the pair counts, besides the limit.
inline constexpr float kThresholds[3] = {0.1f, 0.2f, 0.3f};

// A bathymetry on its grid, as the report needs it.
struct BathyGrid {
  std::string fileName;
  GridBounds workSize;
  std::int32_t coordinateType = 0;
  std::int32_t zone = 0;
  std::int32_t rows = 0;     // IUB - ILB + 1
  std::int32_t columns = 0;  // JUB - JLB + 1
  std::vector<float> depth;
  std::vector<std::uint8_t> water;  // 1 for a water cell of the water map (depth > -55)
  // |cell area|, m2; NaN where the cell has no area (undefined corners). Shared by the files of one grid:
  // AFTER is measured on the areas of BEFORE, so that its volume change is that of its depths alone.
  std::shared_ptr<const std::vector<float>> area;
  // Cell centres (degrees on geographic grids, else metres), kept only to tell whether two files share a
  // grid; emptied once that is known.
  std::vector<float> centreX;
  std::vector<float> centreY;
  double meanCellWidthX = 0.0;  // m, over the work window
  double meanCellWidthY = 0.0;
  // The centres along the map's edges, for the picture's ticks (degrees on geographic grids, else metres):
  // the X of each column's cell in row ILB (j = JLB first) and the Y of each row's cell in column JLB (i =
  // ILB first). On a regular grid they hold for every row and column.
  std::vector<double> edgeX;
  std::vector<double> edgeY;
  // The keys that decide the cells (the node lists only without a corner block), to tell a second file
  // of the same definition without deriving its geometry.
  float gridAngle = 0.0f;
  float originX = 0.0f;
  float originY = 0.0f;
  bool cornerBlock = false;
  std::vector<float> nodeXX;
  std::vector<float> nodeYY;

  std::size_t Index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - workSize.ILB) +
           static_cast<std::size_t>(j - workSize.JLB) * static_cast<std::size_t>(rows);
  }
  std::size_t cells() const { return depth.size(); }
};

// Reads the grid data files `fileNames` (BEFORE, then at most AFTER) with the horizontal grid, grid data and
// water map modules, copies out what the report needs and frees the instances again, one file at a time. Of
// a grid's geometry only the corner nodes are built, after the file's depths are read. Every failure stops.
//
// AFTER must lie on the grid of BEFORE: the same work window, coordinate type and zone (checked before its
// depths are read), and every cell centre the same within the precision of the file text (7 significant
// digits) or a thousandth of the cell; a file whose grid keys and node lists equal those of BEFORE to the
// bit passes without its geometry being built. AFTER is measured on the cell areas of BEFORE.
std::vector<BathyGrid> LoadBathyGrids(const std::vector<std::string>& fileNames);
BathyGrid LoadBathyGrid(const std::string& fileName);

// Builds a grid from arrays (tests, and callers that have the depths in memory): square cells of `cellSize`
// metres, water where depth > -55.
BathyGrid MakeBathyGrid(const GridBounds& workSize, const std::vector<float>& depthByRow, double cellSize);

struct DepthStats {
  std::int64_t waterCells = 0;
  double min = kUndefined;
  double mean = kUndefined;
  double max = kUndefined;
  double volume = 0.0;                // sum of depth x area over the water cells that have an area, m3
  std::int64_t cellsWithoutArea = 0;  // water cells left out of the volume
};
DepthStats ComputeDepthStats(const BathyGrid& grid);

// A pair of neighbouring cells, (i, j) and (i2, j2), the second one with the higher index.
struct PairAt {
  std::int32_t i = 0;
  std::int32_t j = 0;
  std::int32_t i2 = 0;
  std::int32_t j2 = 0;
};

// rx0 = |h2 - h1| / (h1 + h2) over a set of pairs of neighbouring water cells.
struct Rx0Figures {
  std::int64_t pairs = 0;           // pairs in the set
  std::int64_t undefinedPairs = 0;  // pairs whose depth sum is 0 or less, or whose rx0 is not finite
  double max = kUndefined;          // the largest rx0; the first such pair in memory order is `maxAt`
  PairAt maxAt;
  std::int64_t aboveLimit = 0;        // rx0 > limit + kThresholdMargin
  std::int64_t above[3] = {0, 0, 0};  // rx0 > kThresholds[k] + kThresholdMargin
  // Pairs with a depth of 0 or less but a positive depth sum (a cell that can dry on a wetting-and-drying
  // grid): measured, but kept out of `max` and the counts above, since a drying cell next to a shallow one
  // gives an rx0 far above 1 that says nothing of the wet grid. Only the all-pairs figures have them.
  std::int64_t dryingPairs = 0;
  double dryingMax = kUndefined;
  PairAt dryingMaxAt;
};

// Over every pair of adjacent water cells of the work window, in both directions, from the depths as they
// are.
Rx0Figures ComputeRx0AllPairs(const BathyGrid& grid, float limit);

// rx0 of two depths as the report measures it: |h2 - h1| / (h1 + h2), undefined (NaN) when the sum is not
// positive.
double Rx0(double h1, double h2);

// A pair can dry when either depth is 0 or less (and its rx0 is defined).
inline bool IsDryingPair(double h1, double h2) { return h1 <= 0.0 || h2 <= 0.0; }

// The same over the pairs the slope limiter visits, measured as the limiter measures them: on depths shifted
// by the shallowest water depth of the limiter's input, a shifted depth of 0.5 or less taken as 0.5. The
// shift is `shift`, or, when not a number, the grid's own shallowest water depth (the grid taken as the
// input); the output of a limiter run is measured with the shift of its input, as the limiter measured it.
// The limiter starts its sweeps at index 2 whatever the bounds and ends them one short of IUB and JUB, so it
// visits a row pair (i, j), (i, j+1) when 2 <= i <= IUB-1 and j >= 2, and a column pair (i, j), (i+1, j) when
// 2 <= j <= JUB-1 and i >= 2. The other pairs (the outer ring on the usual grids starting at 1) are left out,
// and so, in effect, are visited pairs with a shifted depth raised to 0.5: for them the limiter sees a
// gentler step than rx0.
struct LimiterFigures {
  Rx0Figures rx0;                    // over the visited pairs, the limiter's measure
  double shift = kUndefined;         // the depth subtracted (undefined without water cells)
  std::int64_t outerRingPairs = 0;   // pairs of water cells the limiter does not visit
  double outerRingMax = kUndefined;  // their largest rx0 (depths as they are)
  PairAt outerRingMaxAt;
  std::int64_t halfMetrePairs = 0;   // visited pairs with a shifted depth of 0.5 or less
  double halfMetreMax = kUndefined;  // their largest rx0 (depths as they are)
  PairAt halfMetreMaxAt;
};
LimiterFigures ComputeRx0LimiterPairs(const BathyGrid& grid, float limit, double shift = kUndefined);

// The Haney number rx1 of a vertical grid over every pair of adjacent water cells whose depths are both above
// 0 (a drying cell has no water column at rest), in both directions.
inline constexpr double kRx1Thresholds[3] = {3.0, 5.0, 8.0};
struct Rx1Figures {
  std::int64_t pairs = 0;           // wet pairs measured
  std::int64_t undefinedPairs = 0;  // of them, pairs where a layer folds over (no rx1)
  double max = kUndefined;          // the largest rx1; the first such pair in memory order and its lowest
  PairAt maxAt;                     // level are `maxAt` and `maxLevel` (1..N)
  std::int32_t maxLevel = 0;
  std::int64_t aboveLimit = 0;        // rx1 > limit
  std::int64_t above[3] = {0, 0, 0};  // rx1 > kRx1Thresholds[k]
};

// rx1 over the wet pairs of `grid`, and, when `perCell` is given, the largest rx1 of each water cell's pairs
// in the layout of `grid` (0 where a cell has none, NaN off the water cells). The levels of each column are
// computed once while two columns' levels fit in `columnBudget` doubles (32 MB by default), else for each
// pair; the figures are the same either way.
inline constexpr std::size_t kRx1ColumnBudget = std::size_t{1} << 22;
Rx1Figures ComputeRx1(const BathyGrid& grid, const vertical::WLevels& levels, double limit,
                      std::vector<float>* perCell = nullptr, std::size_t columnBudget = kRx1ColumnBudget);

// The smallest water depth (undefined without water cells), as the limiter finds it.
double ShallowestWaterDepth(const BathyGrid& grid);

// What changed between two bathymetries on the same grid.
struct ChangeFigures {
  double volumeChangePercent = kUndefined;  // (after - before) / before x 100; undefined for a zero volume
  std::int64_t cellsChanged = 0;            // cells that are water in both, with another depth
  double largestChange = kUndefined;        // after - before of largest magnitude among them
  std::int32_t largestAtI = 0;
  std::int32_t largestAtJ = 0;
  float largestBefore = 0.0f;
  float largestAfter = 0.0f;
  std::int64_t waterToLand = 0;  // water cells that are no longer water (the filters write -99 there)
  std::int64_t landToWater = 0;  // cells that were not water and are now
};
ChangeFigures ComputeChange(const BathyGrid& before, const BathyGrid& after, const DepthStats& statsBefore,
                            const DepthStats& statsAfter);

// The largest rx0 of each water cell's pairs with both depths above 0 (0 for a water cell without such a
// pair), NaN on the other cells; in the layout of `grid`.
std::vector<float> Rx0PerCell(const BathyGrid& grid);

}  // namespace tavro::bathy_report
