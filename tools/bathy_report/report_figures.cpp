#include "tools/bathy_report/report_figures.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "filter/slope_pair_rules.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "time/time.hpp"

namespace tavro::bathy_report {
namespace {

// Text precision of a grid data file: 7 significant digits, so a coordinate written and read back may move
// by half a unit of the 7th digit (plus the rounding to 32 bits).
constexpr double kTextRelativePrecision = 2e-6;
// Or, for coordinates near zero, a thousandth of the cell.
constexpr double kCellFraction = 1e-3;

[[noreturn]] void Refuse(const std::string& message) { StopWithMessage("TavroBathyReport: " + message); }

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict on "'" + std::string.
std::string Quoted(std::string_view name) {
  std::string quoted(1, '\'');
  quoted.append(name);
  quoted.push_back('\'');
  return quoted;
}

// The shortest text that reads back to `value`, whatever the locale.
std::string Text(float value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Folds one pair's rx0 into the figures of its set. The first pair of largest rx0 in the visiting order is
// kept, so the location does not depend on anything but the data.
void AddPair(Rx0Figures& figures, double rx0, const PairAt& at, double limitCut, const double (&cuts)[3]) {
  ++figures.pairs;
  if (std::isnan(rx0)) {
    ++figures.undefinedPairs;
    return;
  }
  if (std::isnan(figures.max) || rx0 > figures.max) {
    figures.max = rx0;
    figures.maxAt = at;
  }
  if (rx0 > limitCut) ++figures.aboveLimit;
  for (int k = 0; k < 3; ++k)
    if (rx0 > cuts[k]) ++figures.above[k];
}

// Each threshold with its margin, as the limiter's count takes it.
double Cut(float threshold) { return filter::slope_pair::CountLimit(threshold); }

void KeepLargest(double rx0, const PairAt& at, double& largest, PairAt& largestAt) {
  if (!std::isnan(rx0) && (std::isnan(largest) || rx0 > largest)) {
    largest = rx0;
    largestAt = at;
  }
}

// Visits every pair of neighbouring water cells: for each cell in memory order (j outer, i inner) the row
// pair (i, j), (i, j+1), then the column pair (i, j), (i+1, j). `visit(a, b, at, rowPair)` gets the indices
// of both cells in the grid's arrays.
template <class Visit>
void ForEachWaterPair(const BathyGrid& grid, Visit&& visit) {
  const GridBounds& w = grid.workSize;
  const auto rows = static_cast<std::size_t>(grid.rows);
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const std::size_t a = grid.Index(i, j);
      if (grid.water[a] == 0) continue;
      if (j < w.JUB && grid.water[a + rows] != 0) visit(a, a + rows, PairAt{i, j, i, j + 1}, true);
      if (i < w.IUB && grid.water[a + 1] != 0) visit(a, a + 1, PairAt{i, j, i + 1, j}, false);
    }
  }
}

}  // namespace

double Rx0(double h1, double h2) {
  const double sum = h1 + h2;
  if (!(sum > 0.0)) return kUndefined;
  return std::fabs(h2 - h1) / sum;
}

