// The read side of the HDF5 layer: whole datasets into a window, named like the writes; refusals of a dataset
// of another shape; hyperslabs.
#include <hdf5.h>

#include <functional>

#include "hdf5_layer/hdf5_fixture.hpp"

namespace tavro::test {
namespace {

using HDF5Read = HDF5Test;

// Writes three 2D datasets of the three types over i 1..3, j 1..2 into /D of "in.h5", and the six reals of
// /Time/Time_00002.
void WriteInput() {
  const GridBounds b = Bounds(1, 3, 1, 2);
  std::int32_t id = 0;
  ConstructHDF5(id, "in.h5", HDF5_ACCESS_CREATE);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 3, 1, 2)), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_2D(id, "/D", "R4", "m", Numbered<float>(b, 0.5f)), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR8_2D(id, "/D", "R8", "m", Numbered<double>(b, 0.25)), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataI4_2D(id, "/D", "I4", "m", Numbered<std::int32_t>(b, -7)), STATUS_OK);
  Array1D<float> time(1, 6, 0.0f);
  const float values[] = {2006, 3, 14, 6, 30, 15};
  for (int n = 1; n <= 6; ++n) time(n) = values[n - 1];
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
  ASSERT_EQ(HDF5WriteDataR4_1D(id, "/Time", "Time", "YYYY/MM/DD HH:MM:SS", time, 2), STATUS_OK);
  ASSERT_EQ(KillHDF5(id), STATUS_OK);
}

TEST_F(HDF5Read, WholeDatasetsComeBackIntoTheWindowOnly) {
  WriteInput();
  std::int32_t id = Open("in.h5");
  // Arrays larger than the window, set beforehand: the cells outside the window keep their values.
  const GridBounds big = Bounds(0, 4, 0, 3);
  Array2D<float> r4(big, -1.0f);
  Array2D<double> r8(big, -1.0);
  Array2D<std::int32_t> i4(big, -1);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 3, 1, 2)), STATUS_OK);
  ASSERT_EQ(HDF5ReadDataR4_2D(id, "/D", "R4", r4), STATUS_OK);
  ASSERT_EQ(HDF5ReadDataR8_2D(id, "/D", "R8", r8), STATUS_OK);
  ASSERT_EQ(HDF5ReadDataI4_2D(id, "/D", "I4", i4), STATUS_OK);
  for (std::int32_t j = 0; j <= 3; ++j)
    for (std::int32_t i = 0; i <= 4; ++i) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      const bool inside = i >= 1 && i <= 3 && j >= 1 && j <= 2;
      EXPECT_EQ(r4(i, j), inside ? static_cast<float>(100 * i + j) + 0.5f : -1.0f);
      EXPECT_EQ(r8(i, j), inside ? 100.0 * i + j + 0.25 : -1.0);
      EXPECT_EQ(i4(i, j), inside ? 100 * i + j - 7 : -1);
    }
  // "Time" with output number 2 in "/Time" is the dataset Time_00002.
  Array1D<float> time(1, 6, 0.0f);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
  ASSERT_EQ(HDF5ReadDataR4_1D(id, "/Time", "Time", time, 2), STATUS_OK);
  EXPECT_EQ(time(1), 2006.0f);
  EXPECT_EQ(time(6), 15.0f);
  // A real dataset read as integers, through the library's conversion.
  Array2D<std::int32_t> rounded(big, 0);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 3, 1, 2)), STATUS_OK);
  ASSERT_EQ(HDF5ReadDataI4_2D(id, "/D", "R8", rounded), STATUS_OK);
  EXPECT_EQ(rounded(3, 2), 302);
}

