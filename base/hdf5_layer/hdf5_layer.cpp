// HDF5 files as instances, groups, the Minimum/Maximum attributes and the write family.
#include "hdf5_layer/hdf5_layer.hpp"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "hdf5_layer/internal/hdf5_internal.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"

namespace tavro {

// The record keeps the file handle as the library's own type; the public header hands it out as 64 bits.
static_assert(std::is_same_v<hid_t, std::int64_t>, "hid_t is expected to be a 64-bit integer");

namespace hdf5 {

void Handle::Release() noexcept {
  if (m_id < 0) return;
  const QuietErrors quiet;
  m_close(m_id);
  m_id = -1;
}

QuietErrors::QuietErrors() {
  m_saved = H5Eget_auto2(H5E_DEFAULT, &m_function, &m_data) >= 0;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

QuietErrors::~QuietErrors() {
  if (m_saved) H5Eset_auto2(H5E_DEFAULT, m_function, m_data);
}

OpenFile::~OpenFile() { Abandon(); }

void OpenFile::Abandon() {
  m_handle.Release();
  m_output.Discard();
}

bool OpenFile::Commit(int& error) {
  error = 0;
  if (m_output.temporaryName().empty()) return true;
  return m_output.Commit(true, error);
}

InstanceList<HDF5Record>& Instances() {
  // The library is opened before the list exists, so that it is still there for the list's destructor,
  // which closes the files a stopped run left open. Its own exit handler is not installed: after a create or
  // a close the library failed (a device it cannot write into, a full disk, a file size limit) it keeps a
  // file it can no longer close, and the handler then prints "infinite loop closing library" after the
  // layer's stop, or crashes on it. The layer closes every file it opens itself, on every path, so the
  // handler would have nothing else to do.
  static const herr_t opened = (H5dont_atexit(), H5open());
  static InstanceList<HDF5Record> list(module::HDF5, "ModuleHDF5 - LocateObjHDF5 - ERR01");
  static_cast<void>(opened);
  return list;
}

Window WindowOf(const HDF5Record& r, int rank) {
  Window w;
  w.rank = rank;
  const hsize_t ni = Extent(r.ILB, r.IUB);
  const hsize_t nj = Extent(r.JLB, r.JUB);
  const hsize_t nk = Extent(r.KLB, r.KUB);
  if (rank == 1) {
    w.dims[0] = ni;
    w.count = ni;
  } else if (rank == 2) {
    w.dims[0] = nj;
    w.dims[1] = ni;
    w.count = ni * nj;
  } else {
    w.dims[0] = nk;
    w.dims[1] = nj;
    w.dims[2] = ni;
    w.count = ni * nj * nk;
  }
  return w;
}

std::string WindowText(const HDF5Record& r, int rank) {
  std::string text = "i " + std::to_string(r.ILB) + ".." + std::to_string(r.IUB);
  if (rank >= 2) text += ", j " + std::to_string(r.JLB) + ".." + std::to_string(r.JUB);
  if (rank >= 3) text += ", k " + std::to_string(r.KLB) + ".." + std::to_string(r.KUB);
  return text;
}

std::string GroupPath(std::string_view groupName) {
  std::string path(text::Trim(groupName));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FullName(std::string_view group, std::string_view item) {
  std::string name(group);
  if (name.empty() || name.back() != '/') name += '/';
  name += item;
  return name;
}

}  // namespace hdf5

using hdf5::Handle;
using hdf5::HDF5Record;
using hdf5::Instances;
using hdf5::QuietErrors;

std::string HDF5ItemName(std::string_view name, std::optional<std::int32_t> outputNumber) {
  std::string item(text::Trim(name));
  if (outputNumber) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%05d", *outputNumber);
    item += suffix;
  }
  if (item.size() > 128) item.resize(128);
  return item;
}

namespace {

constexpr float kGroupMinimumStart = kRealFillMax;  // +9.9e15: any dataset's minimum lies below
constexpr float kGroupMaximumStart = kRealFill;     // -9.9e15

// The record of an idle instance, or nullptr with `state` set to the state that refuses the operation.
HDF5Record* Idle(std::int32_t hdf5Id, Status& state) {
  auto& list = Instances();
  state = list.State(hdf5Id);
  if (state != STATUS_IDLE) return nullptr;
  return &list.Locate(hdf5Id);
}

[[noreturn]] void CannotCreate(std::string_view fileName, const std::string& reason) {
  console::ListLine("Cannot create the HDF5 file ", fileName, ": ", reason);
  StopWithMessage("ConstructHDF5 - ModuleHDF5 - ERR01");
}

// Creates the file through an atomic output: under a temporary name beside the file `fileName` leads to, or,
// for a device, in place.
void CreateFile(HDF5Record& record) {
  if (record.Path.empty()) CannotCreate(record.Path, "no file name is given");
  platform::AtomicOutput& output = record.File.output();
  int error = 0;
  if (!output.OpenNamed(record.Path, error)) {
    if (error == platform::kReadOnlyTarget) {
      console::ListLine(platform::CannotWriteText(record.Path, error));
      StopWithMessage("ConstructHDF5 - ModuleHDF5 - ERR01");
    }
    CannotCreate(record.Path, error == EISDIR ? std::string("it is a directory")
                                              : platform::WriteFailureReason(record.Path, error));
  }
  hid_t id = -1;
  {
    const QuietErrors quiet;  // the refusal is said below, in the layer's words
    id = H5Fcreate(output.temporaryName().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  }
  if (id < 0) {
    const bool direct = output.direct();
    record.File.Abandon();
    CannotCreate(record.Path,
                 direct ? "the HDF5 library cannot write into it" : "the HDF5 library cannot create it");
  }
  record.File.Set(id);
}

// Opens an existing file; a failure says whether the file is missing, is no HDF5 file, or cannot be opened.
void OpenExistingFile(HDF5Record& record, bool readWrite, std::string_view stopMessage) {
  hid_t id = -1;
  {
    const QuietErrors quiet;
    id = H5Fopen(record.Path.c_str(), readWrite ? H5F_ACC_RDWR : H5F_ACC_RDONLY, H5P_DEFAULT);
  }
  if (id >= 0) {
    record.File.Set(id);
    return;
  }
  if (!platform::FileExists(record.Path)) {
    console::ListLine("The HDF5 file ", record.Path, " does not exist");
  } else {
    htri_t isHDF5 = 0;
    {
      const QuietErrors quiet;
      isHDF5 = H5Fis_hdf5(record.Path.c_str());
    }
    if (isHDF5 <= 0)
      console::ListLine("The file ", record.Path, " is not an HDF5 file");
    else
      console::ListLine("The HDF5 file ", record.Path, " cannot be opened for ",
                        readWrite ? "reading and writing" : "reading");
  }
  StopWithMessage(stopMessage);
}

// A scalar dataspace; a failure stops with `message`.
Handle ScalarSpace(std::string_view message) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!space.valid()) StopWithMessage(message);
  return space;
}

// Gives an object (group or dataset) its "Minimum" and "Maximum" and, with `units` not blank, its "Units".
void CreateMinMaxAttribute(hid_t object, std::optional<std::string_view> units, std::optional<float> minimum,
                           std::optional<float> maximum) {
  constexpr std::string_view kMessage = "CreateMinMaxAttribute - ModuleHDF5 - ERR";
  const auto stop = [&](std::string_view code) {
    StopWithMessage(std::string(kMessage) + std::string(code));
  };

  Handle space = ScalarSpace("CreateMinMaxAttribute - ModuleHDF5 - ERR01");
  Handle minAttribute(H5Acreate2(object, "Minimum", H5T_NATIVE_FLOAT, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                      H5Aclose);
  if (!minAttribute.valid()) stop("02");
  Handle maxAttribute(H5Acreate2(object, "Maximum", H5T_NATIVE_FLOAT, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                      H5Aclose);
  if (!maxAttribute.valid()) stop("03");
  const float minValue = minimum.value_or(kGroupMinimumStart);
  if (H5Awrite(minAttribute.get(), H5T_NATIVE_FLOAT, &minValue) < 0) stop(minimum ? "04" : "05");
  const float maxValue = maximum.value_or(kGroupMaximumStart);
  if (H5Awrite(maxAttribute.get(), H5T_NATIVE_FLOAT, &maxValue) < 0) stop(maximum ? "06" : "07");
  if (!minAttribute.Close()) stop("08");
  if (!maxAttribute.Close()) stop("09");
  if (!space.Close()) stop("10");

  if (!units) return;
  const std::string_view unitsText = text::TrimRight(*units);
  // A string type cannot be empty: blank units are no units.
  if (unitsText.empty()) return;
  Handle unitsSpace = ScalarSpace("CreateMinMaxAttribute - ModuleHDF5 - ERR11");
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (!type.valid()) stop("12");
  if (H5Tset_size(type.get(), unitsText.size()) < 0 || H5Tset_strpad(type.get(), H5T_STR_SPACEPAD) < 0)
    stop("13");
  Handle attribute(H5Acreate2(object, "Units", type.get(), unitsSpace.get(), H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose);
  if (!attribute.valid()) stop("14");
  if (H5Awrite(attribute.get(), type.get(), unitsText.data()) < 0) stop("15");
  if (!type.Close()) stop("16");
  if (!attribute.Close()) stop("17");
  if (!unitsSpace.Close()) stop("18");
}

// Widens the group's "Minimum" and "Maximum" to take in a new dataset's.
void UpdateMinMaxAttribute(hid_t group, float minimum, float maximum) {
  const auto stop = [](std::string_view code) {
    StopWithMessage("UpdateMinMaxAttribute - ModuleHDF5 - ERR" + std::string(code));
  };
  struct Bound {
    const char* name;
    float value;
    bool isMinimum;
    const char* codes[4];
  };
  const Bound bounds[] = {{"Minimum", minimum, true, {"01", "02", "03", "04"}},
                          {"Maximum", maximum, false, {"05", "06", "07", "08"}}};
  for (const Bound& bound : bounds) {
    Handle attribute;
    {
      // A group the layer did not make has no attribute: that is reported by the stop, not by a stack.
      const QuietErrors quiet;
      attribute = Handle(H5Aopen(group, bound.name, H5P_DEFAULT), H5Aclose);
    }
    if (!attribute.valid()) stop(bound.codes[0]);
    float stored = 0.0f;
    if (H5Aread(attribute.get(), H5T_NATIVE_FLOAT, &stored) < 0) stop(bound.codes[1]);
    const bool widen = bound.isMinimum ? bound.value < stored : bound.value > stored;
    if (widen && H5Awrite(attribute.get(), H5T_NATIVE_FLOAT, &bound.value) < 0) stop(bound.codes[2]);
    if (!attribute.Close()) stop(bound.codes[3]);
  }
}

// Whether the group opens (so it exists); the library prints nothing for a missing one.
bool GroupOpens(hid_t file, const std::string& path, std::int32_t* count = nullptr) {
  const QuietErrors quiet;
  Handle group(H5Gopen2(file, path.c_str(), H5P_DEFAULT), H5Gclose);
  if (!group.valid()) return false;
  H5G_info_t info{};
  if (H5Gget_info(group.get(), &info) < 0) return false;
  if (count != nullptr) *count = static_cast<std::int32_t>(info.nlinks);
  return true;
}

// Makes the group path, its missing parents first, each group with its starting Minimum and Maximum.
void CheckGroupExistence(hid_t file, const std::string& path) {
  if (path.empty() || GroupOpens(file, path)) return;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = path.substr(0, slash);
    if (!GroupOpens(file, parent)) CheckGroupExistence(file, parent);
  }
  Handle group;
  {
    const QuietErrors quiet;
    group = Handle(H5Gcreate2(file, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
  }
  if (!group.valid()) {
    console::ListLine("Cannot make the group ", path, " in the HDF5 file");
    StopWithMessage("CheckGroupExistence - ModuleHDF5 - ERR01");
  }
  CreateMinMaxAttribute(group.get(), std::nullopt, std::nullopt, std::nullopt);
  if (!group.Close()) StopWithMessage("CheckGroupExistence - ModuleHDF5 - ERR02");
}

// The handles of one dataset write, closed by FinishWrite (or, on a stop, by their owners).
struct WriteHandles {
  Handle space;
  Handle properties;
  Handle group;
  Handle dataset;
};

// `chunk` gives the chunk's extents (the library's order); without it one chunk holds the whole extent.
WriteHandles PrepareWrite(const HDF5Record& record, const hdf5::Window& window, hid_t numType,
                          const std::string& groupPath, const std::string& itemName,
                          const hsize_t* chunk = nullptr) {
  WriteHandles h;
  h.space = Handle(H5Screate_simple(window.rank, window.dims, nullptr), H5Sclose);
  if (!h.space.valid()) StopWithMessage("PrepareWrite - ModuleHDF5 - ERR01");
  h.properties = Handle(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!h.properties.valid()) StopWithMessage("PrepareWrite - ModuleHDF5 - ERR02");
  // The library has no chunk of extent 0, so an empty window gives a plain (contiguous) dataset without
  // compression.
  if (window.count > 0) {
    if (H5Pset_chunk(h.properties.get(), window.rank, chunk != nullptr ? chunk : window.dims) < 0)
      StopWithMessage("PrepareWrite - ModuleHDF5 - ERR03");
    if (H5Pset_deflate(h.properties.get(), 6) < 0) StopWithMessage("PrepareWrite - ModuleHDF5 - ERR04");
  }
  CheckGroupExistence(record.File.id(), groupPath);
  h.group = Handle(H5Gopen2(record.File.id(), groupPath.c_str(), H5P_DEFAULT), H5Gclose);
  if (!h.group.valid()) StopWithMessage("PrepareWrite - ModuleHDF5 - ERR05");
  {
    const QuietErrors quiet;  // an item of that name exists already: said below, in the layer's words
    h.dataset = Handle(H5Dcreate2(h.group.get(), itemName.c_str(), numType, h.space.get(), H5P_DEFAULT,
                                  h.properties.get(), H5P_DEFAULT),
                       H5Dclose);
  }
  if (!h.dataset.valid()) {
    console::ListLine(itemName);
    console::ListLine(record.Path);
    StopWithMessage("PrepareWrite - ModuleHDF5 - ERR06");
  }
  return h;
}

// Runs a library call that puts data into the file, quietly: when it fails for a reason the system gave (a
// full disk, a file size limit), one console line says so in the layer's words instead of the library's
// error stack. True when the call succeeded.
template <class Call>
bool FileWrite(const HDF5Record& record, const Call& call) {
  const QuietErrors quiet;
  errno = 0;
  if (call()) return true;
  if (errno != 0) console::ListLine(platform::CannotWriteText(record.Path, errno));
  return false;
}

// Closing the dataset writes its chunk into the file.
void FinishWrite(const HDF5Record& record, WriteHandles& h) {
  if (!h.properties.Close()) StopWithMessage("FinishWrite - ModuleHDF5 - ERR03");
  if (!FileWrite(record, [&] { return h.dataset.Close(); }))
    StopWithMessage("FinishWrite - ModuleHDF5 - ERR02");
  if (!h.space.Close()) StopWithMessage("FinishWrite - ModuleHDF5 - ERR04");
  if (!h.group.Close()) StopWithMessage("FinishWrite - ModuleHDF5 - ERR01");
}

// One member of the write family. `routine` is "HDF5WriteDataR4" and the like; the failed write stops with
// routine + " - ModuleHDF5 - ERR08" (1D), "ERR08a" (2D) or "ERR08b" (3D).
template <class T, int Rank, class Array>
Status WriteData(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                 std::optional<std::string_view> units, const Array& array,
                 std::optional<std::int32_t> outputNumber, std::string_view routine) {
  Status state = STATUS_OK;
  HDF5Record* found = Idle(hdf5Id, state);
  if (found == nullptr) return state;
  const HDF5Record& record = *found;
  const std::string itemName = HDF5ItemName(name, outputNumber);

  if (!hdf5::WindowInside(record, array)) {
    console::ListLine("The window ", hdf5::WindowText(record, Rank), " of the HDF5 write of ", itemName,
                      " lies outside the array (", hdf5::BoundsText(array), ")");
    StopWithMessage(std::string(routine) + " - ModuleHDF5 - ERR07");
  }

  const hdf5::Window window = hdf5::WindowOf(record, Rank);
  // The dataset is one chunk, and the library's chunks hold less than 4 GiB: said before the window is
  // copied.
  if (static_cast<double>(window.count) * sizeof(T) >= 4294967296.0) {
    console::ListLine("The dataset ", itemName, " of ", std::to_string(window.count),
                      " values is larger than one HDF5 chunk can hold (4 GiB)");
    StopWithMessage("PrepareWrite - ModuleHDF5 - ERR03");
  }
  std::vector<T> buffer;
  buffer.reserve(static_cast<std::size_t>(window.count));
  T minimum = std::numeric_limits<T>::max();
  T maximum = std::numeric_limits<T>::lowest();
  hdf5::ForEachInWindow<Rank>(record, array, [&](const T& value) {
    buffer.push_back(value);
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
  });

  const std::string groupPath = hdf5::GroupPath(groupName);
  WriteHandles h = PrepareWrite(record, window, hdf5::NativeType<T>(), groupPath, itemName);
  if (!buffer.empty() && !FileWrite(record, [&] {
        return H5Dwrite(h.dataset.get(), hdf5::NativeType<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                        buffer.data()) >= 0;
      })) {
    static constexpr std::string_view kSuffix[] = {"ERR08", "ERR08a", "ERR08b"};
    StopWithMessage(std::string(routine) + " - ModuleHDF5 - " + std::string(kSuffix[Rank - 1]));
  }
  const float minimum4 = static_cast<float>(minimum);
  const float maximum4 = static_cast<float>(maximum);
  CreateMinMaxAttribute(h.dataset.get(), units, minimum4, maximum4);
  UpdateMinMaxAttribute(h.group.get(), minimum4, maximum4);
  FinishWrite(record, h);
  return STATUS_OK;
}

// A file with a dataset still being written (or dropped half-written) is never given its name: the stop
// leaves it to be removed with the instance.
void RefuseUnfinishedWrites(const HDF5Record& record, std::string_view message) {
  if (record.UnfinishedWrites == 0) return;
  console::ListLine("The HDF5 file ", record.Path, " is closed with a dataset whose writing did not finish");
  StopWithMessage(message);
}

// The routine name of a type's write family, which names its stops.
template <class T>
constexpr std::string_view WriteRoutine() {
  if constexpr (std::is_same_v<T, float>)
    return "HDF5WriteDataR4";
  else if constexpr (std::is_same_v<T, double>)
    return "HDF5WriteDataR8";
  else
    return "HDF5WriteDataI4";
}

// The target size of a column writer's chunk: blocks of this size are compressed and written as they come,
// and the library's chunk cache (1 MiB by default) holds a block that arrives in pieces until it is whole.
constexpr hsize_t kColumnChunkBytes = hsize_t{1} << 20;

}  // namespace

template <class T>
struct HDF5ColumnWriter<T>::State {
  std::int32_t hdf5Id = 0;
  std::string itemName;
  std::optional<std::string> units;
  hsize_t rows = 0;          // values per column
  hsize_t columns = 0;       // columns of the window
  hsize_t blockColumns = 0;  // columns per chunk
  hsize_t written = 0;       // columns written so far
  T minimum = std::numeric_limits<T>::max();
  T maximum = std::numeric_limits<T>::lowest();
  WriteHandles handles;
};

template <class T>
HDF5ColumnWriter<T>::HDF5ColumnWriter() = default;
template <class T>
HDF5ColumnWriter<T>::~HDF5ColumnWriter() = default;

template <class T>
Status HDF5ColumnWriter<T>::Begin(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                                  std::optional<std::string_view> units,
                                  std::optional<std::int32_t> outputNumber) {
  if (m_state) {
    console::ListLine("The HDF5 column writer of ", m_state->itemName, " is begun a second time");
    StopWithMessage("HDF5ColumnWriter - ModuleHDF5 - ERR01");
  }
  Status state = STATUS_OK;
  HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  auto s = std::make_unique<State>();
  s->hdf5Id = hdf5Id;
  s->itemName = HDF5ItemName(name, outputNumber);
  if (units) s->units = std::string(*units);
  const hdf5::Window window = hdf5::WindowOf(*record, 2);
  s->columns = window.dims[0];
  s->rows = window.dims[1];
  // One column is the smallest chunk, and the library's chunks hold less than 4 GiB.
  if (static_cast<double>(s->rows) * sizeof(T) >= 4294967296.0) {
    console::ListLine("The dataset ", s->itemName, " has columns of ", std::to_string(s->rows),
                      " values, larger than one HDF5 chunk can hold (4 GiB)");
    StopWithMessage("PrepareWrite - ModuleHDF5 - ERR03");
  }
  if (window.count > 0)
    s->blockColumns = std::clamp<hsize_t>(kColumnChunkBytes / (s->rows * sizeof(T)), 1, s->columns);
  const hsize_t chunk[2] = {s->blockColumns, s->rows};
  s->handles =
      PrepareWrite(*record, window, hdf5::NativeType<T>(), hdf5::GroupPath(groupName), s->itemName, chunk);
  ++record->UnfinishedWrites;
  m_state = std::move(s);
  return STATUS_OK;
}

template <class T>
std::int64_t HDF5ColumnWriter<T>::Rows() const {
  return m_state ? static_cast<std::int64_t>(m_state->rows) : 0;
}

template <class T>
std::int32_t HDF5ColumnWriter<T>::BlockColumns() const {
  return m_state ? static_cast<std::int32_t>(m_state->blockColumns) : 0;
}

template <class T>
void HDF5ColumnWriter<T>::Write(const T* values, std::int32_t columns) {
  if (!m_state || m_state->handles.dataset.get() < 0 || columns < 0 ||
      static_cast<hsize_t>(columns) > m_state->columns - m_state->written) {
    if (m_state)
      console::ListLine(std::to_string(columns), " more columns written into ", m_state->itemName,
                        ", which has ", std::to_string(m_state->columns - m_state->written),
                        " left to write");
    else
      console::ListLine("An HDF5 column writer is written before it is begun");
    StopWithMessage("HDF5ColumnWriter - ModuleHDF5 - ERR02");
  }
  State& s = *m_state;
  const HDF5Record& record = Instances().Locate(s.hdf5Id);
  const hsize_t count = static_cast<hsize_t>(columns) * s.rows;
  if (count == 0) {  // an empty window has no data to write: its dataset is not even chunked
    s.written += static_cast<hsize_t>(columns);
    return;
  }
  for (hsize_t n = 0; n < count; ++n) {
    const T value = values[n];
    if (value < s.minimum) s.minimum = value;
    if (value > s.maximum) s.maximum = value;
  }
  const hsize_t start[2] = {s.written, 0};
  const hsize_t extent[2] = {static_cast<hsize_t>(columns), s.rows};
  Handle memory(H5Screate_simple(2, extent, nullptr), H5Sclose);
  if (!memory.valid() ||
      H5Sselect_hyperslab(s.handles.space.get(), H5S_SELECT_SET, start, nullptr, extent, nullptr) < 0)
    StopWithMessage(std::string(WriteRoutine<T>()) + " - ModuleHDF5 - ERR08a");
  if (!FileWrite(record, [&] {
        return H5Dwrite(s.handles.dataset.get(), hdf5::NativeType<T>(), memory.get(), s.handles.space.get(),
                        H5P_DEFAULT, values) >= 0;
      }))
    StopWithMessage(std::string(WriteRoutine<T>()) + " - ModuleHDF5 - ERR08a");
  s.written += static_cast<hsize_t>(columns);
}

template <class T>
void HDF5ColumnWriter<T>::Finish() {
  if (!m_state || m_state->handles.dataset.get() < 0 || m_state->written != m_state->columns) {
    if (m_state)
      console::ListLine("The HDF5 dataset ", m_state->itemName, " is finished with ",
                        std::to_string(m_state->written), " of its ", std::to_string(m_state->columns),
                        " columns written");
    else
      console::ListLine("An HDF5 column writer is finished before it is begun");
    StopWithMessage("HDF5ColumnWriter - ModuleHDF5 - ERR03");
  }
  State& s = *m_state;
  HDF5Record& record = Instances().Locate(s.hdf5Id);
  const float minimum4 = static_cast<float>(s.minimum);
  const float maximum4 = static_cast<float>(s.maximum);
  CreateMinMaxAttribute(s.handles.dataset.get(), s.units, minimum4, maximum4);
  UpdateMinMaxAttribute(s.handles.group.get(), minimum4, maximum4);
  FinishWrite(record, s.handles);
  --record.UnfinishedWrites;
}

template class HDF5ColumnWriter<float>;
template class HDF5ColumnWriter<double>;
template class HDF5ColumnWriter<std::int32_t>;

void ConstructHDF5(std::int32_t& hdf5Id, std::string_view fileName, std::int32_t access) {
  HDF5Record& record = Instances().Construct(hdf5Id, "ModuleHDF5 - ConstructHDF5 - ERR99");
  if (H5open() < 0) StopWithMessage("ConstructHDF5 - ModuleHDF5 - ERR00");
  // The file is created and opened under the whole name: a longer name cut to the record's 256 characters
  // would make another file than the one asked for. The record keeps its copy of the name as it defines it.
  record.Path = std::string(text::Trim(fileName));
  record.FileName = std::string(text::Trim(fileName.substr(0, 256)));
  switch (access) {
    case HDF5_ACCESS_CREATE:
      CreateFile(record);
      break;
    case HDF5_ACCESS_READ:
      OpenExistingFile(record, false, "ConstructHDF5 - ModuleHDF5 - ERR02");
      break;
    case HDF5_ACCESS_READWRITE:
      OpenExistingFile(record, true, "ConstructHDF5 - ModuleHDF5 - ERR03");
      break;
    default:
      console::ListLine("HDF5 access code ", access, " is none of 1 (create), 2 (read), 3 (read and write)");
      StopWithMessage("ConstructHDF5 - ModuleHDF5 - ERR04");
  }
  hdf5Id = record.InstanceID;
}

void GetHDF5AccessCodes(std::int32_t* create, std::int32_t* read, std::int32_t* readWrite) {
  if (create != nullptr) *create = HDF5_ACCESS_CREATE;
  if (read != nullptr) *read = HDF5_ACCESS_READ;
  if (readWrite != nullptr) *readWrite = HDF5_ACCESS_READWRITE;
}

Status GetHDF5FileHandle(std::int32_t hdf5Id, std::int64_t& fileHandle) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  fileHandle = record->File.id();
  return STATUS_OK;
}

Status HDF5SetWindow(std::int32_t hdf5Id, const HDF5Window& window) {
  Status state = STATUS_OK;
  HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  if (window.ILB) record->ILB = *window.ILB;
  if (window.IUB) record->IUB = *window.IUB;
  if (window.JLB) record->JLB = *window.JLB;
  if (window.JUB) record->JUB = *window.JUB;
  if (window.KLB) record->KLB = *window.KLB;
  if (window.KUB) record->KUB = *window.KUB;
  return STATUS_OK;
}

Status HDF5CreateGroup(std::int32_t hdf5Id, std::string_view groupName) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  CheckGroupExistence(record->File.id(), hdf5::GroupPath(groupName));
  return STATUS_OK;
}

Status HDF5WriteDataR4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<float>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<float, 1>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR4");
}
Status HDF5WriteDataR4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<float>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<float, 2>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR4");
}
Status HDF5WriteDataR4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<float>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<float, 3>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR4");
}
Status HDF5WriteDataR8_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<double>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<double, 1>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR8");
}
Status HDF5WriteDataR8_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<double>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<double, 2>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR8");
}
Status HDF5WriteDataR8_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<double>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<double, 3>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataR8");
}
Status HDF5WriteDataI4_1D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array1D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<std::int32_t, 1>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataI4");
}
Status HDF5WriteDataI4_2D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array2D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<std::int32_t, 2>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataI4");
}
Status HDF5WriteDataI4_3D(std::int32_t hdf5Id, std::string_view groupName, std::string_view name,
                          std::optional<std::string_view> units, const Array3D<std::int32_t>& array,
                          std::optional<std::int32_t> outputNumber) {
  return WriteData<std::int32_t, 3>(hdf5Id, groupName, name, units, array, outputNumber, "HDF5WriteDataI4");
}