BathyGrid LoadBathyGrid(const std::string& fileName) {
  BathyGrid grid;
  grid.fileName = fileName;

  std::int32_t gridId = 0;
  std::int32_t dataId = 0;
  std::int32_t mapId = 0;
  ConstructHorizontalGrid(gridId, fileName);
  GridDataOptions options;
  options.fileName = fileName;
  ConstructGridData(dataId, gridId, options);
  std::int32_t type = 0;
  if (GetGridDataType(dataId, type) != STATUS_OK || type != TypeZ)
    Refuse(Quoted(fileName) + " holds values on cell faces (TYPE_ZUV U or V), not depths at cell centres");
  // The water map is not time-dependent; it only needs some date.
  DateTime date;
  SetDate(date, 2004, 1, 1, 0, 0, 0);
  ConstructHorizontalMapWater(mapId, dataId, gridId, date);

  GridBounds size;
  const Array2D<float>* depth = nullptr;
  const Array2D<std::int32_t>* water = nullptr;
  const Array2D<float>* area = nullptr;
  const Array2D<std::int32_t>* defined = nullptr;
  const Array2D<float>* centreX = nullptr;
  const Array2D<float>* centreY = nullptr;
  const Array2D<float>* widthX = nullptr;
  const Array2D<float>* widthY = nullptr;
  HorizontalGridArrays widths;
  widths.CellWidthX = &widthX;
  widths.CellWidthY = &widthY;
  if (GetHorizontalGridSize(gridId, &size, &grid.workSize) != STATUS_OK ||
      GetGridCoordType(gridId, grid.coordinateType) != STATUS_OK ||
      GetGridZone(gridId, grid.zone) != STATUS_OK || GetGridData(dataId, depth) != STATUS_OK ||
      GetWaterPoints2D(mapId, water) != STATUS_OK || GetCellArea(gridId, area) != STATUS_OK ||
      GetDefinedCells(gridId, defined) != STATUS_OK ||
      GetCellCenters(gridId, centreX, centreY) != STATUS_OK || GetHorizontalGrid(gridId, widths) != STATUS_OK)
    Refuse("cannot take the arrays of " + Quoted(fileName));

  const GridBounds& w = grid.workSize;
  grid.rows = w.IUB - w.ILB + 1;
  grid.columns = w.JUB - w.JLB + 1;
  const std::size_t cells = static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns);
  grid.depth.resize(cells);
  grid.water.resize(cells);
  grid.area.resize(cells);
  grid.centreX.resize(cells);
  grid.centreY.resize(cells);
  double sumWidthX = 0.0;
  double sumWidthY = 0.0;
  std::int64_t widthCells = 0;
  std::size_t k = 0;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i, ++k) {
      grid.depth[k] = (*depth)(i, j);
      grid.water[k] = (*water)(i, j) == 1 ? 1 : 0;
      // A cell with a missing corner has a meaningless area (the fill value spreads into it).
      const float a = (*area)(i, j);
      grid.area[k] = (*defined)(i, j) == 1 && std::isfinite(a) ? std::fabs(a) : std::nanf("");
      grid.centreX[k] = (*centreX)(i, j);
      grid.centreY[k] = (*centreY)(i, j);
      const float wx = (*widthX)(i, j);
      const float wy = (*widthY)(i, j);
      if ((*defined)(i, j) == 1 && std::isfinite(wx) && std::isfinite(wy)) {
        sumWidthX += static_cast<double>(std::fabs(wx));
        sumWidthY += static_cast<double>(std::fabs(wy));
        ++widthCells;
      }
    }
  }
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    grid.edgeX.push_back(static_cast<double>((*centreX)(w.ILB, j)));
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    grid.edgeY.push_back(static_cast<double>((*centreY)(i, w.JLB)));
  if (widthCells > 0) {
    grid.meanCellWidthX = sumWidthX / static_cast<double>(widthCells);
    grid.meanCellWidthY = sumWidthY / static_cast<double>(widthCells);
  }

  // Everything handed out goes back before the instances are freed, last built first.
  if (UngetGridData(dataId, depth) != STATUS_OK || UngetHorizontalMap2D(mapId, water) != STATUS_OK ||
      UngetHorizontalGrid2D(gridId, area) != STATUS_OK ||
      UngetHorizontalGrid2DInt(gridId, defined) != STATUS_OK ||
      UngetHorizontalGrid2D(gridId, centreX) != STATUS_OK ||
      UngetHorizontalGrid2D(gridId, centreY) != STATUS_OK ||
      UngetHorizontalGrid2D(gridId, widthX) != STATUS_OK ||
      UngetHorizontalGrid2D(gridId, widthY) != STATUS_OK)
    Refuse("cannot give back the arrays of " + Quoted(fileName));
  if (KillHorizontalMap(mapId) != STATUS_OK || KillGridData(dataId) != STATUS_OK ||
      KillHorizontalGrid(gridId) != STATUS_OK)
    Refuse("cannot free the instances of " + Quoted(fileName));
  return grid;
}

