// Shared support of the horizontal grid tests: a fixture that builds grids in a fresh working directory from
// the text of support/grid_text.hpp, and a view of a grid's arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "global_data/registry.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

// Every test runs in a fresh working directory (and, as every test, in a fresh process state).
class HorizontalGridTest : public testing::Test {
 protected:
  // Writes `file` as "grid.dat" and constructs a grid on it.
  std::int32_t Build(const GridFile& file, std::string_view name = "grid.dat") {
    m_dir.Write(name, file.text());
    std::int32_t id = 0;
    ConstructHorizontalGrid(id, name);
    return id;
  }
  void Write(const GridFile& file, std::string_view name = "grid.dat") { m_dir.Write(name, file.text()); }

  TempDir m_dir;
};

// Every array of a grid, taken with the getters (the read locks stay taken: the tests only look).
struct GridView {
  explicit GridView(std::int32_t id) {
    HorizontalGridArrays request;
    request.ConnectionX = &ConnectionX;
    request.ConnectionY = &ConnectionY;
    request.XX_Center = &XX_Center;
    request.YY_Center = &YY_Center;
    request.XX = &XX;
    request.YY = &YY;
    request.FaceLengthV = &FaceLengthV;
    request.FaceLengthU = &FaceLengthU;
    request.CenterDistanceX = &CenterDistanceX;
    request.CenterDistanceY = &CenterDistanceY;
    request.CellWidthX = &CellWidthX;
    request.CellWidthY = &CellWidthY;
    request.FaceUDistanceY = &FaceUDistanceY;
    request.FaceVDistanceX = &FaceVDistanceX;
    EXPECT_EQ(GetHorizontalGrid(id, request), STATUS_OK);
    EXPECT_EQ(GetCellArea(id, CellArea), STATUS_OK);
    EXPECT_EQ(GetGridGeographic(id, &CenterLatitude, &CenterLongitude, &CornerLatitude, &CornerLongitude),
              STATUS_OK);
    EXPECT_EQ(GetGridPoints(id, &CenterX, &CenterY, &FaceUX, &FaceUY, &FaceVX, &FaceVY), STATUS_OK);
    EXPECT_EQ(GetCoriolis(id, Coriolis), STATUS_OK);
    EXPECT_EQ(GetDefinedCells(id, DefinedCells), STATUS_OK);
  }

  const Array2D<float>* ConnectionX = nullptr;
  const Array2D<float>* ConnectionY = nullptr;
  const Array1D<float>* XX_Center = nullptr;
  const Array1D<float>* YY_Center = nullptr;
  const Array1D<float>* XX = nullptr;
  const Array1D<float>* YY = nullptr;
  const Array2D<float>* FaceLengthV = nullptr;
  const Array2D<float>* FaceLengthU = nullptr;
  const Array2D<float>* CenterDistanceX = nullptr;
  const Array2D<float>* CenterDistanceY = nullptr;
  const Array2D<float>* CellWidthX = nullptr;
  const Array2D<float>* CellWidthY = nullptr;
  const Array2D<float>* FaceUDistanceY = nullptr;
  const Array2D<float>* FaceVDistanceX = nullptr;
  const Array2D<float>* CellArea = nullptr;
  const Array2D<float>* CenterLatitude = nullptr;
  const Array2D<float>* CenterLongitude = nullptr;
  const Array2D<float>* CornerLatitude = nullptr;
  const Array2D<float>* CornerLongitude = nullptr;
  const Array2D<float>* CenterX = nullptr;
  const Array2D<float>* CenterY = nullptr;
  const Array2D<float>* FaceUX = nullptr;
  const Array2D<float>* FaceUY = nullptr;
  const Array2D<float>* FaceVX = nullptr;
  const Array2D<float>* FaceVY = nullptr;
  const Array2D<float>* Coriolis = nullptr;
  const Array2D<std::int32_t>* DefinedCells = nullptr;
};

}  // namespace tavro::test
