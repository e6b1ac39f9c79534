// What the write and read sides of the HDF5 layer share: owners of library handles, the instance record and
// the module's instance list, and the window helpers. Private to the module.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "global_data/arrays.hpp"
#include "global_data/registry.hpp"
#include "platform/atomic_output.hpp"

namespace tavro::hdf5 {

// One library handle (file, group, dataset, dataspace, property list, attribute or type) and the call that
// closes it. A handle still open when its owner dies is closed then, quietly, so that a stop anywhere leaves
// no handle open; the layer's own closing goes through Close, which says whether the library succeeded.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer close) : m_id(id), m_close(close) {}
  ~Handle() { Release(); }
  Handle(Handle&& other) noexcept : m_id(other.m_id), m_close(other.m_close) { other.m_id = -1; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Release();
      m_id = other.m_id;
      m_close = other.m_close;
      other.m_id = -1;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  hid_t get() const { return m_id; }
  bool valid() const { return m_id >= 0; }

  // Closes the handle; false when the library reports a failure. The handle is given up either way.
  bool Close() {
    if (m_id < 0) return true;
    const hid_t id = m_id;
    m_id = -1;
    return m_close(id) >= 0;
  }

  // Closes without reporting (and without the library printing its error stack).
  void Release() noexcept;

 private:
  hid_t m_id = -1;
  Closer m_close = nullptr;
};

// While alive, the library prints no error stack: for calls whose failure is an answer (does this group
// exist?) or is reported by the layer in its own words. The previous setting comes back afterwards.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  H5E_auto2_t m_function = nullptr;
  void* m_data = nullptr;
  bool m_saved = false;
};

// The open file of an instance. A file being created is written by the library under the name of an atomic
// output (a temporary file beside its target) until Commit gives it the target's name; if the owner dies
// first (a stop), the library's handle is closed and the temporary file removed, so no half-written file is
// ever left behind.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  hid_t id() const { return m_handle.get(); }
  void Set(hid_t id) { m_handle = Handle(id, H5Fclose); }
  bool Close() { return m_handle.Close(); }

  // The output a file being created is written into; its temporaryName() is the name the library opens.
  platform::AtomicOutput& output() { return m_output; }

  // Closes the library handle and removes the temporary file, if any.
  void Abandon();

  // For a file being created, once it is closed: puts it on disk and gives it the target's name, replacing a
  // file of that name. True when there was nothing to do; false, with `error` an errno value, on a failure
  // (the temporary file is then removed).
  bool Commit(int& error);

 private:
  Handle m_handle;
  platform::AtomicOutput m_output;
};

// One open HDF5 file.
struct HDF5Record {
  std::int32_t InstanceID = 0;
  OpenFile File;                // the file handle (an hid_t: 64 bits)
  std::string FileName;         // as given, without trailing blanks, at most 256 characters
  std::string Path;             // the whole name as given, without blanks around it: the file's own name
  std::int32_t ILB = kIntFill;  // the window of the next write or read (HDF5SetWindow)
  std::int32_t IUB = kIntFill;
  std::int32_t JLB = kIntFill;
  std::int32_t JUB = kIntFill;
  std::int32_t KLB = kIntFill;
  std::int32_t KUB = kIntFill;
  // Datasets of HDF5ColumnWriter begun and not finished: while there is one the file is not given its name
  // (a writer dropped unfinished leaves a dataset short of its values).
  std::int32_t UnfinishedWrites = 0;
};

InstanceList<HDF5Record>& Instances();

// The library's native type of an element type.
template <class T>
hid_t NativeType();
template <>
inline hid_t NativeType<float>() {
  return H5T_NATIVE_FLOAT;
}
template <>
inline hid_t NativeType<double>() {
  return H5T_NATIVE_DOUBLE;
}
template <>
inline hid_t NativeType<std::int32_t>() {
  return H5T_NATIVE_INT32;
}

// Number of indices lb..ub (0 when ub < lb).
inline hsize_t Extent(std::int32_t lb, std::int32_t ub) {
  return ub >= lb ? static_cast<hsize_t>(static_cast<std::int64_t>(ub) - lb + 1) : 0;
}

// The window of a rank-1, -2 or -3 access, extents in the library's order (slowest first).
struct Window {
  int rank = 1;
  hsize_t dims[3] = {0, 0, 0};
  hsize_t count = 0;  // number of values
};
Window WindowOf(const HDF5Record& record, int rank);

// Whether the window lies inside the array's bounds (an empty window always fits: nothing is copied).
template <class T>
bool WindowInside(const HDF5Record& r, const Array1D<T>& a) {
  return r.IUB < r.ILB || (a.allocated() && r.ILB >= a.lb() && r.IUB <= a.ub());
}
template <class T>
bool WindowInside(const HDF5Record& r, const Array2D<T>& a) {
  return r.IUB < r.ILB || r.JUB < r.JLB ||
         (a.allocated() && a.Contains(r.ILB, r.JLB) && a.Contains(r.IUB, r.JUB));
}
template <class T>
bool WindowInside(const HDF5Record& r, const Array3D<T>& a) {
  return r.IUB < r.ILB || r.JUB < r.JLB || r.KUB < r.KLB ||
         (a.allocated() && a.Contains(r.ILB, r.JLB, r.KLB) && a.Contains(r.IUB, r.JUB, r.KUB));
}

// The window and the array's bounds as text: "i 1..10, j 1..20" and so on.
std::string WindowText(const HDF5Record& record, int rank);
template <class T>
std::string BoundsText(const Array1D<T>& a) {
  return "i " + std::to_string(a.lb()) + ".." + std::to_string(a.ub());
}
template <class T>
std::string BoundsText(const Array2D<T>& a) {
  const GridBounds& b = a.bounds();
  return "i " + std::to_string(b.ILB) + ".." + std::to_string(b.IUB) + ", j " + std::to_string(b.JLB) + ".." +
         std::to_string(b.JUB);
}
template <class T>
std::string BoundsText(const Array3D<T>& a) {
  const GridBounds& b = a.bounds();
  return "i " + std::to_string(b.ILB) + ".." + std::to_string(b.IUB) + ", j " + std::to_string(b.JLB) + ".." +
         std::to_string(b.JUB) + ", k " + std::to_string(a.klb()) + ".." + std::to_string(a.kub());
}

// Visits the window of an array of rank `Rank` (const or not), i fastest, then j, then k, handing each
// element to `visit`.
template <int Rank, class Array, class Visit>
void ForEachInWindow(const HDF5Record& r, Array& a, Visit&& visit) {
  if constexpr (Rank == 1) {
    for (std::int32_t i = r.ILB; i <= r.IUB; ++i) visit(a(i));
  } else if constexpr (Rank == 2) {
    for (std::int32_t j = r.JLB; j <= r.JUB; ++j)
      for (std::int32_t i = r.ILB; i <= r.IUB; ++i) visit(a(i, j));
  } else {
    for (std::int32_t k = r.KLB; k <= r.KUB; ++k)
      for (std::int32_t j = r.JLB; j <= r.JUB; ++j)
        for (std::int32_t i = r.ILB; i <= r.IUB; ++i) visit(a(i, j, k));
  }
}

// A group path as the layer uses it: without leading or trailing blanks, and without trailing "/" (the root
// "/" stays).
std::string GroupPath(std::string_view groupName);

// "/Grid/Bathymetry" from a group path and an item name.
std::string FullName(std::string_view group, std::string_view item);

}  // namespace tavro::hdf5