void RequireSameGrid(BathyGrid& before, BathyGrid& after) {
  const auto describe = [](const BathyGrid& g) {
    const GridBounds& w = g.workSize;
    return std::to_string(g.rows) + " x " + std::to_string(g.columns) + " cells (ILB_IUB " +
           std::to_string(w.ILB) + " " + std::to_string(w.IUB) + ", JLB_JUB " + std::to_string(w.JLB) + " " +
           std::to_string(w.JUB) + ")";
  };
  const std::string lead =
      Quoted(after.fileName) + " is not on the grid of " + Quoted(before.fileName) + ": ";
  if (!(before.workSize == after.workSize)) Refuse(lead + describe(after) + " against " + describe(before));
  if (before.coordinateType != after.coordinateType)
    Refuse(lead + "COORD_TIP " + std::to_string(after.coordinateType) + " against " +
           std::to_string(before.coordinateType));
  if (before.coordinateType == UTM && before.zone != after.zone)
    Refuse(lead + "ZONE " + std::to_string(after.zone) + " against " + std::to_string(before.zone));

  const GridBounds& w = before.workSize;
  const auto rows = static_cast<std::size_t>(before.rows);
  const auto close = [](double a, double b, double cell) {
    const double d = std::fabs(a - b);
    return d <= kTextRelativePrecision * std::max(std::fabs(a), std::fabs(b)) || d <= kCellFraction * cell;
  };
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const std::size_t k = before.Index(i, j);
      const double x = static_cast<double>(before.centreX[k]);
      const double y = static_cast<double>(before.centreY[k]);
      // The cell's size in the units of the centres: the distance to a neighbouring centre in each direction.
      const std::size_t kx = j < w.JUB ? k + rows : (j > w.JLB ? k - rows : k);
      const std::size_t ky = i < w.IUB ? k + 1 : (i > w.ILB ? k - 1 : k);
      const auto distance = [&](std::size_t n) {
        if (n == k) return std::numeric_limits<double>::infinity();
        return std::hypot(static_cast<double>(before.centreX[n]) - x,
                          static_cast<double>(before.centreY[n]) - y);
      };
      // A grid of one cell has no neighbour to measure it by; then only the text precision counts.
      double cell = std::min(distance(kx), distance(ky));
      if (!std::isfinite(cell)) cell = 0.0;
      const double ax = static_cast<double>(after.centreX[k]);
      const double ay = static_cast<double>(after.centreY[k]);
      const bool bothMissing = std::isnan(x) && std::isnan(ax) && std::isnan(y) && std::isnan(ay);
      if (!bothMissing && !(close(x, ax, cell) && close(y, ay, cell)))
        Refuse(lead + "the centre of cell (" + std::to_string(i) + ", " + std::to_string(j) + ") is at " +
               Text(after.centreX[k]) + " " + Text(after.centreY[k]) + " against " + Text(before.centreX[k]) +
               " " + Text(before.centreY[k]));
    }
  }
  for (BathyGrid* g : {&before, &after}) {
    g->centreX = {};
    g->centreY = {};
  }
}

BathyGrid MakeBathyGrid(const GridBounds& workSize, const std::vector<float>& depthByRow, double cellSize) {
  BathyGrid grid;
  grid.workSize = workSize;
  grid.coordinateType = GRID_COORD;
  grid.zone = kIntFill;
  grid.rows = workSize.IUB - workSize.ILB + 1;
  grid.columns = workSize.JUB - workSize.JLB + 1;
  const std::size_t cells = static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns);
  grid.depth.resize(cells);
  grid.water.resize(cells);
  grid.area.assign(cells, static_cast<float>(cellSize * cellSize));
  for (std::int32_t i = workSize.ILB; i <= workSize.IUB; ++i) {
    for (std::int32_t j = workSize.JLB; j <= workSize.JUB; ++j) {
      const float v =
          depthByRow[static_cast<std::size_t>(i - workSize.ILB) * static_cast<std::size_t>(grid.columns) +
                     static_cast<std::size_t>(j - workSize.JLB)];
      grid.depth[grid.Index(i, j)] = v;
      grid.water[grid.Index(i, j)] = v > -55.0f ? 1 : 0;
    }
  }
  grid.meanCellWidthX = cellSize;
  grid.meanCellWidthY = cellSize;
  for (std::int32_t j = 0; j < grid.columns; ++j) grid.edgeX.push_back((j + 0.5) * cellSize);
  for (std::int32_t i = 0; i < grid.rows; ++i) grid.edgeY.push_back((i + 0.5) * cellSize);
  return grid;
}

DepthStats ComputeDepthStats(const BathyGrid& grid) {
  DepthStats stats;
  double sum = 0.0;
  for (std::size_t k = 0; k < grid.cells(); ++k) {
    if (grid.water[k] == 0) continue;
    const double d = static_cast<double>(grid.depth[k]);
    if (stats.waterCells == 0 || d < stats.min) stats.min = d;
    if (stats.waterCells == 0 || d > stats.max) stats.max = d;
    ++stats.waterCells;
    sum += d;
    const float area = grid.area[k];
    if (std::isnan(area)) {
      ++stats.cellsWithoutArea;
    } else {
      stats.volume += d * static_cast<double>(area);
    }
  }
  if (stats.waterCells > 0) stats.mean = sum / static_cast<double>(stats.waterCells);
  return stats;
}

