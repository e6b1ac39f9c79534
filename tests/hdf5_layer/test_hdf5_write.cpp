// The write side of the HDF5 layer, read back through the library's C API: names, groups, types, extents,
// storage, attributes; the instance lifecycle; files created whole or not at all.
#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>

#include "hdf5_layer/hdf5_fixture.hpp"
#include "hdf5_layer/raw_hdf5.hpp"
#include "support/unprivileged.hpp"

namespace tavro::test {
namespace {

using HDF5Write = HDF5Test;

// HDF5ItemName strips the blanks around a name and appends "_" and the output number, padded with
// zeros to five digits. The padding is a minimum: 42 gives "_00042", 123456 keeps its six digits.
// Without a number only the trimming happens, and blanks inside the name stay.
TEST(HDF5ItemName, TrimsAndAppendsAtLeastFiveDigits) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> number;
    const char* expected;
  };
  const Case cases[] = {{"Bathymetry", 3, "Bathymetry_00003"},
                        {"  Time  ", 42, "Time_00042"},
                        {"Time", 1, "Time_00001"},
                        {"x", 123456, "x_123456"},
                        {" Define Cells ", std::nullopt, "Define Cells"}};
  for (const Case& c : cases) EXPECT_EQ(HDF5ItemName(c.name, c.number), c.expected) << c.name;
  // The limit of 128 characters falls on the finished name, suffix included: 200 letters and
  // "_00007" make 206 characters, and the first 128 are all letters, so nothing of the number is
  // left.
  EXPECT_EQ(HDF5ItemName(std::string(200, 'a'), 7), std::string(128, 'a'));
}

// One write carries the whole naming and storage contract: the missing group is made, the number
// goes into the dataset name, and only the window's cells are stored. The array has a border of
// one cell around the window, so a bounds error would show up in the extents, the values or the
// range.
TEST_F(HDF5Write, DatasetWithOutputNumberGoesIntoANewGroupWithAttributes) {
  // 10 rows (i) by 20 columns (j), the window inside a larger array.
  const Array2D<float> depth = Numbered<float>(Bounds(0, 11, 0, 21));
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 10, 1, 20)), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/Results", "Bathymetry", "m", depth, 3), STATUS_OK);
  // The file must be closed before RawFile opens it, since a created file gets its own name only
  // on completion. Closing also sets the id back to 0, the value an unused instance variable must
  // have.
  Kill(id);
  EXPECT_EQ(id, 0);

  RawFile file("out.h5");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.Kind("/Results"), H5I_GROUP);
  EXPECT_EQ(file.Members("/Results"), std::vector<std::string>{"Bathymetry_00003"});
  const std::string d = "/Results/Bathymetry_00003";
  EXPECT_TRUE(file.HasType(d, H5T_NATIVE_FLOAT));
  // Extents are listed slowest first, so 10 values of i by 20 of j become {20, 10}. The chunk
  // equals the whole dataset, and compression works on that single chunk.
  EXPECT_EQ(file.Dims(d), (std::vector<hsize_t>{20, 10}));
  EXPECT_EQ(file.Chunk(d), (std::vector<hsize_t>{20, 10}));
  EXPECT_EQ(file.DeflateLevel(d), 6);
  // Element [j - 1][i - 1] is cell (i, j): i varies fastest.
  const std::vector<float> values = file.Reals(d);
  ASSERT_EQ(values.size(), 200u);
  // The loop bounds are the window's, the index is counted from its corner. Cell (3, 2), for
  // example, lies at (2 - 1) * 10 + (3 - 1) = 12 and holds 302.
  for (int j = 1; j <= 20; ++j)
    for (int i = 1; i <= 10; ++i)
      EXPECT_EQ(values[static_cast<std::size_t>((j - 1) * 10 + (i - 1))], depth(i, j));

  for (const char* name : {"Minimum", "Maximum"}) {
    EXPECT_TRUE(file.RealAttributeIsFloat32(d, name)) << name;
    EXPECT_TRUE(file.RealAttributeIsFloat32("/Results", name)) << name;
  }
  // The range is taken over the window only: cell (1, 1) gives 101 and cell (10, 20) gives 1020.
  // The border would have given 0 from cell (0, 0) and 1121 from cell (11, 21).
  EXPECT_EQ(file.RealAttribute(d, "Minimum"), 101.0f);
  EXPECT_EQ(file.RealAttribute(d, "Maximum"), 1020.0f);
  EXPECT_EQ(file.RealAttribute("/Results", "Minimum"), 101.0f);
  EXPECT_EQ(file.RealAttribute("/Results", "Maximum"), 1020.0f);
  const RawFile::StringAttribute units = file.StringAttributeOf(d, "Units");
  EXPECT_EQ(units.bytes, "m");
  EXPECT_TRUE(units.spacePadded);
}

