// The field arrays: Fortran-style arrays with arbitrary lower index bounds, 2D and 3D ones over a grid's
// GridBounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "global_data/grid_bounds.hpp"
#include "platform/memory.hpp"

namespace tavro {

// A 1D array with an arbitrary lower index bound (Fortran style). Empty until allocated.
template <class T>
class Array1D {
 public:
  Array1D() = default;
  Array1D(std::int32_t lb, std::int32_t ub, T fill) { Allocate(lb, ub, fill); }

  // Throws std::bad_alloc (or std::length_error) when memory runs out; the array is then left as it was.
  void Allocate(std::int32_t lb, std::int32_t ub, T fill) {
    platform::CheckAllocation();
    m_data.assign(Extent(lb, ub), fill);
    m_lb = lb;
    m_ub = ub;
  }
  // The bytes an allocation over lb..ub asks for.
  static std::uint64_t Bytes(std::int32_t lb, std::int32_t ub) { return Extent(lb, ub) * sizeof(T); }
  void Free() {
    m_data.clear();
    m_data.shrink_to_fit();
  }
  bool allocated() const { return !m_data.empty(); }
  std::int32_t lb() const { return m_lb; }
  std::int32_t ub() const { return m_ub; }

  T& operator()(std::int32_t i) { return m_data[static_cast<std::size_t>(i - m_lb)]; }
  const T& operator()(std::int32_t i) const { return m_data[static_cast<std::size_t>(i - m_lb)]; }
  void Fill(T value) { std::fill(m_data.begin(), m_data.end(), value); }

 private:
  std::int32_t m_lb = 0;
  std::int32_t m_ub = -1;
  std::vector<T> m_data;
};

// A 2D array indexed (i, j) over GridBounds, i running fastest in memory. Empty until allocated.
template <class T>
class Array2D {
 public:
  Array2D() = default;
  Array2D(const GridBounds& bounds, T fill) { Allocate(bounds, fill); }

  // Throws std::bad_alloc (or std::length_error) when memory runs out; the array is then left as it was.
  void Allocate(const GridBounds& bounds, T fill) {
    platform::CheckAllocation();
    m_data.assign(Extent(bounds.ILB, bounds.IUB) * Extent(bounds.JLB, bounds.JUB), fill);
    m_bounds = bounds;
    m_rows = Extent(bounds.ILB, bounds.IUB);
  }
  // The bytes an allocation over `bounds` asks for.
  static std::uint64_t Bytes(const GridBounds& bounds) {
    return static_cast<std::uint64_t>(Extent(bounds.ILB, bounds.IUB)) * Extent(bounds.JLB, bounds.JUB) *
           sizeof(T);
  }
  void Free() {
    m_data.clear();
    m_data.shrink_to_fit();
  }
  bool allocated() const { return !m_data.empty(); }
  const GridBounds& bounds() const { return m_bounds; }
  bool Contains(std::int32_t i, std::int32_t j) const {
    return i >= m_bounds.ILB && i <= m_bounds.IUB && j >= m_bounds.JLB && j <= m_bounds.JUB;
  }

  T& operator()(std::int32_t i, std::int32_t j) { return m_data[Offset(i, j)]; }
  const T& operator()(std::int32_t i, std::int32_t j) const { return m_data[Offset(i, j)]; }
  void Fill(T value) { std::fill(m_data.begin(), m_data.end(), value); }
  T* data() { return m_data.data(); }
  const T* data() const { return m_data.data(); }
  std::size_t size() const { return m_data.size(); }

 private:
  std::size_t Offset(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - m_bounds.ILB) + static_cast<std::size_t>(j - m_bounds.JLB) * m_rows;
  }
  GridBounds m_bounds;
  std::size_t m_rows = 0;
  std::vector<T> m_data;
};

// A 3D array indexed (i, j, k): i fastest, then j, then k (layers KLB..KUB).
template <class T>
class Array3D {
 public:
  Array3D() = default;
  // Throws std::bad_alloc (or std::length_error) when memory runs out; the array is then left as it was.
  void Allocate(const GridBounds& bounds, std::int32_t klb, std::int32_t kub, T fill) {
    platform::CheckAllocation();
    m_data.assign(Extent(bounds.ILB, bounds.IUB) * Extent(bounds.JLB, bounds.JUB) * Extent(klb, kub), fill);
    m_bounds = bounds;
    m_klb = klb;
    m_kub = kub;
    m_rows = Extent(bounds.ILB, bounds.IUB);
    m_cols = Extent(bounds.JLB, bounds.JUB);
  }
  // The bytes an allocation over `bounds` and layers klb..kub asks for.
  static std::uint64_t Bytes(const GridBounds& bounds, std::int32_t klb, std::int32_t kub) {
    return static_cast<std::uint64_t>(Extent(bounds.ILB, bounds.IUB)) * Extent(bounds.JLB, bounds.JUB) *
           Extent(klb, kub) * sizeof(T);
  }
  void Free() {
    m_data.clear();
    m_data.shrink_to_fit();
  }
  bool allocated() const { return !m_data.empty(); }
  const GridBounds& bounds() const { return m_bounds; }
  std::int32_t klb() const { return m_klb; }
  std::int32_t kub() const { return m_kub; }
  bool Contains(std::int32_t i, std::int32_t j, std::int32_t k) const {
    return i >= m_bounds.ILB && i <= m_bounds.IUB && j >= m_bounds.JLB && j <= m_bounds.JUB && k >= m_klb &&
           k <= m_kub;
  }
  T& operator()(std::int32_t i, std::int32_t j, std::int32_t k) { return m_data[Offset(i, j, k)]; }
  const T& operator()(std::int32_t i, std::int32_t j, std::int32_t k) const {
    return m_data[Offset(i, j, k)];
  }

 private:
  std::size_t Offset(std::int32_t i, std::int32_t j, std::int32_t k) const {
    return static_cast<std::size_t>(i - m_bounds.ILB) +
           (static_cast<std::size_t>(j - m_bounds.JLB) + static_cast<std::size_t>(k - m_klb) * m_cols) *
               m_rows;
  }
  GridBounds m_bounds;
  std::int32_t m_klb = 0;
  std::int32_t m_kub = -1;
  std::size_t m_rows = 0;
  std::size_t m_cols = 0;
  std::vector<T> m_data;
};

}  // namespace tavro