Rx0Figures ComputeRx0AllPairs(const BathyGrid& grid, float limit) {
  Rx0Figures figures;
  const double limitCut = Cut(limit);
  const double cuts[3] = {Cut(kThresholds[0]), Cut(kThresholds[1]), Cut(kThresholds[2])};
  ForEachWaterPair(grid, [&](std::size_t a, std::size_t b, const PairAt& at, bool) {
    const auto ha = static_cast<double>(grid.depth[a]);
    const auto hb = static_cast<double>(grid.depth[b]);
    const double rx0 = Rx0(ha, hb);
    if (!std::isnan(rx0) && IsDryingPair(ha, hb)) {
      ++figures.pairs;
      ++figures.dryingPairs;
      KeepLargest(rx0, at, figures.dryingMax, figures.dryingMaxAt);
      return;
    }
    AddPair(figures, rx0, at, limitCut, cuts);
  });
  return figures;
}

double ShallowestWaterDepth(const BathyGrid& grid) {
  float shallowest = kRealFillMax;
  bool found = false;
  for (std::size_t k = 0; k < grid.cells(); ++k) {
    if (grid.water[k] != 0 && grid.depth[k] < shallowest) {
      shallowest = grid.depth[k];
      found = true;
    }
  }
  return found ? static_cast<double>(shallowest) : kUndefined;
}

LimiterFigures ComputeRx0LimiterPairs(const BathyGrid& grid, float limit, double shift) {
  LimiterFigures figures;
  const double limitCut = Cut(limit);
  const double cuts[3] = {Cut(kThresholds[0]), Cut(kThresholds[1]), Cut(kThresholds[2])};

  // The shift is applied in 32 bits, as the filter does.
  figures.shift = std::isnan(shift) ? ShallowestWaterDepth(grid) : shift;
  const float shallowest = std::isnan(figures.shift) ? 0.0f : static_cast<float>(figures.shift);

  // The limiter's arrays are wider than the work window (the halo), but every pair of the work window lies
  // inside them, so the work window serves as their bounds here.
  const GridBounds& w = grid.workSize;
  const filter::slope_pair::PairRange rowPairs = filter::slope_pair::RowPairs(w.IUB, w.JUB, w);
  const filter::slope_pair::PairRange columnPairs = filter::slope_pair::ColumnPairs(w.IUB, w.JUB, w);
  ForEachWaterPair(grid, [&](std::size_t a, std::size_t b, const PairAt& at, bool rowPair) {
    const double trueRx0 = Rx0(static_cast<double>(grid.depth[a]), static_cast<double>(grid.depth[b]));
    if (!(rowPair ? rowPairs : columnPairs).Contains(at.i, at.j)) {
      ++figures.outerRingPairs;
      KeepLargest(trueRx0, at, figures.outerRingMax, figures.outerRingMaxAt);
      return;
    }
    const double da = static_cast<double>(grid.depth[a] - shallowest);
    const double db = static_cast<double>(grid.depth[b] - shallowest);
    if (filter::slope_pair::RaisedToMinimum(da) || filter::slope_pair::RaisedToMinimum(db)) {
      ++figures.halfMetrePairs;
      KeepLargest(trueRx0, at, figures.halfMetreMax, figures.halfMetreMaxAt);
    }
    const double step = filter::slope_pair::MeasurePair(da, db).step;
    AddPair(figures.rx0, std::isfinite(step) ? step : kUndefined, at, limitCut, cuts);
  });
  return figures;
}