// The two datasets overlap so that each supplies one end of the group's range: -2 comes from B,
// written second, and 5 from A, written first. Keeping the first range would leave a minimum of 0,
// and overwriting it with the last would leave a maximum of 3.
TEST_F(HDF5Write, GroupAttributesStartEmptyAndWidenOverTheDatasets) {
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5CreateGroup(id, "/Empty"), STATUS_OK);
  Array1D<float> a(1, 6, 0.0f);
  for (int i = 1; i <= 6; ++i) a(i) = static_cast<float>(i - 1);  // 0..5
  Array1D<float> b(1, 6, 0.0f);
  for (int i = 1; i <= 6; ++i) b(i) = static_cast<float>(i - 3);  // -2..3
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/Two", "A", std::nullopt, a), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/Two", "B", std::nullopt, b), STATUS_OK);
  Kill(id);

  RawFile file("out.h5");
  // An untouched group has its range inverted, minimum far above maximum, so that the first
  // dataset written into it replaces both ends without a special case.
  EXPECT_EQ(file.RealAttribute("/Empty", "Minimum"), 9.9e15f);
  EXPECT_EQ(file.RealAttribute("/Empty", "Maximum"), -9.9e15f);
  EXPECT_EQ(file.RealAttribute("/Two", "Minimum"), -2.0f);
  EXPECT_EQ(file.RealAttribute("/Two", "Maximum"), 5.0f);
  EXPECT_FALSE(file.HasAttribute("/Two/A", "Units"));  // no units given
}

TEST_F(HDF5Write, MissingGroupsAreMadeParentsFirstEachWithAttributes) {
  std::int32_t id = Create("out.h5");
  Array1D<std::int32_t> a(1, 3, 7);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 3}), STATUS_OK);
  // The first write has to make three groups, each before its child. The second finds /A/B already
  // there and must add to it, which the member list C and W confirms.
  ASSERT_EQ(HDF5WriteDataI4_1D(id, "/A/B/C", "V", "-", a), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataI4_1D(id, " /A/B/ ", "W", "-", a), STATUS_OK);  // blanks and a trailing "/"
  Kill(id);

  RawFile file("out.h5");
  for (const char* group : {"/A", "/A/B", "/A/B/C"}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(file.Kind(group), H5I_GROUP);
    EXPECT_TRUE(file.HasAttribute(group, "Minimum"));
    EXPECT_TRUE(file.HasAttribute(group, "Maximum"));
  }
  // A group above the written one is made with its starting values and is not widened.
  EXPECT_EQ(file.RealAttribute("/A", "Minimum"), 9.9e15f);
  // All three cells hold 7, so the minimum of the group that received the dataset moves from its
  // starting value to 7.
  EXPECT_EQ(file.RealAttribute("/A/B/C", "Minimum"), 7.0f);
  EXPECT_EQ(file.Members("/A/B"), (std::vector<std::string>{"C", "W"}));
}

