// How the depth variable of a netCDF output is laid out on disk: for the writer, and for the benchmark that
// measures the choices.
#pragma once

#include <cstddef>
#include <string_view>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

struct DepthLayout {
  std::size_t chunkRows = 0;  // rows of a chunk; 0: whole rows making about 1 MiB (DefaultChunkRows)
  std::size_t chunkCols = 0;  // columns of a chunk; 0: every column
  int deflateLevel = 1;       // 1 to 9, with the shuffle filter; 0: no compression
};

// As many whole rows (of `cols` 32-bit depths) as make about 1 MiB, one at least, `rows` at most.
std::size_t DefaultChunkRows(std::size_t rows, std::size_t cols);

// WriteNetcdfBathymetry with a layout of the depths other than the default.
void WriteNetcdfBathymetry(const Bathymetry& bathymetry, std::string_view sourceName, std::string_view output,
                           const Provenance& provenance, bool quiet, const DepthLayout& layout);

}  // namespace tavro::netcdf_grid
