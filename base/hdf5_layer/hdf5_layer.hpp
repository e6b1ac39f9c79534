// The HDF5 layer: HDF5 files as instances (module 8 of the registry), nested groups made on demand, typed
// arrays of one, two or three dimensions written from and read into an index window of a larger array, and
// the "Minimum"/"Maximum" attributes every dataset and every group the layer makes carries.
//
// This is the only module that sees the HDF5 headers; clients name data by a group path ("/Results/Depth")
// and an item name, and the layer keeps every library handle to itself.
//
// What a write leaves in the file:
//  - the dataset, named by the item name without leading or trailing blanks, with "_" and the output number
//    in at least five digits appended when one is given (Bathymetry with 3 is "Bathymetry_00003"); names are
//    cut to 128 characters;
//  - its type is the native type of the array (32-bit real, 64-bit real, 32-bit integer), its extent that of
//    the window, stored as one chunk equal to the whole extent (HDF5ColumnWriter: blocks of columns) and
//    compressed with deflate level 6;
//  - i varies fastest in the file as in memory, so the library lists the extents slowest first: (j, i) for
//    2D and (k, j, i) for 3D;
//  - "Minimum" and "Maximum" on the dataset (scalar 32-bit reals: the window's smallest and largest value)
//    and "Units" when units are given (a blank-padded string as long as the units without trailing blanks);
//  - the group's "Minimum" and "Maximum" widened to cover the dataset's.
//
// Every failure of the library stops the program (tavro::Stop) with the message of the operation. Every
// operation but the constructor, the kill and GetHDF5AccessCodes needs an idle instance and reports the
// state otherwise, doing nothing.
//
// A file created here (HDF5_ACCESS_CREATE) is written under a temporary name beside its target and takes the
// target's name only when its last user kills it (or HDF5FlushMemory makes it current): a run that stops
// half-way never leaves a half-written file, and an existing file of that name stays intact until the new
// one is whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/arrays.hpp"
#include "global_data/status.hpp"

namespace tavro {

// Access codes of ConstructHDF5.
inline constexpr std::int32_t HDF5_ACCESS_CREATE = 1;     // create the file, replacing an existing one
inline constexpr std::int32_t HDF5_ACCESS_READ = 2;       // open it read-only
inline constexpr std::int32_t HDF5_ACCESS_READWRITE = 3;  // open it for reading and writing

// Opens or creates the HDF5 file `fileName` (trailing blanks removed) as a new instance. `hdf5Id` must be 0
// on entry and receives the ID.
void ConstructHDF5(std::int32_t& hdf5Id, std::string_view fileName, std::int32_t access);
// Releases one user; the last one closes the file (a created file then takes its name) and zeroes the ID.
Status KillHDF5(std::int32_t& hdf5Id);

// The create, read and read-write codes 1, 2, 3; each output optional.
void GetHDF5AccessCodes(std::int32_t* create = nullptr, std::int32_t* read = nullptr,
                        std::int32_t* readWrite = nullptr);

// The library's handle of the open file (an hid_t, which is 64 bits wide).
Status GetHDF5FileHandle(std::int32_t hdf5Id, std::int64_t& fileHandle);

// The index window of the next writes and reads; the bounds given replace the stored ones, the others stay.
// Until a bound is set it holds the integer fill value -999999. Designated initializers name the bounds
// given: HDF5SetWindow(id, {.ILB = 1, .IUB = 6}).
struct HDF5Window {
  std::optional<std::int32_t> ILB = std::nullopt;
  std::optional<std::int32_t> IUB = std::nullopt;
  std::optional<std::int32_t> JLB = std::nullopt;
  std::optional<std::int32_t> JUB = std::nullopt;
  std::optional<std::int32_t> KLB = std::nullopt;
  std::optional<std::int32_t> KUB = std::nullopt;
};
Status HDF5SetWindow(std::int32_t hdf5Id, const HDF5Window& window);

// Makes sure the group path exists, making every missing group on the way with its Minimum and Maximum.
Status HDF5CreateGroup(std::int32_t hdf5Id, std::string_view groupName);

// The write family: the window of `array` (ILB..IUB, then JLB..JUB, then KLB..KUB; it must lie inside the
// array's own bounds) becomes a new dataset of `groupName`. `units` absent or blank: no "Units" attribute.
// Writing a name that exists in the group already stops the program.
Status HDF5WriteDataR4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<float>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataR4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<float>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataR4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<float>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataR8_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<double>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataR8_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<double>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataR8_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<double>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataI4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataI4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5WriteDataI4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber = std::nullopt);

