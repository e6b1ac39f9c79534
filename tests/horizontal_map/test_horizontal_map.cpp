// Horizontal maps: cell classes, the halo ring, border cells and faces, the faces open to computation, the
// getters and the order of kills.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "platform/memory.hpp"
#include "platform/parallel.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

// Rows of depths, first row first (i = 1, 2, ...), columns j = 1, 2, ... within a row.
using Depths = std::vector<std::vector<double>>;

// clang-format off
// A 5 x 6 window: boundary cells (-60) at (1, 3) on the window edge and (3, 3) inside, land (-100) at (4, 5), and
// the two thresholds -55 and -90, which belong to no class, at (5, 2) and (5, 4).
const Depths kClasses = {
    {10,  10, -60,  10,   10, 10},
    {10,  10,  10,  10,   10, 10},
    {10,  10, -60,  10,   10, 10},
    {10,  10,  10,  10, -100, 10},
    {10, -55,  10, -90,   10, 10},
};
// A 4 x 6 window of water: bottoms of 5 and 10 m on either side of the U face (2, 4), and two cells standing 1 m
// above the level 0 at (3, 3) and (3, 4).
const Depths kBottoms = {
    {10, 10, 10, 10, 10, 10},
    {10, 10,  5, 10, 10, 10},
    {10, 10, -1, -1, 10, 10},
    {10, 10, 10, 10, 10, 10},
};
// clang-format on

// The construction as a plain serial scatter over the cells, the form the map was first built in: each water
// cell sets its own faces toward the window edge or a boundary neighbour. The map gathers every value from
// the cells beside it on several threads and must give these arrays bit for bit.
struct ReferenceMap {
  Array2D<std::int32_t> water, land, boundary, border, facesU, facesV, innerU, innerV;
};

ReferenceMap SerialMap(const Array2D<float>& depth, const GridBounds& s, const GridBounds& w,
                       const Array2D<std::int32_t>* landModePoints) {
  auto isWater = [](float d) { return d > -55.0f; };
  auto isBoundary = [](float d) { return d > -90.0f && d < -55.0f; };
  ReferenceMap m;
  for (auto* a : {&m.water, &m.land, &m.boundary, &m.border, &m.facesU, &m.facesV, &m.innerU, &m.innerV})
    a->Allocate(s, 0);
  if (landModePoints == nullptr) {
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        const float d = depth(i, j);
        if (isWater(d)) m.water(i, j) = 1;
        if (d < -90.0f) m.land(i, j) = 1;
        if (isBoundary(d)) m.boundary(i, j) = 1;
      }
  } else {
    for (std::int32_t j = s.JLB; j <= s.JUB; ++j)
      for (std::int32_t i = s.ILB; i <= s.IUB; ++i) m.water(i, j) = (*landModePoints)(i, j);
  }
  for (std::int32_t j = s.JLB; j <= s.JUB; ++j) m.boundary(s.ILB, j) = m.boundary(s.IUB, j) = 1;
  for (std::int32_t i = s.ILB; i <= s.IUB; ++i) m.boundary(i, s.JLB) = m.boundary(i, s.JUB) = 1;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    if (isWater(depth(w.ILB, j))) m.border(w.ILB, j) = m.facesV(w.ILB, j) = 1;
    if (isWater(depth(w.IUB, j))) m.border(w.IUB, j) = m.facesV(w.IUB + 1, j) = 1;
  }
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
    if (isWater(depth(i, w.JLB))) m.border(i, w.JLB) = m.facesU(i, w.JLB) = 1;
    if (isWater(depth(i, w.JUB))) m.border(i, w.JUB) = m.facesU(i, w.JUB + 1) = 1;
  }
  for (std::int32_t j = w.JLB + 1; j <= w.JUB - 1; ++j)
    for (std::int32_t i = w.ILB + 1; i <= w.IUB - 1; ++i) {
      if (!isWater(depth(i, j))) continue;
      if (isBoundary(depth(i - 1, j))) m.border(i, j) = m.facesV(i, j) = 1;
      if (isBoundary(depth(i, j - 1))) m.border(i, j) = m.facesU(i, j) = 1;
      if (isBoundary(depth(i + 1, j))) m.border(i, j) = m.facesV(i + 1, j) = 1;
      if (isBoundary(depth(i, j + 1))) m.border(i, j) = m.facesU(i, j + 1) = 1;
    }
  auto inner = [&](std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2) {
    return m.water(i1, j1) == 1 && m.water(i2, j2) == 1 && m.border(i1, j1) + m.border(i2, j2) == 1 ? 1 : 0;
  };
  for (std::int32_t j = w.JLB + 1; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB + 1; i <= w.IUB; ++i) {
      m.innerU(i, j) = inner(i, j - 1, i, j);
      m.innerV(i, j) = inner(i - 1, j, i, j);
    }
  return m;
}

