// Writing a Provenance into an open netCDF file (in define mode): the history and the named parameters.
#pragma once

#include <string_view>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

// Puts the global `history` (History of `provenance`) and every attribute of `provenance`; a failure stops
// with `stopMessage` after a line naming `fileName` and the attribute.
void PutProvenance(int ncid, const Provenance& provenance, std::string_view fileName,
                   std::string_view stopMessage);

}  // namespace tavro::netcdf_grid
