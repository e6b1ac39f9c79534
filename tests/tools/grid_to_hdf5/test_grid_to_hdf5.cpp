// TavroGridToHDF5: grids of every projection written to HDF5, with positions that agree with the grid's own;
// argument and output failures; the real command end to end.
#include <hdf5.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "hdf5_layer/raw_hdf5.hpp"
#include "horizontal_grid/grid_test_support.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/temp_dir.hpp"
#include "tools/grid_to_hdf5/grid_to_hdf5.hpp"

namespace tavro::test {
namespace {

// Rows 1..2, columns 1..3 of the given coordinate type, with the node lines given, and a depth block (rows in
// turn): 5, -99, 12 / 30, -60, 44.
std::string GridText(std::string_view coordTip, std::string_view extraKeys, std::vector<std::string_view> xx,
                     std::vector<std::string_view> yy) {
  // LATITUDE and LONGITUDE are given so that the grid reader has nothing to warn about.
  std::string text = "ILB_IUB : 1 2\nJLB_JUB : 1 3\nCOORD_TIP : " + std::string(coordTip) +
                     "\nLATITUDE : 38\nLONGITUDE : -9\n" + std::string(extraKeys) + "<BeginXX>\n";
  // Node lines bound the cells, so three columns need four X values and two rows need three Y
  // values. The caller has to pass that many.
  for (std::string_view x : xx) text += std::string(x) + "\n";
  text += "<EndXX>\n<BeginYY>\n";
  for (std::string_view y : yy) text += std::string(y) + "\n";
  // The values stand row by row with the column running fastest. The -99 and the -60 both fall in
  // column 2, which therefore has land in both rows.
  text += "<EndYY>\n<BeginGridData2D>\n5\n-99\n12\n30\n-60\n44\n<EndGridData2D>\n";
  return text;
}

// Runs the tool inside the test process, on files in m_dir, and keeps what it printed last in
// m_console.
class GridToHDF5 : public testing::Test {
 protected:
  // What a run left open goes before the directory does.
  void TearDown() override { test::ResetProcessState(); }

  // The text is taken while the capture still exists, and it replaces that of the previous run, so
  // a test checks m_console before it runs the tool again. Stops come back as a status and do not
  // end the test program.
  int RunQuietly(const std::vector<std::string>& args) {
    console::ConsoleCapture capture;
    const int status = grid_to_hdf5::Run(args);
    m_console = capture.text();
    return status;
  }

  std::vector<std::string> Files() const { return test::FileNames(m_dir.path()); }

