// Grid definition: the keys and coordinate blocks of a grid data file, their precedence, the defined cells,
// the flags, the scalar getters and every stop of the reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "horizontal_grid/grid_test_support.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/text_util.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"

namespace tavro {
namespace {

using test::GridFile;
using test::GridView;
using test::Header;
using test::HorizontalGridTest;

// Lines "v0", "v0+step", ... as a block body.
std::string Values(int count, int step) {
  // Values start at zero and rise by the step, one to a line: Values(3, 10) gives "0", "10", "20".
  // The count is the number of node lines, one more than the cells along that axis.
  std::string text;
  for (int k = 0; k < count; ++k) text += std::to_string(k * step) + "\n";
  return text;
}

TEST_F(HorizontalGridTest, TenByTwentyGridHasItsBoundsAndReadsElevenRowsAndTwentyOneColumns) {
  // Ten rows of cells need eleven node lines in YY and twenty columns need 21 in XX, because nodes
  // bound the cells on both sides.
  GridFile file = Header("1 10", "1 20", "5");
  file.Raw("<BeginXX>\n" + Values(21, 10) + "<EndXX>\n");
  file.Raw("<BeginYY>\n" + Values(11, 5) + "<EndYY>\n");
  const std::int32_t id = Build(file);

  GridBounds size;
  GridBounds workSize;
  ASSERT_EQ(GetHorizontalGridSize(id, &size, &workSize), STATUS_OK);
  // The bounds are listed as first row, last row, first column, last column. The full size is the
  // work window grown by one halo cell on every side, so 1..10 becomes 0..11 and 1..20 becomes
  // 0..21.
  EXPECT_EQ(workSize, (GridBounds{1, 10, 1, 20}));
  EXPECT_EQ(size, (GridBounds{0, 11, 0, 21}));

  GridView view(id);
  EXPECT_EQ(view.XX->lb(), 1);
  // The last column is 20 and its closing node is 21, which leaves entry 22 without a line in the
  // block. It has to keep the fill value, as checked below.
  EXPECT_EQ(view.XX->ub(), 22);  // one beyond the last node column
  EXPECT_EQ((*view.XX)(21), 200.0f);
  EXPECT_EQ((*view.XX)(22), kRealFill);
  EXPECT_EQ((*view.YY)(11), 50.0f);
  // The connection arrays take the row first and the column second. At node (11, 21) X comes from
  // the 21st XX line, 20 * 10 = 200, and Y from the 11th YY line, 10 * 5 = 50.
  EXPECT_EQ((*view.ConnectionX)(11, 21), 200.0f);
  EXPECT_EQ((*view.ConnectionY)(11, 21), 50.0f);
}

TEST_F(HorizontalGridTest, CornerBlockOfTwoHundredThirtyOneLinesDefinesTheTenByTwentyGrid) {
  // Row-major node order, j fastest: node (i, j) is at x = 10 j, y = 5 i.
  std::string corners = "<CornersXY>\n";
  // The loops write 11 * 21 = 231 lines. The order matters: the reader assigns lines to nodes by
  // position, so swapping the loops would put the 2nd line at node (1, 2) with the coordinates of
  // (2, 1).
  for (int i = 1; i <= 11; ++i)
    for (int j = 1; j <= 21; ++j) corners += std::to_string(10 * j) + " " + std::to_string(5 * i) + "\n";
  // The corner block closes with a backslash tag, unlike the <EndXX> and <EndYY> of the coordinate
  // lists.
  corners += "<\\CornersXY>\n";
  const std::int32_t id = Build(Header("1 10", "1 20", "5").Raw(corners));

  GridView view(id);
  EXPECT_EQ((*view.ConnectionX)(1, 1), 10.0f);
  EXPECT_EQ((*view.ConnectionY)(1, 1), 5.0f);
  EXPECT_EQ((*view.ConnectionX)(1, 21), 210.0f);
  EXPECT_EQ((*view.ConnectionY)(11, 1), 55.0f);
  EXPECT_EQ((*view.ConnectionX)(11, 21), 210.0f);
  // Both flags start as false, so a true afterwards shows that the getter wrote them.
  bool distorted = false;
  bool corner = false;
  ASSERT_EQ(GetGridDistortion(id, distorted, &corner), STATUS_OK);
  EXPECT_TRUE(distorted);
  EXPECT_TRUE(corner);
}

TEST_F(HorizontalGridTest, CornerBlockOneLineShortStops) {
  std::string corners = "<CornersXY>\n";
  // One line fewer than the 231 nodes of a 10 x 20 window. The lines are readable numbers, so the
  // count is what makes the reading stop.
  for (int n = 0; n < 230; ++n) corners += "1 2\n";
  corners += "<\\CornersXY>\n";
  // The reference position is given because its absence prints warnings, and the expected text is
  // anchored at its start and leaves no room for them.
  Write(Header("1 10", "1 20", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9").Raw(corners));
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id, "grid.dat");
      },
      "^\n Error reading Corners X Y\nConstructGlobalVariables - HorizontalGrid - ERR15\n$");
}

TEST_F(HorizontalGridTest, RowsBlockWithExactlyTheNeededLinesIsAcceptedAndOneFewerStops) {
  // Three rows need four YY lines and one column needs two XX lines, so both blocks hold exactly
  // what is required.
  const GridFile exact = Header("1 3", "1 1", "5").XX({"0", "1"}).YY({"0", "1", "2", "3"});
  const std::int32_t id = Build(exact);
  GridView view(id);
  EXPECT_EQ((*view.YY)(4), 3.0f);

  // The same grid with three YY lines instead of four. XX stays complete, so the stop belongs to
  // YY.
  Write(Header("1 3", "1 1", "5")
            .Key("LATITUDE", "38")
            .Key("LONGITUDE", "-9")
            .XX({"0", "1"})
            .YY({"0", "1", "2"}),
        "short.dat");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t other = 0;
        ConstructHorizontalGrid(other, "short.dat");
      },
      "^\n Error reading YY\nConstructGlobalVariables - HorizontalGrid - ERR25\n$");
}