TEST_F(HDF5Read, DatasetOfAnotherShapeIsRefusedBeforeAnythingIsRead) {
  WriteInput();
  std::int32_t id = Open("in.h5");
  Array2D<float> a(Bounds(1, 4, 1, 4), -1.0f);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 4, 1, 2)), STATUS_OK);  // 4 rows where the dataset has 3
  TAVRO_EXPECT_STOP(
      HDF5ReadDataR4_2D(id, "/D", "R4", a),
      ExactRegex(" The dataset /D/R4 of the HDF5 file in.h5 has the extent (2, 3) where the window "
                 "i 1..4, j 1..2 takes (2, 4)\nHDF5ReadDataR4_2D - ModuleHDF5 - ERR06\n"));
  EXPECT_EQ(a(1, 1), -1.0f);
  Array1D<float> line(1, 6, 0.0f);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
  TAVRO_EXPECT_STOP(
      HDF5ReadDataR4_1D(id, "/D", "R4", line),
      ExactRegex(" The dataset /D/R4 of the HDF5 file in.h5 has the extent (2, 3) where the window "
                 "i 1..6 takes (6)\nHDF5ReadDataR4_1D - ModuleHDF5 - ERR06\n"));
  Array2D<float> small(Bounds(1, 2, 1, 2), -1.0f);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 3, 1, 2)), STATUS_OK);
  TAVRO_EXPECT_STOP(
      HDF5ReadDataR4_2D(id, "/D", "R4", small),
      ExactRegex(" The window i 1..3, j 1..2 of the HDF5 read of /D/R4 lies outside the array (i "
                 "1..2, j 1..2)\nHDF5ReadDataR4_2D - ModuleHDF5 - ERR04\n"));
}

// The stop codes of a missing group and a missing dataset, by member.
TEST_F(HDF5Read, MissingGroupOrDatasetStopsWithTheMembersCode) {
  WriteInput();
  std::int32_t id = Open("in.h5");
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 3, .JLB = 1, .JUB = 2, .KLB = 1, .KUB = 1}), STATUS_OK);
  Array1D<float> r4_1(1, 3, 0.0f);
  Array2D<double> r8_2(Bounds(1, 3, 1, 2), 0.0);
  Array1D<std::int32_t> i4_1(1, 3, 0);
  Array2D<std::int32_t> i4_2(Bounds(1, 3, 1, 2), 0);
  Array3D<std::int32_t> i4_3;
  i4_3.Allocate(Bounds(1, 3, 1, 2), 1, 1, 0);
  struct Case {
    std::function<Status(std::string_view)> read;  // reads "X" from the given group
    std::string routine;
    std::string groupCode;
    std::string dataSetCode;
  };
  const std::vector<Case> cases = {
      {[&](std::string_view g) { return HDF5ReadDataR4_1D(id, g, "X", r4_1); }, "HDF5ReadDataR4_1D", "ERR05",
       "ERR05"},
      {[&](std::string_view g) { return HDF5ReadDataR8_2D(id, g, "X", r8_2); }, "HDF5ReadDataR8_2D", "ERR10",
       "ERR20"},
      {[&](std::string_view g) { return HDF5ReadDataI4_1D(id, g, "X", i4_1); }, "HDF5ReadDataI4_1D", "ERR05a",
       "ERR05b"},
      {[&](std::string_view g) { return HDF5ReadDataI4_2D(id, g, "X", i4_2); }, "HDF5ReadDataI4_2D", "ERR05c",
       "ERR05d"},
      {[&](std::string_view g) { return HDF5ReadDataI4_3D(id, g, "X", i4_3); }, "HDF5ReadDataI4_3D", "ERR05e",
       "ERR05f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    TAVRO_EXPECT_STOP(c.read("/Nowhere"), ExactRegex(" The HDF5 file in.h5 has no group /Nowhere\n" +
                                                     c.routine + " - ModuleHDF5 - " + c.groupCode + "\n"));
    TAVRO_EXPECT_STOP(c.read("/D"), ExactRegex(" The HDF5 file in.h5 has no dataset /D/X\n" + c.routine +
                                               " - ModuleHDF5 - " + c.dataSetCode + "\n"));
  }
  std::int32_t none = 0;
  EXPECT_EQ(HDF5ReadDataR4_1D(none, "/D", "X", r4_1), STATUS_NOT_CONSTRUCTED);
}

// A read the library refuses (no conversion from strings to reals) leaves in the window what the library
// left in the buffer, here the values set before, and stops with the read message.
TEST_F(HDF5Read, FailedReadStopsAfterCopyingTheBufferBack) {
  {
    const hid_t f = H5Fcreate("strings.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t g = H5Gcreate2(f, "/S", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[1] = {6};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 4);
    const hid_t d = H5Dcreate2(g, "Text", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, "aaaabbbbccccddddeeeeffff");
    H5Dclose(d);
    H5Tclose(type);
    H5Sclose(space);
    H5Gclose(g);
    H5Fclose(f);
  }
  std::int32_t id = Open("strings.h5");
  Array1D<float> values(1, 6, 0.0f);
  for (int n = 1; n <= 6; ++n) values(n) = static_cast<float>(n);
  ASSERT_EQ(HDF5SetWindow(id, {.ILB = 1, .IUB = 6}), STATUS_OK);
  H5E_auto2_t printer = nullptr;
  void* data = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &printer, &data);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the library's own report of the refusal is not looked at
  TAVRO_EXPECT_STOP(HDF5ReadDataR4_1D(id, "/S", "Text", values),
                    ExactRegex("HDF5ReadDataR4_1D - ModuleHDF5 - ERR08\n"));
  H5Eset_auto2(H5E_DEFAULT, printer, data);
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(values(n), static_cast<float>(n));
}

