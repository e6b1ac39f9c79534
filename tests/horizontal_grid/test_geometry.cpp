// Derived geometry: the worked examples of lattice, rotated, geographic, simple geographic and circular
// grids, the projected types through the grid, the halo, and the single/double precision rules of each
// mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "horizontal_grid/grid_test_support.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/number_text.hpp"

namespace tavro {
namespace {

using test::GridFile;
using test::GridView;
using test::Header;
using test::HorizontalGridTest;

// The grid mapping's constants: pi in single precision, the degree factor built from it in double, the
// sphere.
constexpr double kPiSingle = static_cast<double>(3.1415927f);
constexpr double kD = 180.0 / kPiSingle;
constexpr double kR = 6378000.0;

// Coriolis parameter of a latitude in degrees. The grid keeps 1.453472e-4 and pi as single-precision
// constants and stores a single-precision result, which together move it by up to about 1.1e-11 1/s near 45
// degrees.
double Coriolis(double latitudeDegrees) {
  return 1.453472e-4 * std::sin(latitudeDegrees * std::numbers::pi / 180.0);
}
constexpr double kCoriolisTolerance = 2e-11;

// The metric grid of the worked example: XX = 0, 100, 200; YY = 0, 50; ORIGIN 1000 2000.
GridFile MetricGrid(std::string_view angle = "0", std::string_view xx = "0 100 200") {
  GridFile file = Header("1 1", "1 2", "5", "1000 2000").Key("LATITUDE", "38").Key("GRID_ANGLE", angle);
  if (xx == "0 100 200")
    file.XX({"0", "100", "200"});
  else
    file.XX({"200", "100", "0"});
  return file.YY({"0", "50"});
}

TEST_F(HorizontalGridTest, MetricGridMovedByTheOrigin) {
  const std::int32_t id = Build(MetricGrid());
  GridView g(id);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ((*g.ConnectionX)(i, 1), 1000.0f);
    EXPECT_EQ((*g.ConnectionX)(i, 2), 1100.0f);
    EXPECT_EQ((*g.ConnectionX)(i, 3), 1200.0f);
  }
  EXPECT_EQ((*g.ConnectionY)(1, 3), 2000.0f);
  EXPECT_EQ((*g.ConnectionY)(2, 3), 2050.0f);
  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ((*g.CellWidthX)(1, j), 100.0f);
    EXPECT_EQ((*g.CellWidthY)(1, j), 50.0f);
    EXPECT_EQ((*g.CellArea)(1, j), 5000.0f);
  }
  EXPECT_EQ((*g.CenterX)(1, 1), 1050.0f);
  EXPECT_EQ((*g.CenterY)(1, 1), 2025.0f);
  EXPECT_EQ((*g.FaceUX)(1, 3), 1200.0f);
  EXPECT_EQ((*g.FaceUY)(1, 3), 2025.0f);
  EXPECT_EQ((*g.FaceVX)(2, 2), 1150.0f);
  EXPECT_EQ((*g.FaceVY)(2, 2), 2050.0f);
  EXPECT_EQ((*g.CenterDistanceX)(1, 1), 100.0f);
  EXPECT_EQ((*g.CenterDistanceX)(1, 2), kRealFill);  // stored at the lower index: the last column has none
  EXPECT_EQ((*g.FaceVDistanceX)(2, 1), 100.0f);
  EXPECT_EQ((*g.CenterDistanceY)(1, 1), kRealFill);  // a single row has no neighbour in Y
  EXPECT_EQ((*g.FaceUDistanceY)(1, 1), kRealFill);
  // The per-column and per-row lists are in the units of XX and YY, without the origin.
  EXPECT_EQ((*g.XX_Center)(2), 150.0f);
  EXPECT_EQ((*g.YY_Center)(1), 25.0f);
  EXPECT_EQ((*g.XX_Center)(0), kRealFill);
  // Metric grids: every cell at the reference position, no corner positions, Coriolis of LATITUDE.
  EXPECT_EQ((*g.CenterLatitude)(1, 2), 38.0f);
  EXPECT_EQ((*g.CornerLatitude)(1, 1), kRealFill);
  EXPECT_EQ((*g.CornerLongitude)(2, 3), kRealFill);
  EXPECT_NEAR((*g.Coriolis)(1, 1), Coriolis(38.0), kCoriolisTolerance);
}