TEST_F(HorizontalGridTest, WindowsThatHoldNoCellOrCannotBeIndexedStop) {
  struct Case {
    const char* rows;
    const char* columns;
    const char* bounds;
  };
  // The first window is reversed, 5 > 1. The second is in order, but its last column, 2000000000,
  // lies beyond the limit of 1073741823, which is 2^30 - 1. The numbers are padded to the
  // twelve-character fields of the message.
  const Case cases[] = {
      {"5 1", "1 3", "           5           1 and JLB_JUB            1           3"},
      {"1 2", "1 2000000000", "           1           2 and JLB_JUB            1  2000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // There is no reference position and no Y coordinate here, yet the pattern allows no warning
    // ahead of the message: the window must be checked before missing coordinates are reported.
    Write(Header(c.rows, c.columns, "5").Key("CONSTANT_SPACING_X", "1").Key("DX", "1"));
    // The bounds go into the pattern unescaped, which works because they hold just letters,
    // digits, blanks and underscores. The plus sign of "+/-" is special in a regular expression
    // and needs its backslashes.
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructHorizontalGrid(id, "grid.dat");
        },
        std::string("^ Grid file grid.dat: ILB_IUB ") + c.bounds +
            " must give ILB <= IUB and JLB <= JUB, each within \\+/-  1073741823\n"
            "ConstructGlobalVariables - HorizontalGrid - ERR05a\n$");
  }
}

TEST_F(HorizontalGridTest, AGridTooLargeForTheMachineStopsBeforeAllocating) {
  // Both bounds are within the index limit, so the window passes the ERR05a check and reaches the
  // memory estimate. It has 10^16 cells: a single four-byte array of that size would already take
  // about 37 million GiB.
  Write(Header("1 100000000", "1 100000000", "5"));
  // The two memory figures are matched loosely, since the second depends on the machine that runs
  // the test. The cell counts and the error number are matched exactly.
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id, "grid.dat");
      },
      "^ Grid file grid.dat: a grid of    100000000 x    100000000 cells needs about .* GiB of memory; "
      "this machine has .* GiB\nConstructGlobalVariables - HorizontalGrid - ERR05b\n$");
}