// Depths drawn mostly from water, with boundary cells, land, and the two thresholds in between.
Depths RandomDepths(std::mt19937_64& random, std::size_t rows, std::size_t columns) {
  const double values[] = {10, 10, 10, 3, 10, -60, -70, -100, -55, -90, -99, 10};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(values)) - 1);
  Depths depths(rows, std::vector<double>(columns));
  for (auto& row : depths)
    for (double& d : row) d = values[pick(random)];
  return depths;
}

class HorizontalMapTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDate(t0, 2020, 1, 1, 0, 0, 0);
    SetDate(t1, 2020, 1, 1, 1, 0, 0);
  }

  // Builds the grid and its bathymetry from `depths` (the grid data file takes `extraKeys` too).
  void Build(const Depths& depths, GridDataOptions options = {}, const std::string& extraKeys = "") {
    const int rows = static_cast<int>(depths.size());
    const int columns = static_cast<int>(depths.front().size());
    std::vector<std::string> values;
    for (const auto& row : depths)
      for (double d : row) values.push_back(std::to_string(d));
    dir.Write("bathymetry.dat", test::MetricGrid(rows, columns) + extraKeys + test::Block2D(values));
    ConstructHorizontalGrid(gridId, "bathymetry.dat");
    options.fileName = "bathymetry.dat";
    ConstructGridData(dataId, gridId, options);
    ASSERT_EQ(GetHorizontalGridSize(gridId, &size, &work), STATUS_OK);
  }

  void BuildWater(const Depths& depths) {
    Build(depths);
    ConstructHorizontalMapWater(mapId, dataId, gridId, t0);
  }

  using Getter = Status (*)(std::int32_t, const Array2D<std::int32_t>*&);

  // A copy of one array of the map (given back at once).
  Array2D<std::int32_t> Points(Getter getter) {
    const Array2D<std::int32_t>* array = nullptr;
    EXPECT_EQ(getter(mapId, array), STATUS_OK);
    Array2D<std::int32_t> copy = *array;
    EXPECT_EQ(UngetHorizontalMap2D(mapId, array), STATUS_OK);
    return copy;
  }

  std::pair<Array2D<std::int32_t>, Array2D<std::int32_t>> BoundaryFaces() {
    const Array2D<std::int32_t>* u = nullptr;
    const Array2D<std::int32_t>* v = nullptr;
    EXPECT_EQ(GetBoundaryFaces2D(mapId, &u, &v), STATUS_OK);
    auto faces = std::make_pair(*u, *v);
    UngetHorizontalMap2D(mapId, u);
    UngetHorizontalMap2D(mapId, v);
    return faces;
  }

  std::pair<Array2D<std::int32_t>, Array2D<std::int32_t>> ComputeFaces() {
    const Array2D<std::int32_t>* u = nullptr;
    const Array2D<std::int32_t>* v = nullptr;
    EXPECT_EQ(GetComputeFaces2D(mapId, u, v), STATUS_OK);
    auto faces = std::make_pair(*u, *v);
    UngetHorizontalMap2D(mapId, u);
    UngetHorizontalMap2D(mapId, v);
    return faces;
  }

  Array2D<float> Level(float value) const { return Array2D<float>(size, value); }

  test::TempDir dir;
  DateTime t0;
  DateTime t1;
  std::int32_t gridId = 0;
  std::int32_t dataId = 0;
  std::int32_t mapId = 0;
  GridBounds size;
  GridBounds work;
};