TEST_F(HDF5Read, HyperSlabReadsABlockFromItsFirstCorner) {
  WriteInput();
  std::int32_t id = Open("in.h5");
  // The block i 1..3, j 1..2 of the 3 x 2 dataset, into an output array that starts at 0.
  Array2D<float> out(Bounds(0, 4, 0, 4), -1.0f);
  ASSERT_EQ(HDF5ReadHyperSlab(id, "/D", "R4", {1, 1}, {3, 2}, {.array2D = &out}), STATUS_OK);
  for (std::int32_t j = 0; j <= 4; ++j)
    for (std::int32_t i = 0; i <= 4; ++i) {
      const bool inBlock = i <= 2 && j <= 1;
      EXPECT_EQ(out(i, j), inBlock ? static_cast<float>(100 * (i + 1) + (j + 1)) + 0.5f : -1.0f)
          << i << "," << j;
    }
  // An integer dataset comes as reals; a block of one column into a 1D output.
  Array1D<float> column(1, 5, -1.0f);
  ASSERT_EQ(HDF5ReadHyperSlab(id, "/D", "I4", {2, 2}, {3, 2}, {.array1D = &column}), STATUS_OK);
  EXPECT_EQ(column(1), 202.0f - 7.0f);
  EXPECT_EQ(column(2), 302.0f - 7.0f);
  EXPECT_EQ(column(3), -1.0f);
  // The time of instant 2 by its output number.
  Array1D<float> time(1, 6, 0.0f);
  ASSERT_EQ(HDF5ReadHyperSlab(id, "/Time", "Time", {1}, {6}, {.array1D = &time}, false, 2), STATUS_OK);
  EXPECT_EQ(time(3), 14.0f);
}

TEST_F(HDF5Read, HyperSlabMissingAllowedReadsNothingOtherwiseStops) {
  WriteInput();
  std::int32_t id = Open("in.h5");
  Array2D<float> out(Bounds(1, 3, 1, 2), -1.0f);
  EXPECT_EQ(HDF5ReadHyperSlab(id, "/D", "Gone", {1, 1}, {3, 2}, {.array2D = &out}, true), STATUS_UNFINISHED);
  EXPECT_EQ(out(1, 1), -1.0f);
  TAVRO_EXPECT_STOP(
      HDF5ReadHyperSlab(id, "/D", "Gone", {1, 1}, {3, 2}, {.array2D = &out}),
      ExactRegex(" The HDF5 file in.h5 has no dataset /D/Gone\nHDF5ReadHyperSlab - ModuleHDF5 - ERR02\n"));
  // Blocks beyond the dataset or the output, and bounds of another rank, are refused before the read.
  TAVRO_EXPECT_STOP(
      HDF5ReadHyperSlab(id, "/D", "R4", {1, 1}, {4, 2}, {.array2D = &out}),
      ExactRegex(" The block (1..4, 1..2) does not fit the dataset /D/R4 of extent (2, 3) or the "
                 "output array\nHDF5ReadHyperSlab - ModuleHDF5 - ERR07\n"));
  Array2D<float> tiny(Bounds(1, 2, 1, 2), -1.0f);
  TAVRO_EXPECT_STOP(
      HDF5ReadHyperSlab(id, "/D", "R4", {1, 1}, {3, 2}, {.array2D = &tiny}),
      ExactRegex(" The block (1..3, 1..2) does not fit the dataset /D/R4 of extent (2, 3) or the "
                 "output array\nHDF5ReadHyperSlab - ModuleHDF5 - ERR07\n"));
  TAVRO_EXPECT_STOP(
      HDF5ReadHyperSlab(id, "/D", "R4", {1}, {3}, {.array2D = &out}),
      ExactRegex(" The block (1..3) does not fit the dataset /D/R4 of extent (2, 3) or the output "
                 "array\nHDF5ReadHyperSlab - ModuleHDF5 - ERR07\n"));
}

}  // namespace
}  // namespace tavro::test
