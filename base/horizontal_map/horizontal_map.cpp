// Horizontal maps: cell classes and border faces fixed at construction from a bathymetry, and the faces open
// to computation recomputed from a water level.
#include "horizontal_map/horizontal_map.hpp"

#include <string>

#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

constexpr std::int32_t kWaterMode = 1;
constexpr std::int32_t kLandMode = 2;

// Cell classes of a bathymetry value (depths positive downwards; the marks of cells without depth lie below).
// The thresholds themselves, -55 and -90, belong to no class.
bool IsWater(float depth) { return depth > -55.0f; }
bool IsBoundary(float depth) { return depth > -90.0f && depth < -55.0f; }
bool IsLand(float depth) { return depth < -90.0f; }

struct HorizontalMapRecord {
  std::int32_t InstanceID = 0;
  GridBounds Size;
  GridBounds WorkSize;
  DateTime ActualTime;
  std::int32_t Mode = kIntFill;
  std::int32_t ObjGridData = 0;
  std::int32_t ObjHorizontalGrid = 0;
  // The arrays after WaterPoints2D are made when a client first asks for one of them (a filter run needs
  // only the water points): false until then.
  bool Complete = false;
  Array2D<std::int32_t> WaterPoints2D;
  Array2D<std::int32_t> OpenPoints2D;
  Array2D<std::int32_t> LandPoints2D;
  Array2D<std::int32_t> BorderWaterPoints2D;
  Array2D<std::int32_t> BoundaryPoints2D;
  Array2D<std::int32_t> ComputeFacesU2D;
  Array2D<std::int32_t> ComputeFacesV2D;
  Array2D<std::int32_t> BoundaryFacesU2D;
  Array2D<std::int32_t> BoundaryFacesV2D;
  Array2D<std::int32_t> BorderInnerFacesU2D;
  Array2D<std::int32_t> BorderInnerFacesV2D;
};

InstanceList<HorizontalMapRecord>& Instances() {
  static InstanceList<HorizontalMapRecord> list(module::HorizontalMap,
                                                "ModuleHorizontalMap - LocateMe - ERR01");
  return list;
}

bool CoversWindow(const GridBounds& bounds, const GridBounds& window) {
  return bounds.ILB <= window.ILB && bounds.IUB >= window.IUB && bounds.JLB <= window.JLB &&
         bounds.JUB >= window.JUB;
}

// The routine whose messages the map's allocations and borrowings carry.
std::string_view ConstructRoutine(const HorizontalMapRecord& map) {
  return map.Mode == kLandMode ? "ConstructHorizontalMapLand" : "ConstructHorizontalMapWater";
}

// The eleven arrays of a map, each with a stop code of its own so that a failed allocation says which:
// WaterPoints2D (`first` 0, at construction), then the ten others (`first` 1, when first asked for).
void AllocateArrays(HorizontalMapRecord& map, std::size_t first, std::size_t last) {
  struct Named {
    Array2D<std::int32_t>* array;
    std::string_view name;
  };
  const Named arrays[] = {{&map.WaterPoints2D, "WaterPoints2D"},
                          {&map.OpenPoints2D, "OpenPoints2D"},
                          {&map.LandPoints2D, "LandPoints2D"},
                          {&map.BorderWaterPoints2D, "BorderWaterPoints2D"},
                          {&map.BoundaryPoints2D, "BoundaryPoints2D"},
                          {&map.ComputeFacesU2D, "ComputeFacesU2D"},
                          {&map.ComputeFacesV2D, "ComputeFacesV2D"},
                          {&map.BoundaryFacesU2D, "BoundaryFacesU2D"},
                          {&map.BoundaryFacesV2D, "BoundaryFacesV2D"},
                          {&map.BorderInnerFacesU2D, "BorderInnerFacesU2D"},
                          {&map.BorderInnerFacesV2D, "BorderInnerFacesV2D"}};
  for (std::size_t k = first; k <= last && k < std::size(arrays); ++k) {
    const std::string stop = std::string(ConstructRoutine(map)) + " - ModuleHorizontalMap - ERR" +
                             text::IntText(10 + static_cast<std::int32_t>(k));
    AllocateOrStop(*arrays[k].array, map.Size, std::int32_t{0},
                   "the map array " + std::string(arrays[k].name), stop);
  }
}