TEST_F(HorizontalMapTest, CellsAreClassifiedByTheirDepth) {
  BuildWater(kClasses);
  const auto water = Points(GetWaterPoints2D);
  const auto land = Points(GetLandPoints2D);
  const auto boundary = Points(GetBoundaryPoints2D);
  struct Cell {
    std::int32_t i, j;
    int water, land, boundary;
  };
  for (const Cell& c : {Cell{1, 1, 1, 0, 0}, Cell{1, 3, 0, 0, 1}, Cell{3, 3, 0, 0, 1}, Cell{4, 5, 0, 1, 0},
                        Cell{5, 2, 0, 0, 0}, Cell{5, 4, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "cell " << c.i << "," << c.j);
    EXPECT_EQ(water(c.i, c.j), c.water);
    EXPECT_EQ(land(c.i, c.j), c.land);
    EXPECT_EQ(boundary(c.i, c.j), c.boundary);
  }
}

TEST_F(HorizontalMapTest, TheHaloRingIsBoundaryAndNeverWater) {
  BuildWater(kClasses);
  const auto water = Points(GetWaterPoints2D);
  const auto boundary = Points(GetBoundaryPoints2D);
  for (std::int32_t i = size.ILB; i <= size.IUB; ++i)
    for (std::int32_t j = size.JLB; j <= size.JUB; ++j) {
      const bool ring = i == size.ILB || i == size.IUB || j == size.JLB || j == size.JUB;
      if (!ring) continue;
      EXPECT_EQ(boundary(i, j), 1) << i << "," << j;
      EXPECT_EQ(water(i, j), 0) << i << "," << j;
    }
}

TEST_F(HorizontalMapTest, WaterCellsOnTheWindowEdgeAreBorderCellsWithTheirEdgeFaces) {
  BuildWater(kClasses);
  const auto border = Points(GetBorderWaterPoints2D);
  const auto [u, v] = BoundaryFaces();
  // First row: the lower V face of every water cell, also far from any boundary cell.
  for (std::int32_t j : {1, 2, 4, 5, 6}) {
    EXPECT_EQ(border(1, j), 1) << j;
    EXPECT_EQ(v(1, j), 1) << j;
  }
  EXPECT_EQ(v(1, 3), 0);  // a boundary cell is no water cell
  // Last row: the upper V faces; the cells in no class have none.
  for (std::int32_t j : {1, 3, 5, 6}) EXPECT_EQ(v(6, j), 1) << j;
  EXPECT_EQ(v(6, 2), 0);
  EXPECT_EQ(v(6, 4), 0);
  // First and last columns.
  for (std::int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(border(i, 1), 1) << i;
    EXPECT_EQ(border(i, 6), 1) << i;
    EXPECT_EQ(u(i, 1), 1) << i;
    EXPECT_EQ(u(i, 7), 1) << i;
  }
  // The cell next to the boundary cell (1, 3) lies on the edge: the neighbour rule does not look at it.
  EXPECT_EQ(u(1, 3), 0);
}

TEST_F(HorizontalMapTest, InnerWaterCellsNextToABoundaryCellAreBorderCells) {
  BuildWater(kClasses);
  const auto border = Points(GetBorderWaterPoints2D);
  const auto [u, v] = BoundaryFaces();
  // Around the boundary cell (3, 3), and (2, 3) also below (1, 3).
  for (auto [i, j] : {std::pair{2, 3}, std::pair{4, 3}, std::pair{3, 2}, std::pair{3, 4}})
    EXPECT_EQ(border(i, j), 1) << i << "," << j;
  EXPECT_EQ(v(2, 3), 1);  // toward (1, 3)
  EXPECT_EQ(v(3, 3), 1);  // (2, 3) toward (3, 3)
  EXPECT_EQ(v(4, 3), 1);  // (4, 3) toward (3, 3)
  EXPECT_EQ(u(3, 3), 1);  // (3, 2) toward (3, 3)
  EXPECT_EQ(u(3, 4), 1);  // (3, 4) toward (3, 3)
  // Land and cells in no class make no border.
  for (auto [i, j] : {std::pair{2, 2}, std::pair{3, 5}, std::pair{4, 4}, std::pair{2, 5}})
    EXPECT_EQ(border(i, j), 0) << i << "," << j;
}

TEST_F(HorizontalMapTest, InnerFacesOfTheBorderJoinABorderCellAndAnInnerWaterCell) {
  BuildWater(kClasses);
  const Array2D<std::int32_t>* u = nullptr;
  const Array2D<std::int32_t>* v = nullptr;
  ASSERT_EQ(GetBorderInnerFaces2D(mapId, u, v), STATUS_OK);
  EXPECT_EQ((*u)(2, 2), 1);  // (2, 1) border, (2, 2) inner
  EXPECT_EQ((*u)(2, 3), 1);  // (2, 2) inner, (2, 3) border
  EXPECT_EQ((*u)(2, 5), 0);  // two inner cells
  EXPECT_EQ((*u)(5, 6), 0);  // two border cells
  EXPECT_EQ((*v)(2, 2), 1);
  EXPECT_EQ((*v)(4, 4), 1);  // (3, 4) border, (4, 4) inner
  EXPECT_EQ((*v)(3, 3), 0);  // (3, 3) is no water cell
  UngetHorizontalMap2D(mapId, u);
  UngetHorizontalMap2D(mapId, v);
}

TEST_F(HorizontalMapTest, FacesOpenWhereTheWaterStandsAboveBothBottoms) {
  BuildWater(kBottoms);
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(0.0f), 0.0f, t1), STATUS_OK);
  auto [u, v] = ComputeFaces();
  EXPECT_EQ(u(2, 4), 1);  // bottoms 5 and 10 below the level
  EXPECT_EQ(u(3, 4), 0);  // both bottoms above the level
  EXPECT_EQ(v(3, 3), 0);  // the water of (2, 3) does not stand above the bottom of (3, 3)
  EXPECT_EQ(v(2, 3), 1);  // border cell (1, 3) and inner cell (2, 3)
  // Two border cells: never computed, although the water stands above both.
  EXPECT_EQ(u(1, 3), 0);
  EXPECT_EQ(v(2, 1), 0);
  const auto open = Points(GetOpenPoints2D);
  EXPECT_EQ(open(2, 3), 1);
  EXPECT_EQ(open(3, 3), 0);  // every face of the dry cell is closed

  // A minimum water column of 6 m closes the face over the 5 m bottom.
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(0.0f), 6.0f, t1), STATUS_OK);
  std::tie(u, v) = ComputeFaces();
  EXPECT_EQ(u(2, 4), 0);
  EXPECT_EQ(u(2, 3), 0);  // 10 m and 5 m
  EXPECT_EQ(u(2, 6), 1);  // 10 m on both sides
}

