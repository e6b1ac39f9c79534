// The fixture of the HDF5 layer tests: a fresh process state in a fresh working directory, and small arrays
// whose every value tells where it sits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

class HDF5Test : public testing::Test {
 protected:
  // Every instance goes (its files closed) before the directory does.
  void TearDown() override { ResetProcessState(); }

  std::int32_t Create(const std::string& name) {
    std::int32_t id = 0;
    ConstructHDF5(id, name, HDF5_ACCESS_CREATE);
    return id;
  }
  std::int32_t Open(const std::string& name, std::int32_t access = HDF5_ACCESS_READ) {
    std::int32_t id = 0;
    ConstructHDF5(id, name, access);
    return id;
  }
  void Kill(std::int32_t& id) { EXPECT_EQ(KillHDF5(id), STATUS_OK); }

  // The names in the working directory, sorted.
  std::vector<std::string> Files() const { return FileNames(m_dir.path()); }

  TempDir m_dir;
};

// A 2D array over `bounds` whose value at (i, j) is 100 i + j (plus `offset`).
template <class T>
Array2D<T> Numbered(const GridBounds& bounds, T offset = T{0}) {
  Array2D<T> a(bounds, T{0});
  for (std::int32_t j = bounds.JLB; j <= bounds.JUB; ++j)
    for (std::int32_t i = bounds.ILB; i <= bounds.IUB; ++i) a(i, j) = static_cast<T>(100 * i + j) + offset;
  return a;
}

inline GridBounds Bounds(std::int32_t ilb, std::int32_t iub, std::int32_t jlb, std::int32_t jub) {
  GridBounds b;
  b.ILB = ilb;
  b.IUB = iub;
  b.JLB = jlb;
  b.JUB = jub;
  return b;
}

inline HDF5Window Window2D(std::int32_t ilb, std::int32_t iub, std::int32_t jlb, std::int32_t jub) {
  return {.ILB = ilb, .IUB = iub, .JLB = jlb, .JUB = jub};
}

}  // namespace tavro::test
