// Reading grid data files: every block layout, the keys of the field, the minimum and maximum, the getters
// and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/handed_out.hpp"
#include "global_data/property_catalogue.hpp"
#include "global_data/registry.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/parallel.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

using test::Block;
using test::Block2D;
using test::MetricGrid;
using test::ValueLines;

// The file line of value line `n` (1-based) of a data block that follows `header`.
std::string ValueLine(const std::string& header, int n) {
  return std::to_string(test::LineOf(header + "<BeginGridData2D>\n", "<BeginGridData2D>") + n);
}

// Shared ground for the tests below: a temporary directory for the input files, one grid and one
// field built on it. Load does the usual construction, and Field and Field3D take a snapshot
// without leaving a reader behind. Tests that expect a stop during construction call
// ConstructGridData themselves, so that only this call stands inside the stop check.
class GridDataRead : public testing::Test {
 protected:
  // Writes `content` as grid.dat, builds the grid from it and then the field.
  void Load(const std::string& content, GridDataOptions options = {}) {
    // The order matters: the file must exist before the grid is built from it, and the field needs
    // the grid's ID. Grid and field read the same file, the grid its header and the field its keys
    // and data block.
    dir.Write("grid.dat", content);
    ConstructHorizontalGrid(gridId, "grid.dat");
    // Filled in only when the test gave no name; options is a copy, so the caller's object is not
    // changed.
    if (!options.fileName) options.fileName = "grid.dat";
    ConstructGridData(dataId, gridId, options);
    ASSERT_GT(dataId, 0);
  }

  // The 2D field, given back at once (the instance stays alive, so the copy is safe to read).
  Array2D<float> Field() {
    const Array2D<float>* field = nullptr;
    EXPECT_EQ(GetGridData(dataId, field), STATUS_OK);
    // The copy has to come before the give-back, because UngetGridData sets the pointer to null.
    // Giving back at once also keeps the reader count at zero, so a later ModifyGridData is not
    // refused.
    Array2D<float> copy = *field;
    EXPECT_EQ(UngetGridData(dataId, field), STATUS_OK);
    return copy;
  }

  Array3D<float> Field3D() {
    // The pointer's type picks the 3D overload of GetGridData; on an instance with a 2D field this
    // call would stop.
    const Array3D<float>* field = nullptr;
    EXPECT_EQ(GetGridData(dataId, field), STATUS_OK);
    Array3D<float> copy = *field;
    EXPECT_EQ(UngetGridData(dataId, field), STATUS_OK);
    return copy;
  }

  // Gives a time ID for options.timeId, which a field with EVOLUTION : 1 cannot be constructed
  // without. The period is the single day from 1 to 2 January 2020.
  std::int32_t StartTime() {
    DateTime begin;
    DateTime end;
    SetDate(begin, 2020, 1, 1, 0, 0, 0);
    SetDate(end, 2020, 1, 2, 0, 0, 0);
    std::int32_t timeId = 0;
    StartComputeTime(timeId, begin, end, 60.0f, false);
    return timeId;
  }

  test::TempDir dir;
  // 0 means "not constructed" for both IDs, and construction writes the new ID here. A test that
  // loads more than once after a process reset must set them back to 0 itself, because
  // constructing on an ID still in use stops.
  std::int32_t gridId = 0;
  std::int32_t dataId = 0;
};

TEST_F(GridDataRead, OneValuePerLineFillsWorkSizeRowByRow) {
  // Six values for 2 rows by 3 columns. The column runs fastest, so the fourth value lands in cell
  // (2, 1).
  Load(MetricGrid(2, 3) + Block2D(ValueLines({1, 2, 3, 4, 5, 6})));
  const Array2D<float> f = Field();
  // The field is one cell wider than the 2 x 3 window on each side: rows 0..3 and columns 0..4.
  EXPECT_EQ(f.bounds(), (GridBounds{0, 3, 0, 4}));
  EXPECT_EQ(f(1, 1), 1.0f);
  EXPECT_EQ(f(1, 3), 3.0f);
  EXPECT_EQ(f(2, 1), 4.0f);
  EXPECT_EQ(f(2, 3), 6.0f);
  // The halo is not in the file: it keeps the default value.
  EXPECT_EQ(f(0, 0), kRealFill);
  EXPECT_EQ(f(3, 4), kRealFill);

  float value = 0.0f;
  EXPECT_EQ(GetGridDataMaxValue(dataId, value), STATUS_OK);
  EXPECT_EQ(value, 6.0f);
  EXPECT_EQ(GetGridDataMinValue(dataId, value), STATUS_OK);
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(GetGridDataFillValue(dataId, value), STATUS_OK);
  // The file has no FILL_VALUE key, so this is the default; in the same way TypeZ below is what a
  // file without TYPE_ZUV gets.
  EXPECT_EQ(value, -99.0f);
  std::int32_t type = 0;
  EXPECT_EQ(GetGridDataType(dataId, type), STATUS_OK);
  EXPECT_EQ(type, TypeZ);
  bool flag = true;
  EXPECT_EQ(GetGridDataIs3D(dataId, flag), STATUS_OK);
  EXPECT_FALSE(flag);
  EXPECT_EQ(GetGridDataEvolution(dataId, flag), STATUS_OK);
  EXPECT_FALSE(flag);
  std::string name;
  EXPECT_EQ(GetGridDataFileName(dataId, name), STATUS_OK);
  EXPECT_EQ(name, "grid.dat");
}