TEST_F(HorizontalMapTest, TheDoublePrecisionUpdateGivesTheSameFaces) {
  BuildWater(kBottoms);
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(0.0f), 0.0f, t1), STATUS_OK);
  const auto [u4, v4] = ComputeFaces();
  const auto open4 = Points(GetOpenPoints2D);
  ASSERT_EQ(UpdateComputeFaces2D_R8(mapId, Array2D<double>(size, 0.0), 0.0f, t1), STATUS_OK);
  const auto [u8, v8] = ComputeFaces();
  const auto open8 = Points(GetOpenPoints2D);
  for (std::int32_t i = size.ILB; i <= size.IUB; ++i)
    for (std::int32_t j = size.JLB; j <= size.JUB; ++j) {
      EXPECT_EQ(u8(i, j), u4(i, j)) << i << "," << j;
      EXPECT_EQ(v8(i, j), v4(i, j)) << i << "," << j;
      EXPECT_EQ(open8(i, j), open4(i, j)) << i << "," << j;
    }
  // The 64-bit level is compared as it is: 1e-9 above a bottom at the level opens the face.
  Array2D<double> level(size, -10.0);
  level(2, 3) = -5.0 + 1e-9;
  level(2, 4) = -10.0;
  ASSERT_EQ(UpdateComputeFaces2D_R8(mapId, level, 0.0f, t1), STATUS_OK);
  const auto [u, v] = ComputeFaces();
  EXPECT_EQ(u(2, 4), 1);
  EXPECT_EQ(u(2, 6), 0);
}

