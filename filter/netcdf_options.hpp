// The netCDF options of the filter: how a netCDF IN_BATIM is read, with the meanings and defaults of the
// converter's options (IN_VARIABLE, IN_POSITIVE, IN_LAND_DEPTH, IN_MIN_DEPTH and a <BeginRegion> ...
// <EndRegion> block of W E S N), and OUT_FORMAT (NETCDF or GRID_DATA; without it an OUT_BATIM ending in .nc
// is netCDF).
//
// Every one of them is optional, and a keyword is looked up only when the options file has its line, so that
// a file without them leaves the used-keywords log as it was.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "filter/filter_options.hpp"

namespace tavro::filter {

// Whether `word` is one of the keywords above.
bool IsNetcdfKeyword(std::string_view word);

// Reads the keywords found in the options file and the region block into `options.Netcdf`. A value or a
// block that cannot be read stops after a console line that names the file, the line and what is allowed
// (ERR180 to ERR186).
void ReadNetcdfKeywords(std::int32_t enterDataId, const OptionSources& sources, FilterOptions& options);

// The checks of the netCDF keywords, added to the option set's problems: an IN_POSITIVE other than DOWN or UP
// (ERR181), an IN_LAND_DEPTH below -55 (ERR182), an IN_MIN_DEPTH beyond the 32-bit depths (ERR183), a region
// with S not below N or E equal to W (ERR184), an OUT_FORMAT other than NETCDF or GRID_DATA (ERR186).
void CheckNetcdfKeywords(const FilterOptions& options, const OptionSources& sources,
                         std::vector<OptionProblem>& problems);

// Whether OUT_BATIM is written as a netCDF file.
bool WritesNetcdf(const FilterOptions& options);

}  // namespace tavro::filter