// A grid without a coordinate block or a reference position is still built, on fill values: the console says
// what is missing and that the output carries the fill value there.
TEST_F(HorizontalGridTest, MissingCoordinatesAreWarnedAbout) {
  struct Case {
    const char* what;
    GridFile file;
    std::string console;
  };
  // Every warning ends with this text, so a change of its wording is made here once.
  const std::string tail = "; the output carries -9.9E15 there\n";
  // The order inside an expected text is part of the check: Y is reported before X, and latitude
  // before longitude. The last case expects an empty console, which shows that a complete file
  // gives no warning.
  const Case cases[] = {
      {"no XX block", Header("1 1", "1 1", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9").YY({"0", "1"}),
       " Warning: grid file grid.dat has no block <BeginXX> and no CONSTANT_SPACING_X" + tail},
      {"no blocks", Header("1 1", "1 1", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9"),
       " Warning: grid file grid.dat has no block <BeginYY> and no CONSTANT_SPACING_Y" + tail +
           " Warning: grid file grid.dat has no block <BeginXX> and no CONSTANT_SPACING_X" + tail},
      {"no reference position", Header("1 1", "1 1", "5").XX({"0", "1"}).YY({"0", "1"}),
       " Warning: grid file grid.dat has no LATITUDE" + tail +
           " Warning: grid file grid.dat has no LONGITUDE" + tail},
      {"everything given",
       Header("1 1", "1 1", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9").XX({"0", "1"}).YY({"0", "1"}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases all build from the default name grid.dat, so the state of the process is reset
    // before each one.
    test::ResetProcessState();
    // The capture has to be open before the build, and the comparison is for equality: an extra
    // line on the console fails the case just as a missing one does.
    console::ConsoleCapture capture;
    Build(c.file);
    EXPECT_EQ(capture.text(), c.console);
  }
}

// NaN and infinity read as numbers, but no geometry can come from them: the line that holds one stops.
TEST_F(HorizontalGridTest, CoordinatesThatAreNotFiniteStop) {
  const GridFile located = Header("1 1", "1 1", "5").Key("LATITUDE", "38").Key("LONGITUDE", "-9");
  struct Case {
    const char* what;
    GridFile file;
    std::string console;
  };
  // The cases copy the located file before they add to it, because the builder calls change the
  // object they are called on. The value 1e39 is finite as text but exceeds the single-precision
  // maximum of about 3.4e38.
  const Case cases[] = {
      {"NaN in XX", GridFile(located).XX({"0", "NaN"}).YY({"0", "1"}), ", line 9: \"NaN\""},
      {"infinity in YY", GridFile(located).XX({"0", "1"}).YY({"-Infinity", "1"}), ", line 12: \"-Infinity\""},
      {"corner beyond the real range", GridFile(located).Corners({"0 0", "1 1e39", "0 1", "1 1"}),
       ", line 9: \"1 1e39\""},
      {"NaN origin", Header("1 1", "1 1", "5", "nan 0").XX({"0", "1"}).YY({"0", "1"}),
       ", line 4: \"ORIGIN : nan 0\""},
      {"infinite step", GridFile(located).Key("CONSTANT_SPACING_X", "1").Key("DX", "inf").YY({"0", "1"}),
       ", line 8: \"DX : inf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file);
    // Warnings may come before the stop, since the case with the NaN origin gives no reference
    // position. The quoted file line is escaped so that its characters are matched literally.
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructHorizontalGrid(id, "grid.dat");
        },
        "^( Warning: [^\n]*\n)* Grid file grid.dat" + test::LiteralRegex(c.console) +
            " holds a value that is not a finite number\nConstructGlobalVariables - HorizontalGrid - "
            "ERR30\n$");
  }
}

// A short header that declares a huge window over a short block stops on the block before the 2D arrays of
// the window are allocated: only the file and the two coordinate lists are.
TEST_F(HorizontalGridTest, AShortBlockStopsBeforeTheGridArraysAreAllocated) {
  // The window asks for 20001 YY lines and 6001 XX lines, and each block has two. The expected
  // stop names YY although XX stands first in the file: the rows are read before the columns.
  Write(Header("1 20000", "1 6000", "5")
            .Key("LATITUDE", "38")
            .Key("LONGITUDE", "-9")
            .XX({"0", "1"})
            .YY({"0", "1"}));
  // If the 2D arrays were allocated ahead of the block check, the injected failure would strike
  // first and the output would no longer be the ERR25 text expected below.
  platform::FailAllocationForTesting(
      5);  // the file's bytes and index, XX, YY; the fifth would be ConnectionX
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id, "grid.dat");
      },
      "^\n Error reading YY\nConstructGlobalVariables - HorizontalGrid - ERR25\n$");
  // Zero switches the injected failure off again, so that it does not reach the allocations of
  // later tests in this process.
  platform::FailAllocationForTesting(0);
}

TEST_F(HorizontalGridTest, ColumnsBlockTooShortStops) {
  // Three columns need four XX lines and get three. YY is complete with two lines for its single
  // row; otherwise the reading would stop there with ERR25 before it came to XX.
  Write(Header("1 1", "1 3", "5")
            .Key("LATITUDE", "38")
            .Key("LONGITUDE", "-9")
            .XX({"0", "1", "2"})
            .YY({"0", "1"}));
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id, "grid.dat");
      },
      "^\n Error reading XX\nConstructGlobalVariables - HorizontalGrid - ERR20\n$");
}

TEST_F(HorizontalGridTest, ConstantSpacingStartsAtZeroAndTakesPrecedenceOverTheBlocks) {
  // Both blocks have the right number of lines, 3 for two columns and 4 for three rows, so they
  // would be accepted if they were used. Their values start at 7, which makes a wrong precedence
  // visible in the first node.
  const std::int32_t id = Build(Header("1 3", "1 2", "5")
                                    .Key("CONSTANT_SPACING_Y", "1")
                                    .Key("DY", "100")
                                    .Key("CONSTANT_SPACING_X", "1")
                                    .Key("DX", "0.1")
                                    .XX({"7", "8", "9"})
                                    .YY({"7", "8", "9", "10"}));
  GridView view(id);
  const std::vector<float> yy = {(*view.YY)(1), (*view.YY)(2), (*view.YY)(3), (*view.YY)(4)};
  EXPECT_EQ(yy, (std::vector<float>{0.0f, 100.0f, 200.0f, 300.0f}));
  // Each node adds the step to the previous one in single precision.
  EXPECT_EQ((*view.XX)(2), 0.1f);
  EXPECT_EQ((*view.XX)(3), 0.1f + 0.1f);
}

TEST_F(HorizontalGridTest, MissingBlocksLeaveTheCoordinatesAtTheFillValue) {
  // Neither blocks nor spacing keys are given. The build still succeeds, and both lists are
  // allocated but hold the fill value at their nodes.
  const std::int32_t id = Build(Header("1 1", "1 1", "5"));
  GridView view(id);
  EXPECT_EQ((*view.XX)(1), kRealFill);
  EXPECT_EQ((*view.YY)(2), kRealFill);
}