// A 2D dataset written a block of columns (j) at a time, so that a client that works its values out as it
// goes, or copies them from an array with a halo, never holds a second copy of the whole window. Begin makes
// the dataset over the instance's current window (ILB..IUB by JLB..JUB), named, typed and compressed as the
// write family's, and with the same attributes once Finish has run; the file holds the same values as a
// write of an array with those values. Its chunks are blocks of whole columns of about 1 MiB (the whole
// window when it is smaller), so that a block of BlockColumns() columns goes straight to the file:
//   HDF5ColumnWriter<float> x;
//   if (x.Begin(hdf5Id, "/Grid", "ConnectionX", "m") != STATUS_OK) ...;
//   while (...) x.Write(block.data(), columns);  // columns of Rows() values each, i fastest, in j order
//   x.Finish();                                  // Minimum, Maximum, Units; the group's range widened
// Begin needs an idle instance and reports its state otherwise, making nothing. Writing more columns than
// the window has or finishing before all are written stops the program. A writer dropped unfinished (a stop
// on the way) closes its handles; until every dataset begun is finished, KillHDF5 and HDF5FlushMemory stop
// rather than give the file its name, so a half-written dataset never reaches it.
template <class T>
class HDF5ColumnWriter {
 public:
  HDF5ColumnWriter();
  ~HDF5ColumnWriter();
  HDF5ColumnWriter(const HDF5ColumnWriter&) = delete;
  HDF5ColumnWriter& operator=(const HDF5ColumnWriter&) = delete;

  Status Begin(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
               std::optional<std::string_view> units,
               std::optional<std::int32_t> outputNumber = std::nullopt);
  // Values in one column (IUB - ILB + 1) and the columns of one chunk (at least 1; 0 for an empty window).
  std::int64_t Rows() const;
  std::int32_t BlockColumns() const;
  // Appends `columns` whole columns, `columns` * Rows() values, i fastest.
  void Write(const T* values, std::int32_t columns);
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
extern template class HDF5ColumnWriter<float>;
extern template class HDF5ColumnWriter<double>;
extern template class HDF5ColumnWriter<std::int32_t>;

// The number of members (groups and datasets) of a group.
Status GetHDF5GroupNumberOfItems(std::int32_t hdf5Id, std::string_view groupName, std::int32_t& count);

// Member `index` (1-based, in name order) of a group. For a dataset also its units (empty without a "Units"
// attribute), its number of dimensions and its extents as the library lists them (slowest first, so (j, i)
// for 2D); for a member that is not a dataset only the name is set.
struct HDF5GroupMember {
  std::string name;
  std::string units;
  std::int32_t nDims = 0;
  std::array<std::int64_t, 7> dimensions{};
  bool isDataSet = false;
};
Status GetHDF5GroupMember(std::int32_t hdf5Id, std::string_view groupName, std::int32_t index,
                          HDF5GroupMember& member);

// Whether a group (with its member count) or a dataset ("/Grid/Bathymetry") exists; never stops for a path
// that is missing.
Status HDF5GroupExists(std::int32_t hdf5Id, std::string_view groupName, bool& exists,
                       std::int32_t* count = nullptr);
Status HDF5DataSetExists(std::int32_t hdf5Id, std::string_view dataSetName, bool& exists);

// Flushes the file to disk, closes it and opens it again for reading and writing; a file being created takes
// its name here, and later writes go straight into it.
Status HDF5FlushMemory(std::int32_t hdf5Id);

// The read family: reads the whole dataset (named as by the writes) into the window of `array`. The dataset
// must have exactly the rank and extent of the window; another shape stops the program before anything is
// read.
Status HDF5ReadDataR4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<float>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataR4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<float>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataR4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<float>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataR8_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<double>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataR8_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<double>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataR8_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<double>& array, std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataI4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array1D<std::int32_t>& array,
                         std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataI4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array2D<std::int32_t>& array,
                         std::optional<std::int32_t> outputNumber = std::nullopt);
Status HDF5ReadDataI4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         Array3D<std::int32_t>& array,
                         std::optional<std::int32_t> outputNumber = std::nullopt);

// A rectangular block of a dataset: `lowerBounds` and `upperBounds` give, 1-based and in (i, j, k) order, one
// entry per dimension of the dataset. The block goes to the first elements of exactly one output array,
// starting at its lower bounds (dimensions of the block beyond the output's rank must be 1 wide). A
// floating-point dataset is read as 32-bit reals, an integer one as 32-bit integers converted to reals.
// With `missingAllowed` a dataset that cannot be opened reads nothing and reports STATUS_UNFINISHED.
struct HDF5HyperSlabOutput {
  Array1D<float>* array1D = nullptr;
  Array2D<float>* array2D = nullptr;
  Array3D<float>* array3D = nullptr;
};
Status HDF5ReadHyperSlab(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                         const std::vector<std::int32_t>& lowerBounds,
                         const std::vector<std::int32_t>& upperBounds, const HDF5HyperSlabOutput& output,
                         bool missingAllowed = false,
                         std::optional<std::int32_t> outputNumber = std::nullopt);

// The item name a write or read gives a dataset: `name` without leading or trailing blanks, with the suffix
// "_" and at least five digits of `outputNumber` when given, cut to 128 characters.
std::string HDF5ItemName(std::string_view name, std::optional<std::int32_t> outputNumber);

}  // namespace tavro