Status GetHDF5GroupNumberOfItems(std::int32_t hdf5Id, std::string_view groupName, std::int32_t& count) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  const std::string path = hdf5::GroupPath(groupName);
  Handle group;
  {
    const QuietErrors quiet;
    group = Handle(H5Gopen2(record->File.id(), path.c_str(), H5P_DEFAULT), H5Gclose);
  }
  if (!group.valid()) {
    console::ListLine("The HDF5 file ", record->Path, " has no group ", path);
    StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR01");
  }
  H5G_info_t info{};
  if (H5Gget_info(group.get(), &info) < 0) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR03");
  if (!group.Close()) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR04");
  count = static_cast<std::int32_t>(info.nlinks);
  return STATUS_OK;
}

Status GetHDF5GroupMember(std::int32_t hdf5Id, std::string_view groupName, std::int32_t index,
                          HDF5GroupMember& member) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  const std::string path = hdf5::GroupPath(groupName);
  Handle group;
  {
    const QuietErrors quiet;
    group = Handle(H5Gopen2(record->File.id(), path.c_str(), H5P_DEFAULT), H5Gclose);
  }
  if (!group.valid()) {
    console::ListLine("The HDF5 file ", record->Path, " has no group ", path);
    StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR10");
  }
  H5G_info_t info{};
  if (H5Gget_info(group.get(), &info) < 0 || index < 1 || static_cast<hsize_t>(index) > info.nlinks) {
    console::ListLine("Member ", index, " asked of the group ", path, ", which has ",
                      static_cast<std::int32_t>(info.nlinks), " members");
    StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
  }
  const hsize_t position = static_cast<hsize_t>(index - 1);
  char name[1024];
  const ssize_t length = H5Lget_name_by_idx(group.get(), ".", H5_INDEX_NAME, H5_ITER_INC, position, name,
                                            sizeof name, H5P_DEFAULT);
  if (length < 0) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
  member = HDF5GroupMember{};
  member.name.assign(name, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name - 1));

  Handle object(H5Oopen_by_idx(group.get(), ".", H5_INDEX_NAME, H5_ITER_INC, position, H5P_DEFAULT),
                H5Oclose);
  if (!object.valid()) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
  if (H5Iget_type(object.get()) == H5I_DATASET) {
    member.isDataSet = true;
    Handle space(H5Dget_space(object.get()), H5Sclose);
    if (!space.valid()) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 0 || rank > 7) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
    hsize_t dims[7] = {};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    member.nDims = rank;
    for (int d = 0; d < rank; ++d)
      member.dimensions[static_cast<std::size_t>(d)] = static_cast<std::int64_t>(dims[d]);

    // The units as a 128-character text, its trailing blanks removed; none without the attribute.
    htri_t hasUnits = 0;
    {
      const QuietErrors quiet;
      hasUnits = H5Aexists(object.get(), "Units");
    }
    if (hasUnits > 0) {
      Handle attribute(H5Aopen(object.get(), "Units", H5P_DEFAULT), H5Aclose);
      Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
      char units[129] = {};
      if (!attribute.valid() || !type.valid() || H5Tset_size(type.get(), 128) < 0 ||
          H5Tset_strpad(type.get(), H5T_STR_SPACEPAD) < 0 || H5Aread(attribute.get(), type.get(), units) < 0)
        StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR20");
      member.units = std::string(text::TrimRight(std::string_view(units, 128)));
    }
  }
  object.Close();
  if (!group.Close()) StopWithMessage("GetHDF5GroupNumberOfItems - ModuleHDF5 - ERR30");
  return STATUS_OK;
}