TEST_F(HorizontalGridTest, CornerBlockIsUsedAndTheListsAndSpacingKeysAreIgnored) {
  // The file offers three sources of coordinates at once, each complete for one cell. The origin
  // is far from zero on purpose: if it were added, the X of 3 checked below would read 1003 and
  // the Y of 4 would read 2004.
  const std::int32_t id = Build(Header("1 1", "1 1", "5", "1000 2000")
                                    .Key("CONSTANT_SPACING_X", "1")
                                    .Key("DX", "10")
                                    .XX({"0", "1"})
                                    .YY({"0", "1"})
                                    .Corners({"0 0", "3 0", "0 4", "3 4"}));
  GridView view(id);
  // The corners as read: no origin is applied to a corner block.
  EXPECT_EQ((*view.ConnectionX)(1, 2), 3.0f);
  EXPECT_EQ((*view.ConnectionY)(2, 1), 4.0f);
  // A value of 0 here would mean that the XX block or the DX spacing had been used after all, as
  // both start at zero.
  EXPECT_EQ((*view.XX)(1), kRealFill);
  EXPECT_EQ((*view.XX)(2), kRealFill);
  EXPECT_EQ((*view.YY)(1), kRealFill);
  EXPECT_FALSE(view.XX_Center->allocated());  // the per-column lists exist only for lattice grids
}

TEST_F(HorizontalGridTest, MissingCornerMarksTheCellsThatShareIt) {
  // 3 x 3 cells; node (2, 2) is missing (X at the fill value), node (1, 4) is missing from X down to
  // -4.95e15. Only X tells a missing corner: node (4, 1) has a fill-value Y and still counts.
  GridFile file = Header("1 3", "1 3", "5");
  std::string corners = "<CornersXY>\n";
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      std::string x = std::to_string(j);
      std::string y = std::to_string(i);
      // The coordinates are j and i by default, and these three replacements are the exceptions.
      // The value in the second, -4.95E15, is half the fill value and sits exactly on the limit,
      // so it tests that the limit itself counts as missing.
      if (i == 2 && j == 2) x = "-9.9E15";
      if (i == 1 && j == 4) x = "-4.95E15";
      if (i == 4 && j == 1) y = "-9.9E15";
      corners += x + " " + y + "\n";
    }
  corners += "<\\CornersXY>\n";
  const std::int32_t id = Build(file.Raw(corners));

  GridView view(id);
  // Cell (i, j) has the nodes (i, j), (i, j+1), (i+1, j) and (i+1, j+1). Node (2, 2) therefore
  // clears cells (1, 1), (1, 2), (2, 1) and (2, 2), and node (1, 4) clears cell (1, 3). Halo cells
  // such as (1, 4) touch a missing node too but stay at 1.
  const Array2D<std::int32_t>& defined = *view.DefinedCells;
  // clang-format off
  const int expected[5][5] = {  // rows i = 0..4, columns j = 0..4 (halo included)
      {1, 1, 1, 1, 1},
      {1, 0, 0, 0, 1},
      {1, 0, 0, 1, 1},
      {1, 1, 1, 1, 1},
      {1, 1, 1, 1, 1}};
  // clang-format on
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) {
      SCOPED_TRACE("cell (" + std::to_string(i) + ", " + std::to_string(j) + ")");
      // The table starts at index 0 like the halo, so cell indices address it without an offset.
      EXPECT_EQ(defined(i, j), expected[i][j]);
    }
}

TEST_F(HorizontalGridTest, ScalarGettersCopyTheDefinition) {
  // Type 2 is chosen because ZONE is read for that type alone. The reals, such as 38.5 and -9.25,
  // have exact binary forms, which is why the comparisons below can ask for equality.
  const std::int32_t id = Build(Header("1 1", "1 1", "2", "10 20")
                                    .Key("ZONE", "31")
                                    .Key("LATITUDE", "38.5")
                                    .Key("LONGITUDE", "-9.25")
                                    .Key("GRID_ANGLE", "12.5")
                                    .XX({"500000", "501000"})
                                    .YY({"4200000", "4201000"}));
  std::int32_t type = 0;
  std::int32_t zone = 0;
  float angle = 0.0f;
  float originX = 0.0f;
  float originY = 0.0f;
  float latitude = 0.0f;
  float longitude = 0.0f;
  std::string name;
  EXPECT_EQ(GetGridCoordType(id, type), STATUS_OK);
  EXPECT_EQ(GetGridZone(id, zone), STATUS_OK);
  EXPECT_EQ(GetGridAngle(id, angle), STATUS_OK);
  EXPECT_EQ(GetGridOrigin(id, originX, originY), STATUS_OK);
  EXPECT_EQ(GetReferenceLatLon(id, latitude, longitude), STATUS_OK);
  EXPECT_EQ(GetGridFileName(id, name), STATUS_OK);
  EXPECT_EQ(type, UTM);
  EXPECT_EQ(zone, 31);
  EXPECT_EQ(angle, 12.5f);
  EXPECT_EQ(originX, 10.0f);
  EXPECT_EQ(originY, 20.0f);
  EXPECT_EQ(latitude, 38.5f);
  EXPECT_EQ(longitude, -9.25f);
  EXPECT_EQ(name, "grid.dat");

  float onlyLatitude = 0.0f;
  // The pointer form of the getter takes null for a value the caller does not want and still
  // delivers the other one.
  EXPECT_EQ(GetReferenceLatLon(id, &onlyLatitude, nullptr), STATUS_OK);
  EXPECT_EQ(onlyLatitude, 38.5f);

  // The flags start as true here, the opposite of what a plain lattice grid must report.
  bool distorted = true;
  bool corners = true;
  EXPECT_EQ(GetGridDistortion(id, distorted, &corners), STATUS_OK);
  EXPECT_FALSE(distorted);
  EXPECT_FALSE(corners);
}