// Every member of the write family: stored type, extents slowest first, values i fastest, and the Minimum
// and Maximum as 32-bit reals.
TEST_F(HDF5Write, EveryTypeAndRankStoresItsNativeTypeAndExtents) {
  // The write is kept as a function of the id because the table is built before the file is
  // created. Minimum and maximum are floats for every type, as the attributes are stored that way
  // even for doubles and integers.
  struct Case {
    const char* name;
    std::function<Status(std::int32_t)> write;
    hid_t type;
    std::vector<hsize_t> dims;
    float minimum;
    float maximum;
  };
  // Windows: i 2..4, j 1..2, k 1..2 inside arrays that start at 0; values 100 i + 10 j + k.
  Array1D<float> r4(0, 5, 0.0f);
  // The fractions 0.25 here and 0.5 below are exact in binary, so the double extremes survive the
  // narrowing to 32-bit attributes and can be compared for equality.
  Array1D<double> r8(0, 5, 0.0);
  Array1D<std::int32_t> i4(0, 5, 0);
  for (int i = 0; i <= 5; ++i) {
    r4(i) = static_cast<float>(100 * i);
    r8(i) = 100.0 * i + 0.25;
    i4(i) = 100 * i;
  }
  const GridBounds b = Bounds(0, 5, 0, 3);
  const Array2D<float> r4_2 = Numbered<float>(b);
  const Array2D<double> r8_2 = Numbered<double>(b, 0.5);
  // The offset makes every value in the window negative: 201 - 1000 = -799 up to 402 - 1000 =
  // -598. A maximum search that started from 0 would be caught here.
  const Array2D<std::int32_t> i4_2 = Numbered<std::int32_t>(b, -1000);
  Array3D<float> r4_3;
  Array3D<double> r8_3;
  Array3D<std::int32_t> i4_3;
  // Allocate takes the horizontal bounds, then the first and last layer, then the fill value.
  // Layers 0 and 3 lie outside the window, like the outer rows and columns.
  r4_3.Allocate(b, 0, 3, 0.0f);
  r8_3.Allocate(b, 0, 3, 0.0);
  i4_3.Allocate(b, 0, 3, 0);
  for (int k = 0; k <= 3; ++k)
    for (int j = 0; j <= 3; ++j)
      for (int i = 0; i <= 5; ++i) {
        r4_3(i, j, k) = static_cast<float>(100 * i + 10 * j + k);
        r8_3(i, j, k) = 100.0 * i + 10.0 * j + k;
        i4_3(i, j, k) = 100 * i + 10 * j + k;
      }
  // The expected ranges come from the window's first and last cells. In 3D these are 200 + 10 + 1
  // = 211 and 400 + 20 + 2 = 422, and the extents {2, 2, 3} are k, j, i.
  const std::vector<Case> cases = {
      {"R4_1D",
       [&](std::int32_t id) { return HDF5WriteDataR4_1D(id, "/T", "R4_1D", "m", r4); },
       H5T_NATIVE_FLOAT,
       {3},
       200.0f,
       400.0f},
      {"R8_1D",
       [&](std::int32_t id) { return HDF5WriteDataR8_1D(id, "/T", "R8_1D", "m", r8); },
       H5T_NATIVE_DOUBLE,
       {3},
       200.25f,
       400.25f},
      {"I4_1D",
       [&](std::int32_t id) { return HDF5WriteDataI4_1D(id, "/T", "I4_1D", "m", i4); },
       H5T_NATIVE_INT32,
       {3},
       200.0f,
       400.0f},
      {"R4_2D",
       [&](std::int32_t id) { return HDF5WriteDataR4_2D(id, "/T", "R4_2D", "m", r4_2); },
       H5T_NATIVE_FLOAT,
       {2, 3},
       201.0f,
       402.0f},
      {"R8_2D",
       [&](std::int32_t id) { return HDF5WriteDataR8_2D(id, "/T", "R8_2D", "m", r8_2); },
       H5T_NATIVE_DOUBLE,
       {2, 3},
       201.5f,
       402.5f},
      {"I4_2D",
       [&](std::int32_t id) { return HDF5WriteDataI4_2D(id, "/T", "I4_2D", "m", i4_2); },
       H5T_NATIVE_INT32,
       {2, 3},
       -799.0f,
       -598.0f},
      {"R4_3D",
       [&](std::int32_t id) { return HDF5WriteDataR4_3D(id, "/T", "R4_3D", "m", r4_3); },
       H5T_NATIVE_FLOAT,
       {2, 2, 3},
       211.0f,
       422.0f},
      {"R8_3D",
       [&](std::int32_t id) { return HDF5WriteDataR8_3D(id, "/T", "R8_3D", "m", r8_3); },
       H5T_NATIVE_DOUBLE,
       {2, 2, 3},
       211.0f,
       422.0f},
      {"I4_3D",
       [&](std::int32_t id) { return HDF5WriteDataI4_3D(id, "/T", "I4_3D", "m", i4_3); },
       H5T_NATIVE_INT32,
       {2, 2, 3},
       211.0f,
       422.0f},
  };
  std::int32_t id = Create("out.h5");
  // One window serves all ranks: the 1D writes use its i bounds, the 2D writes i and j, and the 3D
  // writes all three pairs.
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 2, .IUB = 4, .JLB = 1, .JUB = 2, .KLB = 1, .KUB = 2}), STATUS_OK);
  for (const Case& c : cases) EXPECT_EQ(c.write(id), STATUS_OK) << c.name;
  Kill(id);

  RawFile file("out.h5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = std::string("/T/") + c.name;
    EXPECT_TRUE(file.HasType(d, c.type));
    EXPECT_EQ(file.Dims(d), c.dims);
    EXPECT_EQ(file.Chunk(d), c.dims);
    EXPECT_EQ(file.DeflateLevel(d), 6);
    EXPECT_EQ(file.RealAttribute(d, "Minimum"), c.minimum);
    EXPECT_EQ(file.RealAttribute(d, "Maximum"), c.maximum);
  }
  // The 3D values, i fastest then j then k.
  const std::vector<float> values = file.Reals("/T/R4_3D");
  // The order shows which index moves first: 211, 311, 411 step through i, then 221 starts the
  // next j, and the seventh value, 212, starts the second layer.
  const std::vector<float> expected = {211, 311, 411, 221, 321, 421, 212, 312, 412, 222, 322, 422};
  EXPECT_EQ(values, expected);
  // The group's range spans all nine datasets: the minimum comes from the shifted 2D integers and
  // the maximum from the 3D arrays.
  EXPECT_EQ(file.RealAttribute("/T", "Minimum"), -799.0f);
  EXPECT_EQ(file.RealAttribute("/T", "Maximum"), 422.0f);
}

