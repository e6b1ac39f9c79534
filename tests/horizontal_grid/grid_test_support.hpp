// Shared support of the horizontal grid tests: grid data file text, a fixture that builds grids in a fresh
// working directory, and a view of a grid's arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "global_data/registry.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

// The text of a grid data file, built key by key and block by block.
class GridFile {
 public:
  GridFile& Key(std::string_view key, std::string_view value) {
    m_text.append(key).append(" : ").append(value).push_back('\n');
    return *this;
  }
  GridFile& Block(std::string_view begin, std::string_view end,
                  std::initializer_list<std::string_view> lines) {
    m_text.append(begin).push_back('\n');
    for (std::string_view line : lines) m_text.append(line).push_back('\n');
    m_text.append(end).push_back('\n');
    return *this;
  }
  GridFile& XX(std::initializer_list<std::string_view> values) {
    return Block("<BeginXX>", "<EndXX>", values);
  }
  GridFile& YY(std::initializer_list<std::string_view> values) {
    return Block("<BeginYY>", "<EndYY>", values);
  }
  GridFile& Corners(std::initializer_list<std::string_view> lines) {
    return Block("<CornersXY>", "<\\CornersXY>", lines);
  }
  // Any text, for blocks built in a loop.
  GridFile& Raw(std::string_view text) {
    m_text.append(text);
    return *this;
  }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

// Header keys of a grid of rows ilb..iub and columns jlb..jub with the given COORD_TIP and ORIGIN.
inline GridFile Header(std::string_view rows, std::string_view columns, std::string_view coordTip,
                       std::string_view origin = "0 0") {
  GridFile file;
  file.Key("ILB_IUB", rows).Key("JLB_JUB", columns).Key("COORD_TIP", coordTip).Key("ORIGIN", origin);
  return file;
}

// Every test starts with an empty registry in a fresh working directory.
class HorizontalGridTest : public testing::Test {
 protected:
  void SetUp() override { ResetRegistryForTesting(); }

  // Writes `file` as "grid.dat" and constructs a grid on it.
  std::int32_t Build(const GridFile& file, std::string_view name = "grid.dat") {
    m_dir.Write(name, file.text());
    std::int32_t id = 0;
    EXPECT_EQ(ConstructHorizontalGrid(id, name), STATUS_OK);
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