TEST_F(HorizontalGridTest, AbsentOptionalKeysKeepTheirFillValuesAndTheAngleDefaultsToZero) {
  const std::int32_t id = Build(Header("1 1", "1 1", "5").XX({"0", "1"}).YY({"0", "1"}));
  float latitude = 0.0f;
  float longitude = 0.0f;
  // The angle starts at 1, so the zero expected below must come from the getter. The angle has a
  // usable default, while an absent position stays recognisable by its fill value.
  float angle = 1.0f;
  EXPECT_EQ(GetReferenceLatLon(id, latitude, longitude), STATUS_OK);
  EXPECT_EQ(GetGridAngle(id, angle), STATUS_OK);
  EXPECT_EQ(latitude, kRealFill);
  EXPECT_EQ(longitude, kRealFill);
  EXPECT_EQ(angle, 0.0f);
}

TEST_F(HorizontalGridTest, ZoneIsReadOnlyForUtmAndFixedForThePortugueseMilitaryGrid) {
  struct Case {
    const char* coordTip;
    bool zoneKey;
    std::int32_t zone;
  };
  // Type 2 takes the zone from the key and is left with the fill value without it. Type 3 reports
  // 29 whether or not the file says 31. Types 5 and 7 ignore the key.
  const Case cases[] = {{"2", true, 31}, {"2", false, kIntFill}, {"3", false, 29},
                        {"3", true, 29}, {"5", true, kIntFill},  {"7", true, kIntFill}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("COORD_TIP ") + c.coordTip + (c.zoneKey ? " with ZONE 31" : " without ZONE"));
    GridFile file = Header("1 1", "1 1", c.coordTip);
    if (c.zoneKey) file.Key("ZONE", "31");
    file.XX({"100000", "101000"}).YY({"400000", "401000"});
    // The counter gives every case a file of its own, grid0.dat, grid1.dat and so on.
    std::int32_t id = Build(file, "grid" + std::to_string(n++) + ".dat");
    std::int32_t zone = 0;
    EXPECT_EQ(GetGridZone(id, zone), STATUS_OK);
    EXPECT_EQ(zone, c.zone);
    // The grid is released before the next case builds another, and the status shows that the
    // release worked for every type.
    EXPECT_EQ(KillHorizontalGrid(id), STATUS_OK);
  }
}

TEST_F(HorizontalGridTest, FlagsFollowCornersCircularAndAngle) {
  struct Case {
    GridFile file;
    bool distorted;
    bool rotated;
  };
  // Rotation is reported for a lattice alone. A type 6 grid and a corner grid both have an angle
  // of 30, yet they count as distorted and not as rotated. The sign of the angle does not matter,
  // as -30 shows.
  const Case cases[] = {
      {Header("1 1", "1 1", "5").XX({"0", "1"}).YY({"0", "1"}), false, false},
      {Header("1 1", "1 1", "5").Key("GRID_ANGLE", "-30").XX({"0", "1"}).YY({"0", "1"}), false, true},
      {Header("1 1", "1 1", "6").Key("GRID_ANGLE", "30").XX({"0", "1"}).YY({"0", "1"}), true, false},
      {Header("1 1", "1 1", "5").Key("GRID_ANGLE", "30").Corners({"0 0", "1 0", "0 1", "1 1"}), true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    std::int32_t id = Build(c.file, "grid" + std::to_string(n++) + ".dat");
    // Starting from the opposite of the expected value makes a getter that leaves its argument
    // untouched fail the case.
    bool distorted = !c.distorted;
    bool rotated = !c.rotated;
    EXPECT_EQ(GetGridDistortion(id, distorted, nullptr, &rotated), STATUS_OK);
    EXPECT_EQ(distorted, c.distorted);
    EXPECT_EQ(rotated, c.rotated);
    const Array2D<float>* angleX = nullptr;
    const Array2D<float>* angleY = nullptr;
    // Cell axis angles exist for distorted grids. For the others the getter returns
    // STATUS_UNFINISHED and the pointer stays null, so a caller has to look at the status before
    // using the arrays.
    EXPECT_EQ(GetCellAxisAngles(id, angleX, angleY), c.distorted ? STATUS_OK : STATUS_UNFINISHED);
    EXPECT_EQ(angleX != nullptr, c.distorted);
  }
}

TEST_F(HorizontalGridTest, FileNameComesFromTheCatalogueWhenNoneIsGiven) {
  Write(Header("1 1", "1 1", "5").XX({"0", "1"}).YY({"0", "1"}), "bathymetry.dat");
  // The catalogue maps the keyword IN_BATIM to the grid file. The construction below passes no
  // name and has to find it there, and the getter must then report the name from the catalogue.
  m_dir.Write("nomfich.dat", "IN_BATIM : bathymetry.dat\n");
  std::int32_t id = 0;
  ConstructHorizontalGrid(id);
  std::string name;
  EXPECT_EQ(GetGridFileName(id, name), STATUS_OK);
  EXPECT_EQ(name, "bathymetry.dat");
}

TEST_F(HorizontalGridTest, CatalogueWithoutTheGridFileStops) {
  // The catalogue exists and can be read, but it has no IN_BATIM entry. The stop has its own
  // routine name and number, apart from those of the grid file's contents.
  m_dir.Write("nomfich.dat", "IN_OTHER : bathymetry.dat\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id);
      },
      "^ConstructHorizontalGrid - HorizontalGrid - ERR01\n$");
}

