#include "tools/grid_edit/edit_steps.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "platform/parallel.hpp"

namespace tavro::grid_edit {

namespace {

std::uint16_t Bit(Step step) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(step)); }

// The side neighbours of a cell inside the window, and whether the cell lies on the window's edge. The
// position comes from the index once per visited cell.
struct Place {
  std::size_t k;
  bool south;  // (i - 1, j) is in the window
  bool north;  // (i + 1, j)
  bool west;   // (i, j - 1)
  bool east;   // (i, j + 1)
  bool edge() const { return !(south && north && west && east); }
};

Place PlaceOf(const EditGrid& grid, std::size_t k) {
  const auto rows = static_cast<std::size_t>(grid.rows());
  const std::size_t r = k % rows;
  const std::size_t c = k / rows;
  return {k, r > 0, r + 1 < rows, c > 0, c + 1 < static_cast<std::size_t>(grid.columns())};
}

// Calls visit(neighbour) for each side neighbour of `place` inside the window.
template <class Visit>
void ForEachNeighbour(const EditGrid& grid, const Place& place, Visit&& visit) {
  const auto rows = static_cast<std::size_t>(grid.rows());
  if (place.south) visit(place.k - 1);
  if (place.north) visit(place.k + 1);
  if (place.west) visit(place.k - rows);
  if (place.east) visit(place.k + rows);
}

// Finds the four-connected components of the cells where member(k) holds, in the order of their first cell
// in memory (j outer, i inner), and calls visit(cells, touchesEdge) for each: `cells` lists the component
// breadth-first from its first cell. visit may change the grid's cells of the component it gets.
template <class Member, class Visit>
void ForEachComponent(const EditGrid& grid, Member&& member, Visit&& visit) {
  std::vector<std::uint8_t> seen(grid.cells(), 0);
  std::vector<std::uint32_t> queue;
  for (std::size_t first = 0; first < grid.cells(); ++first) {
    if (seen[first] != 0 || !member(first)) continue;
    queue.clear();
    queue.push_back(static_cast<std::uint32_t>(first));
    seen[first] = 1;
    bool touchesEdge = false;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const Place place = PlaceOf(grid, queue[head]);
      touchesEdge = touchesEdge || place.edge();
      ForEachNeighbour(grid, place, [&](std::size_t n) {
        if (seen[n] == 0 && member(n)) {
          seen[n] = 1;
          queue.push_back(static_cast<std::uint32_t>(n));
        }
      });
    }
    visit(std::span<const std::uint32_t>(queue), touchesEdge);
  }
}

// Marks in `reached` every water cell connected to one of the seeds (water cells).
void FloodWater(const EditGrid& grid, const std::vector<std::uint32_t>& seeds,
                std::vector<std::uint8_t>& reached) {
  std::vector<std::uint32_t> queue;
  for (const std::uint32_t seed : seeds) {
    if (reached[seed] != 0) continue;
    reached[seed] = 1;
    queue.push_back(seed);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    ForEachNeighbour(grid, PlaceOf(grid, queue[head]), [&](std::size_t n) {
      if (reached[n] == 0 && grid.water(n)) {
        reached[n] = 1;
        queue.push_back(static_cast<std::uint32_t>(n));
      }
    });
  }
}

// Which sides of a cell hold water; beyond the window's edge lies the open boundary, which counts as water.
struct WaterSides {
  bool south, north, west, east;
  int count() const { return int{south} + int{north} + int{west} + int{east}; }
};

WaterSides WaterSidesOf(const EditGrid& grid, std::size_t k) {
  const Place p = PlaceOf(grid, k);
  const auto rows = static_cast<std::size_t>(grid.rows());
  return {!p.south || grid.water(k - 1), !p.north || grid.water(k + 1), !p.west || grid.water(k - rows),
          !p.east || grid.water(k + rows)};
}

// Makes land, in rounds, the water cells that `judge` picks on the mask each round starts with. Only the
// neighbours of the cells a round made land can be picked in the next one, so the work is O(cells) overall.
template <class Judge>
PruneResult Prune(EditGrid& grid, Step step, Judge&& judge) {
  PruneResult result;
  std::vector<std::uint32_t> round;
  for (std::size_t k = 0; k < grid.cells(); ++k)
    if (grid.water(k) && judge(k)) round.push_back(static_cast<std::uint32_t>(k));
  std::vector<std::uint8_t> listed(grid.cells(), 0);
  std::vector<std::uint32_t> next;
  while (!round.empty()) {
    ++result.rounds;
    for (const std::uint32_t k : round) grid.MakeLand(k, step, result.changes);
    next.clear();
    for (const std::uint32_t k : round) {
      ForEachNeighbour(grid, PlaceOf(grid, k), [&](std::size_t n) {
        if (listed[n] == 0 && grid.water(n)) {
          listed[n] = 1;
          next.push_back(static_cast<std::uint32_t>(n));
        }
      });
    }
    round.clear();
    for (const std::uint32_t k : next) {
      listed[k] = 0;
      if (judge(k)) round.push_back(k);
    }
  }
  return result;
}

}  // namespace

