#include "tools/bathy_report/report_figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "filter/slope_pair_rules.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/text_util.hpp"
#include "time/time.hpp"

namespace tavro::bathy_report {
namespace {

[[noreturn]] void Refuse(const std::string& message) { StopWithMessage("TavroBathyReport: " + message); }

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict on "'" + std::string.
std::string Quoted(std::string_view name) {
  std::string quoted(1, '\'');
  quoted.append(name);
  quoted.push_back('\'');
  return quoted;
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

namespace {

std::string NotOnTheGrid(const BathyGrid& before, const BathyGrid& after) {
  return Quoted(after.fileName) + " is not on the grid of " + Quoted(before.fileName) + ": ";
}

}  // namespace

namespace {

// Stops unless the centre (x, y) of cell (i, j) of `after` is that of `before` within the precision of the
// file text (7 significant digits) or a thousandth of the cell.
void CheckCentre(const BathyGrid& before, const BathyGrid& after, std::int32_t i, std::int32_t j, float ax,
                 float ay) {
  const GridBounds& w = before.workSize;
  const auto rows = static_cast<std::size_t>(before.rows);
  const std::size_t k = before.Index(i, j);
  const double x = static_cast<double>(before.centreX[k]);
  const double y = static_cast<double>(before.centreY[k]);
  // The cell's size in the units of the centres: the distance to a neighbouring centre in each direction.
  const std::size_t kx = j < w.JUB ? k + rows : (j > w.JLB ? k - rows : k);
  const std::size_t ky = i < w.IUB ? k + 1 : (i > w.ILB ? k - 1 : k);
  const auto distance = [&](std::size_t n) {
    if (n == k) return std::numeric_limits<double>::infinity();
    return std::hypot(static_cast<double>(before.centreX[n]) - x, static_cast<double>(before.centreY[n]) - y);
  };
  // A grid of one cell has no neighbour to measure it by; then only the text precision counts.
  double cell = std::min(distance(kx), distance(ky));
  if (!std::isfinite(cell)) cell = 0.0;
  if (!SameCellCenter(x, y, static_cast<double>(ax), static_cast<double>(ay), cell))
    Refuse(NotOnTheGrid(before, after) + "the centre of cell " + text::CellText(i, j) + " is at " +
           text::ShortestText(ax, 'e') + " " + text::ShortestText(ay, 'e') + " against " +
           text::ShortestText(before.centreX[k], 'e') + " " + text::ShortestText(before.centreY[k], 'e'));
}

}  // namespace

namespace {

// Reads the keys that decide a grid's cell geometry: bounds, coordinate type, zone, angle, origin, and the
// node lists XX and YY of a grid without a corner block. None of them derives the grid's geometry.
void ReadDefinition(std::int32_t gridId, const std::string& fileName, BathyGrid& grid) {
  GridBounds size;
  bool distorted = false;
  const Array1D<float>* xx = nullptr;
  const Array1D<float>* yy = nullptr;
  if (GetHorizontalGridSize(gridId, &size, &grid.workSize) != STATUS_OK ||
      GetGridCoordType(gridId, grid.coordinateType) != STATUS_OK ||
      GetGridZone(gridId, grid.zone) != STATUS_OK || GetGridAngle(gridId, grid.gridAngle) != STATUS_OK ||
      GetGridOrigin(gridId, grid.originX, grid.originY) != STATUS_OK ||
      GetGridDistortion(gridId, distorted, &grid.cornerBlock) != STATUS_OK)
    Refuse("cannot take the grid of " + Quoted(fileName));
  const GridBounds& w = grid.workSize;
  grid.rows = w.IUB - w.ILB + 1;
  grid.columns = w.JUB - w.JLB + 1;
  grid.nodeXX.clear();
  grid.nodeYY.clear();
  if (grid.cornerBlock) return;
  HorizontalGridArrays lists;
  lists.XX = &xx;
  lists.YY = &yy;
  if (GetHorizontalGrid(gridId, lists) != STATUS_OK) Refuse("cannot take the grid of " + Quoted(fileName));
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) grid.nodeXX.push_back((*xx)(j));
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) grid.nodeYY.push_back((*yy)(i));
  if (UngetHorizontalGrid1D(gridId, xx) != STATUS_OK || UngetHorizontalGrid1D(gridId, yy) != STATUS_OK)
    Refuse("cannot give back the arrays of " + Quoted(fileName));
}

// Whether two grids without a corner block have the same definition to the bit, so that every derived
// position and area of one is that of the other.
bool SameDefinition(const BathyGrid& a, const BathyGrid& b) {
  return !a.cornerBlock && !b.cornerBlock && a.coordinateType == b.coordinateType && a.zone == b.zone &&
         a.gridAngle == b.gridAngle && a.originX == b.originX && a.originY == b.originY &&
         a.nodeXX == b.nodeXX && a.nodeYY == b.nodeYY;
}

// The cell geometry the report needs, from the grid's corner nodes alone (the rest of the grid's derived
// geometry, some twenty arrays, is never built): the area and the widths of every cell as the grid module
// derives them, the same operations in the same 32-bit order so the values are the module's to the bit
// (a test holds them to GetCellArea), the centres (degrees on geographic grids, metres otherwise) and the
// edge centres of the picture. With `reference`, each centre is checked against the reference's instead of
// kept, and nothing else is taken: the file is measured on the reference's areas.
void TakeGeometry(std::int32_t gridId, BathyGrid& grid, bool keepCentres, const BathyGrid* reference) {
  const Array2D<float>* x = nullptr;
  const Array2D<float>* y = nullptr;
  const Array2D<std::int32_t>* defined = nullptr;
  const Array2D<float>* latitude = nullptr;
  const Array2D<float>* longitude = nullptr;
  HorizontalGridArrays nodes;
  nodes.ConnectionX = &x;
  nodes.ConnectionY = &y;
  const bool geographic = grid.coordinateType == GEOG || grid.coordinateType == SIMPLE_GEOG;
  if (GetHorizontalGrid(gridId, nodes) != STATUS_OK || GetDefinedCells(gridId, defined) != STATUS_OK ||
      (geographic && GetGridGeographic(gridId, &latitude, &longitude, nullptr, nullptr) != STATUS_OK))
    Refuse("cannot take the arrays of " + Quoted(grid.fileName));

  const GridBounds& w = grid.workSize;
  const bool regular = grid.gridAngle == 0.0f && grid.coordinateType != CIRCULAR && !grid.cornerBlock;
  // Face lengths: signed differences on an unrotated lattice, else the distance between the nodes.
  const auto faceV = [&](std::int32_t i, std::int32_t j) {
    if (regular) return (*x)(i, j + 1) - (*x)(i, j);
    const float dx = (*x)(i, j + 1) - (*x)(i, j);
    const float dy = (*y)(i, j + 1) - (*y)(i, j);
    return std::sqrt(dy * dy + dx * dx);
  };
  const auto faceU = [&](std::int32_t i, std::int32_t j) {
    if (regular) return (*y)(i + 1, j) - (*y)(i, j);
    const float dx = (*x)(i + 1, j) - (*x)(i, j);
    const float dy = (*y)(i + 1, j) - (*y)(i, j);
    return std::sqrt(dy * dy + dx * dx);
  };
  const auto centre = [&](const Array2D<float>& p, std::int32_t i, std::int32_t j) {
    return 0.25f * (p(i, j) + p(i, j + 1) + p(i + 1, j) + p(i + 1, j + 1));
  };

  const std::size_t cells = static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns);
  std::shared_ptr<std::vector<float>> area;
  if (reference == nullptr) area = std::make_shared<std::vector<float>>(cells);
  if (keepCentres) {
    grid.centreX.resize(cells);
    grid.centreY.resize(cells);
  }
  double sumWidthX = 0.0;
  double sumWidthY = 0.0;
  std::int64_t widthCells = 0;
  std::size_t k = 0;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i, ++k) {
      const float cx = geographic ? (*longitude)(i, j) : centre(*x, i, j);
      const float cy = geographic ? (*latitude)(i, j) : centre(*y, i, j);
      if (reference != nullptr) {
        CheckCentre(*reference, grid, i, j, cx, cy);
        continue;
      }
      if (keepCentres) {
        grid.centreX[k] = cx;
        grid.centreY[k] = cy;
      }
      if (i == w.ILB) grid.edgeX.push_back(static_cast<double>(cx));
      if (j == w.JLB) grid.edgeY.push_back(static_cast<double>(cy));
      const float wx = 0.5f * (faceV(i, j) + faceV(i + 1, j));
      const float wy = 0.5f * (faceU(i, j) + faceU(i, j + 1));
      const float a = wx * wy;
      const bool whole = (*defined)(i, j) == 1;
      // A cell with a missing corner has a meaningless area (the fill value spreads into it).
      (*area)[k] = whole && std::isfinite(a) ? std::fabs(a) : std::nanf("");
      if (whole && std::isfinite(wx) && std::isfinite(wy)) {
        sumWidthX += static_cast<double>(std::fabs(wx));
        sumWidthY += static_cast<double>(std::fabs(wy));
        ++widthCells;
      }
    }
  }
  if (reference == nullptr) {
    grid.area = std::move(area);
    if (widthCells > 0) {
      grid.meanCellWidthX = sumWidthX / static_cast<double>(widthCells);
      grid.meanCellWidthY = sumWidthY / static_cast<double>(widthCells);
    }
  }
  if (UngetHorizontalGrid2D(gridId, x) != STATUS_OK || UngetHorizontalGrid2D(gridId, y) != STATUS_OK ||
      UngetHorizontalGrid2DInt(gridId, defined) != STATUS_OK ||
      (geographic && (UngetHorizontalGrid2D(gridId, latitude) != STATUS_OK ||
                      UngetHorizontalGrid2D(gridId, longitude) != STATUS_OK)))
    Refuse("cannot give back the arrays of " + Quoted(grid.fileName));
}