Status HDF5GroupExists(std::int32_t hdf5Id, std::string_view groupName, bool& exists, std::int32_t* count) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  exists = GroupOpens(record->File.id(), hdf5::GroupPath(groupName), count);
  return STATUS_OK;
}

Status HDF5DataSetExists(std::int32_t hdf5Id, std::string_view dataSetName, bool& exists) {
  Status state = STATUS_OK;
  const HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  const std::string path(text::Trim(dataSetName));
  const QuietErrors quiet;
  Handle dataset(H5Dopen2(record->File.id(), path.c_str(), H5P_DEFAULT), H5Dclose);
  exists = dataset.valid();
  return STATUS_OK;
}

Status HDF5FlushMemory(std::int32_t hdf5Id) {
  Status state = STATUS_OK;
  HDF5Record* record = Idle(hdf5Id, state);
  if (record == nullptr) return state;
  RefuseUnfinishedWrites(*record, "HDF5FlushMemory - ModuleHDF5 - ERR04");
  if (!FileWrite(*record, [&] { return H5Fflush(record->File.id(), H5F_SCOPE_GLOBAL) >= 0; }))
    StopWithMessage("HDF5FlushMemory - ModuleHDF5 - ERR01");
  if (!FileWrite(*record, [&] { return record->File.Close(); }))
    StopWithMessage("HDF5FlushMemory - ModuleHDF5 - ERR02");
  int error = 0;
  if (!record->File.Commit(error)) {
    console::ListLine("Cannot give the HDF5 file its name ", record->Path, ": ", std::strerror(error));
    StopWithMessage("HDF5FlushMemory - ModuleHDF5 - ERR02");
  }
  hid_t id = -1;
  {
    const QuietErrors quiet;
    id = H5Fopen(record->Path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  }
  if (id < 0) {
    console::ListLine("The HDF5 file ", record->Path, " cannot be opened again for reading and writing");
    StopWithMessage("HDF5FlushMemory - ModuleHDF5 - ERR03");
  }
  record->File.Set(id);
  return STATUS_OK;
}

Status KillHDF5(std::int32_t& hdf5Id) {
  // Checked before any user is let go, so that a refused kill changes nothing.
  if (hdf5Id > 0) RefuseUnfinishedWrites(Instances().Locate(hdf5Id), "KillHDF5 - ModuleHDF5 - ERR03");
  return Instances().Kill(hdf5Id, [](HDF5Record& record) {
    if (!FileWrite(record, [&] { return record.File.Close(); }))
      StopWithMessage("KillHDF5 - ModuleHDF5 - ERR01");
    int error = 0;
    if (!record.File.Commit(error)) {
      console::ListLine("Cannot give the HDF5 file its name ", record.Path, ": ", std::strerror(error));
      StopWithMessage("KillHDF5 - ModuleHDF5 - ERR02");
    }
  });
}

}  // namespace tavro