TEST_F(HDF5Write, SettingOnlyTheLayerBoundsKeepsTheOthers) {
  const Array2D<float> a = Numbered<float>(Bounds(1, 10, 1, 20));
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 10, 1, 20)), STATUS_OK);
  // Bounds left out of the initializer are not reset, so the 2D write below still finds i 1..10
  // and j 1..20 from the first call.
  ASSERT_EQ(HDF5SetWindow(id, {.KLB = 1, .KUB = 5}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/G", "A", "m", a), STATUS_OK);
  Kill(id);
  EXPECT_EQ(RawFile("out.h5").Dims("/G/A"), (std::vector<hsize_t>{20, 10}));
}

TEST_F(HDF5Write, EmptyWindowWritesAnEmptyDatasetWithTheExtremesAsRange) {
  const Array2D<float> real = Numbered<float>(Bounds(1, 3, 1, 3));
  const Array2D<std::int32_t> integer = Numbered<std::int32_t>(Bounds(1, 3, 1, 3));
  std::int32_t id = Create("out.h5");
  // An upper bound one below the lower is a valid empty range: 1 - 2 + 1 = 0 rows. The dataset is
  // still created, with extents {3, 0}, so readers find the name.
  ASSERT_EQ(HDF5SetWindow(id, Window2D(2, 1, 1, 3)), STATUS_OK);  // no row
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/E", "R", "m", real), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataI4_2D(id, "/E", "I", "m", integer), STATUS_OK);
  Kill(id);
  RawFile file("out.h5");
  EXPECT_EQ(file.Dims("/E/R"), (std::vector<hsize_t>{3, 0}));
  // With no cell to compare, the search keeps its starting values, which leaves the minimum above
  // the maximum. A reader can tell an empty dataset by that.
  EXPECT_EQ(file.RealAttribute("/E/R", "Minimum"), FLT_MAX);
  EXPECT_EQ(file.RealAttribute("/E/R", "Maximum"), -FLT_MAX);
  // A 32-bit real cannot hold 2147483647 and rounds it to 2147483648. For the same reason
  // -2147483647 and -2147483648 give the same attribute, so the next line does not tell which one
  // the search started from.
  EXPECT_EQ(file.RealAttribute("/E/I", "Minimum"), static_cast<float>(INT_MAX));
  EXPECT_EQ(file.RealAttribute("/E/I", "Maximum"), -2147483648.0f);
}

TEST_F(HDF5Write, SecondWriteOfANameStopsAfterNamingItemAndFile) {
  const Array2D<float> a = Numbered<float>(Bounds(1, 2, 1, 2));
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 2, 1, 2)), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/Results", "Bathymetry", "m", a, 3), STATUS_OK);
  // The same group, name and number lead to the same dataset, and an existing dataset is not
  // overwritten. The message gives the finished name with its suffix, not the name passed in.
  TAVRO_EXPECT_STOP(HDF5WriteDataR4_2D(id, "/Results", "Bathymetry", "m", a, 3),
                    ExactRegex(" Bathymetry_00003\n out.h5\nPrepareWrite - ModuleHDF5 - ERR06\n"));
}