// Work split over columns: a thread is worth waking for this many cells, and a run of columns is at least
// this long (a column is contiguous in memory).
constexpr std::int64_t kCellsPerThread = 1 << 14;
constexpr std::int64_t kMinColumns = 4;

// Calls body(firstColumn, lastColumn) over runs of the columns first..last on several threads. Every value
// of the map is gathered from the depths (and, for the inner faces, from arrays finished by an earlier call)
// by the task that owns its column, so no cell is written by two tasks and the arrays are the same bits on
// any number of threads.
template <class Body>
void ForColumns(const HorizontalMapRecord& map, std::int32_t first, std::int32_t last, Body&& body) {
  const GridBounds& s = map.Size;
  const std::int64_t cells = static_cast<std::int64_t>(s.IUB - s.ILB + 1) * (s.JUB - s.JLB + 1);
  const std::int32_t threads = platform::ThreadsFor(cells, kCellsPerThread);
  platform::ParallelRanges(
      first, last, threads, kMinColumns,
      [&](std::int64_t from, std::int64_t to) {
        body(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
      },
      threads);
}

// The halo ring of Size counts as open boundary.
void MarkOuterRing(HorizontalMapRecord& map) {
  const GridBounds& s = map.Size;
  for (std::int32_t j = s.JLB; j <= s.JUB; ++j) {
    map.BoundaryPoints2D(s.ILB, j) = 1;
    map.BoundaryPoints2D(s.IUB, j) = 1;
  }
  for (std::int32_t i = s.ILB; i <= s.IUB; ++i) {
    map.BoundaryPoints2D(i, s.JLB) = 1;
    map.BoundaryPoints2D(i, s.JUB) = 1;
  }
}

// The water cells of the work window.
void MarkWater(HorizontalMapRecord& map, const Array2D<float>& depth) {
  const GridBounds& w = map.WorkSize;
  ForColumns(map, w.JLB, w.JUB, [&](std::int32_t firstColumn, std::int32_t lastColumn) {
    for (std::int32_t j = firstColumn; j <= lastColumn; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
        if (IsWater(depth(i, j))) map.WaterPoints2D(i, j) = 1;
  });
}

// Over the work window: the land and boundary cells (when `classify`), the border water cells, and their
// faces toward the window edge or a boundary cell. A water cell is a border cell on the window edge, or
// inside it next to a boundary cell; the faces are those between it and the edge or the boundary cell. Each
// face is gathered from the two cells beside it, column by column (U faces run up to column JUB + 1, V faces
// up to row IUB + 1).
void MarkClassesAndBorder(HorizontalMapRecord& map, const Array2D<float>& depth, bool classify) {
  const GridBounds& w = map.WorkSize;
  auto water = [&](std::int32_t i, std::int32_t j) { return IsWater(depth(i, j)); };
  auto boundary = [&](std::int32_t i, std::int32_t j) { return IsBoundary(depth(i, j)); };
  auto& border = map.BorderWaterPoints2D;
  auto& facesU = map.BoundaryFacesU2D;
  auto& facesV = map.BoundaryFacesV2D;

  ForColumns(map, w.JLB, w.JUB + 1, [&](std::int32_t firstColumn, std::int32_t lastColumn) {
    for (std::int32_t j = firstColumn; j <= lastColumn; ++j) {
      // U faces of column j: the west edge, the east edge (column JUB + 1), or between inner cells of rows
      // ILB + 1 .. IUB - 1, one a water cell and the other a boundary cell.
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        bool face = false;
        if (j == w.JLB) {
          face = water(i, j);
        } else if (j == w.JUB + 1) {
          face = water(i, w.JUB);
        } else if (i > w.ILB && i < w.IUB) {
          face = (j < w.JUB && water(i, j) && boundary(i, j - 1)) ||
                 (j - 1 > w.JLB && water(i, j - 1) && boundary(i, j));
        }
        if (face) facesU(i, j) = 1;
      }
      if (j > w.JUB) continue;

      const bool innerColumn = j > w.JLB && j < w.JUB;
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        const float d = depth(i, j);
        if (classify) {
          if (IsLand(d)) map.LandPoints2D(i, j) = 1;
          if (IsBoundary(d)) map.BoundaryPoints2D(i, j) = 1;
        }
        if (!IsWater(d)) continue;
        const bool edge = !innerColumn || i == w.ILB || i == w.IUB;
        if (edge || boundary(i - 1, j) || boundary(i + 1, j) || boundary(i, j - 1) || boundary(i, j + 1))
          border(i, j) = 1;
      }

      // V faces of column j: the south edge, the north edge (row IUB + 1), or between inner cells.
      if (water(w.ILB, j)) facesV(w.ILB, j) = 1;
      if (water(w.IUB, j)) facesV(w.IUB + 1, j) = 1;
      if (!innerColumn) continue;
      for (std::int32_t i = w.ILB + 1; i <= w.IUB; ++i) {
        if ((i < w.IUB && water(i, j) && boundary(i - 1, j)) ||
            (i - 1 > w.ILB && water(i - 1, j) && boundary(i, j)))
          facesV(i, j) = 1;
      }
    }
  });
}