// The geometry of `reference` for a grid of the same definition.
void ShareGeometry(const BathyGrid& reference, BathyGrid& grid) {
  grid.area = reference.area;
  grid.edgeX = reference.edgeX;
  grid.edgeY = reference.edgeY;
  grid.meanCellWidthX = reference.meanCellWidthX;
  grid.meanCellWidthY = reference.meanCellWidthY;
}

// Stops unless the grid keys of `grid` that need no geometry agree with those of `before`.
void CheckKeys(const BathyGrid& before, const BathyGrid& grid) {
  const std::string lead = NotOnTheGrid(before, grid);
  if (!(before.workSize == grid.workSize))
    Refuse(lead + WorkSizeText(grid.workSize) + " against " + WorkSizeText(before.workSize));
  if (before.coordinateType != grid.coordinateType)
    Refuse(lead + "COORD_TIP " + std::to_string(grid.coordinateType) + " against " +
           std::to_string(before.coordinateType));
  if (before.coordinateType == UTM && before.zone != grid.zone)
    Refuse(lead + "ZONE " + std::to_string(grid.zone) + " against " + std::to_string(before.zone));
}

// Reads the depths and the water map of the file of `grid` (read as the grid data file `path`) on the grid
// `gridId` into `grid`, freeing the field and the map again.
void ReadDepths(std::int32_t gridId, const std::string& path, BathyGrid& grid) {
  const std::string& fileName = grid.fileName;
  std::int32_t dataId = 0;
  std::int32_t mapId = 0;
  GridDataOptions options;
  options.fileName = path;
  ConstructGridData(dataId, gridId, options);
  std::int32_t type = 0;
  if (GetGridDataType(dataId, type) != STATUS_OK || type != TypeZ)
    Refuse(Quoted(fileName) + " holds values on cell faces (TYPE_ZUV U or V), not depths at cell centres");
  // The water map is not time-dependent; it only needs some date.
  DateTime date;
  SetDate(date, 2004, 1, 1, 0, 0, 0);
  ConstructHorizontalMapWater(mapId, dataId, gridId, date);

  const Array2D<float>* depth = nullptr;
  const Array2D<std::int32_t>* water = nullptr;
  if (GetGridData(dataId, depth) != STATUS_OK || GetWaterPoints2D(mapId, water) != STATUS_OK)
    Refuse("cannot take the arrays of " + Quoted(fileName));
  const GridBounds& w = grid.workSize;
  const std::size_t cells = static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns);
  grid.depth.resize(cells);
  grid.water.resize(cells);
  std::size_t k = 0;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i, ++k) {
      grid.depth[k] = (*depth)(i, j);
      grid.water[k] = (*water)(i, j) == 1 ? 1 : 0;
    }
  }
  // Everything handed out goes back before the instances are freed, last built first.
  if (UngetGridData(dataId, depth) != STATUS_OK || UngetHorizontalMap2D(mapId, water) != STATUS_OK)
    Refuse("cannot give back the arrays of " + Quoted(fileName));
  if (KillHorizontalMap(mapId) != STATUS_OK || KillGridData(dataId) != STATUS_OK)
    Refuse("cannot free the instances of " + Quoted(fileName));
}