// The used-keywords log records every key lookup in call order with its client name: the definition keys
// name the module, the constant-spacing keys are read without a client; a corner block keeps the
// constant-spacing keys unread, and only a UTM grid reads ZONE.
TEST_F(HorizontalGridTest, KeysAreReadInOrderAndTheCornerBlockSkipsTheSpacingKeys) {
  struct Case {
    const char* name;
    GridFile file;
    std::vector<std::string> expected;  // "KEY client" per log line
  };
  // The list holds lookups, not keys found: LATITUDE and LONGITUDE are expected in both cases
  // although neither file gives them.
  const std::vector<std::string> definition = {"ILB_IUB HorizontalGrid",   "JLB_JUB HorizontalGrid",
                                               "COORD_TIP HorizontalGrid", "ZONE HorizontalGrid",
                                               "ORIGIN HorizontalGrid",    "LATITUDE HorizontalGrid",
                                               "LONGITUDE HorizontalGrid", "GRID_ANGLE HorizontalGrid"};
  // The spacing keys follow the definition, with Y before X, matching the order in which rows and
  // columns are read.
  std::vector<std::string> lattice = definition;
  for (const char* key : {"CONSTANT_SPACING_Y", "DY", "CONSTANT_SPACING_X", "DX"})
    lattice.push_back(std::string(key) + " Unknown Client");
  std::vector<std::string> metricCorners = definition;
  // ZONE is the fourth entry, at index 3 after ILB_IUB, JLB_JUB and COORD_TIP. Inserting a key
  // ahead of it in the list above would make this line remove the wrong one.
  metricCorners.erase(metricCorners.begin() + 3);  // no ZONE
  // The keys are written in another order than the one they are read in.
  const Case cases[] = {
      {"utm lattice",
       GridFile()
           .Key("DX", "10")
           .Key("CONSTANT_SPACING_X", "1")
           .Key("DY", "10")
           .Key("CONSTANT_SPACING_Y", "1")
           .Key("GRID_ANGLE", "0")
           .Key("ORIGIN", "500000 4000000")
           .Key("ZONE", "29")
           .Key("COORD_TIP", "2")
           .Key("JLB_JUB", "1 1")
           .Key("ILB_IUB", "1 1"),
       lattice},
      {"metric corners",
       Header("1 1", "1 1", "5")
           .Key("CONSTANT_SPACING_Y", "1")
           .Key("DY", "10")
           .Corners({"0 0", "1 0", "0 1", "1 1"}),
       metricCorners},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope swallows what the startup prints and ends before the build, so the build's
      // own output is not hidden.
      console::ConsoleCapture quiet;
      StartupTavro("Grid Test");
    }
    std::int32_t id = Build(c.file);
    EXPECT_EQ(KillHorizontalGrid(id), STATUS_OK);
    // The log must be closed before it is read back, or lines still held in a buffer could be
    // absent from the file.
    ResetGlobalDataForTesting();  // closes the logs

    std::vector<std::string> logged;
    const std::string log = test::ReadFile(m_dir / "UsedKeyWords_1.dat");
    // The loop cuts the log at its newlines; text after the last newline would not be counted as a
    // line.
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line = std::string_view(log).substr(start, end - start);
      // The fields read below end at column 51, so a shorter line cannot be a complete record. The
      // assertion ends the test there, before substr could throw on a start position past the end.
      ASSERT_GT(line.size(), 52u);
      // The key occupies 25 characters from column 1 and the client 25 from column 27, both padded
      // with blanks. Trimmed and joined they give the "KEY client" form of the expected lists.
      logged.push_back(std::string(text::Trim(line.substr(1, 25))) + " " +
                       std::string(text::Trim(line.substr(27, 25))));
    }
    EXPECT_EQ(logged, c.expected);
    // Both cases read a log of the same name, so the files of this one are removed before the next
    // startup.
    std::filesystem::remove(m_dir / "UsedKeyWords_1.dat");
    std::filesystem::remove(m_dir / "Error_and_Messages_1.log");
  }
}