// The Coriolis parameter keeps the sine and its argument in single precision: the sine is rounded to single
// before it meets the double-held constant. A double-precision sine gives another last bit for about a third
// of the latitudes; the table holds such latitudes next to ordinary ones.
TEST_F(HorizontalGridTest, CoriolisTakesTheSineInSinglePrecision) {
  const char* latitudes[] = {"0.2", "1.6", "3.5", "-88", "38", "45", "90"};
  const float pi = 3.1415927f;
  const double twoOmega = static_cast<double>(1.453472e-4f);
  int differFromDouble = 0;
  int n = 0;
  for (const char* text : latitudes) {
    SCOPED_TRACE(std::string("LATITUDE ") + text);
    std::int32_t id = Build(Header("1 1", "1 1", "5").Key("LATITUDE", text).XX({"0", "1"}).YY({"0", "1"}),
                            "grid" + std::to_string(n++) + ".dat");
    float latitude = 0.0f;  // locale-independent, unlike std::stof
    ASSERT_EQ(text::ReadFirst(text, latitude), text::ReadResult::Ok);
    const float expected =
        static_cast<float>(twoOmega * static_cast<double>(std::sin(latitude * pi / 180.0f)));
    const float inDouble = static_cast<float>(
        twoOmega * std::sin(static_cast<double>(latitude) * static_cast<double>(pi) / 180.0));
    differFromDouble += expected != inDouble;
    GridView g(id);
    EXPECT_EQ((*g.Coriolis)(1, 1), expected);
    EXPECT_NEAR((*g.Coriolis)(1, 1), Coriolis(latitude), kCoriolisTolerance);
  }
  EXPECT_GE(differFromDouble, 3);  // the table tells the two precisions apart
}

TEST_F(HorizontalGridTest, HaloRingKeepsTheFillValueInEveryDerivedArray) {
  const std::int32_t id = Build(MetricGrid());
  GridView g(id);
  const Array2D<float>* arrays[] = {g.CenterX,     g.CenterY,         g.FaceUX,          g.FaceVY,
                                    g.FaceLengthU, g.FaceLengthV,     g.CellWidthX,      g.CellWidthY,
                                    g.CellArea,    g.CenterDistanceX, g.FaceVDistanceX,  g.Coriolis,
                                    g.ConnectionX, g.CenterLatitude,  g.CenterLongitude, g.FaceUDistanceY};
  for (const Array2D<float>* array : arrays) {
    // Size is 0..2 x 0..3: row 0 and column 0 are halo for every array, column 3 for the cell arrays.
    for (int j = 0; j <= 3; ++j) EXPECT_EQ((*array)(0, j), kRealFill);
    for (int i = 0; i <= 2; ++i) EXPECT_EQ((*array)(i, 0), kRealFill);
  }
  EXPECT_EQ((*g.CellArea)(2, 1), kRealFill);
  EXPECT_EQ((*g.CellArea)(1, 3), kRealFill);
  EXPECT_EQ((*g.DefinedCells)(0, 0), 1);
}