// The faces between a border water cell and an inner water cell (read from the finished water and border
// arrays).
void MarkBorderInnerFaces(HorizontalMapRecord& map) {
  const GridBounds& w = map.WorkSize;
  const auto& water = map.WaterPoints2D;
  const auto& border = map.BorderWaterPoints2D;
  auto innerFace = [&](std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2) {
    return water(i1, j1) == 1 && water(i2, j2) == 1 && border(i1, j1) + border(i2, j2) == 1 ? 1 : 0;
  };
  ForColumns(map, w.JLB + 1, w.JUB, [&](std::int32_t firstColumn, std::int32_t lastColumn) {
    for (std::int32_t j = firstColumn; j <= lastColumn; ++j)
      for (std::int32_t i = w.ILB + 1; i <= w.IUB; ++i) {
        map.BorderInnerFacesU2D(i, j) = innerFace(i, j - 1, i, j);
        map.BorderInnerFacesV2D(i, j) = innerFace(i - 1, j, i, j);
      }
  });
}

// Borrows the bathymetry of the map's grid data; it must reach over the work window.
const Array2D<float>* BorrowDepth(const HorizontalMapRecord& map) {
  const Array2D<float>* depth = nullptr;
  if (GetGridData(map.ObjGridData, depth) != STATUS_OK)
    StopWithMessage("ConstructHorizontalMapWater - ModuleHorizontalMap - ERR03");
  if (!CoversWindow(depth->bounds(), map.WorkSize)) {
    console::ListLine("The bathymetry of grid data ", map.ObjGridData, " does not cover the grid ",
                      map.ObjHorizontalGrid);
    StopWithMessage("ConstructHorizontalMapWater - ModuleHorizontalMap - ERR04");
  }
  return depth;
}

void GiveDepthBack(const HorizontalMapRecord& map, const Array2D<float>*& depth) {
  if (UngetGridData(map.ObjGridData, depth) != STATUS_OK)
    StopWithMessage("ConstructHorizontalMapWater - ModuleHorizontalMap - ERR03");
}

// Steps shared by both constructors, up to the allocated arrays.
HorizontalMapRecord& StartMap(std::int32_t horizontalMapId, std::int32_t gridDataId,
                              std::int32_t horizontalGridId, const DateTime& actualTime, std::int32_t mode,
                              std::string_view constructMessage, std::string_view sizeMessage) {
  HorizontalMapRecord& map = Instances().Construct(horizontalMapId, constructMessage);
  map.ObjGridData = AssociateInstance(module::GridData, gridDataId);
  map.ObjHorizontalGrid = AssociateInstance(module::HorizontalGrid, horizontalGridId);
  map.ActualTime = actualTime;
  map.Mode = mode;
  if (GetHorizontalGridSize(horizontalGridId, &map.Size, &map.WorkSize) != STATUS_OK)
    StopWithMessage(sizeMessage);
  return map;
}

