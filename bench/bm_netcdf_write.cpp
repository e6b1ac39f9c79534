// The depth layouts of the netCDF writer on one 2000 x 2000 bathymetry in memory: chunks of whole-row strips
// (of 16 to 2000 rows) and squares, deflate levels 1 to 6 with the shuffle filter, and no compression. Each
// run writes the whole file (CF header, coordinates, depths) into the working directory; the counter gives
// the file's bytes, the other half of the choice.
//
// The depths are those of a filtered bathymetry: a smooth relief (shelf, slope, abyss and long waves) whose
// 32-bit values carry noise in their last digits, as an average of neighbours does, with 12 % land.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/hash.hpp"
#include "netcdf_grid/internal/depth_layout.hpp"
#include "netcdf_grid/netcdf_grid.hpp"

namespace {

namespace nc = tavro::netcdf_grid;

constexpr std::size_t kRows = 2000;
constexpr std::size_t kColumns = 2000;

using tavro::bench::Hash;

const nc::Bathymetry& TheBathymetry() {
  static const nc::Bathymetry bathymetry = [] {
    nc::Bathymetry b;
    b.coordinateType = 5;
    b.rows = kRows;
    b.cols = kColumns;
    for (std::size_t j = 0; j <= kColumns; ++j) b.xEdges.push_back(100.0 * static_cast<double>(j));
    for (std::size_t i = 0; i <= kRows; ++i) b.yEdges.push_back(100.0 * static_cast<double>(i));
    b.depth.resize(kRows * kColumns);
    for (std::size_t i = 0; i < kRows; ++i) {
      for (std::size_t j = 0; j < kColumns; ++j) {
        const double x = static_cast<double>(j);
        const double coast = 240.0 + 40.0 * std::sin(static_cast<double>(i) / 61.0);
        const double shelf = std::tanh((x - coast - 60.0) / 8.0);
        const double depth =
            1.0 + 1900.0 * (shelf + 1.0) +
            150.0 * std::sin(x / 97.0) * std::cos(static_cast<double>(i) / 53.0) +
            static_cast<double>(Hash(static_cast<std::uint32_t>(i * kColumns + j)) % 1000) / 997.0;
        b.depth[i * kColumns + j] = x < coast ? nc::kNoDepth : static_cast<float>(depth);
      }
    }
    return b;
  }();
  return bathymetry;
}

void WriteLayout(benchmark::State& state) {
  nc::DepthLayout layout;
  layout.chunkRows = static_cast<std::size_t>(state.range(0));
  layout.chunkCols = static_cast<std::size_t>(state.range(1));
  layout.deflateLevel = static_cast<int>(state.range(2));
  const nc::Bathymetry& b = TheBathymetry();
  nc::Provenance provenance;
  provenance.program = "bm_netcdf_write";
  provenance.utcSeconds = 0;
  for (auto _ : state) nc::WriteNetcdfBathymetry(b, "bench", "bm_netcdf_write.nc", provenance, true, layout);
  struct stat info {};
  if (stat("bm_netcdf_write.nc", &info) == 0) state.counters["bytes"] = static_cast<double>(info.st_size);
  std::remove("bm_netcdf_write.nc");
}

// {chunk rows, chunk columns (0: all), deflate level}; the default layout is {0, 0, 1}.
BENCHMARK(WriteLayout)
    ->ArgNames({"rows", "cols", "level"})
    ->Args({2000, 0, 4})  // one chunk of the whole grid at level 4 (the layout before)
    ->Args({2000, 0, 1})
    ->Args({0, 0, 1})  // the default: whole rows making 1 MiB (131 rows here)
    ->Args({0, 0, 2})
    ->Args({0, 0, 4})
    ->Args({0, 0, 6})
    ->Args({16, 0, 1})
    ->Args({512, 0, 1})
    ->Args({256, 256, 1})
    ->Args({512, 512, 1})
    ->Args({0, 0, 0})  // no compression
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