// Every derived array is computed over its own index range and keeps the fill value everywhere else in
// Size, on a grid of 3 rows by 4 columns (Size 0..4 x 0..5). Ranges are given relative to WorkSize: the node
// arrays reach IUB+1 / JUB+1, and the distances between neighbours stop one short at the top.
TEST_F(HorizontalGridTest, EachDerivedArrayCoversExactlyItsRange) {
  const std::int32_t lattice = Build(Header("1 3", "1 4", "5", "1000 2000")
                                         .Key("LATITUDE", "38")
                                         .XX({"0", "10", "30", "60", "100"})
                                         .YY({"0", "5", "15", "30"}),
                                     "lattice.dat");
  std::string corners = "<CornersXY>\n";
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 5; ++j)
      corners += std::to_string(10 * j + i) + " " + std::to_string(7 * i - j) + "\n";
  corners += "<\\CornersXY>\n";
  const std::int32_t cornered =
      Build(Header("1 3", "1 4", "5").Key("LATITUDE", "38").Raw(corners), "corners.dat");

  struct Range {
    const char* name;
    const Array2D<float>* array;
    int iTop;  // last computed row: IUB + iTop
    int jTop;  // last computed column: JUB + jTop
  };
  for (const std::int32_t id : {lattice, cornered}) {
    SCOPED_TRACE(id == lattice ? "lattice" : "corner block");
    GridView g(id);
    const Array2D<float>* axisX = nullptr;
    const Array2D<float>* axisY = nullptr;
    if (id == cornered) {
      ASSERT_EQ(GetCellAxisAngles(id, axisX, axisY), STATUS_OK);
    }
    std::vector<Range> ranges = {{"ConnectionX", g.ConnectionX, 1, 1},
                                 {"ConnectionY", g.ConnectionY, 1, 1},
                                 {"CenterX", g.CenterX, 0, 0},
                                 {"CenterY", g.CenterY, 0, 0},
                                 {"FaceUX", g.FaceUX, 0, 1},
                                 {"FaceUY", g.FaceUY, 0, 1},
                                 {"FaceVX", g.FaceVX, 1, 0},
                                 {"FaceVY", g.FaceVY, 1, 0},
                                 {"FaceLengthU", g.FaceLengthU, 0, 1},
                                 {"FaceLengthV", g.FaceLengthV, 1, 0},
                                 {"CellWidthX", g.CellWidthX, 0, 0},
                                 {"CellWidthY", g.CellWidthY, 0, 0},
                                 {"CellArea", g.CellArea, 0, 0},
                                 {"FaceVDistanceX", g.FaceVDistanceX, 1, -1},
                                 {"CenterDistanceX", g.CenterDistanceX, 0, -1},
                                 {"FaceUDistanceY", g.FaceUDistanceY, -1, 1},
                                 {"CenterDistanceY", g.CenterDistanceY, -1, 0},
                                 {"Coriolis", g.Coriolis, 0, 0},
                                 {"CenterLatitude", g.CenterLatitude, 0, 0},
                                 {"CenterLongitude", g.CenterLongitude, 0, 0}};
    if (id == cornered) {
      ranges.push_back({"AxisAngleX", axisX, 0, 0});
      ranges.push_back({"AxisAngleY", axisY, 0, 0});
    }
    // LONGITUDE is absent: the centres' longitude is the fill value inside its range too.
    for (const Range& r : ranges) {
      SCOPED_TRACE(r.name);
      ASSERT_EQ(r.array->bounds(), (GridBounds{0, 4, 0, 5}));
      for (int j = 0; j <= 5; ++j)
        for (int i = 0; i <= 4; ++i) {
          const bool inside = i >= 1 && i <= 3 + r.iTop && j >= 1 && j <= 4 + r.jTop;
          const bool filled = (*r.array)(i, j) == kRealFill;
          if (std::string_view(r.name) == "CenterLongitude")
            EXPECT_TRUE(filled) << "(" << i << ", " << j << ")";
          else
            EXPECT_EQ(filled, !inside) << "(" << i << ", " << j << ")";
        }
    }
  }

  // The per-column and per-row lists of the lattice, over Size.JLB..JUB and Size.ILB..IUB.
  const Array1D<float>* lists[8] = {};
  HorizontalGridArrays request;
  request.XX_Center = &lists[0];
  request.XX_FaceV = &lists[1];
  request.XX_FaceU = &lists[2];
  request.XX_Corner = &lists[3];
  request.YY_Center = &lists[4];
  request.YY_FaceU = &lists[5];
  request.YY_FaceV = &lists[6];
  request.YY_Corner = &lists[7];
  ASSERT_EQ(GetHorizontalGrid(lattice, request), STATUS_OK);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("list " + std::to_string(k));
    const bool columns = k < 4;
    const int top =
        (k % 4 < 2 ? 0 : 1) + (columns ? 4 : 3);  // centres and mid-face lists stop at the last cell
    EXPECT_EQ(lists[k]->lb(), 0);
    EXPECT_EQ(lists[k]->ub(), columns ? 5 : 4);
    for (int n = lists[k]->lb(); n <= lists[k]->ub(); ++n)
      EXPECT_EQ((*lists[k])(n) == kRealFill, n < 1 || n > top) << n;
  }
  EXPECT_EQ((*lists[0])(4), 80.0f);  // XX_Center: between 60 and 100, without the origin
  EXPECT_EQ((*lists[6])(4), 30.0f);  // YY_FaceV: the last node row
}

TEST_F(HorizontalGridTest, MetricGridTurnedByNinetyDegrees) {
  const std::int32_t id = Build(MetricGrid("90"));
  GridView g(id);
  // Node (1, 2), at (100, 0) on the lattice, turns to (0, 100) and moves by the origin.
  EXPECT_NEAR((*g.ConnectionX)(1, 2), 1000.0f, 1e-3);
  EXPECT_NEAR((*g.ConnectionY)(1, 2), 2100.0f, 1e-3);
  // Node (2, 1), at (0, 50), turns to (-50, 0).
  EXPECT_NEAR((*g.ConnectionX)(2, 1), 950.0f, 1e-3);
  EXPECT_NEAR((*g.ConnectionY)(2, 1), 2000.0f, 1e-3);
  // Euclidean face lengths: the widths do not turn negative.
  EXPECT_NEAR((*g.FaceLengthV)(1, 1), 100.0f, 1e-3);
  EXPECT_NEAR((*g.FaceLengthU)(1, 1), 50.0f, 1e-3);
  EXPECT_NEAR((*g.CellArea)(1, 2), 5000.0f, 0.1);
}