TEST(HorizontalGridCodes, CoordTypeCodesAreHandedOutInOrder) {
  std::int32_t codes[8] = {};
  // The eighth value is not a coordinate type but the fixed zone, 29, the same number that the
  // type 3 grids report as their zone.
  GetCoordTypeCodes(&codes[0], &codes[1], &codes[2], &codes[3], &codes[4], &codes[5], &codes[6], &codes[7]);
  const std::vector<std::int32_t> all(codes, codes + 8);
  EXPECT_EQ(all, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 29}));
  std::int32_t fixedZone = 0;
  // Null skips a code, so a caller can ask for a single one.
  GetCoordTypeCodes(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &fixedZone);
  EXPECT_EQ(fixedZone, 29);
}

// Each stop of the reading, with the file that provokes it and the exact last line on standard error.
struct StopCase {
  // The name becomes the last part of the test's name, so it must be unique and made of letters
  // and digits, as GoogleTest requires.
  const char* name;
  std::string file;
  std::string pattern;  // what standard output and standard error hold together
};

// Two lines per list are what a window of 1 x 1 needs. A case that appends them has valid
// coordinates, and its stop comes from the keys.
const GridFile kLists = GridFile().XX({"0", "1"}).YY({"0", "1"});

// The keys go first, so the line numbers in the expected messages count from the start of the
// given keys and do not depend on the lists.
std::string Lattice(const std::string& keys) { return keys + kLists.text(); }