Rx1Figures ComputeRx1(const BathyGrid& grid, const vertical::WLevels& levels, double limit,
                      std::vector<float>* perCell) {
  Rx1Figures figures;
  if (perCell != nullptr) {
    perCell->assign(grid.cells(), std::nanf(""));
    for (std::size_t k = 0; k < grid.cells(); ++k)
      if (grid.water[k] != 0) (*perCell)[k] = 0.0f;
  }
  const GridBounds& w = grid.workSize;
  const auto rows = static_cast<std::size_t>(grid.rows);
  const auto n = static_cast<std::size_t>(levels.levels()) + 1;
  // The w-levels of two columns of the grid at a time: column j and column j + 1, each row's N + 1 heights
  // in a row; a cell that is not wet keeps whatever was there and is never read.
  std::vector<double> current(rows * n);
  std::vector<double> next(rows * n);
  const auto wet = [&](std::size_t k) { return grid.water[k] != 0 && grid.depth[k] > 0.0f; };
  const auto fill = [&](std::int32_t j, std::vector<double>& z) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t k = grid.Index(w.ILB, j) + r;
      if (!wet(k)) continue;
      const auto h = static_cast<double>(grid.depth[k]);
      for (std::size_t l = 0; l < n; ++l) z[r * n + l] = levels.Z(h, static_cast<std::int32_t>(l));
    }
  };
  const auto add = [&](std::size_t a, std::size_t b, const double* za, const double* zb, const PairAt& at) {
    ++figures.pairs;
    std::int32_t level = 0;
    const double rx1 = vertical::Rx1Columns(za, zb, levels.levels(), level);
    if (std::isnan(rx1)) {
      ++figures.undefinedPairs;
      return;
    }
    if (std::isnan(figures.max) || rx1 > figures.max) {
      figures.max = rx1;
      figures.maxAt = at;
      figures.maxLevel = level;
    }
    if (rx1 > limit) ++figures.aboveLimit;
    for (int t = 0; t < 3; ++t)
      if (rx1 > kRx1Thresholds[t]) ++figures.above[t];
    if (perCell != nullptr) {
      const auto value = static_cast<float>(rx1);
      (*perCell)[a] = std::max((*perCell)[a], value);
      (*perCell)[b] = std::max((*perCell)[b], value);
    }
  };
  fill(w.JLB, current);
  // The same order as every other pair figure: for each cell in memory order, its row pair, then its
  // column pair.
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    if (j < w.JUB) fill(j + 1, next);
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const std::size_t a = grid.Index(i, j);
      if (!wet(a)) continue;
      const auto r = static_cast<std::size_t>(i - w.ILB);
      const double* za = &current[r * n];
      if (j < w.JUB && wet(a + rows)) add(a, a + rows, za, &next[r * n], PairAt{i, j, i, j + 1});
      if (i < w.IUB && wet(a + 1)) add(a, a + 1, za, &current[(r + 1) * n], PairAt{i, j, i + 1, j});
    }
    std::swap(current, next);
  }
  return figures;
}

ChangeFigures ComputeChange(const BathyGrid& before, const BathyGrid& after, const DepthStats& statsBefore,
                            const DepthStats& statsAfter) {
  ChangeFigures change;
  if (statsBefore.volume != 0.0)
    change.volumeChangePercent = (statsAfter.volume - statsBefore.volume) / statsBefore.volume * 100.0;
  const GridBounds& w = before.workSize;
  double largestMagnitude = -1.0;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const std::size_t k = before.Index(i, j);
      const bool wasWater = before.water[k] != 0;
      const bool isWater = after.water[k] != 0;
      if (wasWater && !isWater) ++change.waterToLand;
      if (!wasWater && isWater) ++change.landToWater;
      if (!wasWater || !isWater) continue;
      const float b = before.depth[k];
      const float a = after.depth[k];
      if (a == b || (std::isnan(a) && std::isnan(b))) continue;
      ++change.cellsChanged;
      const double difference = static_cast<double>(a) - static_cast<double>(b);
      const double magnitude = std::fabs(difference);
      if (magnitude > largestMagnitude) {
        largestMagnitude = magnitude;
        change.largestChange = difference;
        change.largestAtI = i;
        change.largestAtJ = j;
        change.largestBefore = b;
        change.largestAfter = a;
      }
    }
  }
  return change;
}

std::vector<float> Rx0PerCell(const BathyGrid& grid) {
  std::vector<float> perCell(grid.cells(), std::nanf(""));
  for (std::size_t k = 0; k < grid.cells(); ++k)
    if (grid.water[k] != 0) perCell[k] = 0.0f;
  ForEachWaterPair(grid, [&](std::size_t a, std::size_t b, const PairAt&, bool) {
    const auto ha = static_cast<double>(grid.depth[a]);
    const auto hb = static_cast<double>(grid.depth[b]);
    const double rx0 = Rx0(ha, hb);
    if (std::isnan(rx0) || IsDryingPair(ha, hb)) return;
    const auto value = static_cast<float>(rx0);
    perCell[a] = std::max(perCell[a], value);
    perCell[b] = std::max(perCell[b], value);
  });
  return perCell;
}

}  // namespace tavro::bathy_report