TEST_F(HorizontalGridTest, RotateXYIsACounterClockwiseTurnThenATranslation) {
  float x = 100.0f;
  float y = 0.0f;
  RotateXY(10.0f, 20.0f, 30.0f, x, y);
  EXPECT_NEAR(x, 10.0 + 100.0 * std::cos(std::numbers::pi / 6), 1e-4);
  EXPECT_NEAR(y, 20.0 + 100.0 * std::sin(std::numbers::pi / 6), 1e-4);
  // Angle 0 is the plain single-precision sum.
  x = 0.1f;
  y = 1e8f;
  RotateXY(0.2f, 1.0f, 0.0f, x, y);
  EXPECT_EQ(x, 0.2f + 0.1f);
  EXPECT_EQ(y, 1.0f + 1e8f);
}

// The rotation itself is worked out in extended precision from the single-precision angle and complement,
// then rounded once to single; a single-precision evaluation is off by a unit in the last place for many of
// these points.
TEST_F(HorizontalGridTest, RotateXYRoundsOnlyTheFinalResult) {
  struct Case {
    float angle;
    float x;
    float y;
  };
  const Case cases[] = {{1.0f, 12345.678f, -9876.54f},  {22.9f, 12345.678f, -9876.54f},
                        {30.2f, 12345.678f, -9876.54f}, {-37.5f, 4321.5f, 98765.25f},
                        {181.0f, 0.125f, 7777.75f},     {359.5f, 250000.5f, 4.5f}};
  int differFromSingle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle));
    const float a = c.angle * 3.1415927f / 180.0f;
    const float b = 1.5707964f - a;
    using Extended = long double;
    const float expectedX = static_cast<float>(Extended{1000.0f} + std::cos(Extended{a}) * Extended{c.x} -
                                               std::cos(Extended{b}) * Extended{c.y});
    const float expectedY = static_cast<float>(Extended{2000.0f} + std::sin(Extended{a}) * Extended{c.x} +
                                               std::sin(Extended{b}) * Extended{c.y});
    const float singleX = 1000.0f + std::cos(a) * c.x - std::cos(b) * c.y;
    const float singleY = 2000.0f + std::sin(a) * c.x + std::sin(b) * c.y;
    differFromSingle += (singleX != expectedX) + (singleY != expectedY);
    float x = c.x;
    float y = c.y;
    RotateXY(1000.0f, 2000.0f, c.angle, x, y);
    EXPECT_EQ(x, expectedX);
    EXPECT_EQ(y, expectedY);
  }
  EXPECT_GE(differFromSingle, 3);
}

TEST_F(HorizontalGridTest, DecreasingXXGivesNegativeWidthsAndAreas) {
  const std::int32_t id = Build(MetricGrid("0", "200 100 0"));
  GridView g(id);
  EXPECT_EQ((*g.FaceLengthV)(1, 1), -100.0f);
  EXPECT_EQ((*g.FaceLengthV)(2, 2), -100.0f);
  EXPECT_EQ((*g.CellWidthX)(1, 1), -100.0f);
  EXPECT_EQ((*g.CellArea)(1, 2), -5000.0f);
  EXPECT_EQ((*g.CenterDistanceX)(1, 1), -100.0f);
  EXPECT_EQ((*g.CellWidthY)(1, 1), 50.0f);
}

// XX = -9.0, -8.9, -8.8 and YY = 38.0, 38.1 with ORIGIN 0 0: one row of two cells.
GridFile GeographicLists(std::string_view coordTip) {
  return Header("1 1", "1 2", coordTip).XX({"-9.0", "-8.9", "-8.8"}).YY({"38.0", "38.1"});
}