TEST_F(HDF5Write, WindowOutsideTheArrayStopsBeforeAnythingIsWritten) {
  const Array2D<float> a = Numbered<float>(Bounds(1, 2, 1, 2));
  const Array2D<float> unallocated;
  std::int32_t id = Create("out.h5");
  // The window asks for rows 1..3 of an array with rows 1..2. One row too many is enough to refuse
  // the whole write.
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 3, 1, 2)), STATUS_OK);
  TAVRO_EXPECT_STOP(
      HDF5WriteDataR4_2D(id, "/", "A", "m", a),
      ExactRegex(" The window i 1..3, j 1..2 of the HDF5 write of A lies outside the array (i 1..2, "
                 "j 1..2)\nHDF5WriteDataR4 - ModuleHDF5 - ERR07\n"));
  // Here the window and the unallocated array both report -999999..-999999, so a comparison of
  // bounds alone would find the window inside. The expected stop requires that an array without
  // storage is refused as well.
  std::int32_t fresh = 0;
  ConstructHDF5(fresh, "fresh.h5", HDF5_ACCESS_CREATE);
  // A window never set is no window into an empty array either.
  TAVRO_EXPECT_STOP(
      HDF5WriteDataR4_2D(fresh, "/", "A", "m", unallocated),
      ExactRegex(" The window i -999999..-999999, j -999999..-999999 of the HDF5 write of A lies "
                 "outside the array (i -999999..-999999, j -999999..-999999)\n"
                 "HDF5WriteDataR4 - ModuleHDF5 - ERR07\n"));
}

