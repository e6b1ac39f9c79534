// Time-varying grid data: the evolution file read at construction and written anew at the kill.
#include <hdf5.h>

#include <vector>

#include "grid_data/grid_data.hpp"
#include "hdf5_layer/hdf5_fixture.hpp"
#include "hdf5_layer/raw_hdf5.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "support/dates.hpp"
#include "support/grid_text.hpp"
#include "time/time.hpp"

namespace tavro::test {
namespace {

// The grid data file: 2 rows by 3 columns, rows in turn. Row 1: 10, -50, -50.5; row 2: -99, 20, -49.9.
const std::vector<float> kFileValues = {10.0f, -50.0f, -50.5f, -99.0f, 20.0f, -49.9f};

// The one text serves both as the grid file and as the grid data file. PROPERTY_NAME gives the
// field the name seen later as /Grid/Depth and /Results/Depth, and the evolution path is relative,
// so it resolves in the test's own directory.
std::string EvolvingFile(std::string_view evolutionFile) {
  return MetricGrid(2, 3) + "EVOLUTION : 1\nEVOLUTION_FILE : " + std::string(evolutionFile) +
         "\nPROPERTY_NAME : Depth\n" + Block2D(ValueLines({10, -50, -50.5, -99, 20, -49.9}));
}

// The field of instant n: 1000 n + 10 i + j over the 2 x 3 cells.
Array2D<float> InstantField(int n) {
  // The bounds add a halo of one cell around the 2 x 3 cells, left at kRealFill. Inside, a value
  // tells its instant and cell: n = 2, i = 1, j = 3 gives 2013.
  Array2D<float> f(Bounds(0, 3, 0, 4), kRealFill);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) f(i, j) = static_cast<float>(1000 * n + 10 * i + j);
  return f;
}

// The values of a 2 x 3 field in file order (i fastest).
std::vector<float> InFileOrder(const Array2D<float>& f) {
  std::vector<float> values;
  // The column loop is outermost, to match the (j, i) extents of the datasets: the file rows 10,
  // -50, -50.5 and -99, 20, -49.9 come out as 10, -99, -50, 20, -50.5, -49.9.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) values.push_back(f(i, j));
  return values;
}

// The six components in the order of a Time dataset, so that the result serves both to write an
// instant and to compare one read back.
std::vector<float> TimeValues(const DateTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Fixture with a 2 x 3 grid and a clock standing at kNow. A test puts an evo.h5 in place or leaves
// it out, constructs the field, kills it, and reads the new evo.h5 through the C API.
class Evolution : public HDF5Test {
 protected:
  void SetUp() override {
    HDF5Test::SetUp();
    // Written before the grid is constructed, since the grid is read from this same file. No
    // evo.h5 exists yet; a test that needs one must write it before ConstructField.
    m_dir.Write("depth.dat", EvolvingFile("evo.h5"));
    ConstructHorizontalGrid(m_gridId, "depth.dat");
    StartComputeTime(m_timeId, kNow, D(2007, 1, 1), 60.0f, false);
  }

  std::int32_t ConstructField(std::string_view file = "depth.dat") {
    GridDataOptions options;
    options.timeId = m_timeId;
    options.fileName = file;
    std::int32_t id = 0;
    ConstructGridData(id, m_gridId, options);
    return id;
  }

  // Copies the values before handing the pointer back, so a test can go on comparing them after
  // the instance is modified or killed.
  Array2D<float> Field(std::int32_t id) {
    const Array2D<float>* field = nullptr;
    EXPECT_EQ(GetGridData(id, field), STATUS_OK);
    Array2D<float> copy = *field;
    EXPECT_EQ(UngetGridData(id, field), STATUS_OK);
    return copy;
  }

  // An evolution file with the given instants, field n for instant n.
  void WriteEvolutionFile(const std::vector<DateTime>& times) {
    std::int32_t id = Create("evo.h5");
    // Instants are numbered from 1, giving Time_00001 and Depth_00001 for the first; a time and
    // its field share the number.
    for (std::size_t n = 1; n <= times.size(); ++n) {
      const auto number = static_cast<std::int32_t>(n);
      Array1D<float> time(1, 6, 0.0f);
      const std::vector<float> values = TimeValues(times[n - 1]);
      for (int c = 1; c <= 6; ++c) time(c) = values[static_cast<std::size_t>(c - 1)];
      // The window belongs to the HDF5 instance and applies to the writes that follow, so it is
      // set anew each time: six elements for the time, then 2 x 3 cells for the field.
      ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
      ASSERT_EQ(HDF5WriteDataR4_1D(id, "/Time", "Time", "YYYY/MM/DD HH:MM:SS", time, number), STATUS_OK);
      // Keeps the halo of InstantField out of the file: its array spans 0..3 by 0..4, but only
      // 1..2 by 1..3 is written.
      ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 2, 1, 3)), STATUS_OK);
      ASSERT_EQ(HDF5WriteDataR4_2D(id, "/Results/Depth", "Depth", "-", InstantField(number), number),
                STATUS_OK);
    }
    // The file gets its name when the instance is killed, so this must come before a field is
    // constructed from it.
    Kill(id);
  }

  // Both the start of the run and, in tests that never step the clock, the time of the kill.
  const DateTime kNow = D(2006, 3, 14, 6);
  std::int32_t m_gridId = 0;
  std::int32_t m_timeId = 0;
};

