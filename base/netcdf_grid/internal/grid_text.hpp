// The converter's grid data text made in memory, for the programs that read a netCDF input as that text.
#pragma once

#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/memory.hpp"

namespace tavro::netcdf_grid {

// The bytes WriteGridDataFile writes for `bathymetry` (which must pass CheckWritable), made in memory.
// Throws std::bad_alloc when they cannot be had.
platform::ByteBlock GridDataFileText(const Bathymetry& bathymetry);

}  // namespace tavro::netcdf_grid