TEST_F(HDF5Write, GroupTheLayerDidNotMakeHasNoMinimumToUpdate) {
  {
    const hid_t f = H5Fcreate("foreign.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // The group handle has to be closed as well, because the library keeps a file open while
    // objects in it are open, and the layer opens this file next.
    H5Gclose(H5Gcreate2(f, "/Plain", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Fclose(f);
  }
  Array1D<float> a(1, 2, 1.0f);
  std::int32_t id = Open("foreign.h5", HDF5_ACCESS_READWRITE);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  // The attributes are given to a group when the layer makes it. An existing group is taken as it
  // is, so the update after the write finds no Minimum to widen and stops.
  TAVRO_EXPECT_STOP(HDF5WriteDataR4_1D(id, "/Plain", "A", "m", a),
                    ExactRegex("UpdateMinMaxAttribute - ModuleHDF5 - ERR01\n"));
}

TEST_F(HDF5Write, InstancesTakeTheLowestFreeIdAndRefuseALiveOne) {
  std::int32_t a = Create("a.h5");
  std::int32_t b = Create("b.h5");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // Freeing id 1 while 2 is still live makes a gap, and the next instance takes it instead of id
  // 3. An id is therefore unique only among live instances.
  Kill(a);
  std::int32_t c = Create("c.h5");
  EXPECT_EQ(c, 1);
  // The variable passed to ConstructHDF5 must be 0. Here it still holds the live id 1, and reusing
  // it would lose the open file c.h5.
  TAVRO_EXPECT_STOP(ConstructHDF5(c, "d.h5", HDF5_ACCESS_CREATE),
                    ExactRegex("ModuleHDF5 - ConstructHDF5 - ERR99\n"));
  // Id 0 means not constructed and comes back as a status the caller can handle. A nonzero id that
  // belongs to no instance, such as the 7 below, stops the program instead.
  std::int32_t none = 0;
  EXPECT_EQ(KillHDF5(none), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(HDF5SetWindow(none, {.ILB = 1}), STATUS_NOT_CONSTRUCTED);
  Array1D<float> array(1, 1, 0.0f);
  EXPECT_EQ(HDF5WriteDataR4_1D(none, "/", "A", "m", array), STATUS_NOT_CONSTRUCTED);
  std::int64_t handle = 0;
  EXPECT_EQ(GetHDF5FileHandle(b, handle), STATUS_OK);
  EXPECT_GT(H5Iis_valid(handle), 0);  // the whole 64-bit handle
  TAVRO_EXPECT_STOP(HDF5SetWindow(7, {.ILB = 1}), ExactRegex("ModuleHDF5 - LocateObjHDF5 - ERR01\n"));
  std::int32_t create = 0;
  std::int32_t read = 0;
  std::int32_t readWrite = 0;
  GetHDF5AccessCodes(&create, &read, &readWrite);
  EXPECT_EQ(create, 1);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(readWrite, 3);
}

TEST_F(HDF5Write, OpeningStopsWithTheReason) {
  m_dir.Write("text.txt", "not an HDF5 file\n");
  std::int32_t id = 0;
  TAVRO_EXPECT_STOP(
      ConstructHDF5(id, "missing.h5", HDF5_ACCESS_READ),
      ExactRegex(" The HDF5 file missing.h5 does not exist\nConstructHDF5 - ModuleHDF5 - ERR02\n"));
  // After a stop the test clears the layer's state and sets the id to 0 again, so that the next
  // constructor call starts like the first one in a run.
  ResetTavro();
  id = 0;
  TAVRO_EXPECT_STOP(
      ConstructHDF5(id, "text.txt", HDF5_ACCESS_READWRITE),
      ExactRegex(" The file text.txt is not an HDF5 file\nConstructHDF5 - ModuleHDF5 - ERR03\n"));
  ResetTavro();
  id = 0;
  // There is no x.h5 here either, yet the stop is about the access code and not about a missing
  // file: an unknown code is refused as such.
  TAVRO_EXPECT_STOP(ConstructHDF5(id, "x.h5", 4),
                    ExactRegex(" HDF5 access code            4 is none of 1 (create), 2 (read), 3 (read and "
                               "write)\nConstructHDF5 - ModuleHDF5 - ERR04\n"));
}

// A file that cannot be created stops with the constructor's message and leaves nothing behind.
TEST_F(HDF5Write, FailedCreationStopsAndLeavesNoFile) {
  m_dir.Write("plain", "a file, not a directory\n");
  std::filesystem::create_directory(m_dir / "locked");
  chmod((m_dir / "locked").c_str(), 0555);
  struct Case {
    std::string name;
    std::string reason;
  };
  // A directory already holds the name to be created. It must be neither replaced nor filled,
  // which the emptiness check in the loop confirms.
  std::filesystem::create_directory(m_dir / "out.h5");
  std::vector<Case> cases = {{"", "no file name is given"},
                             {"out.h5", "it is a directory"},
                             {"nodir/out.h5", "No such file or directory"},
                             {"plain/out.h5", "Not a directory"}};
  if (geteuid() != 0) cases.push_back({"locked/out.h5", "Permission denied"});  // root writes anywhere
  // A place nobody may write into, root included: the kernel's /sys. Its refusal (read-only file system or
  // permission denied, by how it is mounted) is asked of the system itself.
  const int probe = open("/sys/tavro_probe", O_WRONLY | O_CREAT | O_EXCL, 0644);
  // The errno value belongs to the failed open, so no other library call may come between the two.
  // If the probe succeeds, the case is left out, as nothing would refuse the file.
  if (probe < 0) cases.push_back({"/sys/tavro_out.h5", std::strerror(errno)});
  if (probe >= 0) close(probe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTavro();
    std::int32_t id = 0;
    TAVRO_EXPECT_STOP(ConstructHDF5(id, c.name, HDF5_ACCESS_CREATE),
                      ExactRegex(" Cannot create the HDF5 file " + c.name + ": " + c.reason +
                                 "\nConstructHDF5 - ModuleHDF5 - ERR01\n"));
    // The listing must be exactly the three entries the test made itself, after each case. A
    // leftover temporary file would appear as a fourth, or inside one of the two directories
    // checked next.
    EXPECT_EQ(Files(), (std::vector<std::string>{"locked", "out.h5", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "out.h5"));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "locked"));
  }
  chmod((m_dir / "locked").c_str(), 0755);
}

// A created file takes its name only when complete: a stop half-way keeps the file it was to replace, and
// its temporary file goes with the stopped run.
TEST_F(HDF5Write, CreatedFileReplacesTheOldOneOnlyWhenComplete) {
  Array1D<float> a(1, 2, 1.0f);
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "Old", "m", a), STATUS_OK);
  EXPECT_FALSE(std::filesystem::exists("out.h5"));  // still under its temporary name
  EXPECT_EQ(Files().size(), 1u);
  Kill(id);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
  // The bytes of the finished file are kept, so that the later comparison notices any change to it
  // and not just a missing dataset.
  const std::string before = ReadFile(m_dir / "out.h5");

  id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "New", "m", a), STATUS_OK);
  // Repeating a write is a handy way to stop half-way: by then the temporary file already holds
  // /G/New, while out.h5 is still the earlier file.
  TAVRO_EXPECT_STOP(HDF5WriteDataR4_1D(id, "/G", "New", "m", a),
                    ExactRegex(" New\n out.h5\nPrepareWrite - ModuleHDF5 - ERR06\n"));
  ResetTavro();  // what a program does with the instances of a stopped run
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
  EXPECT_EQ(ReadFile(m_dir / "out.h5"), before);
  EXPECT_EQ(RawFile("out.h5").Members("/G"), std::vector<std::string>{"Old"});
}