TEST_F(HorizontalGridTest, SimpleGeographicGridIsCentredOnTheMiddleNode) {
  const std::int32_t id = Build(GeographicLists("4"));
  GridView g(id);
  const Array2D<float>& x = *g.ConnectionX;
  const Array2D<float>& y = *g.ConnectionY;
  // The middle node is (1, 2): (ILB + IUB + 1) / 2 = 1 and (JLB + JUB + 1) / 2 = 2.
  EXPECT_EQ(x(1, 2), 0.0f);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(y(1, j), 0.0f);
  // Row 2: the single-precision difference of the latitudes, times R / D.
  const double rowHeight = static_cast<double>(38.1f - 38.0f) * kR / kD;
  EXPECT_EQ(y(2, 1), static_cast<float>(rowHeight));
  EXPECT_NEAR(rowHeight, 11131.5, 1.0);
  // Row 1 is symmetric about the middle node, up to the single-precision spacing of the longitudes.
  EXPECT_LT(x(1, 1), 0.0f);
  EXPECT_NEAR(x(1, 1), -x(1, 3), 0.2);
  EXPECT_NEAR(x(1, 3), 0.1 * std::numbers::pi / 180.0 * kR * std::cos(38.0 * std::numbers::pi / 180.0), 0.2);
  // Each row is scaled by the cosine of its own latitude.
  EXPECT_EQ(x(1, 3), static_cast<float>(std::cos(static_cast<double>(38.0f) / kD) * kR *
                                        static_cast<double>(-8.8f - -8.9f) / kD));
  EXPECT_EQ(x(2, 3), static_cast<float>(std::cos(static_cast<double>(38.1f) / kD) * kR *
                                        static_cast<double>(-8.8f - -8.9f) / kD));
  // Geographic positions: the nodes as read, the centres in the middle of the lists.
  EXPECT_EQ((*g.CornerLatitude)(2, 1), 38.1f);
  EXPECT_EQ((*g.CornerLongitude)(2, 1), -9.0f);
  EXPECT_EQ((*g.CenterLatitude)(1, 1), 0.5f * (38.0f + 38.1f));
  EXPECT_EQ((*g.CenterLongitude)(1, 2), 0.5f * (-8.9f + -8.8f));
  EXPECT_NEAR((*g.Coriolis)(1, 1), Coriolis(38.05), kCoriolisTolerance);

  // Geographic grids hand out their centres in degrees.
  const Array2D<float>* cx = nullptr;
  const Array2D<float>* cy = nullptr;
  ASSERT_EQ(GetCellCenters(id, cx, cy), STATUS_OK);
  EXPECT_EQ(cx, g.CenterLongitude);
  EXPECT_EQ(cy, g.CenterLatitude);
}

TEST_F(HorizontalGridTest, GeographicGridMeasuresFromTheFirstColumnAndTheEquator) {
  const std::int32_t geographic = Build(GeographicLists("1"), "geographic.dat");
  const std::int32_t simple = Build(GeographicLists("4"), "simple.dat");
  GridView g(geographic);
  GridView s(simple);
  const Array2D<float>& x = *g.ConnectionX;
  // X from the first column, absolute values, with the single-precision cosine of a single-precision
  // argument.
  const double cosine = static_cast<double>(std::cos(38.0f / 57.295776f));
  EXPECT_EQ(x(1, 1), 0.0f);
  EXPECT_EQ(x(1, 2), static_cast<float>(static_cast<double>(-8.9f - -9.0f) * cosine * kR / kD));
  EXPECT_EQ(x(1, 3), static_cast<float>(static_cast<double>(-8.8f - -9.0f) * cosine * kR / kD));
  // Y is the distance from the equator.
  EXPECT_EQ((*g.ConnectionY)(1, 1), static_cast<float>(static_cast<double>(38.0f) * kR / kD));
  EXPECT_EQ((*g.ConnectionY)(2, 3), static_cast<float>(static_cast<double>(38.1f) * kR / kD));

  // The simple type measures from the middle node, with signs; its Y starts at 0.
  EXPECT_LT((*s.ConnectionX)(1, 1), 0.0f);
  EXPECT_EQ((*s.ConnectionX)(1, 2), 0.0f);
  EXPECT_NE((*s.ConnectionX)(1, 3), x(1, 3));
  EXPECT_EQ((*s.ConnectionY)(1, 1), 0.0f);
  // Both give about the same cell widths; the geographic type holds metres from the equator in single
  // precision, so its rows are only resolved to half a metre.
  EXPECT_NEAR((*g.CellWidthX)(1, 1), (*s.CellWidthX)(1, 1), 0.01);
  EXPECT_NEAR((*g.CellWidthY)(1, 1), (*s.CellWidthY)(1, 1), 0.5);
  EXPECT_EQ((*g.CornerLongitude)(1, 3), -8.8f);
}