TEST_F(HorizontalMapTest, TheUpdateMovesTheTimeOfTheFaces) {
  BuildWater(kBottoms);
  const Array2D<std::int32_t>* u = nullptr;
  const Array2D<std::int32_t>* v = nullptr;
  ASSERT_EQ(GetComputeFaces2D(mapId, u, v, &t0), STATUS_OK);
  EXPECT_EQ(CountReaders(module::HorizontalMap, mapId), 2);
  // Only an idle map is updated.
  EXPECT_EQ(UpdateComputeFaces2D_R4(mapId, Level(0.0f), 0.0f, t1), STATUS_READ_LOCKED);
  UngetHorizontalMap2D(mapId, u);
  UngetHorizontalMap2D(mapId, v);
  EXPECT_EQ(UpdateComputeFaces2D_R4(0, Level(0.0f), 0.0f, t1), STATUS_NOT_CONSTRUCTED);
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(0.0f), 0.0f, t1), STATUS_OK);
  EXPECT_EQ(GetComputeFaces2D(mapId, u, v, &t1), STATUS_OK);
  UngetHorizontalMap2D(mapId, u);
  UngetHorizontalMap2D(mapId, v);
  TAVRO_EXPECT_STOP(GetComputeFaces2D(mapId, u, v, &t0),
                    "^GetComputeFaces2D - ModuleHorizontalMap - ERR01\n$");
}

TEST_F(HorizontalMapTest, LandModeTakesTheGivenPointsAsWater) {
  Build(kClasses);
  Array2D<std::int32_t> points(size, 0);
  points(2, 2) = 1;
  points(2, 3) = 1;
  points(4, 5) = 1;  // a land cell by its depth
  ConstructHorizontalMapLand(mapId, dataId, gridId, t0, points);
  const auto water = Points(GetWaterPoints2D);
  const auto land = Points(GetLandPoints2D);
  const auto boundary = Points(GetBoundaryPoints2D);
  const auto border = Points(GetBorderWaterPoints2D);
  for (std::int32_t i = size.ILB; i <= size.IUB; ++i)
    for (std::int32_t j = size.JLB; j <= size.JUB; ++j) {
      const bool ring = i == size.ILB || i == size.IUB || j == size.JLB || j == size.JUB;
      EXPECT_EQ(water(i, j), points(i, j));
      EXPECT_EQ(land(i, j), 0);
      EXPECT_EQ(boundary(i, j), ring ? 1 : 0) << i << "," << j;
    }
  // Border cells still follow the depths.
  EXPECT_EQ(border(2, 3), 1);
  EXPECT_EQ(border(1, 1), 1);
  EXPECT_EQ(border(2, 2), 0);

  // Land mode turns the depths round: the face between (2, 2) and (2, 3), both 10, opens for a level
  // above 10.
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(20.0f), 0.0f, t1), STATUS_OK);
  EXPECT_EQ(ComputeFaces().first(2, 3), 1);
  EXPECT_EQ(Points(GetOpenPoints2D)(2, 2), 1);
  ASSERT_EQ(UpdateComputeFaces2D_R4(mapId, Level(5.0f), 0.0f, t1), STATUS_OK);
  EXPECT_EQ(ComputeFaces().first(2, 3), 0);
  EXPECT_EQ(Points(GetOpenPoints2D)(2, 2), 0);
}

