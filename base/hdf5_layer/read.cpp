// The read side of the HDF5 layer: whole datasets into the window of an array, and rectangular blocks
// (hyperslabs) of a dataset.
#include <hdf5.h>

#include <algorithm>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "hdf5_layer/internal/hdf5_internal.hpp"
#include "platform/console.hpp"

namespace tavro {

using hdf5::Handle;
using hdf5::HDF5Record;
using hdf5::Instances;
using hdf5::QuietErrors;

namespace {

// The error codes of one member of the read family, in the order of its steps.
struct ReadCodes {
  const char* groupOpen;
  const char* dataSetOpen;
  const char* read;
  const char* dataSetClose;
  const char* groupClose;
};

// Each table is indexed by rank minus one, so kReal4Codes[1] belongs to the 2D member. Here a
// missing group and a missing dataset share ERR05, and only the console line printed beforehand
// tells them apart.
constexpr ReadCodes kReal4Codes[] = {{"ERR05", "ERR05", "ERR08", "ERR09", "ERR07"},
                                     {"ERR05", "ERR05", "ERR08a", "ERR09", "ERR07"},
                                     {"ERR05", "ERR05", "ERR08b", "ERR09", "ERR07"}};
// The rows are the same for each rank, so the rank shows only in the routine name that stop() puts
// in front of the code.
constexpr ReadCodes kReal8Codes[] = {{"ERR10", "ERR20", "ERR30", "ERR40", "ERR50"},
                                     {"ERR10", "ERR20", "ERR30", "ERR40", "ERR50"},
                                     {"ERR10", "ERR20", "ERR30", "ERR40", "ERR50"}};
constexpr ReadCodes kInt4Codes[] = {{"ERR05a", "ERR05b", "ERR08", "ERR09", "ERR07"},
                                    {"ERR05c", "ERR05d", "ERR08a", "ERR09", "ERR07"},
                                    {"ERR05e", "ERR05f", "ERR08b", "ERR09", "ERR07"}};
// Two refusals of the layer's own, before anything is read: a window outside the array, and a dataset whose
// shape is not that of the window (reading it whole would write past the window).
constexpr const char* kWindowOutsideArray = "ERR04";
// Also raised when the extent of the dataset cannot be obtained; the console line then gives it as
// "(unknown)".
constexpr const char* kShapeMismatch = "ERR06";

// Prints the dimensions in the order they are handed in, which for a dataset is the library's,
// slowest first: dims {20, 10} gives "(20, 10)" and rank 0 gives "()".
std::string ShapeText(int rank, const hsize_t* dims) {
  std::string text = "(";
  for (int d = 0; d < rank; ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(dims[d]);
  }
  return text + ")";
}

// One member of the read family; `routine` is the member's name ("HDF5ReadDataR4_2D").
template <class T, int Rank, class Array>
Status ReadData(std::int32_t hdf5Id, std::string_view groupName, std::string_view name, Array& array,
                std::optional<std::int32_t> outputNumber, std::string_view routine, const ReadCodes& codes) {
  auto& list = Instances();
  const Status state = list.State(hdf5Id);
  // Only an idle instance is read from; another state goes back to the caller before the array is
  // touched. From here on the function either returns STATUS_OK or goes through stop().
  if (state != STATUS_IDLE) return state;
  const HDF5Record& record = list.Locate(hdf5Id);
  // For a missing group in the 2D real member this builds "HDF5ReadDataR4_2D - ModuleHDF5 -
  // ERR05". The steps after each call count on it not returning: they use the handles and shapes
  // just tested.
  const auto stop = [&](const char* code) {
    StopWithMessage(std::string(routine) + " - ModuleHDF5 - " + code);
  };

  const std::string groupPath = hdf5::GroupPath(groupName);
  const std::string itemName = HDF5ItemName(name, outputNumber);
  const std::string fullName = hdf5::FullName(groupPath, itemName);
  // Has to come before the two ForEachInWindow walks below, which access the array at the
  // positions of the window.
  if (!hdf5::WindowInside(record, array)) {
    console::ListLine("The window ", hdf5::WindowText(record, Rank), " of the HDF5 read of ", fullName,
                      " lies outside the array (", hdf5::BoundsText(array), ")");
    stop(kWindowOutsideArray);
  }

  Handle group;
  {
    const QuietErrors quiet;  // a missing group is said below, in the layer's words
    group = Handle(H5Gopen2(record.File.id(), groupPath.c_str(), H5P_DEFAULT), H5Gclose);
  }
  if (!group.valid()) {
    console::ListLine("The HDF5 file ", record.Path, " has no group ", groupPath);
    stop(codes.groupOpen);
  }
  Handle dataset;
  {
    // The quiet scope holds just the open call, whose failure is reported in the layer's own words
    // below.
    const QuietErrors quiet;
    dataset = Handle(H5Dopen2(group.get(), itemName.c_str(), H5P_DEFAULT), H5Dclose);
  }
  if (!dataset.valid()) {
    console::ListLine("The HDF5 file ", record.Path, " has no dataset ", fullName);
    stop(codes.dataSetOpen);
  }

  // Both halves of this are needed: dims is compared with the extent of the dataset, and count
  // sizes the transfer buffer.
  const hdf5::Window window = hdf5::WindowOf(record, Rank);
  {
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    // 32 is the largest rank an HDF5 dataspace can have.
    hsize_t dims[32] = {};
    int rank = space.valid() ? H5Sget_simple_extent_ndims(space.get()) : -1;
    // The rank is tested against 32 before the extents are fetched, because that call writes one
    // entry per dimension into dims. Every failure ends up as -1, which matches no Rank.
    if (rank < 0 || rank > 32 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank) rank = -1;
    // The rank is compared first, so a 1D dataset of 200 values is refused for a 10 x 20 window
    // although the number of elements agrees.
    const bool sameShape = rank == Rank && std::equal(dims, dims + Rank, window.dims);
    if (!sameShape) {
      console::ListLine("The dataset ", fullName, " of the HDF5 file ", record.Path, " has the extent ",
                        rank >= 0 ? ShapeText(rank, dims) : std::string("(unknown)"), " where the window ",
                        hdf5::WindowText(record, Rank), " takes ", ShapeText(Rank, window.dims));
      stop(kShapeMismatch);
    }
  }

  // The window goes into the buffer first, so that what a failed read leaves there is what comes back.
  std::vector<T> buffer;
  buffer.reserve(static_cast<std::size_t>(window.count));
  hdf5::ForEachInWindow<Rank>(record, array, [&](const T& value) { buffer.push_back(value); });
  // H5S_ALL on both sides transfers the entire dataset, so the buffer must hold exactly as many
  // elements; the shape check above ensures that. An empty window skips the call and counts as a
  // successful read. The library converts from the stored number type to that of T.
  const bool readFailed = !buffer.empty() && H5Dread(dataset.get(), hdf5::NativeType<T>(), H5S_ALL, H5S_ALL,
                                                     H5P_DEFAULT, buffer.data()) < 0;
  std::size_t next = 0;
  // This walk must visit the elements in the same order as the one that filled the buffer, since
  // next is the only link between an element and its value.
  hdf5::ForEachInWindow<Rank>(record, array, [&](T& value) { value = buffer[next++]; });
  if (readFailed) stop(codes.read);

  // Closed explicitly, dataset before group, so that a failing close is reported under its own
  // code.
  if (!dataset.Close()) stop(codes.dataSetClose);
  if (!group.Close()) stop(codes.groupClose);
  return STATUS_OK;
}

// The first element of an output array and its extents in (i, j, k) order.
struct OutputShape {
  // Stays null when no allocated output array was given; HDF5ReadHyperSlab refuses the request in
  // that case.
  float* first = nullptr;
  int rank = 0;
  // Unused dimensions stay at 1, so the one index formula for three dimensions also serves arrays
  // of one or two.
  hsize_t extents[3] = {1, 1, 1};
};

// The first allocated array wins, in the order 1D, 2D, 3D; a pointer to an unallocated array
// counts as absent. The extents are those of the whole array, not of the instance's window.
OutputShape ShapeOf(const HDF5HyperSlabOutput& output) {
  OutputShape shape;
  if (output.array1D != nullptr && output.array1D->allocated()) {
    Array1D<float>& a = *output.array1D;
    shape = {&a(a.lb()), 1, {hdf5::Extent(a.lb(), a.ub()), 1, 1}};
  } else if (output.array2D != nullptr && output.array2D->allocated()) {
    Array2D<float>& a = *output.array2D;
    const GridBounds& b = a.bounds();
    shape = {&a(b.ILB, b.JLB), 2, {hdf5::Extent(b.ILB, b.IUB), hdf5::Extent(b.JLB, b.JUB), 1}};
  } else if (output.array3D != nullptr && output.array3D->allocated()) {
    Array3D<float>& a = *output.array3D;
    const GridBounds& b = a.bounds();
    // The vertical bounds come from the array itself, as GridBounds is used for the two horizontal
    // directions only.
    shape = {&a(b.ILB, b.JLB, a.klb()),
             3,
             {hdf5::Extent(b.ILB, b.IUB), hdf5::Extent(b.JLB, b.JUB), hdf5::Extent(a.klb(), a.kub())}};
  }
  return shape;
}

}  // namespace

// The nine members differ only in element type, rank, routine name and code row. These must agree
// with each other: the row index is the rank minus one, and the name is what appears in the stop
// message.
Status HDF5ReadDataR4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<float>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<float, 1>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR4_1D",
                            kReal4Codes[0]);
}
Status HDF5ReadDataR4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<float>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<float, 2>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR4_2D",
                            kReal4Codes[1]);
}
Status HDF5ReadDataR4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<float>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<float, 3>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR4_3D",
                            kReal4Codes[2]);
}
Status HDF5ReadDataR8_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<double>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<double, 1>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR8_1D",
                             kReal8Codes[0]);
}
Status HDF5ReadDataR8_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<double>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<double, 2>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR8_2D",
                             kReal8Codes[1]);
}
Status HDF5ReadDataR8_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<double>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<double, 3>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataR8_3D",
                             kReal8Codes[2]);
}
Status HDF5ReadDataI4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<std::int32_t>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<std::int32_t, 1>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataI4_1D",
                                   kInt4Codes[0]);
}
Status HDF5ReadDataI4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<std::int32_t>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<std::int32_t, 2>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataI4_2D",
                                   kInt4Codes[1]);
}
Status HDF5ReadDataI4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<std::int32_t>& array, std::optional<std::int32_t> outputNumber) {
  return ReadData<std::int32_t, 3>(hdf5Id, groupName, name, array, outputNumber, "HDF5ReadDataI4_3D",
                                   kInt4Codes[2]);
}

