// TavroGridEdit as a user runs it: the steps composed in their order on a file, the changes file against
// the files themselves, what the report sees, the same bytes on any thread count, every refused argument and
// file, and the real binary end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "time/time.hpp"
#include "tools/grid_edit/edit_steps.hpp"
#include "tools/grid_edit/grid_edit.hpp"

namespace tavro::test {
namespace {

// Small grids drawn as text pictures are written to a temporary directory, edited there, and
// judged by exit status, console text, the changes file and the depths read back from the output.
// Most tests call the tool's Run inside the test process through the GridEdit fixture, so TearDown
// must clear the library state that one test leaves before the next begins. The GridEditCommand
// tests start the built program through a shell instead, which also covers its standard streams
// and exit status. Depths are read back with the base library, so the output must be a file that
// the library itself accepts.
const std::string kExample = std::string(TAVRO_SOURCE_DIR) + "/examples/aegean_etopo5.dat";

// Depths row by row (i = 1 first), from a picture: "#" land (-99), a digit d water of depth d.
std::vector<float> Depths(const std::vector<std::string>& picture) {
  std::vector<float> depths;
  // A digit becomes its distance from '0', so '6' gives 6.0 and '0' would give water of depth
  // zero. The values come out with j running fastest, so cell (i, j) of a picture with n columns
  // sits at index (i - 1) * n + (j - 1).
  for (const std::string& row : picture)
    for (const char c : row) depths.push_back(c == '#' ? -99.0f : static_cast<float>(c - '0'));
  return depths;
}

// The grid takes its size from the picture: the number of strings gives the rows and the length of
// the first string the columns. The picture therefore needs at least one row, and its rows must be
// equally long, or the number of depths no longer matches rows times columns.
std::string GridFileText(const std::vector<std::string>& picture, std::string_view comment = "") {
  std::string text;
  // The comment goes in front of the grid's own keys, and an empty one adds no line at all.
  if (!comment.empty()) text.append("COMENT1 : ").append(comment).push_back('\n');
  return text + MetricGridWithDepths(static_cast<int>(picture.size()),
                                     static_cast<int>(picture.front().size()), Depths(picture))
                    .text();
}

// The depths of a grid data file over its work window, row by row, read with the base library.
std::vector<float> ReadDepths(const std::filesystem::path& file) {
  // The grid is built first because the grid data is constructed on its id. The checks here are
  // EXPECT and not ASSERT, since an ASSERT returns without a value and does not compile in a
  // function that returns a vector.
  std::int32_t gridId = 0;
  ConstructHorizontalGrid(gridId, file.string());
  std::int32_t dataId = 0;
  GridDataOptions options;
  // A named string keeps the text alive through the construction call, whether the options copy it
  // or only refer to it.
  const std::string name = file.string();
  options.fileName = name;
  ConstructGridData(dataId, gridId, options);
  GridBounds w;
  const Array2D<float>* field = nullptr;
  EXPECT_EQ(GetHorizontalGridSize(gridId, nullptr, &w), STATUS_OK);
  EXPECT_EQ(GetGridData(dataId, field), STATUS_OK);
  std::vector<float> depths;
  // The bounds come from the grid itself, so the result covers the work window alone and has the
  // same order as Depths, which lets the two vectors be compared directly.
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j) depths.push_back((*field)(i, j));
  // Release runs backwards: the field is given back, then the data is killed, then the grid it was
  // built on.
  EXPECT_EQ(UngetGridData(dataId, field), STATUS_OK);
  EXPECT_EQ(KillGridData(dataId), STATUS_OK);
  EXPECT_EQ(KillHorizontalGrid(gridId), STATUS_OK);
  return depths;
}

// getline drops the newline, and a final newline adds no empty entry, so index 0 is the first line
// and the size is the number of lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a directory of its own and a way to run the tool in it. The relative names that
// the tests pass resolve to the files that m_dir.Write made.
class GridEdit : public testing::Test {
 protected:
  // Runs also after a test that an ASSERT ended early, so objects that such a test left
  // constructed do not reach the next one. It comes before m_dir is destroyed, as members go only
  // with the fixture.
  void TearDown() override { ResetProcessState(); }