TEST_F(HorizontalGridTest, OriginShiftsTheGeographicPositions) {
  const std::int32_t id = Build(Header("1 1", "1 1", "4", "-9 38").XX({"0", "0.5"}).YY({"0", "0.25"}));
  GridView g(id);
  EXPECT_EQ((*g.CornerLongitude)(1, 2), -8.5f);
  EXPECT_EQ((*g.CornerLatitude)(2, 1), 38.25f);
  EXPECT_EQ((*g.CenterLatitude)(1, 1), 0.5f * (0.0f + 0.25f) + 38.0f);
  // The row scale uses the latitude with the origin.
  EXPECT_EQ((*g.ConnectionX)(1, 2),
            static_cast<float>(std::cos(static_cast<double>(38.0f) / kD) * kR * 0.5 / kD));
}

TEST_F(HorizontalGridTest, SimpleGeographicGridGivenByCorners) {
  // Two cells in a row; corners as longitude, latitude. Middle node (1, 2).
  const std::int32_t id =
      Build(Header("1 1", "1 2", "4", "5 5")
                .Corners({"-9.0 38.0", "-8.9 38.0", "-8.8 38.0", "-9.0 38.1", "-8.9 38.1", "-8.8 38.1"}));
  GridView g(id);
  EXPECT_EQ((*g.CornerLongitude)(2, 3), -8.8f);
  EXPECT_EQ((*g.CornerLatitude)(2, 3), 38.1f);
  EXPECT_EQ((*g.ConnectionX)(1, 2), 0.0f);
  EXPECT_EQ((*g.ConnectionY)(1, 2), 0.0f);
  EXPECT_EQ((*g.ConnectionY)(2, 1), static_cast<float>(static_cast<double>(38.1f - 38.0f) * kR / kD));
  EXPECT_EQ((*g.ConnectionX)(2, 3), static_cast<float>(static_cast<double>(-8.8f - -8.9f) *
                                                       std::cos(static_cast<double>(38.1f) / kD) * kR / kD));
  // Centres: the mean of the corners as read; the origin does not enter.
  EXPECT_NEAR((*g.CenterLongitude)(1, 1), -8.95f, 1e-5);
  EXPECT_NEAR((*g.CenterLatitude)(1, 1), 38.05f, 1e-5);
  EXPECT_EQ((*g.ConnectionX)(0, 0), kRealFill);
}

TEST_F(HorizontalGridTest, CircularGridPutsRadiiAlongAngles) {
  const std::int32_t id =
      Build(Header("1 1", "1 1", "6").Key("LATITUDE", "45").XX({"0", "100"}).YY({"0", "90"}));
  GridView g(id);
  EXPECT_NEAR((*g.ConnectionX)(2, 2), 0.0f, 1e-4);
  EXPECT_NEAR((*g.ConnectionY)(2, 2), 100.0f, 1e-4);
  EXPECT_EQ((*g.ConnectionX)(1, 2), 100.0f);
  EXPECT_EQ((*g.ConnectionY)(1, 2), 0.0f);
  EXPECT_EQ((*g.ConnectionX)(2, 1), 0.0f);
  // Euclidean faces: the arc between the two radii is its chord.
  EXPECT_NEAR((*g.FaceLengthU)(1, 2), 100.0 * std::sqrt(2.0), 1e-3);
  EXPECT_EQ((*g.FaceLengthU)(1, 1), 0.0f);
  EXPECT_EQ((*g.FaceLengthV)(1, 1), 100.0f);
  // The cell's X axis runs from (0, 0) to the midpoint of the outer face, (50, 50).
  const Array2D<float>* angleX = nullptr;
  const Array2D<float>* angleY = nullptr;
  ASSERT_EQ(GetCellAxisAngles(id, angleX, angleY), STATUS_OK);
  EXPECT_NEAR((*angleX)(1, 1), std::numbers::pi / 4, 1e-6);
  EXPECT_NEAR((*angleY)(1, 1), 3 * std::numbers::pi / 4, 1e-6);  // from (50, 0) to (0, 50)
  EXPECT_EQ((*angleX)(0, 0), kRealFill);
  // Circular grids keep the reference position: Coriolis of LATITUDE, no corner positions.
  EXPECT_NEAR((*g.Coriolis)(1, 1), Coriolis(45.0), kCoriolisTolerance);
  EXPECT_EQ((*g.CenterLatitude)(1, 1), 45.0f);
  EXPECT_EQ((*g.CornerLatitude)(1, 1), kRealFill);
}

