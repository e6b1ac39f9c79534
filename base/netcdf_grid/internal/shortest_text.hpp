// The shortest text that reads back as the same number: what the converter writes for every value and
// coordinate, so that a grid data file carries its netCDF numbers without loss. The list-directed reader of
// the base library takes it back exactly (it reads with correct rounding). Independent of the locale.
#pragma once

#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {

// text::ShortestText (platform/text_util.hpp), the exponent letter 'E' as Fortran writes it.
using text::ShortestText;

}  // namespace tavro::netcdf_grid