TEST_F(Evolution, MissingFileKeepsTheFileFieldAndTheKillStartsTheHistory) {
  std::int32_t id = ConstructField();
  EXPECT_EQ(InFileOrder(Field(id)), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
  // Moves the clock from 06:00 to 06:01, so that the instant written below can be told to be the
  // kill's and not the construction's.
  ASSERT_EQ(StepComputeTime(m_timeId, 60.0f), STATUS_OK);
  ASSERT_EQ(KillGridData(id), STATUS_OK);

  RawFile file("evo.h5");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.Members("/"), (std::vector<std::string>{"Grid", "Results", "Time"}));
  EXPECT_EQ(file.Members("/Grid"), (std::vector<std::string>{"ConnectionX", "ConnectionY", "Depth",
                                                             "Latitude", "Longitude", "MappingPoints2D"}));
  // Nodes outnumber cells by one each way: 3 columns and 2 rows of cells give (4, 3) nodes, while
  // the cell field Depth below is (3, 2).
  EXPECT_EQ(file.Dims("/Grid/ConnectionX"), (std::vector<hsize_t>{4, 3}));
  EXPECT_EQ(file.Dims("/Grid/Depth"), (std::vector<hsize_t>{3, 2}));
  EXPECT_EQ(file.Reals("/Grid/Depth"), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
  EXPECT_EQ(file.StringAttributeOf("/Grid/Depth", "Units").bytes, "m");
  // 0 exactly where the first-read field is below -50: -50 and -49.9 are mapped, -50.5 and -99 are not.
  EXPECT_TRUE(file.HasType("/Grid/MappingPoints2D", H5T_NATIVE_INT32));
  EXPECT_EQ(file.Ints("/Grid/MappingPoints2D"), (std::vector<std::int32_t>{1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(file.StringAttributeOf("/Grid/MappingPoints2D", "Units").bytes, "-");

  // A single instant: the time and field of the kill.
  EXPECT_EQ(file.Members("/Time"), std::vector<std::string>{"Time_00001"});
  EXPECT_EQ(file.Reals("/Time/Time_00001"), (std::vector<float>{2006, 3, 14, 6, 1, 0}));
  EXPECT_EQ(file.StringAttributeOf("/Time/Time_00001", "Units").bytes, "YYYY/MM/DD HH:MM:SS");
  EXPECT_EQ(file.Members("/Results/Depth"), std::vector<std::string>{"Depth_00001"});
  EXPECT_EQ(file.Reals("/Results/Depth/Depth_00001"), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
  // The history carries the unit "-", unlike the "m" of the same field under /Grid.
  EXPECT_EQ(file.StringAttributeOf("/Results/Depth/Depth_00001", "Units").bytes, "-");
  // The range covers unmapped cells too: -99 is the minimum although MappingPoints2D holds 0
  // there.
  EXPECT_EQ(file.RealAttribute("/Results/Depth", "Minimum"), -99.0f);
  EXPECT_EQ(file.RealAttribute("/Results/Depth", "Maximum"), 20.0f);
}

TEST_F(Evolution, InstantsUpToNowAreKeptAndTheOneAtNowIsTheField) {
  const DateTime before = D(2006, 3, 14, 5);
  const DateTime after = D(2006, 3, 14, 7);
  // One instant on each side of the clock and one exactly on it, which separates what is kept
  // (05:00, 06:00) from what is dropped (07:00).
  WriteEvolutionFile({before, kNow, after});
  std::int32_t id = ConstructField();

  // The field of the second instant, copied whole: the halo holds the work field's fill value.
  const Array2D<float> field = Field(id);
  EXPECT_EQ(InFileOrder(field), InFileOrder(InstantField(2)));
  EXPECT_EQ(field(0, 0), kRealFill);
  const Array2D<float>* initial = nullptr;
  ASSERT_EQ(GetGridDataInitial2D(id, initial), STATUS_OK);
  EXPECT_EQ(InFileOrder(*initial), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
  // The initial field is handed back before the instance is modified and killed.
  ASSERT_EQ(UngetGridData(id, initial), STATUS_OK);

  // The field changes during the run; the time instance does not move.
  Array2D<float> change(Bounds(0, 3, 0, 4), 0.5f);
  // The change is added to the field, not put in its place: cell (1, 1) goes from 2011 to 2011.5.
  ASSERT_EQ(ModifyGridData(id, change), STATUS_OK);
  ASSERT_EQ(KillGridData(id), STATUS_OK);

  RawFile file("evo.h5");
  // Still three instants, but not the same three: the two up to now, then the kill's own under the
  // next number. That its time equals the second's does not merge them.
  EXPECT_EQ(file.Members("/Time"), (std::vector<std::string>{"Time_00001", "Time_00002", "Time_00003"}));
  EXPECT_EQ(file.Reals("/Time/Time_00001"), TimeValues(before));
  EXPECT_EQ(file.Reals("/Time/Time_00002"), TimeValues(kNow));
  EXPECT_EQ(file.Reals("/Time/Time_00003"), TimeValues(kNow));  // the kill time
  EXPECT_EQ(file.Reals("/Results/Depth/Depth_00001"), InFileOrder(InstantField(1)));
  EXPECT_EQ(file.Reals("/Results/Depth/Depth_00002"), InFileOrder(InstantField(2)));
  std::vector<float> changed = InFileOrder(InstantField(2));
  for (float& v : changed) v += 0.5f;
  EXPECT_EQ(file.Reals("/Results/Depth/Depth_00003"), changed);  // the field at the kill, not the old third
  // /Grid/Depth keeps the field first read from the text file, untouched by the instant loaded or
  // by the change.
  EXPECT_EQ(file.Reals("/Grid/Depth"), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
}

TEST_F(Evolution, NoInstantAtNowKeepsTheFileField) {
  // The clock stands at 06:00, between 05:30 and 07:00. The field is neither taken from the
  // nearest earlier instant nor interpolated; the earlier ones are still kept as history.
  WriteEvolutionFile({D(2006, 3, 14, 5), D(2006, 3, 14, 5, 30), D(2006, 3, 14, 7)});
  std::int32_t id = ConstructField();
  EXPECT_EQ(InFileOrder(Field(id)), (std::vector<float>{10, -99, -50, 20, -50.5f, -49.9f}));
  ASSERT_EQ(KillGridData(id), STATUS_OK);
  RawFile file("evo.h5");
  EXPECT_EQ(file.Members("/Time"), (std::vector<std::string>{"Time_00001", "Time_00002", "Time_00003"}));
  EXPECT_EQ(file.Reals("/Time/Time_00002"), TimeValues(D(2006, 3, 14, 5, 30)));
  EXPECT_EQ(file.Reals("/Time/Time_00003"), TimeValues(kNow));
  EXPECT_EQ(file.Reals("/Results/Depth/Depth_00002"), InFileOrder(InstantField(2)));
}

TEST_F(Evolution, FieldOfAnotherGridIsRefused) {
  // Written by hand because WriteEvolutionFile fixes the window at two rows. The time is kNow, so
  // that construction has to read this field.
  std::int32_t other = Create("evo.h5");
  Array1D<float> time(1, 6, 0.0f);
  const std::vector<float> values = TimeValues(kNow);
  for (int c = 1; c <= 6; ++c) time(c) = values[static_cast<std::size_t>(c - 1)];
  ASSERT_EQ(HDF5SetWindow(other, {.ILB = 1, .IUB = 6}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(other, "/Time", "Time", "-", time, 1), STATUS_OK);
  // Row 3 lies within the halo of InstantField, so the array covers the larger window.
  ASSERT_EQ(HDF5SetWindow(other, Window2D(1, 3, 1, 3)), STATUS_OK);  // three rows where the grid has two
  ASSERT_EQ(HDF5WriteDataR4_2D(other, "/Results/Depth", "Depth", "-", InstantField(1), 1), STATUS_OK);
  Kill(other);
  GridDataOptions options;
  options.timeId = m_timeId;
  options.fileName = "depth.dat";
  std::int32_t id = 0;
  // Extents are reported as (j, i): (3, 3) is three columns of three rows, against (3, 2) for the
  // grid.
  TAVRO_EXPECT_STOP(
      ConstructGridData(id, m_gridId, options),
      ExactRegex(" The dataset /Results/Depth/Depth_00001 of the HDF5 file evo.h5 has the extent (3, "
                 "3) where the window i 1..2, j 1..3 takes (3, 2)\n"
                 "HDF5ReadDataR4_2D - ModuleHDF5 - ERR06\n"));
}

TEST_F(Evolution, PropertyNameTheFileCannotHoldIsRefusedAtConstruction) {
  // Two names already taken by datasets of the /Grid group, and one whose slash would be read as a
  // path. No evo.h5 exists here, so the name is refused without one.
  for (const char* name : {"Latitude", "Define Cells", "a/b"}) {
    SCOPED_TRACE(name);
    m_dir.Write("named.dat", MetricGrid(2, 3) + "EVOLUTION : 1\nEVOLUTION_FILE : evo.h5\nPROPERTY_NAME : " +
                                 name + "\n" + Block2D(ValueLines({1, 2, 3, 4, 5, 6})));
    GridDataOptions options;
    options.timeId = m_timeId;
    options.fileName = "named.dat";
    std::int32_t id = 0;
    TAVRO_EXPECT_STOP(
        ConstructGridData(id, m_gridId, options),
        ExactRegex(" PROPERTY_NAME \"" + std::string(name) +
                   "\" of grid data file named.dat cannot name the field in its evolution file: it "
                   "must not be blank, hold \"/\" or be one of ConnectionX, ConnectionY, Longitude, "
                   "Latitude, Define Cells, MappingPoints2D\nReadFileEvolution - ModuleGridData - "
                   "ERR05\n"));
  }
}

TEST_F(Evolution, FileThatCannotBeWrittenStopsTheKillAndLeavesNoFile) {
  // The directory "gone" is not there. Construction accepts that as a missing evolution file, so
  // the failure shows only when the kill creates its file.
  m_dir.Write("away.dat", EvolvingFile("gone/evo.h5"));
  std::int32_t id = ConstructField("away.dat");
  TAVRO_EXPECT_STOP(KillGridData(id), ExactRegex(" Cannot create the HDF5 file gone/evo.h5: No such file or "
                                                 "directory\nConstructHDF5 - ModuleHDF5 - ERR01\n"));
  // Clears what the stopped kill left standing before the directory is listed; only the two input
  // files may remain.
  ResetTavro();
  EXPECT_EQ(Files(), (std::vector<std::string>{"away.dat", "depth.dat"}));
}

}  // namespace
}  // namespace tavro::test