// Random windows from one row or column up to a window split over several threads (its column runs meet
// inside water, boundary and land alike), in both modes, on 1, 2 and 7 threads.
TEST_F(HorizontalMapTest, TheArraysAreTheSerialConstructionsOnAnyNumberOfThreads) {
  std::mt19937_64 random(12);
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {181, 661}};
  for (const auto& [rows, columns] : shapes) {
    for (const bool landMode : {false, true}) {
      test::ResetProcessState();
      gridId = dataId = mapId = 0;
      Build(RandomDepths(random, rows, columns));
      const Array2D<float>* depth = nullptr;
      ASSERT_EQ(GetGridData(dataId, depth), STATUS_OK);
      Array2D<std::int32_t> points(size, 0);
      std::bernoulli_distribution isWater(0.7);
      for (std::int32_t j = size.JLB; j <= size.JUB; ++j)
        for (std::int32_t i = size.ILB; i <= size.IUB; ++i) points(i, j) = isWater(random) ? 1 : 0;
      const ReferenceMap expected = SerialMap(*depth, size, work, landMode ? &points : nullptr);
      ASSERT_EQ(UngetGridData(dataId, depth), STATUS_OK);

      for (const std::int32_t threads : {1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << (landMode ? " land" : " water")
                                        << " mode, " << threads << " threads");
        {
          const test::ThreadCount threadCount(threads);
          if (landMode)
            ConstructHorizontalMapLand(mapId, dataId, gridId, t0, points);
          else
            ConstructHorizontalMapWater(mapId, dataId, gridId, t0);
        }
        const auto [boundaryU, boundaryV] = BoundaryFaces();
        const Array2D<std::int32_t>* innerU = nullptr;
        const Array2D<std::int32_t>* innerV = nullptr;
        ASSERT_EQ(GetBorderInnerFaces2D(mapId, innerU, innerV), STATUS_OK);
        const Array2D<std::int32_t>* want[] = {&expected.water,  &expected.land,   &expected.boundary,
                                               &expected.border, &expected.facesU, &expected.facesV,
                                               &expected.innerU, &expected.innerV};
        const Array2D<std::int32_t> got[] = {Points(GetWaterPoints2D),
                                             Points(GetLandPoints2D),
                                             Points(GetBoundaryPoints2D),
                                             Points(GetBorderWaterPoints2D),
                                             boundaryU,
                                             boundaryV,
                                             *innerU,
                                             *innerV};
        for (std::size_t k = 0; k < std::size(want); ++k) {
          SCOPED_TRACE(testing::Message() << "array " << k);
          ASSERT_EQ(got[k].bounds(), size);
          EXPECT_TRUE(std::equal(got[k].data(), got[k].data() + got[k].size(), want[k]->data()));
        }
        UngetHorizontalMap2D(mapId, innerU);
        UngetHorizontalMap2D(mapId, innerV);
        ASSERT_EQ(KillHorizontalMap(mapId), STATUS_OK);
      }
    }
  }
}

// The expected text of an out-of-memory stop of a map array.
std::string MapArrayStop(std::string_view routine, std::string_view name, int code, const GridBounds& size) {
  return test::ExactRegex(" Not enough memory for the map array " + std::string(name) + ": " +
                          std::to_string(Array2D<std::int32_t>::Bytes(size)) + " bytes\n" +
                          std::string(routine) + " - ModuleHorizontalMap - ERR" + std::to_string(code) +
                          "\n");
}

// Construction allocates the water points alone; the ten other arrays are allocated for the first client that
// asks, in the constructor's order and with its messages, and a client refused for want of memory can ask
// again.
TEST_F(HorizontalMapTest, TheOtherArraysAreMadeForTheFirstClientThatAsks) {
  Build(kClasses);
  platform::FailAllocationForTesting(2);  // the allocation after the water points
  ConstructHorizontalMapWater(mapId, dataId, gridId, t0);
  const char* const names[] = {"OpenPoints2D",       "LandPoints2D",     "BorderWaterPoints2D",
                               "BoundaryPoints2D",   "ComputeFacesU2D",  "ComputeFacesV2D",
                               "BoundaryFacesU2D",   "BoundaryFacesV2D", "BorderInnerFacesU2D",
                               "BorderInnerFacesV2D"};
  const Array2D<std::int32_t>* land = nullptr;
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(names[n - 1]);
    if (n > 1) platform::FailAllocationForTesting(n);
    TAVRO_EXPECT_STOP(GetLandPoints2D(mapId, land),
                      MapArrayStop("ConstructHorizontalMapWater", names[n - 1], 10 + n, size));
    platform::FailAllocationForTesting(0);
  }
  EXPECT_EQ(CountReaders(module::HorizontalMap, mapId), 0) << "a refused client holds no lock";
  ASSERT_EQ(GetLandPoints2D(mapId, land), STATUS_OK);
  EXPECT_EQ((*land)(4, 5), 1);
  EXPECT_EQ(UngetHorizontalMap2D(mapId, land), STATUS_OK);
  // Made once: a second client allocates nothing.
  platform::FailAllocationForTesting(1);
  EXPECT_EQ(Points(GetBoundaryPoints2D)(3, 3), 1);
  platform::FailAllocationForTesting(0);
}