// The grid data writers give a circular grid a corner block of its metric corners; read back, the block is
// the grid: the same corners, not radii and angles, and still the reference position and no corner positions.
TEST_F(HorizontalGridTest, CircularGridWithCornersUsesThemAsRead) {
  const std::int32_t id = Build(Header("1 1", "1 1", "6", "500 500")
                                    .Key("LATITUDE", "45")
                                    .Corners({"100 0", "200 0", "70.71068 70.71068", "141.4214 141.4214"}));
  GridView g(id);
  EXPECT_EQ((*g.ConnectionX)(1, 2), 200.0f);  // the origin does not enter
  EXPECT_EQ((*g.ConnectionY)(2, 1), 70.71068f);
  EXPECT_EQ((*g.ConnectionX)(2, 2), 141.4214f);
  EXPECT_NEAR((*g.FaceLengthV)(1, 1), 100.0f, 1e-4);
  EXPECT_NEAR((*g.FaceLengthU)(1, 1), 100.0f * std::sqrt(2.0f - std::sqrt(2.0f)), 1e-3);
  bool distorted = false;
  bool hasCorners = false;
  EXPECT_EQ(GetGridDistortion(id, distorted, &hasCorners), STATUS_OK);
  EXPECT_TRUE(distorted);
  EXPECT_TRUE(hasCorners);
  EXPECT_EQ((*g.CenterLatitude)(1, 1), 45.0f);
  EXPECT_EQ((*g.CornerLatitude)(1, 1), kRealFill);
}

TEST_F(HorizontalGridTest, UtmGridConvertsCornersAndCentresWithTheZoneConvention) {
  struct Case {
    const char* zone;
    const char* yy0;
    double longitude;  // of the node on the central meridian
    double latitude;
  };
  // Northing 4200000 m on the central meridian is 37.946962389566 N (PROJ, International 1924); the southern
  // grid writes 10000000 m plus the distance south of the equator.
  const Case cases[] = {{"29", "4200000", -9.0, 37.946962389566},
                        {"31", "4200000", -357.0, 37.946962389566},
                        {"29", "14200000", -9.0, -37.946962389566}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("zone ") + c.zone + ", northing " + c.yy0);
    const std::string yy1 = std::to_string(std::stol(c.yy0) + 1000);
    const std::int32_t id = Build(
        Header("1 1", "1 2", "2").Key("ZONE", c.zone).XX({"499000", "500000", "501000"}).YY({c.yy0, yy1}),
        "utm" + std::to_string(n++) + ".dat");
    GridView g(id);
    EXPECT_NEAR((*g.CornerLongitude)(1, 2), c.longitude, 1e-5);
    EXPECT_NEAR((*g.CornerLatitude)(1, 2), c.latitude, 1e-5);
    // The centre of cell (1, 1) is the conversion of the mean of its corners.
    double latitude = 0.0;
    double longitude = 0.0;
    UTMToGeographic(UTM, std::stoi(c.zone), 499500.0, std::stod(c.yy0) + 500.0, latitude, longitude);
    EXPECT_EQ((*g.CenterLatitude)(1, 1), static_cast<float>(latitude));
    EXPECT_EQ((*g.CenterLongitude)(1, 1), static_cast<float>(longitude));
    EXPECT_NEAR((*g.Coriolis)(1, 1), Coriolis(latitude), kCoriolisTolerance);
    // Projected grids hand out their centres in metres.
    const Array2D<float>* cx = nullptr;
    const Array2D<float>* cy = nullptr;
    ASSERT_EQ(GetCellCenters(id, cx, cy), STATUS_OK);
    EXPECT_EQ((*cx)(1, 1), 499500.0f);
  }
}

TEST_F(HorizontalGridTest, MissingCornersOfAProjectedGridConvertAsTheOriginOfTheProjection) {
  const std::int32_t id = Build(Header("1 1", "1 2", "2")
                                    .Key("ZONE", "29")
                                    .Corners({"499000 4200000", "-9.9E15 4200000", "501000 4200000",
                                              "499000 4201000", "500000 4201000", "501000 4201000"}));
  GridView g(id);
  double latitude = 0.0;
  double longitude = 0.0;
  UTMToGeographic(UTM, 29, 0.0, 0.0, latitude, longitude);
  EXPECT_EQ((*g.CornerLatitude)(1, 2), static_cast<float>(latitude));
  EXPECT_EQ((*g.CornerLongitude)(1, 2), static_cast<float>(longitude));
  // Both cells share the missing corner: their centres are that point as well.
  EXPECT_EQ((*g.DefinedCells)(1, 1), 0);
  EXPECT_EQ((*g.CenterLatitude)(1, 2), static_cast<float>(latitude));
  EXPECT_EQ((*g.CenterLongitude)(1, 1), static_cast<float>(longitude));
  EXPECT_NEAR((*g.CornerLongitude)(2, 2), -9.0, 1e-5);
}