TEST_F(GridDataRead, IndexedLinesNameCellsInAnyOrder) {
  GridDataOptions options;
  // This value goes to cells that no line names, inside the window as well as in the halo.
  options.defaultValue = 5.0f;
  // Indices are truncated toward zero; a cell named twice keeps the later value; halo cells may be named.
  Load(MetricGrid(2, 3) + Block2D({"2 3 7.5", "1 1 2", "1.9 2.7 4", "1 1 3", "0 0 -1"}), options);
  const Array2D<float> f = Field();
  EXPECT_EQ(f(2, 3), 7.5f);
  EXPECT_EQ(f(1, 1), 3.0f);
  // From the line "1.9 2.7 4": 1.9 becomes row 1 and 2.7 becomes column 2. Rounding would have put
  // the 4 in cell (2, 3) and replaced the 7.5 there.
  EXPECT_EQ(f(1, 2), 4.0f);
  EXPECT_EQ(f(0, 0), -1.0f);
  EXPECT_EQ(f(2, 1), 5.0f);  // not named
  EXPECT_EQ(f(3, 4), 5.0f);
}

TEST_F(GridDataRead, OldBathymetryMarksAreReadWithThreeWarningsInTheLogOnly) {
  {
    // The capture covers both startup and load, so a warning printed by either would be found. It
    // ends with this block, before the field is checked.
    console::ConsoleCapture capture;
    StartupTavro("Grid data test");
    Load(MetricGrid(1, 2) + Block("<BeginBathymetry>", ValueLines({8, 9}), "<EndBathymetry>"));
    EXPECT_EQ(capture.text().find("WARNING"), std::string::npos);
  }
  const Array2D<float> f = Field();
  EXPECT_EQ(f(1, 1), 8.0f);
  EXPECT_EQ(f(1, 2), 9.0f);
  ResetGlobalDataForTesting();
  const std::string log = test::ReadFile(dir / "Error_and_Messages_1.log");
  EXPECT_NE(
      log.find("WARNING    KEYWORD    Block <BeginGridData2D>, <EndGridData2D> not found.\n"
               "WARNING    KEYWORD    Are you using the old format <BeginBathymetry>, <EndBathymetry>?.\n"
               "WARNING    KEYWORD    File : grid.dat.\n"),
      std::string::npos)
      << log;
}

// A handle gives the field back when it goes, also on the way out of a stop, and at once on GiveBack.
// A one-value-per-line block shorter than the window stops with its lines before the field is allocated.
TEST_F(GridDataRead, AShortBlockStopsBeforeTheFieldIsAllocated) {
  // The window has 90000 cells and the block three lines, so the number of lines alone shows that
  // the block is too short.
  const std::string content = MetricGrid(300, 300) + Block2D(ValueLines({1, 2, 3}));
  dir.Write("grid.dat", content);
  ConstructHorizontalGrid(gridId, "grid.dat");
  GridDataOptions options;
  options.fileName = "grid.dat";
  platform::FailAllocationForTesting(3);  // the file's bytes and index; the third would be the field
  // Had the field been allocated first, the armed failure would have given a stop about memory
  // instead, so this message proves the order. The line reported is that of the end mark: 612
  // header lines, the begin mark and three values put it at 617. In the pattern, " +" stands for
  // the blanks that pad the number.
  TAVRO_EXPECT_STOP({ ConstructGridData(dataId, gridId, options); },
                    "^ Error in File=grid.dat\n Error in Line= +" +
                        std::to_string(test::LineOf(content, "<EndGridData2D>")) +
                        "\n Error reading GridData2D\nReadGridDataFile - ModuleGridData - ERR170\n$");
  // Puts the counter back so that no allocation in a later test is made to fail.
  platform::FailAllocationForTesting(0);
}

// Running out of memory for a 3D field is a stop with the bytes it asked for.
TEST_F(GridDataRead, NoMemoryForA3DFieldStops) {
  const std::string content =
      MetricGrid(2, 3) +
      Block("<BeginGridData3D>", ValueLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "<EndGridData3D>");
  dir.Write("grid.dat", content);
  ConstructHorizontalGrid(gridId, "grid.dat");
  GridDataOptions options;
  options.fileName = "grid.dat";
  // Giving KLB and KUB is what asks for a 3D field. Two layers of 2 x 3 cells take the twelve
  // values above.
  options.KLB = 1;
  options.KUB = 2;
  platform::FailAllocationForTesting(1);  // the field: the file's lines come from the grid's load
  // The 160 bytes are 4 rows by 5 columns, halo included, by 2 layers of 4-byte floats. The layers
  // have no halo.
  TAVRO_EXPECT_STOP({ ConstructGridData(dataId, gridId, options); },
                    test::ExactRegex(" Not enough memory for the 3D field of grid.dat: 160 bytes\n"
                                     "ReadGridDataFile - ModuleGridData - ERR310\n"));
  platform::FailAllocationForTesting(0);
}