// The arrays after WaterPoints2D, allocated in the constructor's order with its messages and computed from
// the bathymetry, once.
void CompleteMap(HorizontalMapRecord& map) {
  if (map.Complete) return;
  AllocateArrays(map, 1, 10);
  const Array2D<float>* depth = BorrowDepth(map);
  MarkClassesAndBorder(map, *depth, map.Mode == kWaterMode);
  MarkOuterRing(map);
  MarkBorderInnerFaces(map);
  GiveDepthBack(map, depth);
  map.Complete = true;
}

// The remaining arrays can wait for a client only while the bathymetry stays as it is now: a time-varying
// field can be modified after the map is built, so its map is completed at once.
void CompleteUnlessFixed(HorizontalMapRecord& map) {
  bool evolution = false;
  if (GetGridDataEvolution(map.ObjGridData, evolution) != STATUS_OK)
    StopWithMessage("ConstructHorizontalMapWater - ModuleHorizontalMap - ERR03");
  if (evolution) CompleteMap(map);
}

}  // namespace

void ConstructHorizontalMapWater(std::int32_t& horizontalMapId, std::int32_t gridDataId,
                                 std::int32_t horizontalGridId, const DateTime& actualTime) {
  HorizontalMapRecord& map = StartMap(horizontalMapId, gridDataId, horizontalGridId, actualTime, kWaterMode,
                                      "ModuleHorizontalMap - ConstructHorizontalMapWater - ERR99",
                                      "ConstructHorizontalMapWater - ModuleHorizontalMap - ERR02");
  const Array2D<float>* depth = BorrowDepth(map);
  AllocateArrays(map, 0, 0);
  MarkWater(map, *depth);
  GiveDepthBack(map, depth);
  CompleteUnlessFixed(map);
  horizontalMapId = map.InstanceID;
}

void ConstructHorizontalMapLand(std::int32_t& horizontalMapId, std::int32_t gridDataId,
                                std::int32_t horizontalGridId, const DateTime& actualTime,
                                const Array2D<std::int32_t>& computePoints) {
  HorizontalMapRecord& map = StartMap(horizontalMapId, gridDataId, horizontalGridId, actualTime, kLandMode,
                                      "ModuleHorizontalMap - ConstructHorizontalMapLand - ERR99",
                                      "ConstructHorizontalMapLand - ModuleHorizontalMap - ERR02");
  AllocateArrays(map, 0, 0);
  // The caller's points become the water points; cells of Size the given array does not reach stay 0.
  const GridBounds& s = map.Size;
  ForColumns(map, s.JLB, s.JUB, [&](std::int32_t firstColumn, std::int32_t lastColumn) {
    for (std::int32_t j = firstColumn; j <= lastColumn; ++j)
      for (std::int32_t i = s.ILB; i <= s.IUB; ++i)
        if (computePoints.Contains(i, j)) map.WaterPoints2D(i, j) = computePoints(i, j);
  });
  // The bathymetry must reach over the window now, even though the border is marked only when asked for.
  const Array2D<float>* depth = BorrowDepth(map);
  GiveDepthBack(map, depth);
  CompleteUnlessFixed(map);
  horizontalMapId = map.InstanceID;
}

Status KillHorizontalMap(std::int32_t& horizontalMapId) {
  return Instances().Kill(horizontalMapId, [](HorizontalMapRecord& map) {
    if (DeassociateInstance(module::GridData, map.ObjGridData) == 0)
      StopWithMessage("KillHorizontalMap - ModuleHorizontalMap - ERR01");
    if (DeassociateInstance(module::HorizontalGrid, map.ObjHorizontalGrid) == 0)
      StopWithMessage("KillHorizontalMap - ModuleHorizontalMap - ERR02");
  });
}