std::vector<StopCase> StopCases() {
  const std::string base = "ILB_IUB : 1 1\nJLB_JUB : 1 1\n";
  const std::string cells = base + "COORD_TIP : 5\n";
  const std::string metric = cells + "ORIGIN : 0 0\n";
  // With a reference position, so that the only console lines are those of the stop.
  const std::string located = "LATITUDE : 38\nLONGITUDE : -9\n";
  // The stop of the reading step after the console line that says what is wrong and what is allowed.
  auto explained = [](const std::string& line, const char* number) {
    return test::ExactRegex(" Grid file grid.dat" + line + "\nConstructGlobalVariables - HorizontalGrid - " +
                            number + "\n");
  };
  const std::string rows = "the first and last row as two integers, e.g. \"ILB_IUB : 1 120\"";
  // An invalid type ends in a different message, without a step number. The value is passed with
  // its padding to twelve characters, and this text is a regular expression written by hand, so
  // its full stops are escaped.
  auto invalid = [](const char* value) {
    return std::string("^ Grid file grid.dat: COORD_TIP must be 1 to 7, it is ") + value +
           "\n\nFATAL; INTERNAL; Invalid Coordinates\\.\n\nProgram stop anormaly\\. See Log file\\.\n$";
  };
  // An absent key does not always share a number with the same mistake: a missing ILB_IUB stops
  // like an unreadable one, a missing ORIGIN like one with a single value, and a missing COORD_TIP
  // as the invalid value -999999. The GRID_ANGLE case gives no position and still expects no
  // warning, so position warnings must come after that key is read. The spacing and block cases
  // lie beyond that point and need the position lines.
  return {
      {"IlbIubMissing", Lattice("JLB_JUB : 1 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(" has no ILB_IUB line; it must give " + rows, "ERR02")},
      {"IlbIubUnreadable", Lattice("ILB_IUB : 1 x\nJLB_JUB : 1 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(", line 1: \"ILB_IUB : 1 x\" cannot be read; ILB_IUB must give " + rows, "ERR02")},
      {"EmptyFile", "", explained(" is empty; it must give ILB_IUB as " + rows, "ERR02")},
      {"IlbIubThreeValues", Lattice("ILB_IUB : 1 1 1\nJLB_JUB : 1 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(", line 1: \"ILB_IUB : 1 1 1\" does not give two values; ILB_IUB must give " + rows,
                 "ERR03")},
      {"IlbIubOneValue", Lattice("ILB_IUB : 1\nJLB_JUB : 1 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(", line 1: \"ILB_IUB : 1\" does not give two values; ILB_IUB must give " + rows, "ERR03")},
      {"JlbJubMissing", Lattice("ILB_IUB : 1 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(" has no JLB_JUB line; it must give the first and last column as two integers, e.g. "
                 "\"JLB_JUB : 1 80\"",
                 "ERR04")},
      {"JlbJubOneValue", Lattice("ILB_IUB : 1 1\nJLB_JUB : 1\nCOORD_TIP : 5\nORIGIN : 0 0\n"),
       explained(", line 2: \"JLB_JUB : 1\" does not give two values; JLB_JUB must give " +
                     std::string("the first and last column as two integers, e.g. \"JLB_JUB : 1 80\""),
                 "ERR05")},
      {"CoordTipUnreadable", Lattice(base + "COORD_TIP : metric\nORIGIN : 0 0\n"),
       explained(", line 3: \"COORD_TIP : metric\" cannot be read; COORD_TIP must be a whole number",
                 "ERR06")},
      {"CoordTipOutOfRange", Lattice(base + "COORD_TIP : 8\nORIGIN : 0 0\n"), invalid("           8")},
      {"CoordTipZero", Lattice(base + "COORD_TIP : 0\nORIGIN : 0 0\n"), invalid("           0")},
      {"CoordTipMissing", Lattice(base + "ORIGIN : 0 0\n"), invalid("     -999999")},
      {"ZoneUnreadable", Lattice(base + "COORD_TIP : 2\nZONE : north\nORIGIN : 0 0\n"),
       explained(", line 4: \"ZONE : north\" cannot be read; ZONE must be a whole number", "ERR07")},
      {"OriginUnreadable", Lattice(cells + "ORIGIN : 0 y\n"),
       explained(", line 4: \"ORIGIN : 0 y\" cannot be read; ORIGIN must give the X and Y of the grid "
                 "origin as two reals, e.g. \"ORIGIN : 0 0\"",
                 "ERR08")},
      {"OriginOneValue", Lattice(cells + "ORIGIN : 0\n"),
       explained(", line 4: \"ORIGIN : 0\" does not give two values; ORIGIN must give " +
                     std::string("the X and Y of the grid origin as two reals, e.g. \"ORIGIN : 0 0\""),
                 "ERR09")},
      {"OriginMissing", Lattice(cells),
       explained(" has no ORIGIN line; it must give " +
                     std::string("the X and Y of the grid origin as two reals, e.g. \"ORIGIN : 0 0\""),
                 "ERR09")},
      {"LatitudeUnreadable", Lattice(metric + "LATITUDE : north\n"),
       explained(", line 5: \"LATITUDE : north\" cannot be read; LATITUDE must be a number", "ERR10")},
      {"LongitudeUnreadable", Lattice(metric + "LONGITUDE : west\n"),
       explained(", line 5: \"LONGITUDE : west\" cannot be read; LONGITUDE must be a number", "ERR11")},
      {"GridAngleUnreadable", Lattice(metric + "GRID_ANGLE : right\n"),
       explained(", line 5: \"GRID_ANGLE : right\" cannot be read; GRID_ANGLE must be a number", "ERR12")},
      {"DyUnreadable", Lattice(metric + located + "CONSTANT_SPACING_Y : 1\nDY : wide\n"),
       explained(", line 8: \"DY : wide\" cannot be read; DY must be a number", "ERR57")},
      {"DxUnreadable", Lattice(metric + located + "CONSTANT_SPACING_X : 1\nDX : wide\n"),
       explained(", line 8: \"DX : wide\" cannot be read; DX must be a number", "ERR77")},
      {"CornerLineWithOneValue", metric + located + "<CornersXY>\n0 0\n1\n0 1\n1 1\n<\\CornersXY>\n",
       explained(
           ", line 9: \"1\" cannot be read; a line of the corner block must give X and Y as two numbers",
           "ERR16")},
      {"RowValueUnreadable", metric + located + "<BeginXX>\n0\n1\n<EndXX>\n<BeginYY>\n0\nnorth\n<EndYY>\n",
       explained(", line 13: \"north\" cannot be read; a line of the <BeginYY> block must give one number",
                 "ERR26")},
      {"ColumnValueUnreadable", metric + located + "<BeginXX>\n0\neast\n<EndXX>\n<BeginYY>\n0\n1\n<EndYY>\n",
       explained(", line 9: \"east\" cannot be read; a line of the <BeginXX> block must give one number",
                 "ERR21")},
      {"GeographicRotated", Lattice(base + located + "COORD_TIP : 1\nORIGIN : 0 0\nGRID_ANGLE : 10\n"),
       "^ The Geographic coordinates can not have the bathymetry rotated\n"
       "Subroutine Mercator; module HorizontalGrid\\. ERR35\n$"},
      {"SimpleGeographicRotated", Lattice(base + located + "COORD_TIP : 4\nORIGIN : 0 0\nGRID_ANGLE : -1\n"),
       "^ The Geographic coordinates can not have the bathymetry rotated\n"
       "Subroutine Mercator; module HorizontalGrid\\. ERR35\n$"},
      {"GeographicWithCorners",
       base + located + "COORD_TIP : 1\nORIGIN : 0 0\n<CornersXY>\n0 0\n1 0\n0 1\n1 1\n<\\CornersXY>\n",
       "^ Cannot define curvilinear grid in GEOGRAPHIC coordinates\\.\n"
       " Please select SIMPLE GEOGRAPHIC coordinates\\.\nMercator - HorizontalGrid - ERR14a\n$"},
  };
}

// The parameter interface is added to the common fixture, so the stop cases have the same working
// directory and helpers as the other tests.
class GridStops : public HorizontalGridTest, public testing::WithParamInterface<StopCase> {};

TEST_P(GridStops, StopWithTheExactMessage) {
  // The text is written as it stands, without the header builder, because many cases depend on a
  // line being absent or malformed.
  m_dir.Write("grid.dat", GetParam().file);
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructHorizontalGrid(id, "grid.dat");
      },
      GetParam().pattern.c_str());
}

// The generator names the tests after their cases, as in
// HorizontalGrid/GridStops.StopWithTheExactMessage/IlbIubMissing, so a failure or a filter refers
// to the case and not to an index that shifts when the table grows.
INSTANTIATE_TEST_SUITE_P(HorizontalGrid, GridStops, testing::ValuesIn(StopCases()),
                         [](const testing::TestParamInfo<StopCase>& param) { return param.param.name; });

}  // namespace
}  // namespace tavro