TEST_F(GridDataRead, AHandleGivesTheFieldBack) {
  Load(MetricGrid(2, 2) + Block2D(ValueLines({1, 2, 3, 4})));
  {
    // The handle is built with the function that gives the field back, and Take is passed the one
    // that hands it out. Between the two the field counts one reader; leaving the block brings the
    // count to zero.
    HandedOut<Array2D<float>> field(UngetGridData);
    ASSERT_EQ(field.Take(GetGridData, dataId), STATUS_OK);
    EXPECT_EQ((*field)(2, 2), 4.0f);
    EXPECT_EQ(CountReaders(module::GridData, dataId), 1);
  }
  EXPECT_EQ(CountReaders(module::GridData, dataId), 0);
  try {
    HandedOut<Array2D<float>> field(UngetGridData);
    ASSERT_EQ(field.Take(GetGridData, dataId), STATUS_OK);
    // The stop travels as a Stop exception, so unwinding destroys the handle and releases the
    // field. Without that the reader would stay counted and later changes to the field would be
    // refused.
    StopWithMessage("a stop while the field is out");
  } catch (const Stop&) {
  }
  EXPECT_EQ(CountReaders(module::GridData, dataId), 0);
  HandedOut<Array2D<float>> field(UngetGridData);
  ASSERT_EQ(field.Take(GetGridData, dataId), STATUS_OK);
  // An early give-back clears the pointer while the handle lives on. The handle must then not give
  // back a second time when it is destroyed, since an unget without a reader is a stop.
  EXPECT_EQ(field.GiveBack(), STATUS_OK);
  EXPECT_EQ(field.get(), nullptr);
  EXPECT_EQ(CountReaders(module::GridData, dataId), 0);
  // The handle can be used again after GiveBack. A failed Take passes on the getter's status
  // instead of stopping.
  EXPECT_EQ(field.Take(GetGridData, 0), STATUS_NOT_CONSTRUCTED);
}

// Extra value lines after the last cell are not read; their number is said, on the console and in the log.
TEST_F(GridDataRead, ValueLinesAfterTheLastCellAreCountedInAWarning) {
  console::ConsoleCapture capture;
  Load(MetricGrid(1, 2) + Block2D({"1", "2", "2", "", "3"}));
  const Array2D<float> f = Field();
  EXPECT_EQ(f(1, 1), 1.0f);
  EXPECT_EQ(f(1, 2), 2.0f);
  EXPECT_EQ(capture.text(), " Warning: grid data file grid.dat: 2 value lines after the last cell (line " +
                                ValueLine(MetricGrid(1, 2), 2) + ") were not read\n");
}

TEST_F(GridDataRead, UAndVFieldsReadOneMoreColumnOrRow) {
  // One kind of staggered field on the 10 x 20 grid. U has one more column (10 x 21 values) and V
  // one more row (11 x 20), and the file must hold values for these too.
  struct Case {
    const char* type;
    std::int32_t code;
    int rows;     // values per column in the file
    int columns;  // values per row in the file
  };
  // The lower-case "v" checks that the letter's case does not matter in TYPE_ZUV.
  for (const Case& c : {Case{"U", TypeU, 10, 21}, Case{"v", TypeV, 11, 20}}) {
    SCOPED_TRACE(c.type);
    // Each case starts from an empty process state; the IDs are cleared with it because they named
    // instances that are now gone.
    test::ResetProcessState();
    gridId = 0;
    dataId = 0;
    std::vector<std::string> values;
    // Value n is simply n, so cell (i, j) must hold (i - 1) * columns + j. For U this gives 21 at
    // (1, 21), 22 at (2, 1) and 210 at (10, 21). A reader that took only 20 columns would already
    // be wrong at the end of the first row.
    for (int n = 1; n <= c.rows * c.columns; ++n) values.push_back(std::to_string(n));
    Load(MetricGrid(10, 20) + "TYPE_ZUV   : " + c.type + "\n" + Block2D(values));
    std::int32_t type = 0;
    EXPECT_EQ(GetGridDataType(dataId, type), STATUS_OK);
    EXPECT_EQ(type, c.code);
    // The grid data and the property catalogue speak of the same codes (one definition, both headers).
    EXPECT_EQ(type, TranslateTypeZUV(c.type));
    const Array2D<float> f = Field();
    EXPECT_EQ(f(1, c.columns), static_cast<float>(c.columns));  // last value of the first row
    EXPECT_EQ(f(2, 1), static_cast<float>(c.columns + 1));
    EXPECT_EQ(f(c.rows, c.columns), static_cast<float>(c.rows * c.columns));
    float maxValue = 0.0f;
    EXPECT_EQ(GetGridDataMaxValue(dataId, maxValue), STATUS_OK);
    EXPECT_EQ(maxValue, static_cast<float>(c.rows * c.columns));  // the extra face is part of the scan
  }
}

TEST_F(GridDataRead, FillValuesAreSkippedByTheMinimumButNotByTheMaximum) {
  Load(MetricGrid(2, 2) + Block2D(ValueLines({-99, -99, -99, -99})));
  float value = 0.0f;
  EXPECT_EQ(GetGridDataMinValue(dataId, value), STATUS_OK);
  // With nothing but fill values, no cell takes part in the minimum and the result is
  // kRealFillMax. A caller must be ready for a minimum that is larger than the maximum.
  EXPECT_EQ(value, kRealFillMax);
  EXPECT_EQ(GetGridDataMaxValue(dataId, value), STATUS_OK);
  EXPECT_EQ(value, -99.0f);
}

TEST_F(GridDataRead, FillValueKeySetsTheThresholdOfTheMinimum) {
  // The key replaces the default -99. The cell at -9 now counts as fill and is passed over, which
  // leaves -8 as the smallest value; with the default the minimum would have been -9.
  Load(MetricGrid(1, 3) + "FILL_VALUE : -9\n" + Block2D(ValueLines({-9, -8, 4})));
  float value = 0.0f;
  EXPECT_EQ(GetGridDataFillValue(dataId, value), STATUS_OK);
  EXPECT_EQ(value, -9.0f);
  EXPECT_EQ(GetGridDataMinValue(dataId, value), STATUS_OK);
  EXPECT_EQ(value, -8.0f);
}