void FreeGrid(std::int32_t& gridId, const std::string& fileName) {
  if (KillHorizontalGrid(gridId) != STATUS_OK) Refuse("cannot free the instances of " + Quoted(fileName));
}

}  // namespace

std::vector<BathyGrid> LoadBathyGrids(const std::vector<std::string>& fileNames) {
  // One file at a time, its geometry (the corner nodes, for the areas) built after its depths are read and
  // freed before the next file is read, so that nodes, file text and a second file's depths never meet.
  // Whether BEFORE must keep its centres for AFTER to be compared cell by cell depends on AFTER's grid keys,
  // so those are read first, on an instance freed at once.
  std::vector<BathyGrid> grids(fileNames.size());
  for (std::size_t f = 0; f < fileNames.size(); ++f) grids[f].fileName = fileNames[f];
  // A netCDF file is read as the grid data file the converter makes of it; messages keep the name given.
  std::vector<std::unique_ptr<netcdf_grid::GridDataInput>> inputs;
  for (const std::string& name : fileNames)
    inputs.push_back(std::make_unique<netcdf_grid::GridDataInput>(netcdf_grid::DefaultInputOptions(name),
                                                                  "TavroBathyReport: cannot read " + name));
  const auto path = [&](std::size_t f) -> const std::string& { return inputs[f]->path(); };
  std::int32_t gridId = 0;
  if (grids.size() > 1) {
    ConstructHorizontalGrid(gridId, path(1));
    ReadDefinition(gridId, grids[1].fileName, grids[1]);
    FreeGrid(gridId, grids[1].fileName);
  }
  BathyGrid& before = grids[0];
  ConstructHorizontalGrid(gridId, path(0));
  ReadDefinition(gridId, before.fileName, before);
  for (std::size_t f = 1; f < grids.size(); ++f) CheckKeys(before, grids[f]);
  ReadDepths(gridId, path(0), before);
  bool compareCells = false;
  for (std::size_t f = 1; f < grids.size(); ++f)
    compareCells = compareCells || !SameDefinition(before, grids[f]);
  TakeGeometry(gridId, before, compareCells, nullptr);
  FreeGrid(gridId, before.fileName);
  for (std::size_t f = 1; f < grids.size(); ++f) {
    ConstructHorizontalGrid(gridId, path(f));
    ReadDefinition(gridId, grids[f].fileName, grids[f]);
    ReadDepths(gridId, path(f), grids[f]);
    // A grid of the same definition has the same cells without a look at them; any other is compared cell
    // by cell. Either is measured on the areas of BEFORE, so that a change of volume is that of the depths.
    if (!SameDefinition(before, grids[f])) TakeGeometry(gridId, grids[f], false, &before);
    ShareGeometry(before, grids[f]);
    FreeGrid(gridId, grids[f].fileName);
  }
  before.centreX = {};
  before.centreY = {};
  return grids;
}