std::string_view StepName(Step step) {
  switch (step) {
    case Step::Edits:
      return "edits";
    case Step::MaskFrom:
      return "mask-from";
    case Step::KeepConnected:
      return "keep-connected";
    case Step::FillIslands:
      return "fill-islands";
    case Step::RemoveDeadEnds:
      return "remove-dead-ends";
    case Step::CloseChannels:
      return "close-channels";
    case Step::MinDepth:
      return "min-depth";
    case Step::MaxDepth:
      return "max-depth";
    case Step::Rounding:
      return "rounding";
  }
  return "?";
}

bool SameValue(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

EditGrid::EditGrid(const GridBounds& window, std::vector<float> depths)
    : m_window(window),
      m_rows(window.IUB - window.ILB + 1),
      m_columns(window.JUB - window.JLB + 1),
      m_depth(std::move(depths)),
      m_steps(m_depth.size(), 0) {}

void EditGrid::MakeLand(std::size_t k, Step step, Changes& changes) {
  if (!water(k)) return;
  m_depth[k] = kLand;
  m_steps[k] |= Bit(step);
  ++changes.toLand;
}

void EditGrid::SetWaterDepth(std::size_t k, float depth, Step step, Changes& changes) {
  if (!water(k)) {
    ++changes.toWater;
  } else if (SameValue(m_depth[k], depth)) {
    return;
  } else {
    ++changes.depths;
  }
  m_depth[k] = depth;
  m_steps[k] |= Bit(step);
}

void EditGrid::SetWrittenValue(std::size_t k, float value) {
  m_depth[k] = value;
  m_steps[k] |= Bit(Step::Rounding);
}

Changes ApplyEdits(EditGrid& grid, const std::vector<Edit>& edits, std::int64_t& unchanged) {
  Changes changes;
  unchanged = 0;
  for (const Edit& edit : edits) {
    const std::size_t k = grid.Index(edit.i, edit.j);
    const std::int64_t before = changes.total();
    if (IsWater(edit.depth))
      grid.SetWaterDepth(k, edit.depth, Step::Edits, changes);
    else
      grid.MakeLand(k, Step::Edits, changes);
    if (changes.total() == before) ++unchanged;
  }
  return changes;
}

Changes ApplyMask(EditGrid& grid, const std::vector<float>& maskDepths) {
  Changes changes;
  for (std::size_t k = 0; k < grid.cells(); ++k) {
    if (!IsWater(maskDepths[k]))
      grid.MakeLand(k, Step::MaskFrom, changes);
    else if (!grid.water(k))
      grid.SetWaterDepth(k, maskDepths[k], Step::MaskFrom, changes);
  }
  return changes;
}

KeepResult KeepConnected(EditGrid& grid, const KeepTarget& target) {
  KeepResult result;
  std::vector<std::uint32_t> seeds;
  switch (target.kind) {
    case KeepTarget::Kind::Largest: {
      // The largest body; a tie goes to the body whose first cell in row order (i outer, j inner: the order
      // of the file's data block) comes first.
      std::size_t bestSize = 0;
      std::uint64_t bestFirst = 0;
      const auto columns = static_cast<std::uint64_t>(grid.columns());
      const auto rows = static_cast<std::size_t>(grid.rows());
      ForEachComponent(
          grid, [&](std::size_t k) { return grid.water(k); },
          [&](std::span<const std::uint32_t> cells, bool) {
            std::uint64_t first = UINT64_MAX;
            for (const std::uint32_t k : cells)
              first = std::min<std::uint64_t>(first, (k % rows) * columns + k / rows);
            if (cells.size() > bestSize || (cells.size() == bestSize && first < bestFirst)) {
              bestSize = cells.size();
              bestFirst = first;
              seeds.assign(1, cells.front());
            }
          });
      break;
    }
    case KeepTarget::Kind::Cell: {
      const GridBounds& w = grid.window();
      // Built by appending: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string.
      std::string cell(1, '(');
      cell.append(std::to_string(target.i)).append(", ").append(std::to_string(target.j)).push_back(')');
      if (!grid.Contains(target.i, target.j)) {
        console::ListLine("--keep-connected: the cell ", cell, " lies outside the window (rows i ",
                          std::to_string(w.ILB), " to ", std::to_string(w.IUB), ", columns j ",
                          std::to_string(w.JLB), " to ", std::to_string(w.JUB), ")");
        StopWithMessage("KeepConnected", "TavroGridEdit", "ERR10");
      }
      const std::size_t k = grid.Index(target.i, target.j);
      if (!grid.water(k)) {
        char depth[32];
        const auto end = std::to_chars(depth, depth + sizeof depth, grid.depth(k)).ptr;
        console::ListLine("--keep-connected: the cell ", cell, " is not water (its depth is ",
                          std::string_view(depth, static_cast<std::size_t>(end - depth)),
                          " when the step runs), so no water body would be kept");
        StopWithMessage("KeepConnected", "TavroGridEdit", "ERR20");
      }
      seeds.push_back(static_cast<std::uint32_t>(k));
      break;
    }
    case KeepTarget::Kind::Edges:
      for (std::size_t k = 0; k < grid.cells(); ++k)
        if (grid.water(k) && PlaceOf(grid, k).edge()) seeds.push_back(static_cast<std::uint32_t>(k));
      break;
  }

  std::vector<std::uint8_t> kept(grid.cells(), 0);
  FloodWater(grid, seeds, kept);
  ForEachComponent(
      grid, [&](std::size_t k) { return kept[k] == 0 && grid.water(k); },
      [&](std::span<const std::uint32_t> cells, bool) {
        ++result.bodiesRemoved;
        for (const std::uint32_t k : cells) grid.MakeLand(k, Step::KeepConnected, result.changes);
      });
  for (std::size_t k = 0; k < grid.cells(); ++k) result.cellsKept += kept[k];
  return result;
}

FillResult FillIslands(EditGrid& grid, std::int64_t maxCells) {
  FillResult result;
  std::vector<std::uint32_t> rim;
  ForEachComponent(
      grid, [&](std::size_t k) { return !grid.water(k); },
      [&](std::span<const std::uint32_t> cells, bool touchesEdge) {
        if (touchesEdge) return;
        if (static_cast<std::uint64_t>(cells.size()) > static_cast<std::uint64_t>(maxCells)) {
          ++result.islandsKept;
          return;
        }
        // Every neighbour of an island that is not in it is water (a land neighbour would belong to it), and
        // an island off the edge has at least one.
        rim.clear();
        for (const std::uint32_t k : cells)
          ForEachNeighbour(grid, PlaceOf(grid, k), [&](std::size_t n) {
            if (grid.water(n)) rim.push_back(static_cast<std::uint32_t>(n));
          });
        std::sort(rim.begin(), rim.end());
        rim.erase(std::unique(rim.begin(), rim.end()), rim.end());
        double sum = 0.0;
        for (const std::uint32_t n : rim) sum += static_cast<double>(grid.depth(n));
        // The mean of depths above -55 is above -55 again, after its rounding to 32 bits too.
        const auto depth = static_cast<float>(sum / static_cast<double>(rim.size()));
        for (const std::uint32_t k : cells) grid.SetWaterDepth(k, depth, Step::FillIslands, result.changes);
        ++result.islandsFilled;
      });
  return result;
}

PruneResult RemoveDeadEnds(EditGrid& grid) {
  return Prune(grid, Step::RemoveDeadEnds, [&](std::size_t k) { return WaterSidesOf(grid, k).count() <= 1; });
}

PruneResult CloseChannels(EditGrid& grid) {
  return Prune(grid, Step::CloseChannels, [&](std::size_t k) {
    const WaterSides s = WaterSidesOf(grid, k);
    return (s.north && s.south && !s.west && !s.east) || (s.west && s.east && !s.north && !s.south);
  });
}

Changes ClipBelow(EditGrid& grid, float minimum) {
  Changes changes;
  for (std::size_t k = 0; k < grid.cells(); ++k)
    if (grid.water(k) && grid.depth(k) < minimum) grid.SetWaterDepth(k, minimum, Step::MinDepth, changes);
  return changes;
}

Changes ClipAbove(EditGrid& grid, float maximum) {
  Changes changes;
  for (std::size_t k = 0; k < grid.cells(); ++k)
    if (grid.water(k) && grid.depth(k) > maximum) grid.SetWaterDepth(k, maximum, Step::MaxDepth, changes);
  return changes;
}

std::int64_t RoundAsWritten(EditGrid& grid) {
  // Each cell is written and read back on its own, so the work splits over threads with the same result.
  std::atomic<std::int64_t> roundedOnly{0};
  platform::ParallelRanges(
      0, static_cast<std::int64_t>(grid.cells()) - 1, std::int64_t{platform::ParallelThreads()} * 4, 65536,
      [&](std::int64_t from, std::int64_t to) {
        std::int64_t count = 0;
        char field[text::kRealFieldWidth];
        for (std::int64_t n = from; n <= to; ++n) {
          const auto k = static_cast<std::size_t>(n);
          const float value = grid.depth(k);
          text::FormatReal15(value, field);
          float back = value;
          if (text::ReadFirst(std::string_view(field, sizeof field), back) != text::ReadResult::Ok ||
              SameValue(back, value))
            continue;
          if (grid.steps(k) == 0) ++count;
          grid.SetWrittenValue(k, back);
        }
        roundedOnly += count;
      });
  return roundedOnly.load();
}

}  // namespace tavro::grid_edit