  TempDir m_dir;
  std::string m_console;
};

// Every projection: the file's Latitude and Longitude are the grid's own corner positions, node for node,
// and the field and its mapping points are those of the file.
TEST_F(GridToHDF5, PositionsAgreeWithTheGridForEveryProjection) {
  struct Case {
    const char* name;
    std::string text;
    float latitude;  // about where the first node lies (degrees), a check on the conversion being applied
    float longitude;
  };
  // Node values count from ORIGIN, which gives x before y: "-9 38" with a first node of 0 and 0
  // lies at longitude -9 and latitude 38. In UTM zone 29 the central meridian is -9 and has the
  // easting 500000, so 499000 lies about 0.01 degrees west of it.
  const Case cases[] = {
      {"UTM zone 29",
       GridText("2", "ZONE : 29\nORIGIN : 0 0\n", {"499000", "500000", "501000", "502000"},
                {"4200000", "4201000", "4202000"}),
       37.94f, -9.01f},
      {"Portuguese military grid",
       GridText("3", "ORIGIN : 0 0\n", {"100000", "101000", "102000", "103000"},
                {"200000", "201000", "202000"}),
       38.76f, -9.28f},
      {"Dutch RD",
       GridText("7", "ORIGIN : 0 0\n", {"155000", "156000", "157000", "158000"},
                {"463000", "464000", "465000"}),
       52.16f, 5.39f},
      {"geographic", GridText("1", "ORIGIN : -9 38\n", {"0", "0.5", "1", "1.5"}, {"0", "0.25", "0.5"}), 38.0f,
       -9.0f},
      {"simple geographic",
       GridText("4", "ORIGIN : 24 37\n", {"0", "0.1", "0.2", "0.3"}, {"0", "0.1", "0.2"}), 37.0f, 24.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same names serve each case, and the old grid.h5 is removed first, so a run that wrote
    // nothing could not pass on the file of the case before.
    m_dir.Write("grid.dat", c.text);
    std::filesystem::remove(m_dir / "grid.h5");
    ASSERT_EQ(RunQuietly({"grid.dat", "grid.h5"}), 0) << m_console;
    EXPECT_EQ(m_console, "");

    RawFile file(m_dir / "grid.h5");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.Members("/Grid"), (std::vector<std::string>{"Bathymetry", "ConnectionX", "ConnectionY",
                                                               "Latitude", "Longitude", "MappingPoints2D"}));
    const std::vector<float> latitude = file.Reals("/Grid/Latitude");
    const std::vector<float> longitude = file.Reals("/Grid/Longitude");
    // HDF5 has the columns first: three columns and two rows of cells have 4 by 3 corners.
    ASSERT_EQ(file.Dims("/Grid/Latitude"), (std::vector<hsize_t>{4, 3}));
    // A hundredth of a degree is about a kilometre, enough to show that projected metres became
    // degrees. The exact comparison with the grid follows below.
    EXPECT_NEAR(latitude[0], c.latitude, 0.01f);
    EXPECT_NEAR(longitude[0], c.longitude, 0.01f);

    // The grid's own corner positions, from a grid built on the same file.
    ResetTavro();
    std::int32_t gridId = 0;
    ConstructHorizontalGrid(gridId, "grid.dat");
    const Array2D<float>* cornerLatitude = nullptr;
    const Array2D<float>* cornerLongitude = nullptr;
    // The two null arguments leave out the other pair of positions, as only the corners are
    // compared.
    ASSERT_EQ(GetGridGeographic(gridId, nullptr, nullptr, &cornerLatitude, &cornerLongitude), STATUS_OK);
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 3; ++i) {
        // The row runs fastest in the file, so corner (1, 2) is at (2 - 1) * 3 + 0 = 3.
        const auto n = static_cast<std::size_t>((j - 1) * 3 + (i - 1));
        // Compared exactly, since the tool should store the grid's own floats and not a second
        // calculation of them.
        EXPECT_EQ(latitude[n], (*cornerLatitude)(i, j)) << i << "," << j;
        EXPECT_EQ(longitude[n], (*cornerLongitude)(i, j)) << i << "," << j;
      }

    EXPECT_EQ(file.Dims("/Grid/Bathymetry"), (std::vector<hsize_t>{3, 2}));
    // The text gave 5, -99, 12 and then 30, -60, 44; with the row running fastest these become the
    // column pairs 5 30, -99 -60 and 12 44.
    EXPECT_EQ(file.Reals("/Grid/Bathymetry"), (std::vector<float>{5, 30, -99, -60, 12, 44}));
    EXPECT_EQ(file.StringAttributeOf("/Grid/Bathymetry", "Units").bytes, "m");
    // Both values of column 2 are land, so the middle pair is 0 and the other four cells are 1.
    EXPECT_EQ(file.Ints("/Grid/MappingPoints2D"), (std::vector<std::int32_t>{1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(file.StringAttributeOf("/Grid/MappingPoints2D", "Units").bytes, "-");
    // The minimum is taken over land as well as water, so it is the land value and not the
    // shallowest depth.
    EXPECT_EQ(file.RealAttribute("/Grid/Bathymetry", "Minimum"), -99.0f);
    EXPECT_EQ(file.RealAttribute("/Grid/Bathymetry", "Maximum"), 44.0f);
  }
}

// The field and its map go to the file a block of columns at a time: 600 rows (2400 bytes a column) make 436
// columns to the 1 MiB chunk, so 500 columns are one whole block and a short one. Every value lands in its
// place, and the attributes cover every block.
TEST_F(GridToHDF5, AFieldOfSeveralBlocksIsWrittenWhole) {
  // 436 columns fill the first block and 500 - 436 = 64 are left for the second, so both a full
  // and a partial write take place.
  constexpr int kRows = 600;
  constexpr int kColumns = 500;
  // -99.5 to 110.5 m: land and water both.
  const auto depth = [](int i, int j) { return static_cast<float>((i * 3 + j * 7) % 211 - 100) + 0.5f; };
  std::string text = MetricGrid(kRows, kColumns).text() + "<BeginGridData2D>\n";
  // The text is written row by row although the file is stored by columns, so a mix-up of the two
  // orders would put values in the wrong cells.
  for (int i = 1; i <= kRows; ++i)
    for (int j = 1; j <= kColumns; ++j) text += NumberText(depth(i, j)) + "\n";
  text += "<EndGridData2D>\n";
  m_dir.Write("grid.dat", text);
  ASSERT_EQ(RunQuietly({"grid.dat", "grid.h5"}), 0) << m_console;

  RawFile file(m_dir / "grid.h5");
  EXPECT_EQ(file.Dims("/Grid/Bathymetry"), (std::vector<hsize_t>{kColumns, kRows}));
  EXPECT_EQ(file.Chunk("/Grid/Bathymetry"), (std::vector<hsize_t>{436, kRows}));
  EXPECT_EQ(file.Chunk("/Grid/MappingPoints2D"), (std::vector<hsize_t>{436, kRows}));
  const std::vector<float> depths = file.Reals("/Grid/Bathymetry");
  const std::vector<std::int32_t> water = file.Ints("/Grid/MappingPoints2D");
  // The sizes must be right before the loop below indexes both vectors.
  ASSERT_EQ(depths.size(), static_cast<std::size_t>(kRows * kColumns));
  ASSERT_EQ(water.size(), depths.size());
  // Mismatches are counted, so a failure gives one line and not up to 300,000.
  int wrong = 0;
  for (int j = 1; j <= kColumns; ++j)
    for (int i = 1; i <= kRows; ++i) {
      const auto n = static_cast<std::size_t>((j - 1) * kRows + (i - 1));
      // The depths are half numbers, so the nearest to the limit are -50.5, which must give 0, and
      // -49.5, which must give 1; none lies on -50 itself.
      if (depths[n] != depth(i, j) || water[n] != (depth(i, j) >= -50.0f ? 1 : 0)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(file.RealAttribute("/Grid/Bathymetry", "Minimum"), -99.5f);
  EXPECT_EQ(file.RealAttribute("/Grid/Bathymetry", "Maximum"), 110.5f);
  EXPECT_EQ(file.RealAttribute("/Grid/MappingPoints2D", "Minimum"), 0.0f);
  EXPECT_EQ(file.RealAttribute("/Grid/MappingPoints2D", "Maximum"), 1.0f);
}

TEST_F(GridToHDF5, CornerGridAlsoWritesItsDefinedCells) {
  std::string text =
      "ILB_IUB : 1 1\nJLB_JUB : 1 2\nCOORD_TIP : 5\nORIGIN : 0 0\nLATITUDE : 38\n<CornersXY>\n";
  // One row of two cells has 2 by 3 corners, written with j running fastest as x and y: corner (2,
  // 3) is "30 23". The j added to y tilts the rows, so the cells are not plain rectangles.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) text += std::to_string(10 * j) + " " + std::to_string(10 * i + j) + "\n";
  text += "<\\CornersXY>\n<BeginGridData2D>\n3\n4\n<EndGridData2D>\n";
  m_dir.Write("corners.dat", text);
  ASSERT_EQ(RunQuietly({"corners.dat", "corners.h5"}), 0) << m_console;
  RawFile file(m_dir / "corners.h5");
  // The grids given by node lines in the projection test have no such member, so this dataset
  // comes with the corner form.
  EXPECT_EQ(file.Kind("/Grid/Define Cells"), H5I_DATASET);
  EXPECT_EQ(file.Reals("/Grid/Bathymetry"), (std::vector<float>{3, 4}));
}

TEST_F(GridToHDF5, ArgumentsOtherThanTwoFilesStopWithTheUsage) {
  m_dir.Write("grid.dat", GridText("5", "ORIGIN : 0 0\n", {"0", "1", "2", "3"}, {"0", "1", "2"}));
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // The cases cover too few arguments, too many, an unknown option, and -h given beside a file
  // name, which is refused and does not print the help.
  const Case cases[] = {
      {{}, "missing the arguments GRID_DATA_FILE and OUT.h5"},
      {{"grid.dat"}, "missing the argument OUT.h5"},
      {{"grid.dat", "a.h5", "b.h5"}, "one argument too many: b.h5"},
      {{"-x", "grid.dat", "a.h5"}, "unknown option -x"},
      {{"grid.dat", "-h"}, "-h takes no other argument"},
  };
  // Taken from the tool's own description of its command line, so the wording is kept in one
  // place.
  const std::string usage =
      app::Synopsis(grid_to_hdf5::CommandLine()) + "\n" + app::HelpHint(grid_to_hdf5::CommandLine()) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const test::RunResult run = test::RunInProcess([&] { return grid_to_hdf5::Run(c.args); });
    // A bad command line gives 2, while a stop over the files themselves, as further down, gives
    // 1.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "TavroGridToHDF5: " + c.problem + "\n" + usage);
    EXPECT_EQ(Files(), std::vector<std::string>{"grid.dat"});
  }
  // The output may not be the input itself: a stop of its own.
  EXPECT_EQ(RunQuietly({"grid.dat", "./grid.dat"}), 1);
  // "./grid.dat" is another spelling of the same file, so the comparison cannot be one of the two
  // texts alone.
  EXPECT_EQ(m_console, " The output file ./grid.dat is the grid data file itself\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"grid.dat"});
  // After "--" a name starting with "-" is a file.
  EXPECT_EQ(RunQuietly({"--", "grid.dat", "-out.h5"}), 0) << m_console;
  // Without the "--" this name would be taken for an option, like the -x above.
  EXPECT_TRUE(std::filesystem::exists(m_dir / "-out.h5"));

  // Help was asked for, so it goes to the console with status 0 and needs no file arguments.
  EXPECT_EQ(RunQuietly({"--help"}), 0);
  EXPECT_EQ(m_console, app::Usage(grid_to_hdf5::CommandLine()) + "\n");
}

// A file that cannot be created stops with the constructor's message and leaves nothing; an existing output
// stays as it was when the run fails.
TEST_F(GridToHDF5, FailuresLeaveNoFileAndKeepAnExistingOutput) {
  m_dir.Write("grid.dat", GridText("5", "ORIGIN : 0 0\n", {"0", "1", "2", "3"}, {"0", "1", "2"}));
  // A regular file used as a directory makes the system give another reason than a directory that
  // does not exist, and both reasons must reach the message.
  m_dir.Write("plain", "not a directory\n");
  EXPECT_EQ(RunQuietly({"grid.dat", "nodir/out.h5"}), 1);
  EXPECT_EQ(m_console, " Cannot create the HDF5 file nodir/out.h5: No such file or directory\n");
  EXPECT_EQ(RunQuietly({"grid.dat", "plain/out.h5"}), 1);
  EXPECT_EQ(m_console, " Cannot create the HDF5 file plain/out.h5: Not a directory\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"grid.dat", "plain"}));

  // A valid grid of one cell whose only obstacle is EVOLUTION : 1, so the refusal can be put down
  // to that key.
  m_dir.Write("evolving.dat",
              "ILB_IUB : 1 1\nJLB_JUB : 1 1\nCOORD_TIP : 5\nLATITUDE : 38\nLONGITUDE : -9\nORIGIN : 0 "
              "0\nEVOLUTION : 1\n"
              "EVOLUTION_FILE : e.h5\n<BeginXX>\n0\n1\n<EndXX>\n<BeginYY>\n0\n1\n<EndYY>\n"
              "<BeginGridData2D>\n5\n<EndGridData2D>\n");
  EXPECT_EQ(RunQuietly({"evolving.dat", "out.h5"}), 1);
  EXPECT_EQ(m_console,
            " The field of evolving.dat varies in time (EVOLUTION : 1); TavroGridToHDF5 copies fields "
            "that do not\n");
  // Removed so that the listing at the end names just the files of the last case.
  std::filesystem::remove(m_dir / "evolving.dat");

  m_dir.Write("out.h5", "the previous output\n");
  // The node lines are absent and the data block is empty, so the run fails on its input while
  // out.h5 already exists.
  m_dir.Write("broken.dat",
              "ILB_IUB : 1 2\nJLB_JUB : 1 3\nCOORD_TIP : 5\n<BeginGridData2D>\n<EndGridData2D>\n");
  EXPECT_EQ(RunQuietly({"broken.dat", "out.h5"}), 1);
  EXPECT_EQ(ReadFile(m_dir / "out.h5"), "the previous output\n");
  // The list also shows that no partly written or temporary file stays beside the old output.
  EXPECT_EQ(Files(), (std::vector<std::string>{"broken.dat", "grid.dat", "out.h5", "plain"}));
}

// The real command, in a fresh directory: standard output, standard error and exit status.
struct Command {
  // -1 stands until the command has run, and afterwards if it did not exit normally.
  int status = -1;
  std::string out;
  std::string err;
};

// The two streams are caught in files inside the directory itself and removed before returning, so
// a later listing shows only what the command left there.
Command RunCommand(const TempDir& dir, const std::string& arguments) {
  const std::string program = std::string(TAVRO_BINARY_DIR) + "/bin/TavroGridToHDF5";
  const std::string line = "cd '" + dir.path().string() + "' && '" + program + "' " + arguments +
                           " > stdout.txt 2> stderr.txt < /dev/null";
  Command result;
  const int raw = std::system(line.c_str());
  // The value from std::system is a wait status, so the exit code has to be taken out of it and is
  // valid only after a normal exit.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(dir / "stdout.txt");
  result.err = ReadFile(dir / "stderr.txt");
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  return result;
}

TEST(GridToHDF5Command, ExampleGridShowsInH5dump) {
  TempDir dir;
  const std::string example = std::string(TAVRO_SOURCE_DIR) + "/examples/aegean_etopo5.dat";
  const Command run = RunCommand(dir, "'" + example + "' a.h5");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The run has already been checked by now; only the look through h5dump is left out on a machine
  // without it.
  if (std::system("command -v h5dump > /dev/null 2>&1") != 0) GTEST_SKIP() << "h5dump is not installed";
  // -H prints the structure without the data, which keeps the text small and is all that the
  // search below needs.
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && h5dump -H a.h5 > header.txt").c_str()), 0);
  const std::string header = ReadFile(dir / "header.txt");
  // The example has 100 columns and 150 rows, so fields at cell centres are 100 by 150 and corner
  // positions one more each way, 101 by 151.
  for (const char* text :
       {"GROUP \"Grid\"", "DATASET \"Bathymetry\"", "DATASET \"ConnectionX\"", "DATASET \"ConnectionY\"",
        "DATASET \"Latitude\"", "DATASET \"Longitude\"", "DATASET \"MappingPoints2D\"",
        "ATTRIBUTE \"Minimum\"", "ATTRIBUTE \"Maximum\"", "ATTRIBUTE \"Units\"",
        "SIMPLE { ( 100, 150 ) / ( 100, 150 ) }", "SIMPLE { ( 101, 151 ) / ( 101, 151 ) }"})
    EXPECT_NE(header.find(text), std::string::npos) << text;
}

TEST(GridToHDF5Command, FailedCreationExitsOneWithTheStopOnStandardError) {
  TempDir dir;
  const std::string example = std::string(TAVRO_SOURCE_DIR) + "/examples/aegean_etopo5.dat";
  // The input can be read, so what stops the run is the absent output directory.
  const Command run = RunCommand(dir, "'" + example + "' nodir/a.h5");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, " Cannot create the HDF5 file nodir/a.h5: No such file or directory\n");
  EXPECT_EQ(run.err, "ConstructHDF5 - ModuleHDF5 - ERR01\n");
  // Holds because RunCommand has removed its stream files, so anything left would be from the
  // tool.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const Command help = RunCommand(dir, "--help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this asks that the help begins with the
  // usage line and leaves the rest open.
  EXPECT_EQ(help.out.rfind("Usage: TavroGridToHDF5 [--] GRID_DATA_FILE OUT.h5\n", 0), 0u);
}

}  // namespace
}  // namespace tavro::test