TEST_F(HDF5Write, ReplacedFileKeepsItsPermissions) {
  m_dir.Write("out.h5", "an older file, kept from others\n");
  // The group gets no access while others may read, a mix that common umasks do not produce. A new
  // file left with its default mode would therefore fail the comparison.
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::others_read;
  std::filesystem::permissions(m_dir / "out.h5", mode);
  Array1D<float> a(1, 2, 1.0f);
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "A", "m", a), STATUS_OK);
  Kill(id);
  EXPECT_EQ(std::filesystem::status(m_dir / "out.h5").permissions(), mode);
  EXPECT_EQ(RawFile("out.h5").Members("/G"), std::vector<std::string>{"A"});
}

// A name longer than the record's 256 characters is used whole: the file is made under the name asked for,
// never under its first 256 characters, and reopened under it by HDF5FlushMemory.
TEST_F(HDF5Write, ANameOverTwoHundredFiftySixCharactersIsUsedWhole) {
  const std::string directory(200, 'd');
  std::filesystem::create_directory(directory);
  // The path has 200 + 1 + 90 + 3 = 294 characters, but each part stays below the usual limit of
  // 255 for a single name. Only the layer's own handling of long paths is put to the test.
  const std::string name = directory + "/" + std::string(90, 'f') + ".h5";
  ASSERT_GT(name.size(), 256u);
  Array1D<float> a(1, 2, 1.0f);
  std::int32_t id = Create(name);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "A", "m", a), STATUS_OK);
  ASSERT_EQ(HDF5FlushMemory(id), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "B", "m", a), STATUS_OK);
  Kill(id);
  EXPECT_EQ(test::FileNames(directory), std::vector<std::string>{name.substr(directory.size() + 1)});
  EXPECT_EQ(RawFile(name).Members("/G"), (std::vector<std::string>{"A", "B"}));
}

// The library writes the new file under a temporary name: a signal that ends the run removes it, and the
// process still ends by that signal.
TEST_F(HDF5Write, ASignalThatEndsTheRunRemovesTheTemporaryFile) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    SCOPED_TRACE(signalNumber);
    // Buffered output is written out before the fork, since the child would otherwise inherit a
    // copy of it.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal stays ignored across a fork, and the child would then outlive it. The
      // default is set before ConstructHDF5, so that any handling installed there is not undone.
      std::signal(signalNumber, SIG_DFL);
      Array1D<float> a(1, 2, 1.0f);
      std::int32_t id = 0;
      ConstructHDF5(id, "out.h5", HDF5_ACCESS_CREATE);
      // The child leaves by _exit, so it does not run the parent's test teardown or exit handlers.
      // The codes 3, 4 and 5 tell the parent which step went wrong.
      if (HDF5SetWindow(id, {.ILB = 1, .IUB = 2}) != STATUS_OK) _exit(3);
      if (HDF5WriteDataR4_1D(id, "/G", "A", "m", a) != STATUS_OK) _exit(3);
      // The temporary file must be there before the signal, or the empty directory found
      // afterwards would prove nothing.
      if (Files().size() != 1) _exit(4);
      raise(signalNumber);
      _exit(5);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // Neither the temporary file nor out.h5 may remain: an unfinished file does not get its name
    // when a signal ends the run.
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