// Every way a client reaches the arrays after the water points makes them first; the water points alone
// make nothing. Land mode carries its own constructor's messages.
TEST_F(HorizontalMapTest, EveryClientOfTheOtherArraysMakesThem) {
  using Ask = std::function<void(std::int32_t)>;
  const Array2D<std::int32_t>* a = nullptr;
  const Array2D<std::int32_t>* b = nullptr;
  const Array2D<float> level(GridBounds{0, 6, 0, 7}, 0.0f);
  const Array2D<double> levelR8(GridBounds{0, 6, 0, 7}, 0.0);
  const std::pair<const char*, Ask> clients[] = {
      {"GetOpenPoints2D", [&](std::int32_t id) { GetOpenPoints2D(id, a); }},
      {"GetLandPoints2D", [&](std::int32_t id) { GetLandPoints2D(id, a); }},
      {"GetBorderWaterPoints2D", [&](std::int32_t id) { GetBorderWaterPoints2D(id, a); }},
      {"GetBoundaryPoints2D", [&](std::int32_t id) { GetBoundaryPoints2D(id, a); }},
      {"GetComputeFaces2D", [&](std::int32_t id) { GetComputeFaces2D(id, a, b); }},
      {"GetBoundaryFaces2D", [&](std::int32_t id) { GetBoundaryFaces2D(id, &a, nullptr); }},
      {"GetBorderInnerFaces2D", [&](std::int32_t id) { GetBorderInnerFaces2D(id, a, b); }},
      {"UpdateComputeFaces2D_R4", [&](std::int32_t id) { UpdateComputeFaces2D_R4(id, level, 0.0f, t1); }},
      {"UpdateComputeFaces2D_R8", [&](std::int32_t id) { UpdateComputeFaces2D_R8(id, levelR8, 0.0f, t1); }}};
  Build(kClasses);
  ASSERT_EQ(size, (GridBounds{0, 6, 0, 7}));
  Array2D<std::int32_t> points(size, 1);
  for (const bool landMode : {false, true}) {
    const char* routine = landMode ? "ConstructHorizontalMapLand" : "ConstructHorizontalMapWater";
    for (const auto& [name, ask] : clients) {
      SCOPED_TRACE(std::string(routine) + ", " + name);
      if (landMode)
        ConstructHorizontalMapLand(mapId, dataId, gridId, t0, points);
      else
        ConstructHorizontalMapWater(mapId, dataId, gridId, t0);
      platform::FailAllocationForTesting(1);
      ASSERT_EQ(GetWaterPoints2D(mapId, a), STATUS_OK);
      EXPECT_EQ(UngetHorizontalMap2D(mapId, a), STATUS_OK);
      TAVRO_EXPECT_STOP(ask(mapId), MapArrayStop(routine, "OpenPoints2D", 11, size));
      platform::FailAllocationForTesting(0);
      ASSERT_EQ(KillHorizontalMap(mapId), STATUS_OK);
    }
  }
}

// A time-varying bathymetry can change after the map is built, so its map makes every array at once: the
// classes and the border stay those of the depths at construction.
TEST_F(HorizontalMapTest, AMapOfATimeVaryingBathymetryIsCompleteAtOnce) {
  DateTime end;
  SetDate(end, 2020, 1, 2, 0, 0, 0);
  std::int32_t timeId = 0;
  StartComputeTime(timeId, t0, end, 60.0f, false);
  GridDataOptions options;
  options.timeId = timeId;
  Build(kClasses, options, "EVOLUTION : 1\nEVOLUTION_FILE : evolution.hdf5\nPROPERTY_NAME : depth\n");
  bool evolution = false;
  ASSERT_EQ(GetGridDataEvolution(dataId, evolution), STATUS_OK);
  ASSERT_TRUE(evolution);

  platform::FailAllocationForTesting(2);
  TAVRO_EXPECT_STOP(ConstructHorizontalMapWater(mapId, dataId, gridId, t0),
                    MapArrayStop("ConstructHorizontalMapWater", "OpenPoints2D", 11, size));
  platform::FailAllocationForTesting(0);

  test::ResetProcessState();
  gridId = dataId = mapId = 0;
  timeId = 0;
  StartComputeTime(timeId, t0, end, 60.0f, false);
  options.timeId = timeId;
  Build(kClasses, options, "EVOLUTION : 1\nEVOLUTION_FILE : evolution.hdf5\nPROPERTY_NAME : depth\n");
  ConstructHorizontalMapWater(mapId, dataId, gridId, t0);
  Array2D<float> change(size, 0.0f);
  change(2, 4) = -80.0f;  // 10 m of water becomes a boundary cell beside the inner cell (2, 5)
  ASSERT_EQ(ModifyGridData(dataId, change), STATUS_OK);
  EXPECT_EQ(Points(GetBoundaryPoints2D)(2, 4), 0);
  EXPECT_EQ(Points(GetBorderWaterPoints2D)(2, 5), 0);
}

