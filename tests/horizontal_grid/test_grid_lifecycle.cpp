// Grid instances: IDs, users, kills anywhere in the list, read locks of the array getters, and the states
// that every operation reports for an ID that names no grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global_data/registry.hpp"
#include "horizontal_grid/grid_test_support.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "support/capture.hpp"

namespace tavro {
namespace {

using test::GridFile;
using test::Header;
using test::HorizontalGridTest;

// A one-cell metric grid whose origin tells grids apart.
GridFile Tagged(int tag) {
  // The tag becomes the x of the origin and y stays 0: Tagged(20) writes "20 0", which OriginX
  // reads back as 20.0f.
  const std::string origin = std::to_string(tag) + " 0";
  return Header("1 1", "1 1", "5", origin).XX({"0", "1"}).YY({"0", "1"});
}

// Reads the tag back through the public getter. The function returns a value, so gtest's ASSERT
// macros cannot be used here; a bad status is recorded and the test goes on.
float OriginX(std::int32_t id) {
  float x = 0.0f;
  float y = 0.0f;
  EXPECT_EQ(GetGridOrigin(id, x, y), STATUS_OK);
  return x;
}

TEST_F(HorizontalGridTest, ManyGridsAreConstructedAndKilled) {
  std::vector<std::int32_t> ids;
  // Each grid gets its own file name, grid1.dat to grid40.dat, and its number as tag, so a lookup
  // that lands on the wrong grid shows up as a wrong origin.
  for (int n = 1; n <= 40; ++n) ids.push_back(Build(Tagged(n), "grid" + std::to_string(n) + ".dat"));
  for (int n = 1; n <= 40; ++n) EXPECT_EQ(ids[static_cast<std::size_t>(n - 1)], n);
  // Visits 40, 38, ... 2, against the order of construction, so each grid has to be found by its
  // ID and not by its place in a forward walk.
  for (int n = 40; n >= 1; n -= 2)
    EXPECT_EQ(OriginX(ids[static_cast<std::size_t>(n - 1)]), static_cast<float>(n));
  // Kill from the front, so that every kill unlinks the head of the list.
  for (std::int32_t& id : ids) {
    // The loop variable is a reference, so the kill resets the element in ids itself to 0.
    EXPECT_EQ(KillHorizontalGrid(id), STATUS_OK);
    EXPECT_EQ(id, 0);
  }
  // Every slot is free again: the next grid takes ID 1.
  EXPECT_EQ(Build(Tagged(99)), 1);
}

// IDs 1, 2 and 3 are alive at first. Killing 2 must keep both neighbours reachable, and the later
// kills of 3 and 1 must spare the grid that took over ID 2.
TEST_F(HorizontalGridTest, KillOfTheMiddleGridLeavesTheOthersReachable) {
  std::int32_t first = Build(Tagged(10), "a.dat");
  std::int32_t middle = Build(Tagged(20), "b.dat");
  std::int32_t last = Build(Tagged(30), "c.dat");
  ASSERT_EQ(KillHorizontalGrid(middle), STATUS_OK);
  EXPECT_EQ(middle, 0);
  EXPECT_EQ(OriginX(first), 10.0f);
  EXPECT_EQ(OriginX(last), 30.0f);
  // The freed ID is the lowest free one, and is handed out again.
  EXPECT_EQ(Build(Tagged(40), "d.dat"), 2);
  // The origin is 40 and not 20: the reused ID leads to the new grid and to nothing left of the
  // killed one.
  EXPECT_EQ(OriginX(2), 40.0f);
  EXPECT_EQ(KillHorizontalGrid(last), STATUS_OK);
  EXPECT_EQ(KillHorizontalGrid(first), STATUS_OK);
  EXPECT_EQ(OriginX(2), 40.0f);
}

// A kill takes away one user, and the grid goes with its last one. Build leaves one user and the
// association adds a second, so the first kill reports STATUS_UNFINISHED and keeps the ID; the
// second frees the grid and zeroes it.
TEST_F(HorizontalGridTest, GridUsedByAnotherModuleNeedsTwoKills) {
  std::int32_t id = Build(Tagged(1));
  AssociateInstance(module::HorizontalGrid, id);  // what a grid data instance does on construction
  EXPECT_EQ(KillHorizontalGrid(id), STATUS_UNFINISHED);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(OriginX(id), 1.0f);
  EXPECT_EQ(KillHorizontalGrid(id), STATUS_OK);
  EXPECT_EQ(id, 0);
}

// No grid is built here. Kills, getters and ungets alike must report the state to the caller and
// not stop the program, unlike a positive ID that is unknown.
TEST_F(HorizontalGridTest, IdZeroIsNotConstructedForEveryOperation) {
  std::int32_t id = 0;
  GridBounds size;
  std::int32_t integer = 0;
  float real = 0.0f;
  float other = 0.0f;
  bool flag = false;
  std::string name;
  const Array2D<float>* a = nullptr;
  const Array2D<float>* b = nullptr;
  const Array2D<std::int32_t>* cells = nullptr;
  const Array1D<float>* list = nullptr;
  // The calls run in the order written, since a braced list is evaluated from left to right. The
  // -3 shows that negative IDs are treated like 0.
  const Status states[] = {KillHorizontalGrid(id),
                           GetHorizontalGridSize(id, &size, nullptr),
                           GetGridCoordType(id, integer),
                           GetGridZone(id, integer),
                           GetGridAngle(id, real),
                           GetGridOrigin(id, real, other),
                           GetReferenceLatLon(id, &real, nullptr),
                           GetGridFileName(id, name),
                           GetGridDistortion(id, flag),
                           GetHorizontalGrid(id, {}),
                           GetCellArea(id, a),
                           GetGridGeographic(id, &a, &b),
                           GetCellCenters(id, a, b),
                           GetCoriolis(id, a),
                           GetDefinedCells(id, cells),
                           GetCellAxisAngles(-3, a, b),
                           GetGridPoints(id, &a, nullptr),
                           UngetHorizontalGrid1D(id, list),
                           UngetHorizontalGrid2D(id, a),
                           UngetHorizontalGrid2DInt(id, cells)};
  for (Status state : states) EXPECT_EQ(state, STATUS_NOT_CONSTRUCTED);
  // A refused getter leaves the caller's pointer as it was, here null.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(cells, nullptr);
}

TEST_F(HorizontalGridTest, UnknownIdStops) {
  Build(Tagged(1));
  TAVRO_EXPECT_STOP(
      {
        float x = 0.0f;
        GetGridAngle(7, x);
      },
      "^HorizontalGrid - LocateObjHorizontalGrid - ERR01\n$");
}

// Construction needs an ID of 0 on entry. Here id is already 1, so going on would lose the only
// handle to the first grid.
TEST_F(HorizontalGridTest, ConstructingOnALiveIdStops) {
  std::int32_t id = Build(Tagged(1));
  TAVRO_EXPECT_STOP(ConstructHorizontalGrid(id, "grid.dat"),
                    "^HorizontalGrid - ConstructHorizontalGrid - ERR99\n$");
}

TEST_F(HorizontalGridTest, EveryArrayHandedOutTakesOneReadLock) {
  const std::int32_t id = Build(Tagged(1));
  // Nothing requested: no lock.
  EXPECT_EQ(GetHorizontalGrid(id, {}), STATUS_OK);
  EXPECT_EQ(CheckReadLock(module::HorizontalGrid, id), STATUS_IDLE);

  const Array2D<float>* x = nullptr;
  const Array1D<float>* xx = nullptr;
  HorizontalGridArrays request;
  // A request holds the addresses of the caller's pointers; fields left unset ask for nothing and
  // take no lock.
  request.ConnectionX = &x;
  request.XX = &xx;
  ASSERT_EQ(GetHorizontalGrid(id, request), STATUS_OK);
  ASSERT_NE(x, nullptr);
  // Column 2 lies at XX = 1, moved by the origin's x of 1: 1 + 1 = 2.
  EXPECT_EQ((*x)(1, 2), 2.0f);
  const Array2D<std::int32_t>* cells = nullptr;
  ASSERT_EQ(GetDefinedCells(id, cells), STATUS_OK);
  // Two locks come from the single GetHorizontalGrid call, one per array, and the third from
  // GetDefinedCells.
  EXPECT_EQ(CountReaders(module::HorizontalGrid, id), 3);

  // The scalar getters work on a locked grid and take no lock.
  float angle = 1.0f;
  EXPECT_EQ(GetGridAngle(id, angle), STATUS_OK);
  EXPECT_EQ(CountReaders(module::HorizontalGrid, id), 3);

  EXPECT_EQ(UngetHorizontalGrid2D(id, x), STATUS_OK);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(UngetHorizontalGrid1D(id, xx), STATUS_OK);
  // Two of the three locks are back, so one reader still holds the grid.
  EXPECT_EQ(CheckReadLock(module::HorizontalGrid, id), STATUS_READ_LOCKED);
  EXPECT_EQ(UngetHorizontalGrid2DInt(id, cells), STATUS_OK);
  EXPECT_EQ(CheckReadLock(module::HorizontalGrid, id), STATUS_IDLE);
}

// STATUS_UNFINISHED here means that no array was handed out, so the caller has nothing to give
// back.
TEST_F(HorizontalGridTest, AxisAnglesOfAnUndistortedGridAreRefusedWithoutALock) {
  const std::int32_t id = Build(Tagged(1));
  const Array2D<float>* angleX = nullptr;
  const Array2D<float>* angleY = nullptr;
  EXPECT_EQ(GetCellAxisAngles(id, angleX, angleY), STATUS_UNFINISHED);
  EXPECT_EQ(angleX, nullptr);
  EXPECT_EQ(CheckReadLock(module::HorizontalGrid, id), STATUS_IDLE);
}

TEST_F(HorizontalGridTest, GivingBackMoreThanWasTakenStops) {
  const std::int32_t id = Build(Tagged(1));
  const Array2D<float>* area = nullptr;
  ASSERT_EQ(GetCellArea(id, area), STATUS_OK);
  // The unget sets its argument to null, so a second pointer is kept to try giving the same array
  // back again once the reader count is at 0.
  const Array2D<float>* copy = area;
  ASSERT_EQ(UngetHorizontalGrid2D(id, area), STATUS_OK);
  TAVRO_EXPECT_STOP(
      { UngetHorizontalGrid2D(id, copy); },
      "^ Number of Readers error\\.\n Routine Name    : UngetHorizontalGrid2D\n"
      " Module  Name    : HorizontalGrid\n Instance  ID    : +1\nRead_Unlock - ModuleGlobalData - ERR01\n$");
}

}  // namespace
}  // namespace tavro