TEST_F(HorizontalGridTest, PortugueseMilitaryGridIgnoresTheZone) {
  double lat1 = 0.0;
  double lon1 = 0.0;
  double lat2 = 0.0;
  double lon2 = 0.0;
  UTMToGeographic(MIL_PORT, 29, 200000.0, 300000.0, lat1, lon1);
  UTMToGeographic(MIL_PORT, 31, 200000.0, 300000.0, lat2, lon2);
  EXPECT_EQ(lat1, lat2);
  EXPECT_EQ(lon1, lon2);
  // The false origin is the projection's origin, 39d40'N on the meridian 8.1319065 W, up to the few
  // centimetres by which the grid's fixed offsets round it.
  EXPECT_NEAR(lat1, 39.0 + 40.0 / 60.0, 2e-6);
  EXPECT_NEAR(lon1, -8.1319065, 2e-6);

  const std::int32_t id =
      Build(Header("1 1", "1 1", "3").Key("ZONE", "31").XX({"200000", "201000"}).YY({"300000", "301000"}));
  GridView g(id);
  EXPECT_EQ((*g.CornerLatitude)(1, 1), static_cast<float>(lat1));
  EXPECT_EQ((*g.CornerLongitude)(1, 1), static_cast<float>(lon1));
}

TEST_F(HorizontalGridTest, DutchRDGridAtTheFalseOrigin) {
  const std::int32_t id = Build(Header("1 1", "1 1", "7").XX({"155000", "156000"}).YY({"463000", "464000"}));
  GridView g(id);
  // PROJ (RD New to WGS84 by the 1 m Helmert transformation) puts the false origin at 52.155172301 N,
  // 5.387203508 E; the first-order datum shift of the grid agrees to about 0.2 m.
  EXPECT_NEAR((*g.CornerLatitude)(1, 1), 52.155172301, 1e-5);
  EXPECT_NEAR((*g.CornerLongitude)(1, 1), 5.387203508, 1e-5);
  double latitude = 0.0;
  double longitude = 0.0;
  RDToGeographic(155000.0, 463000.0, latitude, longitude);
  EXPECT_EQ((*g.CornerLatitude)(1, 1), static_cast<float>(latitude));
  RDToGeographic(155500.0, 463500.0, latitude, longitude);
  EXPECT_EQ((*g.CenterLatitude)(1, 1), static_cast<float>(latitude));
  EXPECT_EQ((*g.CenterLongitude)(1, 1), static_cast<float>(longitude));
}

// Two files' centres match within 2e-6 of the larger coordinate, or within a thousandth of the cell where the
// coordinates are near zero; each row sits just inside or just outside one of the two bounds.
TEST(SameCellCenter, TextPrecisionOrCellFraction) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    double x, y, otherX, otherY, cell;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {"equal",                          1000.0, 2000.0, 1000.0,    2000.0,    10.0, true},
      {"x inside the text precision",    1.0e6,  5.0,    1.0e6 + 1.9, 5.0,     0.0,  true},
      {"x beyond the text precision",    1.0e6,  5.0,    1.0e6 + 2.1, 5.0,     0.0,  false},
      {"y beyond the text precision",    5.0,    1.0e6,  5.0,       1.0e6 - 2.1, 0.0, false},
      {"near zero, inside the cell",     0.0,    0.0,    0.0099,    0.0,       10.0, true},
      {"near zero, beyond the cell",     0.0,    0.0,    0.0,       0.0101,    10.0, false},
      {"one cell: only the text counts", 0.0,    0.0,    1e-9,      0.0,       0.0,  false},
      {"both missing",                   nan,    nan,    nan,       nan,       10.0, true},
      {"one missing",                    nan,    nan,    0.0,       0.0,       10.0, false},
      {"one coordinate missing",         nan,    1.0,    nan,       1.0,       10.0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SameCellCenter(c.x, c.y, c.otherX, c.otherY, c.cell), c.same);
    EXPECT_EQ(SameCellCenter(c.otherX, c.otherY, c.x, c.y, c.cell), c.same);
  }
}

// The window text counts in 64 bits: the widest window of 32-bit bounds is still counted right.
TEST(WorkSizeText, CountsAndBounds) {
  EXPECT_EQ(WorkSizeText(GridBounds{1, 3, 1, 4}), "3 x 4 cells (ILB_IUB 1 3, JLB_JUB 1 4)");
  EXPECT_EQ(WorkSizeText(GridBounds{-2147483647 - 1, 2147483647, 0, 0}),
            "4294967296 x 1 cells (ILB_IUB -2147483648 2147483647, JLB_JUB 0 0)");
}

}  // namespace
}  // namespace tavro