TEST_F(HorizontalMapTest, GettersCountTheirLocks) {
  BuildWater(kClasses);
  const Array2D<std::int32_t>* a = nullptr;
  EXPECT_EQ(GetWaterPoints2D(0, a), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(UngetHorizontalMap2D(mapId, a), STATUS_IDLE);
  ASSERT_EQ(GetWaterPoints2D(mapId, a), STATUS_OK);
  const Array2D<std::int32_t>* u = nullptr;
  ASSERT_EQ(GetBoundaryFaces2D(mapId, &u, nullptr), STATUS_OK);  // only what is asked for
  EXPECT_EQ(CountReaders(module::HorizontalMap, mapId), 2);
  EXPECT_EQ(UngetHorizontalMap2D(mapId, a), STATUS_OK);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(UngetHorizontalMap2D(mapId, u), STATUS_OK);
  EXPECT_EQ(CountReaders(module::HorizontalMap, mapId), 0);
  // The bathymetry borrowed at construction was given back.
  EXPECT_EQ(CountReaders(module::GridData, dataId), 0);
  TAVRO_EXPECT_STOP(GetWaterPoints2D(mapId + 1, a), "^ModuleHorizontalMap - LocateMe - ERR01\n$");
  TAVRO_EXPECT_STOP(ConstructHorizontalMapWater(mapId, dataId, gridId, t0),
                    "^ModuleHorizontalMap - ConstructHorizontalMapWater - ERR99\n$");
}

TEST_F(HorizontalMapTest, KillsGoFromTheMapToTheGrid) {
  BuildWater(kClasses);
  EXPECT_EQ(CountUsers(module::GridData, dataId), 2);
  EXPECT_EQ(CountUsers(module::HorizontalGrid, gridId), 3);
  std::int32_t none = 0;
  EXPECT_EQ(KillHorizontalMap(none), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(KillHorizontalMap(mapId), STATUS_OK);
  EXPECT_EQ(mapId, 0);
  EXPECT_EQ(KillGridData(dataId), STATUS_OK);
  EXPECT_EQ(KillHorizontalGrid(gridId), STATUS_OK);
  EXPECT_EQ(gridId, 0);
}

TEST_F(HorizontalMapTest, KillingTheGridDataFirstLeavesTheMapsKillToStop) {
  BuildWater(kClasses);
  const std::int32_t id = dataId;
  EXPECT_EQ(KillGridData(dataId), STATUS_UNFINISHED);
  EXPECT_EQ(dataId, id);
  TAVRO_EXPECT_STOP(KillHorizontalMap(mapId), "^KillHorizontalMap - ModuleHorizontalMap - ERR01\n$");
}

TEST_F(HorizontalMapTest, KillingTheGridTooOftenLeavesTheMapsKillToStop) {
  BuildWater(kClasses);
  std::int32_t first = gridId;
  std::int32_t second = gridId;
  EXPECT_EQ(KillHorizontalGrid(first), STATUS_UNFINISHED);
  EXPECT_EQ(KillHorizontalGrid(second), STATUS_UNFINISHED);
  EXPECT_EQ(first, gridId);
  TAVRO_EXPECT_STOP(KillHorizontalMap(mapId), "^KillHorizontalMap - ModuleHorizontalMap - ERR02\n$");
}

}  // namespace
}  // namespace tavro
