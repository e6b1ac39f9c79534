// HDF5ColumnWriter: a dataset written a block of columns at a time holds what a write of the whole array
// holds (values bit for bit, extents, type, attributes, the group's range), whatever the blocks; its chunks
// are blocks of whole columns; misuse stops with its own message.
#include <hdf5.h>

#include <cstring>
#include <functional>

#include "hdf5_layer/hdf5_fixture.hpp"
#include "hdf5_layer/raw_hdf5.hpp"

namespace tavro::test {
namespace {

using HDF5Columns = HDF5Test;

// Values that change sign and, as reals, carry fractions, so that a value out of place or converted on the
// way shows (a short period keeps them quick to compress); a negative zero at the window's first element
// checks that bits, not just values, come through.
template <class T>
Array2D<T> Varied(const GridBounds& b) {
  Array2D<T> a(b, T{0});
  for (std::int32_t j = b.JLB; j <= b.JUB; ++j)
    for (std::int32_t i = b.ILB; i <= b.IUB; ++i) {
      const std::int64_t n = (static_cast<std::int64_t>(i) * 3 + static_cast<std::int64_t>(j) * 7) % 211;
      if constexpr (std::is_same_v<T, std::int32_t>)
        a(i, j) = static_cast<std::int32_t>(n - 100);
      else
        a(i, j) = static_cast<T>(n - 100) / T{8};
    }
  if (b.IUB >= b.ILB && b.JUB >= b.JLB && !std::is_same_v<T, std::int32_t>) a(b.ILB, b.JLB) = -T{0};
  return a;
}

struct Case {
  const char* name;
  GridBounds window;
  // Columns per Write in turn (0: the writer's BlockColumns()); the last entry repeats until the end.
  std::vector<std::int32_t> pieces;
  std::vector<hsize_t> chunk;  // expected chunk extents (j, i); empty: not chunked
};

// Writes the window of `a` as "/Whole/A" (the write family) and as "/Columns/A" (a column writer fed in the
// case's pieces), then compares the two datasets.
template <class T>
void WriteBothAndCompare(const Case& c, hid_t nativeType,
                         const std::function<Status(std::int32_t, const Array2D<T>&)>& writeWhole) {
  SCOPED_TRACE(c.name);
  const GridBounds& w = c.window;
  const Array2D<T> a = Varied<T>(w);
  std::filesystem::remove("out.h5");
  std::int32_t id = 0;
  ConstructHDF5(id, "out.h5", HDF5_ACCESS_CREATE);
  ASSERT_EQ(HDF5SetWindow(id, Window2D(w.ILB, w.IUB, w.JLB, w.JUB)), STATUS_OK);
  ASSERT_EQ(writeWhole(id, a), STATUS_OK);

  HDF5ColumnWriter<T> writer;
  ASSERT_EQ(writer.Begin(id, "/Columns", "A", "m"), STATUS_OK);
  const auto columns = static_cast<std::int32_t>(w.JUB >= w.JLB ? w.JUB - w.JLB + 1 : 0);
  EXPECT_EQ(writer.Rows(), w.IUB >= w.ILB ? w.IUB - w.ILB + 1 : 0);
  std::int32_t done = 0;
  for (std::size_t p = 0; done < columns; p = std::min(p + 1, c.pieces.size() - 1)) {
    const std::int32_t piece =
        std::min(c.pieces[p] == 0 ? writer.BlockColumns() : c.pieces[p], columns - done);
    // The array spans the window alone, so its columns lie back to back.
    writer.Write(writer.Rows() > 0 ? &a(w.ILB, w.JLB + done) : nullptr, piece);
    done += piece;
  }
  writer.Finish();
  EXPECT_EQ(KillHDF5(id), STATUS_OK);

  RawFile file("out.h5");
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file.HasType("/Columns/A", nativeType));
  EXPECT_EQ(file.Dims("/Columns/A"), file.Dims("/Whole/A"));
  EXPECT_EQ(file.Chunk("/Columns/A"), c.chunk);
  EXPECT_EQ(file.DeflateLevel("/Columns/A"), c.chunk.empty() ? -1 : 6);
  const std::vector<T> whole = file.Values<T>("/Whole/A", nativeType);
  const std::vector<T> byColumns = file.Values<T>("/Columns/A", nativeType);
  ASSERT_EQ(byColumns.size(), whole.size());
  EXPECT_TRUE(whole.empty() || std::memcmp(byColumns.data(), whole.data(), whole.size() * sizeof(T)) == 0);
  for (const char* object : {"/Columns/A", "/Columns"})
    for (const char* attribute : {"Minimum", "Maximum"}) {
      const std::string same = std::string(object).replace(1, 7, "Whole");
      EXPECT_EQ(file.RealAttribute(object, attribute), file.RealAttribute(same, attribute))
          << object << " " << attribute;
    }
  EXPECT_EQ(file.StringAttributeOf("/Columns/A", "Units").bytes, "m");
}

// 600 rows of 4 bytes make 2400 bytes a column: 436 columns to the 1 MiB chunk.
const Case kCases[] = {
    {"several chunks, the last one short", Bounds(1, 600, 1, 1000), {0}, {436, 600}},
    {"pieces across the chunk edges", Bounds(1, 600, 1, 1000), {1, 500, 300, 7}, {436, 600}},
    {"one row", Bounds(5, 5, -3, 2000), {0}, {2004, 1}},
    {"columns longer than a chunk's worth", Bounds(1, 300000, 1, 3), {0}, {1, 300000}},
    {"one column", Bounds(-2, 47, 7, 7), {0}, {1, 50}},
    {"no rows", Bounds(1, 0, 1, 5), {2}, {}},
    {"no columns", Bounds(1, 5, 1, 0), {0}, {}},
};

TEST_F(HDF5Columns, HoldWhatAWholeWriteHolds) {
  for (const Case& c : kCases)
    WriteBothAndCompare<float>(c, H5T_NATIVE_FLOAT, [](std::int32_t id, const Array2D<float>& a) {
      return HDF5WriteDataR4_2D(id, "/Whole", "A", "m", a);
    });
  // Integers through the same cases as 32-bit reals; 64-bit reals have half as many columns to a chunk.
  for (const Case& c : kCases)
    WriteBothAndCompare<std::int32_t>(c, H5T_NATIVE_INT32,
                                      [](std::int32_t id, const Array2D<std::int32_t>& a) {
                                        return HDF5WriteDataI4_2D(id, "/Whole", "A", "m", a);
                                      });
  WriteBothAndCompare<double>({"64-bit reals", Bounds(1, 600, 1, 1000), {0}, {218, 600}}, H5T_NATIVE_DOUBLE,
                              [](std::int32_t id, const Array2D<double>& a) {
                                return HDF5WriteDataR8_2D(id, "/Whole", "A", "m", a);
                              });
}

TEST_F(HDF5Columns, MisuseStopsWithItsOwnMessage) {
  const Array2D<float> a = Numbered<float>(Bounds(1, 4, 1, 5));
  std::int32_t id = Create("out.h5");
  ASSERT_EQ(HDF5SetWindow(id, Window2D(1, 4, 1, 5)), STATUS_OK);
  HDF5ColumnWriter<float> writer;
  // No instance: its state, and nothing begun.
  EXPECT_EQ(writer.Begin(0, "/G", "A", "m"), STATUS_NOT_CONSTRUCTED);
  TAVRO_EXPECT_STOP(writer.Write(a.data(), 1),
                    ExactRegex(" An HDF5 column writer is written before it is begun\n"
                               "HDF5ColumnWriter - ModuleHDF5 - ERR02\n"));
  ASSERT_EQ(writer.Begin(id, "/G", "A", "m"), STATUS_OK);
  TAVRO_EXPECT_STOP(writer.Begin(id, "/G", "B", "m"),
                    ExactRegex(" The HDF5 column writer of A is begun a second time\n"
                               "HDF5ColumnWriter - ModuleHDF5 - ERR01\n"));
  writer.Write(a.data(), 2);
  TAVRO_EXPECT_STOP(writer.Write(&a(1, 3), 4),
                    ExactRegex(" 4 more columns written into A, which has 3 left to write\n"
                               "HDF5ColumnWriter - ModuleHDF5 - ERR02\n"));
  TAVRO_EXPECT_STOP(writer.Finish(),
                    ExactRegex(" The HDF5 dataset A is finished with 2 of its 5 columns written\n"
                               "HDF5ColumnWriter - ModuleHDF5 - ERR03\n"));
  // The file is not given its name while a dataset is unfinished.
  TAVRO_EXPECT_STOP(KillHDF5(id),
                    ExactRegex(" The HDF5 file out.h5 is closed with a dataset whose writing did "
                               "not finish\nKillHDF5 - ModuleHDF5 - ERR03\n"));
  writer.Write(&a(1, 3), 3);
  writer.Finish();
  TAVRO_EXPECT_STOP(writer.Write(&a(1, 3), 1),
                    ExactRegex(" 1 more columns written into A, which has 0 left to write\n"
                               "HDF5ColumnWriter - ModuleHDF5 - ERR02\n"));
  Kill(id);
  RawFile file("out.h5");
  const std::vector<float> values = file.Reals("/G/A");
  EXPECT_EQ(values, std::vector<float>(a.data(), a.data() + a.size()));
  EXPECT_EQ(file.RealAttribute("/G/A", "Maximum"), 405.0f);

  // A writer dropped half-way leaves its file unnamed for good: it goes with the instance when the run ends.
  std::int32_t dropped = Create("dropped.h5");
  ASSERT_EQ(HDF5SetWindow(dropped, Window2D(1, 4, 1, 5)), STATUS_OK);
  {
    HDF5ColumnWriter<float> half;
    ASSERT_EQ(half.Begin(dropped, "/G", "A", "m"), STATUS_OK);
    half.Write(a.data(), 2);
  }
  TAVRO_EXPECT_STOP(
      HDF5FlushMemory(dropped),
      ExactRegex(" The HDF5 file dropped.h5 is closed with a dataset whose writing did not finish\n"
                 "HDF5FlushMemory - ModuleHDF5 - ERR04\n"));
  TAVRO_EXPECT_STOP(KillHDF5(dropped), ExactRegex(" The HDF5 file dropped.h5 is closed with a dataset whose "
                                                  "writing did not finish\nKillHDF5 - ModuleHDF5 - ERR03\n"));
  ResetTavro();
  EXPECT_EQ(Files(), std::vector<std::string>{"out.h5"});
}

}  // namespace
}  // namespace tavro::test