// Reads the block lowerBounds..upperBounds, 1-based, inclusive and in (i, j, k) order, as floats
// into the leading elements of the output array. The window of the instance plays no part. The
// request is checked against the file and the array first, then selected in both dataspaces, then
// transferred.
Status HDF5ReadHyperSlab(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         const std::vector<std::int32_t>& lowerBounds,
                         const std::vector<std::int32_t>& upperBounds, const HDF5HyperSlabOutput& output,
                         bool missingAllowed, std::optional<std::int32_t> outputNumber) {
  auto& list = Instances();
  const Status state = list.State(hdf5Id);
  if (state != STATUS_IDLE) return state;
  const HDF5Record& record = list.Locate(hdf5Id);
  const auto stop = [](const char* code) {
    StopWithMessage(std::string("HDF5ReadHyperSlab - ModuleHDF5 - ") + code);
  };

  const std::string groupPath = hdf5::GroupPath(groupName);
  Handle group;
  {
    const QuietErrors quiet;
    group = Handle(H5Gopen2(record.File.id(), groupPath.c_str(), H5P_DEFAULT), H5Gclose);
  }
  if (!group.valid()) {
    console::ListLine("The HDF5 file ", record.Path, " has no group ", groupPath);
    stop("ERR01");
  }
  const std::string itemName = HDF5ItemName(name, outputNumber);
  const std::string fullName = hdf5::FullName(groupPath, itemName);
  Handle dataset;
  {
    const QuietErrors quiet;
    dataset = Handle(H5Dopen2(group.get(), itemName.c_str(), H5P_DEFAULT), H5Dclose);
  }
  // missingAllowed covers the dataset alone: a missing group has already stopped the program
  // above.
  if (!dataset.valid()) {
    // Allowed to be missing: nothing is read, the group is closed again, and the status says so.
    if (missingAllowed) return STATUS_UNFINISHED;
    console::ListLine("The HDF5 file ", record.Path, " has no dataset ", fullName);
    stop("ERR02");
  }

  Handle type(H5Dget_type(dataset.get()), H5Tclose);
  if (!type.valid()) stop("ERR03");
  const H5T_class_t typeClass = H5Tget_class(type.get());
  if (typeClass == H5T_NO_CLASS) stop("ERR04a");
  if (typeClass != H5T_FLOAT && typeClass != H5T_INTEGER) {
    console::ListLine("The dataset ", fullName, " holds neither reals nor integers");
    stop("ERR04b");
  }
  // Decides the route of the data below: integers pass through a work array and are cast, reals
  // are read straight into the output.
  const bool isInteger = typeClass == H5T_INTEGER;

  Handle fileSpace(H5Dget_space(dataset.get()), H5Sclose);
  if (!fileSpace.valid()) stop("ERR05");
  const int rank = H5Sget_simple_extent_ndims(fileSpace.get());
  if (rank < 0) stop("ERR06");
  hsize_t fileDims[32] = {};
  if (rank > 32 || H5Sget_simple_extent_dims(fileSpace.get(), fileDims, nullptr) != rank) stop("ERR06");

  // The block, in (i, j, k) order: it must lie inside the dataset and fit the output array, whose first
  // elements it fills. Without these checks the library would read past the output array.
  const OutputShape shape = ShapeOf(output);
  const std::size_t n = static_cast<std::size_t>(rank);
  // The sizes of both lists are settled here, before the loop indexes them by d.
  bool fits = shape.first != nullptr && lowerBounds.size() == n && upperBounds.size() == n;
  hsize_t count[32] = {};
  for (std::size_t d = 0; fits && d < n; ++d) {
    // With three dimensions, d = 0 (i) takes fileDims[2] and d = 2 (k) takes fileDims[0].
    const hsize_t extent = fileDims[n - 1 - d];  // the library lists the slowest dimension first
    // The order matters: once the lower bound is at least 1 and the upper is not below it, neither
    // the cast to unsigned nor the subtraction that follows can wrap.
    fits = lowerBounds[d] >= 1 && upperBounds[d] >= lowerBounds[d] &&
           static_cast<hsize_t>(upperBounds[d]) <= extent;
    if (fits) count[d] = static_cast<hsize_t>(upperBounds[d] - lowerBounds[d] + 1);
    // Dimensions the output array lacks must be a single index. A 3D dataset read into a 2D array
    // may ask for k 4..4 (count 1) but not 4..5 (count 2).
    if (fits) fits = d < static_cast<std::size_t>(shape.rank) ? count[d] <= shape.extents[d] : count[d] == 1;
  }
  if (!fits) {
    std::string bounds;
    // Runs to the end of the longer list and marks the gaps, so lower bounds {1, 2} with upper
    // bounds {5} print as "1..5, 2..?".
    for (std::size_t d = 0; d < lowerBounds.size() || d < upperBounds.size(); ++d) {
      if (!bounds.empty()) bounds += ", ";
      bounds += (d < lowerBounds.size() ? std::to_string(lowerBounds[d]) : std::string("?")) + ".." +
                (d < upperBounds.size() ? std::to_string(upperBounds[d]) : std::string("?"));
    }
    console::ListLine("The block (", bounds, ") does not fit the dataset ", fullName, " of extent ",
                      ShapeText(rank, fileDims), " or the output array");
    stop("ERR07");
  }

  hsize_t fileStart[32] = {};
  hsize_t fileCount[32] = {};
  for (std::size_t d = 0; d < n; ++d) {
    // Turns the 1-based (i, j, k) bounds into the library's 0-based, slowest-first order: lower
    // bounds {3, 1, 4} become fileStart {3, 0, 2}.
    fileStart[n - 1 - d] = static_cast<hsize_t>(lowerBounds[d] - 1);
    fileCount[n - 1 - d] = count[d];
  }
  // The null stride and block arguments mean 1 each, so fileCount is directly the number of
  // elements per dimension.
  if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, fileStart, nullptr, fileCount, nullptr) < 0)
    stop("ERR08");

  // The block in memory, (i, j, k) order: the block's extents, 1 beyond the dataset's rank.
  hsize_t block[3] = {1, 1, 1};
  // A 1D block of 5 going into a 2D array becomes {5, 1, 1}.
  for (std::size_t d = 0; d < static_cast<std::size_t>(shape.rank); ++d) block[d] = d < n ? count[d] : 1;
  const std::size_t memoryRank = static_cast<std::size_t>(shape.rank);
  hsize_t memoryDims[3] = {};
  hsize_t memoryBlock[3] = {};
  for (std::size_t d = 0; d < memoryRank; ++d) {
    // Reals go straight into the output array; integers into a work array of the block's shape.
    memoryDims[memoryRank - 1 - d] = isInteger ? block[d] : shape.extents[d];
    // For reals the memory space has the full array extents, so the library skips the part of each
    // column the block does not fill. A 5 x 4 block in a 10 x 8 array gives memoryDims {8, 10} and
    // memoryBlock {4, 5}.
    memoryBlock[memoryRank - 1 - d] = block[d];
  }
  Handle memorySpace(H5Screate_simple(shape.rank, memoryDims, nullptr), H5Sclose);
  if (!memorySpace.valid()) stop("ERR09");
  const hsize_t memoryStart[3] = {0, 0, 0};
  // Both selections must hold the same number of elements for the read; they do, because the
  // dimensions dropped from the memory side have count 1.
  if (H5Sselect_hyperslab(memorySpace.get(), H5S_SELECT_SET, memoryStart, nullptr, memoryBlock, nullptr) < 0)
    stop("ERR10");

  static constexpr const char* kReadCodes[] = {"ERR10a", "ERR10b", "ERR10c"};
  // The rank is 1 to 3 here, since an absent output array was refused with the fits check; rank 0
  // would index before the table.
  const char* readCode = kReadCodes[shape.rank - 1];
  if (isInteger) {
    std::vector<std::int32_t> work(static_cast<std::size_t>(block[0] * block[1] * block[2]));
    if (H5Dread(dataset.get(), H5T_NATIVE_INT32, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                work.data()) < 0)
      stop(readCode);
    // Element (i, j, k) of the block sits at i + j * extent_i + k * extent_i * extent_j of the output.
    std::size_t next = 0;
    // i runs innermost because it varies fastest in the work array. In a 5 x 4 block for a 10 x 8
    // array, element (2, 1, 0) is work[7] and lands at 2 + 1 * 10 = 12. Integers beyond 2^24 in
    // magnitude can be rounded by the cast to float.
    for (hsize_t k = 0; k < block[2]; ++k)
      for (hsize_t j = 0; j < block[1]; ++j)
        for (hsize_t i = 0; i < block[0]; ++i)
          shape.first[i + (j + k * shape.extents[1]) * shape.extents[0]] = static_cast<float>(work[next++]);
  } else if (H5Dread(dataset.get(), H5T_NATIVE_FLOAT, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                     shape.first) < 0) {
    stop(readCode);
  }

  // The closes run from the dataspaces to the dataset and end at the first that fails; the group
  // the dataset was opened from comes last.
  if (!memorySpace.Close() || !fileSpace.Close() || !type.Close() || !dataset.Close()) stop("ERR05");
  if (!group.Close()) stop("ERR06");
  return STATUS_OK;
}

}  // namespace tavro