TEST_F(GridDataRead, ThreeDimensionalLayouts) {
  // One way to write the same 3D field. The name only labels a failure, and the block follows the
  // same header in each case.
  struct Case {
    const char* name;
    std::string block;
  };
  // Expected everywhere: value 100 i + 10 j + k for layers 1..2 of a 1 x 2 window.
  const std::vector<Case> cases = {
      {"one value per line, layers fastest",
       Block("<BeginGridData3D>", ValueLines({111, 112, 121, 122}), "<EndGridData3D>")},
      {"i j k value",
       Block("<BeginGridData3D>", {"1 2 2 122", "1 1 1 111", "1 1 2 112", "1 2 1 121"}, "<EndGridData3D>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetProcessState();
    gridId = 0;
    dataId = 0;
    GridDataOptions options;
    options.KLB = 1;
    options.KUB = 2;
    Load(MetricGrid(1, 2) + c.block, options);
    bool is3D = false;
    EXPECT_EQ(GetGridDataIs3D(dataId, is3D), STATUS_OK);
    EXPECT_TRUE(is3D);
    const Array3D<float> f = Field3D();
    // With i = 1 the formula becomes 110 + 10 (j - 1) + k. For j = 2 and k = 1 it gives 121, the
    // third value of the first layout, which shows that the layer runs fastest there and the
    // column next. The second layout lists its cells out of order and must give the same field.
    for (std::int32_t j = 1; j <= 2; ++j)
      for (std::int32_t k = 1; k <= 2; ++k) EXPECT_EQ(f(1, j, k), static_cast<float>(110 + 10 * (j - 1) + k));
    float value = 0.0f;
    EXPECT_EQ(GetGridDataMaxValue(dataId, value), STATUS_OK);
    EXPECT_EQ(value, 122.0f);
  }
}

TEST_F(GridDataRead, ThreeDimensionalFieldsTakeOneValueForEveryLayer) {
  struct Case {
    const char* name;
    std::string block;
  };
  // Neither block says anything about layers: the first names cells by i and j only, the second is
  // an ordinary 2D block read into a 3D field. In both, the value of a cell is repeated from KLB
  // to KUB.
  const std::vector<Case> cases = {
      {"i j value in a 3D block", Block("<BeginGridData3D>", {"1 2 6", "1 1 5"}, "<EndGridData3D>")},
      {"2D block", Block2D(ValueLines({5, 6}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetProcessState();
    gridId = 0;
    dataId = 0;
    GridDataOptions options;
    options.KLB = 1;
    options.KUB = 3;
    Load(MetricGrid(1, 2) + c.block, options);
    const Array3D<float> f = Field3D();
    // All three layers must match, so a reader that filled only the first would fail at k = 2.
    for (std::int32_t k = 1; k <= 3; ++k) {
      EXPECT_EQ(f(1, 1, k), 5.0f);
      EXPECT_EQ(f(1, 2, k), 6.0f);
    }
  }
}

// Layer ranges that give no field a machine could hold, or whose indices a loop over the layers could not
// step past, stop before anything is allocated.
TEST_F(GridDataRead, UnusableLayerRangesStop) {
  struct Case {
    const char* name;
    std::int32_t klb, kub;
  };
  // 102 x 102 cells by a billion layers need 40 TB.
  dir.Write("grid.dat", MetricGrid(100, 100));
  // One grid serves all the cases. Each construction stops, so no field is left behind to clean up
  // before the next.
  ConstructHorizontalGrid(gridId, "grid.dat");
  // The three ranges fail for different reasons. 2..1 is empty. 1..1073741823 is a valid range but
  // far too large. The last one has just two layers and would need about 83 kB, but a 32-bit loop
  // index cannot go past 2147483647, so a loop up to KUB would overflow.
  for (const Case& c : {Case{"no layer", 2, 1}, Case{"too many layers", 1, (1 << 30) - 1},
                        Case{"indices at the integer limit", 2147483646, 2147483647}}) {
    SCOPED_TRACE(c.name);
    GridDataOptions options;
    options.fileName = "grid.dat";
    options.KLB = c.klb;
    options.KUB = c.kub;
    TAVRO_EXPECT_STOP(
        { ConstructGridData(dataId, gridId, options); },
        "^ Grid data file grid.dat: the layers KLB +" + std::to_string(c.klb) + " to KUB +" +
            std::to_string(c.kub) +
            " give no 3D field this machine can hold\nConstructGridData - ModuleGridData - ERR05\n$");
  }
}

TEST_F(GridDataRead, AskingForAFieldTheInstanceDoesNotHaveStops) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  // The field is 2D, so asking for it through a 3D pointer is a programming error and stops
  // instead of returning a status.
  TAVRO_EXPECT_STOP(
      {
        const Array3D<float>* field = nullptr;
        GetGridData(dataId, field);
      },
      "^GetGridData - ModuleGridData - ERR01\n$");
  // There is no initial copy either, because the file does not set EVOLUTION. Both getters stop
  // with the same text, so the message alone does not tell which one was called.
  TAVRO_EXPECT_STOP(
      {
        const Array2D<float>* field = nullptr;
        GetGridDataInitial2D(dataId, field);
      },
      "^GetGridData - ModuleGridData - ERR01\n$");
}

TEST_F(GridDataRead, GettersFollowTheLifecycle) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  float value = 0.0f;
  // ID 0 is an expected state and gives a status. A nonzero ID without an instance, as at the end
  // of this test, is a stop.
  EXPECT_EQ(GetGridDataMaxValue(0, value), STATUS_NOT_CONSTRUCTED);
  const Array2D<float>* a = nullptr;
  const Array2D<float>* b = nullptr;
  EXPECT_EQ(GetGridData(0, a), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(UngetGridData(0, a), STATUS_NOT_CONSTRUCTED);
  // Giving back a field that was never handed out is not ignored: the reader count catches it.
  TAVRO_EXPECT_STOP(
      { UngetGridData(dataId, a); },
      "^ Number of Readers error.\n Routine Name    : UngetGridData\n Module  Name    : GridData\n"
      " Instance  ID    : +1\nRead_Unlock - ModuleGlobalData - ERR01\n$");

  ASSERT_EQ(GetGridData(dataId, a), STATUS_OK);
  ASSERT_EQ(GetGridData(dataId, b), STATUS_OK);
  // Both readers get the same array, not copies, and each Get counts separately. Each therefore
  // needs its own Unget, and the count goes from 2 to 0 only after both.
  EXPECT_EQ(a, b);
  EXPECT_EQ(CountReaders(module::GridData, dataId), 2);
  EXPECT_EQ(GetGridDataMaxValue(dataId, value), STATUS_OK);  // plain values are read while locked too
  EXPECT_EQ(UngetGridData(dataId, a), STATUS_OK);
  // The pointer is cleared on give-back, so the caller cannot go on reading the field by mistake.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(UngetGridData(dataId, b), STATUS_OK);
  EXPECT_EQ(CountReaders(module::GridData, dataId), 0);

  // ID 1 is the only instance, so dataId + 1 names none.
  TAVRO_EXPECT_STOP(GetGridDataMaxValue(dataId + 1, value), "^ModuleGridData - LocateObjGridData - ERR01\n$");
}

TEST_F(GridDataRead, KillingTheGridFirstLeavesTheFieldsKillToStop) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  // One use belongs to the client that built the grid and one to the field, which registers itself
  // on construction.
  EXPECT_EQ(CountUsers(module::HorizontalGrid, gridId), 2);
  // The grid is still used by the field: its kill only drops the client's use.
  std::int32_t gridCopy = gridId;
  // The count drops from 2 to 1, so the grid stays alive. The status says so, and the ID is not
  // set to 0.
  EXPECT_EQ(KillHorizontalGrid(gridCopy), STATUS_UNFINISHED);
  EXPECT_EQ(gridCopy, gridId);
  // The client's use has to outlast the field, so the field must be killed before its grid. The
  // next test shows that order working.
  TAVRO_EXPECT_STOP(KillGridData(dataId), "^KillGridData - ModuleGridData - ERR02\n$");
}

TEST_F(GridDataRead, KillInTheRightOrder) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  std::int32_t none = 0;
  EXPECT_EQ(KillGridData(none), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(KillGridData(dataId), STATUS_OK);
  EXPECT_EQ(dataId, 0);
  // Killing the field gave back its use of the grid, so only the client's is left and the grid's
  // own kill can finish.
  EXPECT_EQ(CountUsers(module::HorizontalGrid, gridId), 1);
  EXPECT_EQ(KillHorizontalGrid(gridId), STATUS_OK);
  // The freed ID is handed out again.
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  EXPECT_EQ(dataId, 1);
}

TEST_F(GridDataRead, ConstructingOnALiveIdStops) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  GridDataOptions options;
  options.fileName = "grid.dat";
  // The ID is both input and output: it must be 0 on entry. A live one is refused, so the existing
  // field is not silently replaced.
  TAVRO_EXPECT_STOP(ConstructGridData(dataId, gridId, options),
                    "^ModuleGridData - ConstructGridData - ERR04\n$");
}

TEST_F(GridDataRead, TheFileNameComesFromTheCatalogueWhenNoneIsGiven) {
  dir.Write("depths.dat", MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  dir.Write("nomfich.dat", "IN_GRID_DATA : depths.dat\n");
  ConstructHorizontalGrid(gridId, "depths.dat");
  // Called directly because Load would fill in a file name. With none given, the name is looked up
  // under IN_GRID_DATA in nomfich.dat.
  ConstructGridData(dataId, gridId, GridDataOptions{});
  std::string name;
  EXPECT_EQ(GetGridDataFileName(dataId, name), STATUS_OK);
  EXPECT_EQ(name, "depths.dat");

  // This replaces the catalogue by one without IN_GRID_DATA. IN_BATIM is not taken in its place,
  // even though it names a valid file. A second ID is used because dataId is still alive.
  dir.Write("nomfich.dat", "IN_BATIM : depths.dat\n");
  std::int32_t other = 0;
  TAVRO_EXPECT_STOP(ConstructGridData(other, gridId, GridDataOptions{}),
                    "ConstructGridData - ModuleGridData - ERR01\n$");
}

TEST_F(GridDataRead, TimeVaryingFieldKeepsItsInitialCopy) {
  GridDataOptions options;
  // Must be set before Load, since the field needs its time at construction once the file says
  // EVOLUTION : 1.
  options.timeId = StartTime();
  Load(MetricGrid(1, 2) + "EVOLUTION : 1\nEVOLUTION_FILE : evolution.hdf5\nPROPERTY_NAME : depth\n" +
           Block2D(ValueLines({5, 6})),
       options);
  bool evolution = false;
  EXPECT_EQ(GetGridDataEvolution(dataId, evolution), STATUS_OK);
  EXPECT_TRUE(evolution);

  // The change has the bounds of the whole field: the 1 x 2 window and its halo, that is, rows
  // 0..2 and columns 0..3.
  Array2D<float> change(GridBounds{0, 2, 0, 3}, 0.0f);
  change(1, 1) = 1.0f;
  change(1, 2) = 2.0f;
  change(0, 0) = 50.0f;  // outside the work window: not applied
  EXPECT_EQ(ModifyGridData(dataId, change), STATUS_OK);
  EXPECT_EQ(ModifyGridData(dataId, change, false), STATUS_OK);
  // Over the three calls the change is added twice and taken away once, so it counts once in the
  // end: 5 + 1 - 1 + 1 = 6 in cell (1, 1) and 6 + 2 - 2 + 2 = 8 in cell (1, 2).
  EXPECT_EQ(ModifyGridData(dataId, change, true), STATUS_OK);
  const Array2D<float> f = Field();
  EXPECT_EQ(f(1, 1), 6.0f);
  EXPECT_EQ(f(1, 2), 8.0f);
  EXPECT_EQ(f(0, 0), kRealFill);

  const Array2D<float>* initial = nullptr;
  ASSERT_EQ(GetGridDataInitial2D(dataId, initial), STATUS_OK);
  // The changes went to the current field only; the initial copy still holds the values of the
  // file.
  EXPECT_EQ((*initial)(1, 1), 5.0f);
  EXPECT_EQ((*initial)(1, 2), 6.0f);
  // A field handed out blocks the change.
  EXPECT_EQ(ModifyGridData(dataId, change), STATUS_READ_LOCKED);
  // The initial field is given back with the same call as the current one, and both share one
  // reader count. It is released here before the kill.
  EXPECT_EQ(UngetGridData(dataId, initial), STATUS_OK);
  EXPECT_EQ(KillGridData(dataId), STATUS_OK);
}

TEST_F(GridDataRead, AFieldThatDoesNotVaryRefusesChanges) {
  Load(MetricGrid(1, 2) + Block2D(ValueLines({5, 6})));
  Array2D<float> change(GridBounds{0, 2, 0, 3}, 1.0f);
  // A field without EVOLUTION reports the refusal as a status instead of stopping, and its values
  // stay as read.
  EXPECT_EQ(ModifyGridData(dataId, change), STATUS_UNFINISHED);
  EXPECT_EQ(ModifyGridData(0, change), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(Field()(1, 1), 5.0f);
}

// Stops while reading. Each case writes its own file; the stop message is matched whole, with the console
// lines that come before it.
TEST_F(GridDataRead, LargeFieldsReadAndWriteTheSameBitsOnAnyThreadCount) {
  // Enough lines for the block to be parsed and the output formatted in parallel chunks: plain decimals (the
  // fast path), other forms of number (the full reader) and fill values, at known values; read and written
  // on one thread and on seven.
  constexpr int kRows = 300;
  constexpr int kColumns = 200;
  std::vector<std::string> lines;
  std::vector<float> expected;
  // Form 0 is the plain decimal. The others are an E exponent, a Fortran d exponent, a plus sign
  // and a minus sign.
  const char* const forms[] = {"%d.%03d", "%d.%03dE0", "%d.%03dd0", "+%d.%03d", "-%d.%03d"};
  for (int n = 0; n < kRows * kColumns; ++n) {
    const int whole = (n * 37) % 4000;
    const int eighths = n % 8;
    const int form = n % 23 == 0 ? 1 + n % 4 : 0;
    char text[48];
    // Eighths times 125 gives the three decimals: 1 becomes .125 and 7 becomes .875. Eighths of
    // this size are exact in a float, so the values can be compared with == and no tolerance.
    std::snprintf(text, sizeof text, forms[form], whole, eighths * 125);
    // Every 50th line is a fill value whatever its form; the expected value below makes the same
    // choice first.
    lines.emplace_back(n % 50 == 0 ? std::string("-99.00000") : std::string(text));
    const float magnitude = static_cast<float>(whole) + static_cast<float>(eighths) * 0.125f;
    expected.push_back(n % 50 == 0 ? -99.0f : (form == 4 ? -magnitude : magnitude));
  }
  const std::string content = MetricGrid(kRows, kColumns) + Block2D(lines);
  std::vector<Array2D<float>> fields;
  std::vector<std::string> outputs;
  for (const std::int32_t threads : {1, 7}) {
    const test::ThreadCount threadCount(threads);
    // The second pass must read the file afresh and not find the grid and field of the first, so
    // process state and IDs are cleared. The stored copies in fields do not depend on them.
    test::ResetProcessState();
    gridId = 0;
    dataId = 0;
    Load(content);
    fields.push_back(Field());
    GridDataFields out;
    // Points at the copy just stored and is used before the next push_back, which may move the
    // arrays to new memory.
    out.real2D = &fields.back();
    console::ConsoleCapture quiet;
    WriteGridData_v1("out.dat", "large", "*", gridId, -99.0f, true, out);
    // Read back within the pass because the next one writes out.dat again.
    outputs.push_back(test::ReadFile(dir / "out.dat"));
  }
  for (int n = 0; n < kRows * kColumns; ++n) {
    const float got = fields[0](1 + n / kColumns, 1 + n % kColumns);
    ASSERT_EQ(got, expected[static_cast<std::size_t>(n)])
        << "line " << n << ": " << lines[static_cast<std::size_t>(n)];
  }
  // Compares the bits of the whole array, halo included. This is stricter than ==, which takes 0
  // and -0 as equal.
  EXPECT_EQ(std::memcmp(fields[0].data(), fields[1].data(), fields[0].size() * sizeof(float)), 0);
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("<BeginGridData2D>\n   -99.00000    \n    37.12500    \n"), std::string::npos);
}

struct StopCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  std::string content;
  // Asks for layers 1 to 2. The same kind of block can stop with another code in 3D: a short 2D
  // block gives ERR170 for a 2D field and ERR190 for a 3D one.
  bool threeD;
  // Supplies a time ID, so that the evolution cases get past the check for a missing time and
  // reach the one they are about.
  bool withTime;
  std::string expected;  // regex over standard output and standard error together
};

// Adds the case as a parameter to the fixture, so the stop tests keep its directory, IDs and
// StartTime.
class GridDataReadStops : public GridDataRead, public testing::WithParamInterface<StopCase> {};

TEST_P(GridDataReadStops, StopsWithItsMessage) {
  const StopCase& c = GetParam();
  dir.Write("grid.dat", c.content);
  // Stands outside the stop check: each case must have a header the grid accepts, so that the stop
  // can only come from reading the field.
  ConstructHorizontalGrid(gridId, "grid.dat");
  GridDataOptions options;
  options.fileName = "grid.dat";
  if (c.threeD) {
    options.KLB = 1;
    options.KUB = 2;
  }
  if (c.withTime) options.timeId = StartTime();
  TAVRO_EXPECT_STOP({ ConstructGridData(dataId, gridId, options); }, c.expected);
}

// A function because its case needs the text twice, once as the file and once to find the line of
// the end mark. Four of the six values are given.
std::string ShortBlock() { return MetricGrid(2, 3) + Block2D(ValueLines({1, 2, 3, 4})); }

// The expected texts are regexes, so literal brackets and dots are escaped. A pattern without a
// leading ^ leaves room for text before it. In RowOutsideTheField the + 3 steps from <EndYY> over
// the begin mark and the first value to the second. HugeIndex shows 1e30 as the nearest float,
// written out in full. 1e39 is a valid number but lies beyond the largest float, about 3.4e38, so
// it is refused as not finite.
const StopCase kStopCases[] = {
    {"ShortOneValueBlock", ShortBlock(), false, false,
     " Error in File=grid.dat\n Error in Line= +" +
         std::to_string(test::LineOf(ShortBlock(), "<EndGridData2D>")) +
         "\n Error reading GridData2D\nReadGridDataFile - ModuleGridData - ERR170\n$"},
    {"EmptyBlock", MetricGrid(2, 3) + Block2D({}), false, false,
     "^ReadGridDataFile - ModuleGridData - ERR150\n$"},
    {"UnreadableValue", MetricGrid(1, 2) + Block2D({"5", "deep"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 2) +
         ": \"deep\" is not a number\nReadGridDataFile - ModuleGridData - ERR180\n$"},
    {"FourNumbersOnTheFirstLine", MetricGrid(1, 2) + Block2D({"1 1 5 7", "1 2 6 7"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 1) +
         ": \"1 1 5 7\" is not three numbers i j value\nReadGridDataFile - ModuleGridData - ERR160\n$"},
    {"IndexedLineWithTwoNumbers", MetricGrid(1, 2) + Block2D({"1 1 5", "1 2"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 2) +
         ": \"1 2\" is not three numbers i j value\nReadGridDataFile - ModuleGridData - ERR160\n$"},
    {"BlankFirstLine", MetricGrid(1, 2) + Block2D({"", "5", "6"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 1) +
         ": the data block starts with a line of            0 values; it must start with 1 value \\(one per "
         "line\\) or 3 \\(i j value\\)\nReadGridDataFile - ModuleGridData - ERR155\n$"},
    {"TwoValuesOnTheFirstLine", MetricGrid(1, 2) + Block2D({"1 2", "5", "6"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 1) +
         ": the data block starts with a line of            2 values; it must start with 1 value \\(one per "
         "line\\) or 3 \\(i j value\\)\nReadGridDataFile - ModuleGridData - ERR155\n$"},
    {"NaNDepth", MetricGrid(1, 2) + Block2D({"5", "NaN"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 2) +
         ": \"NaN\" holds a value that is not a finite number\nReadGridDataFile - ModuleGridData - "
         "ERR185\n$"},
    {"InfiniteDepth", MetricGrid(1, 2) + Block2D({"-Infinity", "5"}), false, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 1) +
         ": \"-Infinity\" holds a value that is not a finite number\nReadGridDataFile - ModuleGridData - "
         "ERR185\n$"},
    {"DepthBeyondTheRealRange", MetricGrid(1, 2) + Block2D({"5", "1e39"}), false, false,
     "\"1e39\" holds a value that is not a finite number\nReadGridDataFile - ModuleGridData - ERR185\n$"},
    {"NaNInAnIndexedLine", MetricGrid(1, 2) + Block2D({"1 1 5", "1 2 nan"}), false, false,
     "\"1 2 nan\" holds a value that is not a finite number\nReadGridDataFile - ModuleGridData - ERR185\n$"},
    {"RowOutsideTheField", MetricGrid(2, 3) + Block2D({"1 1 5", "4 2 6"}), false, false,
     "^ Grid data file grid.dat, line " + std::to_string(test::LineOf(MetricGrid(2, 3), "<EndYY>") + 3) +
         ": cell i = 4, j = 2 is outside the field \\(i 0\\.\\.3, j 0\\.\\.4\\)\n"
         "ReadGridDataFile - ModuleGridData - ERR165\n$"},
    {"ColumnBelowTheField", MetricGrid(2, 3) + Block2D({"1 -1 5"}), false, false,
     "cell i = 1, j = -1 is outside the field.*\nReadGridDataFile - ModuleGridData - ERR165\n$"},
    {"HugeIndex", MetricGrid(2, 3) + Block2D({"1e30 1 5"}), false, false,
     "cell i = 1000000015047466219876688855040, j = 1 is outside.*ERR165\n$"},
    {"LayerOutsideTheField", MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1 1 3 5"}, "<EndGridData3D>"),
     true, false,
     "cell i = 1, j = 1, k = 3 is outside the field \\(i 0\\.\\.2, j 0\\.\\.3, k 1\\.\\.2\\)\n"
     "ReadGridDataFile - ModuleGridData - ERR225\n$"},
    {"ThreeDimensionalIndexedCellOutside",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1 9 5"}, "<EndGridData3D>"), true, false,
     "cell i = 1, j = 9 is outside the field.*\nReadGridDataFile - ModuleGridData - ERR235\n$"},
    {"FiveNumbersOnTheFirstLineOfA3DBlock",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1 1 1 5 9", "1 1 2 6 9"}, "<EndGridData3D>"), true,
     false, "\"1 1 1 5 9\" is not four numbers i j k value\nReadGridDataFile - ModuleGridData - ERR220\n$"},
    {"EmptyThreeDimensionalBlock", MetricGrid(1, 2) + Block("<BeginGridData3D>", {}, "<EndGridData3D>"), true,
     false, "^ReadGridDataFile - ModuleGridData - ERR210\n$"},
    {"ThreeDimensionalCellLineWithFourNumbers",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1 1 5", "1 2 1 6"}, "<EndGridData3D>"), true, false,
     "\"1 2 1 6\" is not three numbers i j value\nReadGridDataFile - ModuleGridData - ERR230\n$"},
    {"TwoValuesOnTheFirstLineOfA3DBlock",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1 2", "1 1 5"}, "<EndGridData3D>"), true, false,
     "line of            2 values; it must start with 1 value \\(one per line\\), 3 \\(i j value\\) or 4 "
     "\\(i j k value\\)\nReadGridDataFile - ModuleGridData - ERR215\n$"},
    {"UnreadableThreeDimensionalValue",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", {"1", "2", "x", "4"}, "<EndGridData3D>"), true, false,
     "^ Grid data file grid.dat, line " + ValueLine(MetricGrid(1, 2), 3) +
         ": \"x\" is not a number\nReadGridDataFile - ModuleGridData - ERR250\n$"},
    {"ShortThreeDimensionalBlock",
     MetricGrid(1, 2) + Block("<BeginGridData3D>", ValueLines({1, 2, 3}), "<EndGridData3D>"), true, false,
     "^\n Error reading GridData3D\nReadGridDataFile - ModuleGridData - ERR240\n$"},
    {"ShortTwoDimensionalBlockInThreeDimensions", MetricGrid(1, 2) + Block2D(ValueLines({1})), true, false,
     " Error reading GridData2D\nReadGridDataFile - ModuleGridData - ERR190\n$"},
    {"TwoNumbersInA2DBlockFor3D", MetricGrid(1, 2) + Block2D({"1", "2 3"}), true, false,
     "\"2 3\" is not one number\nReadGridDataFile - ModuleGridData - ERR200\n$"},
    {"NoBlock", MetricGrid(1, 2), false, false,
     "^ Invalid Grid Data File\n File :grid.dat\nReadGridDataFile - ModuleGridData - ERR260\n$"},
    {"No3DBlock", MetricGrid(1, 2) + Block("<BeginBathymetry>", ValueLines({1, 2}), "<EndBathymetry>"), true,
     false, "Invalid Grid Data File\n File :grid.dat\nReadGridDataFile - ModuleGridData - ERR260\n$"},
    {"InvalidTypeZUV", MetricGrid(1, 2) + "TYPE_ZUV : W\n" + Block2D(ValueLines({1, 2})), false, false,
     "^ Invalid type ZUV in grid data grid.dat\nReadGridDataFile - ModuleGridData - ERR100\n$"},
    {"EvolutionWithoutTime",
     MetricGrid(1, 2) + "EVOLUTION : 1\nEVOLUTION_FILE : e.hdf5\n" + Block2D(ValueLines({1, 2})), false,
     false, "^ReadGridDataFile - ModuleGridData - ERR50\n$"},
    {"EvolutionIn3D",
     MetricGrid(1, 2) + "EVOLUTION : 1\nEVOLUTION_FILE : e.hdf5\n" + Block2D(ValueLines({1, 2})), true, true,
     "^ReadGridDataFile - ModuleGridData - ERR60\n$"},
    {"EvolutionWithoutFile", MetricGrid(1, 2) + "EVOLUTION : 1\n" + Block2D(ValueLines({1, 2})), false, true,
     "^ReadGridDataFile - ModuleGridData - ERR80\n$"},
    {"UnreadableFillValue", MetricGrid(1, 2) + "FILL_VALUE : none\n" + Block2D(ValueLines({1, 2})), false,
     false,
     "^ Grid data file grid.dat, line 16: \"FILL_VALUE : none\" cannot be read; FILL_VALUE must be a number\n"
     "ReadGridDataFile - ModuleGridData - ERR20\n$"},
};

// Makes one test per case, named after it, such as
// Cases/GridDataReadStops.StopsWithItsMessage/EmptyBlock, so a single case can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, GridDataReadStops, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& c) { return c.param.name; });

TEST_F(GridDataRead, AMissingFileStopsBeforeAnythingIsRead) {
  dir.Write("grid.dat", MetricGrid(1, 2) + Block2D(ValueLines({1, 2})));
  ConstructHorizontalGrid(gridId, "grid.dat");
  GridDataOptions options;
  // The trailing blanks are deliberate: the message must show the name without them. The grid is
  // built from a good file first, so the stop comes from the field's own check of its file.
  options.fileName = "missing.dat   ";
  TAVRO_EXPECT_STOP(
      { ConstructGridData(dataId, gridId, options); },
      "^\n GridData file especified does not exists: missing.dat\nConstructGridData - ModuleGridData - "
      "ERR02\n$");
}

}  // namespace
}  // namespace tavro