  // The exit code, standard output and standard error come back separately, so a test can require
  // that a message went to one stream and nothing to the other.
  RunResult Edit(const std::vector<std::string>& args) {
    return RunInProcess([&] { return grid_edit::Run(args); });
  }
  // Used to show that a refused run left no output and no temporary file behind. It gives names
  // only, so contents need a check of their own.
  std::vector<std::string> Files() const { return FileNames(m_dir.path()); }

  TempDir m_dir;
};

// IN below; the edits cut (4, 4) and (3, 4), make (1, 1) land and (5, 1) water; the mask makes (5, 1) land
// again, (3, 4) and (3, 5) water; the largest body then leaves the western bay and the pool (5, 4) as land,
// the island (2, 5) is filled with the mean of its rim (4 + 6 + 4 + 4) / 4, and the depths are clipped.
TEST_F(GridEdit, StepsComposeInTheirOrderAndTheChangesFileListsWhatDiffers) {
  // Bodies join across cell sides and not at corners: after the mask step (4, 3) touches the
  // eastern water only diagonally at (3, 4), and (5, 4) only at (4, 5), so the five western cells
  // and the pool count as two bodies with six cells. The eastern body has 13 cells.
  m_dir.Write("in.dat",
              GridFileText({"444444", "4##4#4", "4##4#4", "444414", "###2#1"}, "survey 2024, j east"));
  m_dir.Write("mask.dat", GridFileText({"#99999", "9##9#9", "9##969", "999#99", "###9#9"}));
  m_dir.Write("fix.txt", "# i j depth\n1 1 -99\n3 4 -99\n5 1 3\n4 4 -99\n");
  // The options are given in an order unlike that of the steps, so the result shows that the place
  // on the command line does not decide when a step runs. "--min-depth=2" covers the form with an
  // equals sign beside the one with a space.
  const RunResult run =
      Edit({"in.dat", "out.dat", "--max-depth", "5", "--changes", "changes.csv", "--fill-islands", "4",
            "--remove-dead-ends", "--min-depth=2", "--close-channels", "--keep-connected", "largest",
            "--mask-from", "mask.dat", "--edits", "fix.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // The step lines add up to 18 changes (4 + 3 + 6 + 1 + 2 + 2), while the summary compares IN
  // with OUT and finds 13. Cell (3, 4) changed three times and (3, 5) twice but each counts once,
  // and (5, 1) became water and then land again, so it does not count.
  EXPECT_EQ(run.out,
            " --edits fix.txt: 4 edits, 4 cells changed (3 water to land, 1 land to water)\n"
            " --mask-from mask.dat: 3 cells changed (1 water to land, 2 land to water)\n"
            " --keep-connected largest: 2 water bodies (6 cells) made land; 13 water cells kept\n"
            " --fill-islands 4: 1 island (1 cell) made water; 0 larger islands kept\n"
            " --remove-dead-ends: no dead end\n"
            " --close-channels: no channel one cell wide\n"
            " --min-depth 2: 2 water depths raised to 2\n"
            " --max-depth 5: 2 water depths lowered to 5\n"
            " --changes changes.csv: 13 changed cells listed\n"
            " Summary: 13 cells changed (8 water to land, 2 land to water, 3 water depths); wrote out.dat\n");
  // A picture holds whole depths only, so the filled island is drawn as land and then set by hand
  // at index (2 - 1) * 6 + (5 - 1) = 10.
  std::vector<float> expected = Depths({"#44444", "###4#4", "###554", "####24", "#####2"});
  expected[10] = 4.5f;  // (2, 5)
  EXPECT_EQ(ReadDepths(m_dir / "out.dat"), expected);
  // Rows follow i and then j, and the last column joins with "+" the steps that touched the cell,
  // in running order. (3, 4) went 4, -99, 9, 5 and is listed as 4 to 5. (5, 1) has no row because
  // it ends as it began.
  EXPECT_EQ(ReadFile(m_dir / "changes.csv"),
            "i,j,before,after,step\n"
            "1,1,4,-99,edits\n"
            "2,1,4,-99,keep-connected\n"
            "2,5,-99,4.5,fill-islands\n"
            "3,1,4,-99,keep-connected\n"
            "3,4,4,5,edits+mask-from+max-depth\n"
            "3,5,-99,5,mask-from+max-depth\n"
            "4,1,4,-99,keep-connected\n"
            "4,2,4,-99,keep-connected\n"
            "4,3,4,-99,keep-connected\n"
            "4,4,4,-99,edits\n"
            "4,5,1,2,min-depth\n"
            "5,4,2,-99,keep-connected\n"
            "5,6,1,2,min-depth\n");
  // The header, the coordinates and the comment of IN, the layout of the base library's writer.
  const std::vector<std::string> out = SplitLines(ReadFile(m_dir / "out.dat"));
  // The lines are picked by position, so this also pins the order in which the writer puts the
  // header out.
  EXPECT_EQ(out[0], "COMENT1                 : survey 2024, j east");
  EXPECT_EQ(out[1], "COMENT2                 : No data");
  EXPECT_EQ(out[4], " ILB_IUB    :           1           5");
  EXPECT_EQ(out[5], " JLB_JUB    :           1           6");
  EXPECT_EQ(out[6], " COORD_TIP  :           5");
}

TEST_F(GridEdit, ARunThatChangesNothingStillWritesOutAndSaysSo) {
  // Both steps have nothing to do here: the water is one body that reaches the edge, and the two
  // land cells touch the western edge, so they are no island.
  m_dir.Write("in.dat", GridFileText({"4444", "##44", "4444"}));
  // An earlier output is put in place so that the run has to replace it even though no depth
  // changes.
  m_dir.Write("out.dat", "the previous output\n");
  const RunResult run =
      Edit({"in.dat", "out.dat", "--keep-connected", "edges", "--fill-islands", "1", "--changes", "c.csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Only the closing lines matter here, so the comparison starts at the changes line. If that line
  // were absent, substr would throw and the test would fail.
  EXPECT_EQ(
      run.out.substr(run.out.find(" --changes")),
      " --changes c.csv: 0 changed cells listed\n Summary: no cell changed; out.dat holds the depths of "
      "in.dat\n");
  EXPECT_EQ(ReadDepths(m_dir / "out.dat"), ReadDepths(m_dir / "in.dat"));
  // The header is written even with no change to list, so a reader of the file finds the same
  // columns in both cases.
  EXPECT_EQ(ReadFile(m_dir / "c.csv"), "i,j,before,after,step\n");

  // No step at all: a copy through the writer.
  const RunResult copy = Edit({"in.dat", "copy.dat"});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, " Summary: no cell changed; copy.dat holds the depths of in.dat\n");
  // Byte for byte the same as the run above, so steps that find nothing to change leave no trace
  // in the output.
  EXPECT_EQ(ReadFile(m_dir / "copy.dat"), ReadFile(m_dir / "out.dat"));
}

// Depths with more digits than the file keeps (as TavroGridConvert writes them) are written rounded: said
// in a warning, listed in the changes file so that it still lists every cell that differs.
TEST_F(GridEdit, DepthsBeyondTheFilesDigitsAreReportedAsRounded) {
  // 12.345678 has eight significant digits and is stored as 12.34568, while 7.5 and -99 fit in
  // seven and stay as they are, which makes exactly one rounded value.
  m_dir.Write("in.dat", MetricGridWithDepths(1, 3, {12.345678f, 7.5f, -99.0f}).text());
  const RunResult run = Edit({"in.dat", "out.dat", "--changes", "c.csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      " Warning: 1 value of in.dat is written rounded to the 7 significant digits of a grid data file (step "
      "'rounding' in the changes file)\n"
      " --changes c.csv: 1 changed cell listed\n"
      " Summary: 1 cell changed (1 water depth); wrote out.dat\n");
  // The column before keeps the digits that IN had and the column after shows what OUT holds. No
  // step was asked for, so rounding stands alone as the cause.
  EXPECT_EQ(ReadFile(m_dir / "c.csv"), "i,j,before,after,step\n1,1,12.345678,12.34568,rounding\n");
  EXPECT_EQ(ReadDepths(m_dir / "out.dat"), (std::vector<float>{12.34568f, 7.5f, -99.0f}));
}

// What differs between IN and OUT, read back by the grid data module, is what the changes file lists, and
// the report counts the same land and water changes; the run gives the same bytes on 1 and 15 threads.
TEST_F(GridEdit, TheExampleEditedAgreesWithTheFilesTheReportAndAnyThreadCount) {
  const std::vector<std::string> args = {
      kExample,         "out.dat", "--keep-connected",   "largest",
      "--fill-islands", "2",       "--remove-dead-ends", "--close-channels",
      "--min-depth",    "5",       "--changes",          "changes.csv"};
  std::string bytes[2];
  std::string changes[2];
  // Both runs write the same two file names, so the contents are copied into memory before the
  // second run replaces them. Slot 0 belongs to one thread and slot 1 to fifteen.
  for (const std::int32_t threads : {1, 15}) {
    ThreadCount count(threads);
    const RunResult run = Edit(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    bytes[threads == 1 ? 0 : 1] = ReadFile(m_dir / "out.dat");
    changes[threads == 1 ? 0 : 1] = ReadFile(m_dir / "changes.csv");
  }
  // Compared as a plain truth value, because EXPECT_EQ would print both whole files on a mismatch.
  EXPECT_TRUE(bytes[0] == bytes[1]);
  EXPECT_TRUE(changes[0] == changes[1]);

  const std::vector<float> in = ReadDepths(kExample);
  const std::vector<float> out = ReadDepths(m_dir / "out.dat");
  ASSERT_EQ(in.size(), out.size());
  std::set<std::tuple<int, int>> differ;
  std::int64_t toLand = 0;
  std::int64_t toWater = 0;
  for (std::size_t k = 0; k < in.size(); ++k) {
    // Exact comparison is right here, since both values were read from text by the same reader and
    // an untouched cell gives the same float twice.
    if (in[k] == out[k]) continue;
    // The example has 100 columns, and k counts from 0 while cells count from 1: k = 250 is cell
    // (3, 51). A different example file would need another divisor.
    differ.insert({static_cast<int>(k / 100) + 1, static_cast<int>(k % 100) + 1});
    // Water is a depth above -55. A change from 4 to -99 adds one to toLand, -99 to 4 adds one to
    // toWater, and a change from 3 to 5 adds to neither.
    toLand += in[k] > -55.0f && !(out[k] > -55.0f);
    toWater += !(in[k] > -55.0f) && out[k] > -55.0f;
  }
  std::set<std::tuple<int, int>> listed;
  const std::vector<std::string> lines = SplitLines(changes[0]);
  // Starts at 1 to pass over the header line.
  for (std::size_t n = 1; n < lines.size(); ++n) {
    int i = 0;
    int j = 0;
    ASSERT_EQ(std::sscanf(lines[n].c_str(), "%d,%d,", &i, &j), 2) << lines[n];
    listed.insert({i, j});
  }
  // Equal sets rule out both a changed cell missing from the file and a listed cell that did not
  // change.
  EXPECT_EQ(listed, differ);
  // Without changes in both directions, the comparison with the report below could pass on zeros
  // alone.
  EXPECT_GT(toLand, 0);
  EXPECT_GT(toWater, 0);

  const std::string report = std::string(TAVRO_BINARY_DIR) + "/bin/TavroBathyReport";
  const std::string line = "cd '" + m_dir.path().string() + "' && '" + report + "' '" + kExample +
                           "' out.dat --json report.json > /dev/null";
  // The report is a separate program that reads the two grid files for itself, so its counts do
  // not rest on what the editor said. The single quotes keep paths with spaces in one piece.
  ASSERT_EQ(std::system(line.c_str()), 0);
  const nlohmann::json json = nlohmann::json::parse(ReadFile(m_dir / "report.json"));
  EXPECT_EQ(json["change"]["water_to_land"].get<std::int64_t>(), toLand);
  EXPECT_EQ(json["change"]["land_to_water"].get<std::int64_t>(), toWater);
}

// The steps take a cell for water exactly where the water map the filter smooths by does, at the edges of
// its classes too.
TEST_F(GridEdit, WaterIsWhatTheWaterMapTakesForWater) {
  // The values lie just above, on and just below -55, with others farther away on both sides, all
  // in a grid of one row.
  const std::vector<float> values = {-54.99f, -55.0f, -55.01f, -60.0f, -90.0f, -99.0f, 0.0f, -9.9e15f};
  m_dir.Write("in.dat", MetricGridWithDepths(1, static_cast<int>(values.size()), values).text());
  std::int32_t gridId = 0;
  ConstructHorizontalGrid(gridId, "in.dat");
  std::int32_t dataId = 0;
  GridDataOptions options;
  options.fileName = "in.dat";
  ConstructGridData(dataId, gridId, options);
  DateTime date;
  SetDate(date, 2004, 1, 1, 0, 0, 0);
  std::int32_t mapId = 0;
  ConstructHorizontalMapWater(mapId, dataId, gridId, date);
  const Array2D<std::int32_t>* water = nullptr;
  // An ASSERT, because the loop below reads through this pointer.
  ASSERT_EQ(GetWaterPoints2D(mapId, water), STATUS_OK);
  // Value k of the list sits in column k + 1 of row 1, where the map holds 1 for water.
  for (std::size_t k = 0; k < values.size(); ++k)
    EXPECT_EQ(grid_edit::IsWater(values[k]), (*water)(1, static_cast<std::int32_t>(k) + 1) == 1) << values[k];
  EXPECT_EQ(UngetHorizontalMap2D(mapId, water), STATUS_OK);
}

// Each case must end with status 2, an empty standard output, and the problem followed by the
// usage on standard error.
TEST_F(GridEdit, OptionValuesItCannotTakeAreABadCommandLine) {
  m_dir.Write("in.dat", GridFileText({"44", "44"}));
  struct Case {
    std::vector<std::string> options;
    std::string problem;
  };
  // "3" lacks the column, "inf" is no finite depth, and 10 with 5 fails only as a pair. The two
  // edit lists do not exist, yet the complaint is about the repeated option, so the command line
  // is judged before the files are opened.
  const Case cases[] = {
      {{"--keep-connected", "biggest"},
       "--keep-connected takes largest, edges or I,J (the row and the column of a water cell), not "
       "'biggest'"},
      {{"--keep-connected", "3"},
       "--keep-connected takes largest, edges or I,J (the row and the column of a water cell), not '3'"},
      {{"--keep-connected", "3,x"},
       "--keep-connected takes largest, edges or I,J (the row and the column of a water cell), not '3,x'"},
      {{"--fill-islands", "0"},
       "--fill-islands takes the largest island to fill, a whole number of cells, 1 or more, not '0'"},
      {{"--fill-islands", "2.5"},
       "--fill-islands takes the largest island to fill, a whole number of cells, 1 or more, not '2.5'"},
      {{"--min-depth", "-60"}, "--min-depth takes a water depth, a number above -55, not '-60'"},
      {{"--max-depth", "deep"}, "--max-depth takes a water depth, a number above -55, not 'deep'"},
      {{"--max-depth", "inf"}, "--max-depth takes a water depth, a number above -55, not 'inf'"},
      {{"--min-depth", "10", "--max-depth", "5"}, "--min-depth 10 lies above --max-depth 5"},
      {{"--edits", "a.txt", "--edits", "b.txt"}, "--edits given twice"},
  };
  // Built from the tool's own command line description, so a new option does not require a change
  // here.
  const std::string usage =
      app::Synopsis(grid_edit::CommandLine()) + "\n" + app::HelpHint(grid_edit::CommandLine()) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> args = {"in.dat", "out.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Edit(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "TavroGridEdit: " + c.problem + "\n" + usage);
    EXPECT_EQ(Files(), std::vector<std::string>{"in.dat"});
  }
}

// The command line is well formed in these cases, so the status is 1 and not 2. The explanation
// goes to standard output and the stop line to standard error.
TEST_F(GridEdit, FilesItCannotUseStopBeforeAnythingIsWritten) {
  m_dir.Write("in.dat", GridFileText({"44", "4#"}));
  m_dir.Write("fix.txt", "1 1 -99\n");
  // Two rows of two cells have 2 * 3 = 6 faces in the U direction, hence six values for a 2 by 2
  // grid.
  m_dir.Write("faces.dat", MetricGridWithDepths(2, 2, {1, 2, 3, 4, 5, 6}).Key("TYPE_ZUV", "U").text());
  m_dir.Write("wide.dat", GridFileText({"444", "444"}));
  // Cells of 11 put the first centre at 5.5, against 5 in in.dat, so the sizes agree and only the
  // positions tell the grids apart.
  m_dir.Write("moved.dat", MetricGridWithDepths(2, 2, {4, 4, 4, 4}, 11.0).text());
  std::filesystem::create_directory(m_dir / "adir");
  struct Case {
    std::vector<std::string> args;
    std::string console;
    std::string stop;
  };
  // "./in.dat" shows that files are compared and not the spelling of their names. In the last case
  // (1, 1) is water in the file and land only after the edit, so the check looks at the depth when
  // the step runs, and the line of the finished edit step is already printed.
  const Case cases[] = {
      {{"missing.dat", "out.dat"},
       " Cannot read the input missing.dat: No such file or directory\n",
       "CheckFiles - TavroGridEdit - ERR01"},
      {{"adir", "out.dat"},
       " Cannot read the input adir: not a regular file\n",
       "CheckFiles - TavroGridEdit - ERR01"},
      {{"in.dat", "out.dat", "--edits", "nofix.txt"},
       " Cannot read the edit list nofix.txt: No such file or directory\n",
       "CheckFiles - TavroGridEdit - ERR01"},
      {{"in.dat", "out.dat", "--mask-from", "nomask.dat"},
       " Cannot read the mask file nomask.dat: No such file or directory\n",
       "CheckFiles - TavroGridEdit - ERR01"},
      {{"in.dat", "fix.txt", "--edits", "fix.txt"},
       " OUT fix.txt would replace the edit list\n",
       "CheckFiles - TavroGridEdit - ERR02"},
      {{"in.dat", "out.dat", "--changes", "./in.dat"},
       " --changes ./in.dat would replace the input\n",
       "CheckFiles - TavroGridEdit - ERR02"},
      {{"in.dat", "out.dat", "--changes", "out.dat"},
       " --changes out.dat would replace OUT\n",
       "CheckFiles - TavroGridEdit - ERR02"},
      {{"in.dat", "adir"}, " Cannot write adir: it is a directory\n", "CheckFiles - TavroGridEdit - ERR03"},
      {{"in.dat", "nodir/out.dat"},
       " Cannot write nodir/out.dat: there is no directory nodir\n",
       "CheckFiles - TavroGridEdit - ERR03"},
      {{"faces.dat", "out.dat"},
       " faces.dat holds values on cell faces (TYPE_ZUV U or V), not depths at cell centres\n",
       "ReadGridFile - TavroGridEdit - ERR10"},
      {{"in.dat", "out.dat", "--mask-from", "wide.dat"},
       " --mask-from: wide.dat is not on the grid of in.dat: 2 x 3 cells (ILB_IUB 1 2, JLB_JUB 1 3) against "
       "2 x 2 "
       "cells (ILB_IUB 1 2, JLB_JUB 1 2)\n",
       "ReadMask - TavroGridEdit - ERR10"},
      {{"in.dat", "out.dat", "--mask-from", "moved.dat"},
       " --mask-from: moved.dat is not on the grid of in.dat: the centre of cell (1, 1) is at 5.5 5.5 "
       "against 5 5\n",
       "ReadMask - TavroGridEdit - ERR10"},
      {{"in.dat", "out.dat", "--keep-connected", "2,2"},
       " --keep-connected: the cell (2, 2) is not water (its depth is -99 when the step runs), so no water "
       "body "
       "would be kept\n",
       "KeepConnected - TavroGridEdit - ERR20"},
      {{"in.dat", "out.dat", "--edits", "fix.txt", "--keep-connected", "1,1"},
       " --edits fix.txt: 1 edit, 1 cell changed (1 water to land)\n --keep-connected: the cell (1, 1) is "
       "not water "
       "(its depth is -99 when the step runs), so no water body would be kept\n",
       "KeepConnected - TavroGridEdit - ERR20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop + " " + c.console);
    // Taken afresh for each case, so that a file left by one case does not also fail those after
    // it.
    const std::vector<std::string> before = Files();
    const RunResult run = Edit(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(run.err, c.stop + "\n");
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(GridEdit, OutMayReplaceInWhichStaysWholeUntilTheEnd) {
  // The centre is an island of one cell with four neighbours of depth 4, so it is filled with 4
  // and all nine cells end equal.
  m_dir.Write("grid.dat", GridFileText({"444", "4#4", "444"}));
  const RunResult run = Edit({"grid.dat", "grid.dat", "--fill-islands", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            " Warning: IN and OUT name the same file, grid.dat: the input will be replaced by the output\n"
            " --fill-islands 1: 1 island (1 cell) made water; 0 larger islands kept\n"
            " Summary: 1 cell changed (1 land to water); wrote grid.dat\n");
  EXPECT_EQ(ReadDepths(m_dir / "grid.dat"), std::vector<float>(9, 4.0f));
}

// Read-only outputs and unreadable inputs, checked as an ordinary user (root ignores permissions): nothing
// is replaced, and a changes file that cannot be written leaves OUT as it was.
TEST_F(GridEdit, PermissionsAreRespected) {
  m_dir.Write("in.dat", GridFileText({"44", "4#"}));
  m_dir.Write("out.dat", "old\n");
  m_dir.Write("c.csv", "old changes\n");
  m_dir.Write("secret.dat", GridFileText({"44", "44"}));
  const std::string seen = AsUnprivilegedUser(m_dir.path(), [&] {
    std::string text;
    // The first run has a writable out.dat and a read-only changes file. That out.dat still holds
    // its old text afterwards shows that the failure on the changes file comes before OUT is
    // replaced.
    chmod((m_dir / "c.csv").c_str(), 0444);
    RunResult run = Edit({"in.dat", "out.dat", "--changes", "c.csv"});
    // The exit code is put directly in front of the output, whose first character is a space,
    // which gives the "1 Cannot write" seen below. The runs are gathered into one string and
    // checked after the callback has returned.
    text += std::to_string(run.exitCode) + run.out + run.err;
    chmod((m_dir / "out.dat").c_str(), 0444);
    run = Edit({"in.dat", "out.dat"});
    text += std::to_string(run.exitCode) + run.out + run.err;
    chmod((m_dir / "secret.dat").c_str(), 0);
    run = Edit({"secret.dat", "new.dat"});
    text += std::to_string(run.exitCode) + run.out + run.err;
    return text;
  });
  EXPECT_EQ(seen,
            "1 Cannot write c.csv: it is read-only\nWriteChanges - TavroGridEdit - ERR10\n"
            "1 Cannot write out.dat: it is read-only\nWriteGridData_v1 - ModuleGridData - ERR120\n"
            "1 Cannot read the input secret.dat: Permission denied\nCheckFiles - TavroGridEdit - ERR01\n");
  EXPECT_EQ(ReadFile(m_dir / "out.dat"), "old\n");
  EXPECT_EQ(ReadFile(m_dir / "c.csv"), "old changes\n");
  // new.dat is absent and no temporary file remains from the three failed runs.
  EXPECT_EQ(Files(), (std::vector<std::string>{"c.csv", "in.dat", "out.dat", "secret.dat"}));
}

// The real command, in a fresh directory: standard output, standard error and exit status.
RunResult RunCommand(const TempDir& dir, const std::string& arguments) {
  const std::string program = std::string(TAVRO_BINARY_DIR) + "/bin/TavroGridEdit";
  // The streams go beside the directory, which then holds only what the command wrote.
  const std::filesystem::path out = dir.path().parent_path() / (dir.path().filename().string() + ".stdout");
  const std::filesystem::path err = dir.path().parent_path() / (dir.path().filename().string() + ".stderr");
  // The shell changes into the directory first, so relative names in the arguments resolve there,
  // and standard input is empty, so the program cannot wait for the terminal.
  const std::string line = "cd '" + dir.path().string() + "' && '" + program + "' " + arguments + " > '" +
                           out.string() + "' 2> '" + err.string() + "' < /dev/null";
  RunResult result;
  const int raw = std::system(line.c_str());
  // std::system returns a wait status and not the exit code: on Linux an exit with 1 arrives as
  // 256, from which WEXITSTATUS takes the 1. A command that did not exit normally gives -1, which
  // no expected status equals.
  result.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

TEST(GridEditCommand, TheShippedExampleAsTheReadmeShowsIt) {
  TempDir dir(false);
  const RunResult run =
      RunCommand(dir, "'" + kExample + "' aegean_edited.dat --keep-connected largest --fill-islands 2");
  EXPECT_EQ(run.exitCode, 0);
  // 460 + 29 = 489, so no cell was changed by both steps. With at most two cells to an island, 22
  // islands and 29 cells mean 15 of one cell and 7 of two.
  EXPECT_EQ(run.out,
            " --keep-connected largest: 4 water bodies (460 cells) made land; 8102 water cells kept\n"
            " --fill-islands 2: 22 islands (29 cells) made water; 9 larger islands kept\n"
            " Summary: 489 cells changed (460 water to land, 29 land to water); wrote aegean_edited.dat\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"aegean_edited.dat"});
}

// A changes file on standard output, through a pipe, comes after the step lines and before the closing ones.
TEST(GridEditCommand, ChangesOnStandardOutputFollowTheStepLines) {
  TempDir dir(false);
  dir.Write("in.dat", GridFileText({"444", "4#4", "444"}));
  const std::filesystem::path out = dir.path().parent_path() / (dir.path().filename().string() + ".pipe");
  // /dev/stdout is the pipe here, so the rows and the program's own lines share one stream, and
  // their order holds only if what was printed earlier is flushed before the rows are written. The
  // pipeline's status is that of cat, so the run itself is judged by the text.
  const std::string line =
      "cd '" + dir.path().string() + "' && '" + std::string(TAVRO_BINARY_DIR) +
      "/bin/TavroGridEdit' in.dat out.dat --fill-islands 1 --changes /dev/stdout < /dev/null "
      "| cat > '" +
      out.string() + "'";
  ASSERT_EQ(std::system(line.c_str()), 0);
  const std::string seen = ReadFile(out);
  std::filesystem::remove(out);
  EXPECT_EQ(seen,
            " --fill-islands 1: 1 island (1 cell) made water; 0 larger islands kept\n"
            "i,j,before,after,step\n"
            "2,2,-99,4,fill-islands\n"
            " --changes /dev/stdout: 1 changed cell listed\n"
            " Summary: 1 cell changed (1 land to water); wrote out.dat\n");
}

TEST(GridEditCommand, ABadEditListExitsOneAndWritesNothing) {
  TempDir dir(false);
  // Both lines are valid alone; the second is refused because it names the same cell again with
  // another depth.
  dir.Write("fix.txt", "10 10 -99\n10 10 5\n");
  const RunResult run = RunCommand(dir, "'" + kExample + "' out.dat --edits fix.txt --changes c.csv");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, " fix.txt, line 2: the cell (10, 10) is edited again (first on line 1)\n");
  EXPECT_EQ(run.err, "ReadEdits - TavroGridEdit - ERR30\n");
  // Neither out.dat nor c.csv appears, so the whole list is read before any output is made.
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"fix.txt"});
}

}  // namespace
}  // namespace tavro::test