namespace {

// The stop messages of one variant of the update.
struct UpdateMessages {
  std::string_view routine;
  std::string_view borrow;    // the bathymetry cannot be borrowed
  std::string_view mode;      // the map has neither mode
  std::string_view giveBack;  // the bathymetry cannot be given back
  std::string_view level;     // the water level does not reach over the work window
};

// A face between cells P and Q is open when the water on one side stands above both bottoms by more than the
// minimum water column; only faces between two water cells that are not both border cells are computed.
template <class Level>
Status UpdateComputeFaces(std::int32_t horizontalMapId, const Array2D<Level>& waterLevel,
                          float minimumWaterColumn, const DateTime& actualTime,
                          const UpdateMessages& messages) {
  auto& list = Instances();
  const Status state = list.State(horizontalMapId);
  if (state != STATUS_IDLE) return state;
  HorizontalMapRecord& map = list.Locate(horizontalMapId);
  const GridBounds& w = map.WorkSize;
  CompleteMap(map);

  map.ComputeFacesU2D.Fill(0);
  map.ComputeFacesV2D.Fill(0);
  map.ActualTime = actualTime;

  const Array2D<float>* depth = nullptr;
  if (GetGridData(map.ObjGridData, depth) != STATUS_OK) StopWithMessage(messages.borrow);
  float sign = 0.0f;
  if (map.Mode == kWaterMode)
    sign = -1.0f;
  else if (map.Mode == kLandMode)
    sign = 1.0f;
  else
    StopWithMessage(messages.mode);
  if (!CoversWindow(waterLevel.bounds(), w)) {
    console::ListLine("The water level given to ", messages.routine,
                      " does not cover the work window of map ", horizontalMapId);
    StopWithMessage(messages.level);
  }

  const Array2D<float>& b = *depth;
  auto bottom = [&](std::int32_t i, std::int32_t j) {
    return static_cast<Level>(sign * b(i, j) + minimumWaterColumn);
  };
  auto open = [&](std::int32_t ip, std::int32_t jp, std::int32_t iq, std::int32_t jq) {
    const Level eP = waterLevel(ip, jp);
    const Level eQ = waterLevel(iq, jq);
    const Level dP = bottom(ip, jp);
    const Level dQ = bottom(iq, jq);
    return (eP > dP && eP > dQ) || (eQ > dQ && eQ > dP);
  };
  const auto& water = map.WaterPoints2D;
  const auto& border = map.BorderWaterPoints2D;
  auto faceValue = [&](std::int32_t ip, std::int32_t jp, std::int32_t iq, std::int32_t jq) {
    std::int32_t value = open(ip, jp, iq, jq) ? 1 : 0;
    value *= water(ip, jp) * water(iq, jq);
    if (border(ip, jp) == 1 && border(iq, jq) == 1) value = 0;
    return value;
  };

  for (std::int32_t j = w.JLB + 1; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) map.ComputeFacesU2D(i, j) = faceValue(i, j, i, j - 1);
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB + 1; i <= w.IUB; ++i) map.ComputeFacesV2D(i, j) = faceValue(i, j, i - 1, j);

  const auto& u = map.ComputeFacesU2D;
  const auto& v = map.ComputeFacesV2D;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      map.OpenPoints2D(i, j) = u(i, j) + u(i, j + 1) + v(i, j) + v(i + 1, j) >= 1 ? 1 : 0;

  if (UngetGridData(map.ObjGridData, depth) != STATUS_OK) StopWithMessage(messages.giveBack);
  return STATUS_OK;
}

}  // namespace

Status UpdateComputeFaces2D_R4(std::int32_t horizontalMapId, const Array2D<float>& waterLevel,
                               float minimumWaterColumn, const DateTime& actualTime) {
  static constexpr UpdateMessages kMessages{"UpdateComputeFaces2D_R4",
                                            "UpdateComputeFaces2D_R4 - ModuleHorizontalMap - ERR01",
                                            "UpdateComputeFaces2D_R4 - ModuleHorizontalMap - ERR02",
                                            "UpdateComputeFaces2D_R4 - ModuleHorizontalMap - ERR02",
                                            "UpdateComputeFaces2D_R4 - ModuleHorizontalMap - ERR03"};
  return UpdateComputeFaces(horizontalMapId, waterLevel, minimumWaterColumn, actualTime, kMessages);
}