BathyGrid LoadBathyGrid(const std::string& fileName) { return std::move(LoadBathyGrids({fileName})[0]); }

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
  grid.area = std::make_shared<std::vector<float>>(cells, static_cast<float>(cellSize * cellSize));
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
    const float area = (*grid.area)[k];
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
                      std::vector<float>* perCell, std::size_t columnBudget) {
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
  // in a row; a cell that is not wet keeps whatever was there and is never read. A grid of very long
  // columns with many levels would need more than the budget for them: then each pair's levels are
  // computed where they are needed (the same values, computed more often).
  const bool buffered = rows * n * 2 <= columnBudget;
  std::vector<double> current(buffered ? rows * n : 0);
  std::vector<double> next(buffered ? rows * n : 0);
  std::vector<double> zA;
  std::vector<double> zB;
  const auto wet = [&](std::size_t k) { return grid.water[k] != 0 && grid.depth[k] > 0.0f; };
  const auto fill = [&](std::int32_t j, std::vector<double>& z) {
    if (!buffered) return;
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
      if (!buffered) {
        levels.Column(static_cast<double>(grid.depth[a]), zA);
        if (j < w.JUB && wet(a + rows)) {
          levels.Column(static_cast<double>(grid.depth[a + rows]), zB);
          add(a, a + rows, zA.data(), zB.data(), PairAt{i, j, i, j + 1});
        }
        if (i < w.IUB && wet(a + 1)) {
          levels.Column(static_cast<double>(grid.depth[a + 1]), zB);
          add(a, a + 1, zA.data(), zB.data(), PairAt{i, j, i + 1, j});
        }
        continue;
      }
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