// A file its owner made read-only is refused, not replaced by the rename, and stays as it was; run as an
// ordinary user, whom permissions bind.
TEST_F(HDF5Write, AReadOnlyFileIsRefusedAndKept) {
  // A rename needs write permission on the directory, not on the file it replaces, so the file's
  // own mode has to be looked at explicitly to protect it.
  m_dir.Write("out.h5", "an older file, read-only\n");
  std::filesystem::permissions(m_dir / "out.h5", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
  const std::string seen = AsUnprivilegedUser(m_dir.path(), [] {
    std::int32_t id = 0;
    return StopText([&] { ConstructHDF5(id, "out.h5", HDF5_ACCESS_CREATE); });
  });
  EXPECT_EQ(seen, " Cannot write out.h5: it is read-only\nConstructHDF5 - ModuleHDF5 - ERR01\n");
  EXPECT_EQ(ReadFile(m_dir / "out.h5"), "an older file, read-only\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
}

TEST_F(HDF5Write, FlushMemoryGivesTheFileItsNameAndLaterWritesGoIntoIt) {
  Array1D<float> a(1, 2, 1.0f);
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 2}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "A", "m", a), STATUS_OK);
  // Flushing moves the file to its final name while the instance stays live. The window also
  // survives, as B is written below without setting it again.
  ASSERT_EQ(HDF5FlushMemory(id), STATUS_OK);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/G", "B", "m", a), STATUS_OK);
  Kill(id);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
  EXPECT_EQ(RawFile("out.h5").Members("/G"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(HDF5Write, GroupQueriesCountNameAndDescribeMembers) {
  const Array2D<float> a = Numbered<float>(Bounds(1, 10, 1, 20));
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 10, 1, 20)), STATUS_OK);
  // Latitude is written before Bathymetry so that name order and creation order differ. Its unit
  // is a single byte that is not valid UTF-8, and it must come back unchanged.
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/Grid", "Latitude", "\xBA", a), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/Grid", "Bathymetry", "m", a), STATUS_OK);
  ASSERT_EQ(HDF5CreateGroup(id, "/Grid/Sub"), STATUS_OK);

  H5E_auto2_t printerBefore = nullptr;
  void* dataBefore = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &printerBefore, &dataBefore);
  // Each flag starts with, or still holds, the opposite of the expected answer where the answer
  // changes, so a query that left it alone would be noticed.
  bool exists = true;
  std::int32_t count = -1;
  EXPECT_EQ(HDF5GroupExists(id, "/Grid", exists, &count), STATUS_OK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(count, 3);
  // The parent is missing too, a case in which the library's own link query fails rather than
  // answers no. The layer must report a plain false.
  EXPECT_EQ(HDF5GroupExists(id, "/Missing/Deeper", exists), STATUS_OK);
  EXPECT_FALSE(exists);
  EXPECT_EQ(HDF5DataSetExists(id, "/Grid/Bathymetry", exists), STATUS_OK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(HDF5DataSetExists(id, "/Missing/Bathymetry", exists), STATUS_OK);
  EXPECT_FALSE(exists);
  // The library prints its error stacks again afterwards, as before the queries.
  H5E_auto2_t printerAfter = nullptr;
  void* dataAfter = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &printerAfter, &dataAfter);
  EXPECT_EQ(printerAfter, printerBefore);
  // Automatic printing must have been on to begin with. Two null printers would also be equal and
  // would say nothing about restoring it.
  EXPECT_NE(printerAfter, nullptr);

  EXPECT_EQ(GetHDF5GroupNumberOfItems(id, " /Grid ", count), STATUS_OK);
  EXPECT_EQ(count, 3);
  HDF5GroupMember member;
  ASSERT_EQ(GetHDF5GroupMember(id, "/Grid", 1, member), STATUS_OK);  // name order
  EXPECT_EQ(member.name, "Bathymetry");
  EXPECT_TRUE(member.isDataSet);
  EXPECT_EQ(member.units, "m");
  EXPECT_EQ(member.nDims, 2);
  EXPECT_EQ(member.dimensions[0], 20);
  EXPECT_EQ(member.dimensions[1], 10);
  ASSERT_EQ(GetHDF5GroupMember(id, "/Grid", 2, member), STATUS_OK);
  EXPECT_EQ(member.name, "Latitude");
  EXPECT_EQ(member.units, "\xBA");
  ASSERT_EQ(GetHDF5GroupMember(id, "/Grid", 3, member), STATUS_OK);
  EXPECT_EQ(member.name, "Sub");
  EXPECT_FALSE(member.isDataSet);
  // The same member object held a dataset with two dimensions just before, so the call must reset
  // the count for a group and not leave the old value.
  EXPECT_EQ(member.nDims, 0);

  TAVRO_EXPECT_STOP(GetHDF5GroupNumberOfItems(id, "/Missing", count),
                    ExactRegex(" The HDF5 file out.h5 has no group /Missing\n"
                               "GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR01\n"));
  // Members are numbered from 1, so 4 is the first index past the end of a group of three.
  TAVRO_EXPECT_STOP(
      GetHDF5GroupMember(id, "/Grid", 4, member),
      ExactRegex(" Member            4 asked of the group /Grid, which has            3 members\n"
                 "GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20\n"));
}

}  // namespace
}  // namespace tavro::test