Status UpdateComputeFaces2D_R8(std::int32_t horizontalMapId, const Array2D<double>& waterLevel,
                               float minimumWaterColumn, const DateTime& actualTime) {
  static constexpr UpdateMessages kMessages{"UpdateComputeFaces2D_R8",
                                            "UpdateComputeFaces2D_R8 - ModuleHorizontalMap - ERR00",
                                            "UpdateComputeFaces2D_R8 - ModuleHorizontalMap - ERR01",
                                            "UpdateComputeFaces2D_R8 - ModuleHorizontalMap - ERR02",
                                            "UpdateComputeFaces2D_R8 - ModuleHorizontalMap - ERR03"};
  return UpdateComputeFaces(horizontalMapId, waterLevel, minimumWaterColumn, actualTime, kMessages);
}

namespace {

using MapArray = Array2D<std::int32_t> HorizontalMapRecord::*;

// A live map with all its arrays made (they are made for the first client that asks), under `locks` read
// locks; nullptr, with the state, when the map is not live.
HorizontalMapRecord* Complete(std::int32_t horizontalMapId, Status& state, int locks) {
  auto& list = Instances();
  HorizontalMapRecord* map = list.Access(horizontalMapId, state);
  if (map == nullptr) return nullptr;
  CompleteMap(*map);
  return list.Get(horizontalMapId, state, locks);
}

// Hands out one array of a live map under a read lock.
Status HandOut(std::int32_t horizontalMapId, MapArray member, const Array2D<std::int32_t>*& array) {
  Status state = STATUS_OK;
  HorizontalMapRecord* map = Complete(horizontalMapId, state, 1);
  if (map != nullptr) array = &((*map).*member);
  return state;
}

}  // namespace

Status GetWaterPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points) {
  Status state = STATUS_OK;
  HorizontalMapRecord* map = Instances().Get(horizontalMapId, state);
  if (map != nullptr) points = &map->WaterPoints2D;
  return state;
}
Status GetOpenPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points) {
  return HandOut(horizontalMapId, &HorizontalMapRecord::OpenPoints2D, points);
}
Status GetLandPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points) {
  return HandOut(horizontalMapId, &HorizontalMapRecord::LandPoints2D, points);
}
Status GetBorderWaterPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points) {
  return HandOut(horizontalMapId, &HorizontalMapRecord::BorderWaterPoints2D, points);
}
Status GetBoundaryPoints2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& points) {
  return HandOut(horizontalMapId, &HorizontalMapRecord::BoundaryPoints2D, points);
}

Status GetComputeFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& facesU,
                         const Array2D<std::int32_t>*& facesV, const DateTime* actualTime) {
  auto& list = Instances();
  Status state = STATUS_OK;
  HorizontalMapRecord* map = list.Access(horizontalMapId, state);
  if (map == nullptr) return state;
  // Faces computed for another time than the caller's would be used out of step.
  if (actualTime != nullptr && *actualTime != map->ActualTime)
    StopWithMessage("GetComputeFaces2D - ModuleHorizontalMap - ERR01");
  CompleteMap(*map);
  list.Get(horizontalMapId, state, 2);
  facesU = &map->ComputeFacesU2D;
  facesV = &map->ComputeFacesV2D;
  return state;
}

Status GetBoundaryFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>** facesU,
                          const Array2D<std::int32_t>** facesV) {
  Status state = STATUS_OK;
  const int locks = (facesU != nullptr ? 1 : 0) + (facesV != nullptr ? 1 : 0);
  HorizontalMapRecord* map = Complete(horizontalMapId, state, locks);
  if (map == nullptr) return state;
  if (facesU != nullptr) *facesU = &map->BoundaryFacesU2D;
  if (facesV != nullptr) *facesV = &map->BoundaryFacesV2D;
  return state;
}

Status GetBorderInnerFaces2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& facesU,
                             const Array2D<std::int32_t>*& facesV) {
  Status state = STATUS_OK;
  HorizontalMapRecord* map = Complete(horizontalMapId, state, 2);
  if (map == nullptr) return state;
  facesU = &map->BorderInnerFacesU2D;
  facesV = &map->BorderInnerFacesV2D;
  return state;
}

Status UngetHorizontalMap2D(std::int32_t horizontalMapId, const Array2D<std::int32_t>*& array) {
  const Status state = Instances().Unget(horizontalMapId, "UngetHorizontalMap2D");
  if (state == STATUS_OK) array = nullptr;
  return state;
}

}  // namespace tavro
