// The edits of TavroGridEdit on a bathymetry held in memory: the land/water mask and the depths of a grid's
// work window, changed step by step, with a record of which steps changed each cell.
//
// Cells are indexed (i, j) as the grid data file numbers them: i the row (ILB..IUB, the Y direction), j the
// column (JLB..JUB, the X direction). The depths are kept for the work window only, i fastest: cell (i, j)
// is at (i - ILB) + (j - JLB) * rows. A cell is water when its depth is above -55, the water map's rule;
// every other cell (land, open-boundary values between -90 and -55, unset cells) is land to these steps.
// Depths are positive down, in the units of the file. A step that makes a cell land writes -99 into it.
//
// Neighbours are the four side neighbours (i +- 1, j) and (i, j +- 1), the cells a model's faces connect.
// Every step is serial and visits cells in a fixed order, so its result never depends on the thread count;
// the connected components are found by a breadth-first search over an explicit queue, O(cells), so a lake of
// tens of millions of cells needs no deep call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/grid_bounds.hpp"

namespace tavro::grid_edit {

inline constexpr float kLand = -99.0f;
// The water map's threshold: a cell is water when its depth is above it.
inline constexpr float kWaterAbove = -55.0f;
inline bool IsWater(float depth) { return depth > kWaterAbove; }

// The steps, in the order a run takes them. A cell's record holds one bit per step that changed it.
enum class Step : std::uint8_t {
  Edits,
  MaskFrom,
  KeepConnected,
  FillIslands,
  RemoveDeadEnds,
  CloseChannels,
  MinDepth,
  MaxDepth,
  // Not a step of the user's: the grid data file keeps 7 significant digits, so a depth with more is
  // written rounded (TavroGridConvert writes every digit a 32-bit value needs).
  Rounding,
};
inline constexpr int kStepCount = 9;
// The name of a step in the console lines and the changes file ("fill-islands").
std::string_view StepName(Step step);

// What a step did to the cells it changed.
struct Changes {
  std::int64_t toLand = 0;   // water cells made land
  std::int64_t toWater = 0;  // land cells made water
  std::int64_t depths = 0;   // water cells given another depth
  std::int64_t total() const { return toLand + toWater + depths; }
};

class EditGrid {
 public:
  // `depths` over the window, i fastest.
  EditGrid(const GridBounds& window, std::vector<float> depths);

  const GridBounds& window() const { return m_window; }
  std::int32_t rows() const { return m_rows; }
  std::int32_t columns() const { return m_columns; }
  std::size_t cells() const { return m_depth.size(); }
  bool Contains(std::int32_t i, std::int32_t j) const {
    return i >= m_window.ILB && i <= m_window.IUB && j >= m_window.JLB && j <= m_window.JUB;
  }
  std::size_t Index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - m_window.ILB) +
           static_cast<std::size_t>(j - m_window.JLB) * static_cast<std::size_t>(m_rows);
  }
  std::int32_t RowOf(std::size_t k) const {
    return m_window.ILB + static_cast<std::int32_t>(k % static_cast<std::size_t>(m_rows));
  }
  std::int32_t ColumnOf(std::size_t k) const {
    return m_window.JLB + static_cast<std::int32_t>(k / static_cast<std::size_t>(m_rows));
  }

  float depth(std::size_t k) const { return m_depth[k]; }
  bool water(std::size_t k) const { return IsWater(m_depth[k]); }
  const std::vector<float>& depths() const { return m_depth; }
  // The bit (1 << step) of each step that changed cell k.
  std::uint16_t steps(std::size_t k) const { return m_steps[k]; }

  // A water cell becomes land (-99) on behalf of `step`; a cell that is not water stays as it is.
  void MakeLand(std::size_t k, Step step, Changes& changes);
  // The cell becomes water of `depth` (above -55) on behalf of `step`.
  void SetWaterDepth(std::size_t k, float depth, Step step, Changes& changes);
  // The depth as the written file will give it back; changes nothing but the value and the record.
  void SetWrittenValue(std::size_t k, float value);

 private:
  GridBounds m_window;
  std::int32_t m_rows = 0;
  std::int32_t m_columns = 0;
  std::vector<float> m_depth;
  std::vector<std::uint16_t> m_steps;
};

// Whether two depths are the same value (two NaNs are).
bool SameValue(float a, float b);

// One line of an edit list: cell (i, j) gets `depth` (-99 makes it land).
struct Edit {
  std::int32_t i = 0;
  std::int32_t j = 0;
  float depth = 0.0f;
  std::int64_t line = 0;  // in the edit list, for messages
};

// The cells of an edit list take their depths. `unchanged` counts the edits that asked for what the cell
// already held (land made land, or water given its own depth).
Changes ApplyEdits(EditGrid& grid, const std::vector<Edit>& edits, std::int64_t& unchanged);

// The mask of another grid's depths (the same window, i fastest): cells that are land there become land;
// cells that are water there and land here take the depth they have there.
Changes ApplyMask(EditGrid& grid, const std::vector<float>& maskDepths);

// Which water body --keep-connected keeps.
struct KeepTarget {
  enum class Kind { Largest, Cell, Edges };
  Kind kind = Kind::Largest;
  std::int32_t i = 0;  // the cell of Kind::Cell
  std::int32_t j = 0;
};

struct KeepResult {
  Changes changes;
  std::int64_t bodiesRemoved = 0;  // four-connected water bodies made land
  std::int64_t cellsKept = 0;      // water cells left
};

// Water cells not connected to the target become land. Largest keeps the body of the most cells; of bodies
// of the same size, the one whose first cell in the file's row order (i, then j) comes first. Cell keeps the
// body of (i, j), which must be a water cell of the window (a stop otherwise). Edges keeps every body with a
// cell on the window's edge (the open boundary).
KeepResult KeepConnected(EditGrid& grid, const KeepTarget& target);

struct FillResult {
  Changes changes;
  std::int64_t islandsFilled = 0;
  std::int64_t islandsKept = 0;  // islands of more than the limit
};

// Land islands (four-connected land components without a cell on the window's edge) of at most `maxCells`
// cells become water. Every cell of an island takes the same depth: the mean of the depths of the water
// cells that border the island (each counted once), so the inner cells of an island get the depth of its
// rim, and the result does not depend on the order the cells are filled in.
FillResult FillIslands(EditGrid& grid, std::int64_t maxCells);

struct PruneResult {
  Changes changes;
  std::int64_t rounds = 0;  // rounds that made at least one cell land
};

// Water cells with at most one water side neighbour become land, in rounds until none is left. Each round
// judges every cell on the mask the round starts with, then makes all of them land at once, so the result
// does not depend on the order of the cells. Beyond the window's edge lies the open boundary, which counts
// as water: a channel that reaches the edge is open, not a dead end.
PruneResult RemoveDeadEnds(EditGrid& grid);

// Water cells whose only water side neighbours lie opposite each other (north and south, or east and west:
// a passage one cell wide) become land, in rounds as above, with the open boundary counted as water.
PruneResult CloseChannels(EditGrid& grid);

// Water depths below `minimum` become `minimum` (MinDepth) or above `maximum` become `maximum` (MaxDepth).
Changes ClipBelow(EditGrid& grid, float minimum);
Changes ClipAbove(EditGrid& grid, float maximum);

// Every depth becomes the value the grid data file written with it gives back (7 significant digits).
// Returns the cells that no step changed and whose value the writing changes.
std::int64_t RoundAsWritten(EditGrid& grid);

}  // namespace tavro::grid_edit
