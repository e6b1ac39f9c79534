// What the fuzz targets that give the converter a netCDF file let through.
//
// The size limit: a few bytes of header can declare a grid of billions of cells, which the converter rightly
// takes on a machine with the memory for it, but which would make one input take minutes.
//
// The formats: only the classic ones (CDF-1, CDF-2, CDF-5), and only with a header whose every count and
// length fits in the file. The netCDF and HDF5 libraries of Debian 12 (netCDF 4.9.0, HDF5 1.10.8) crash on
// damaged files before any code of ours sees them, and no caller can prevent it: a netCDF-4 (HDF5) file
// with a damaged attribute overruns memory inside H5HG_read (ncdump crashes on it as well), and a classic
// header that declares an attribute of gigabytes makes nc_open take them (1.8 GB for a 613-byte file), or,
// where they are not there, crash on its way out (NC_hashmapfree). regressions/convert_netcdf/ keeps such
// files; the fuzzers cover the converter on what those libraries survive. A classic header that gives a
// variable a type its format has not makes nc_open divide by zero: that one the converter refuses before
// the library opens the file, so it is fuzzed.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::fuzz {

// Whether the converter's fuzz targets take the file `bytes`: a classic netCDF file with a whole header, or
// bytes that are no netCDF file at all (the converter reads those as a grid data file).
inline bool FuzzableNetcdf(std::string_view bytes) {
  if (bytes.substr(0, 4) == std::string_view("\x89HDF", 4)) return false;
  if (bytes.size() < 4 || bytes.substr(0, 3) != "CDF" || (bytes[3] != 1 && bytes[3] != 2 && bytes[3] != 5))
    return true;
  // A whole header whose data lies within the file (the converter refuses a file cut short when it opens
  // it; the fuzzing keeps to whole files so that its inputs reach past that check).
  const std::uint64_t dataEnd = netcdf_grid::ClassicDataEnd(bytes);
  return dataEnd > 0 && dataEnd <= bytes.size();
}

inline constexpr std::size_t kMaxNetcdfDimension = 4096;
inline constexpr std::size_t kMaxNetcdfValues = 20000;

// Whether every dimension and variable of the file's root group is within the limits; a file the library
// does not open is small (the converter stops on it before reading anything).
inline bool SmallNetcdf(std::string_view name) {
  // A variable of a type its format has not makes the library divide by zero as it opens the file; the
  // converter refuses such a file before the library sees it, so it may go through without being opened here.
  if (std::FILE* file = std::fopen(std::string(name).c_str(), "rb")) {
    std::string head(std::size_t{1} << 16, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    if (netcdf_grid::ClassicUnknownVariableType(head)) return true;
  }
  int ncid = -1;
  if (nc_open(std::string(name).c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return true;
  bool small = true;
  int dimensions = 0;
  int variables = 0;
  if (nc_inq(ncid, &dimensions, &variables, nullptr, nullptr) != NC_NOERR) dimensions = variables = 0;
  for (int dimid = 0; small && dimid < dimensions; ++dimid) {
    std::size_t length = 0;
    small = nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR || length <= kMaxNetcdfDimension;
  }
  for (int varid = 0; small && varid < variables; ++varid) {
    int rank = 0;
    if (nc_inq_varndims(ncid, varid, &rank) != NC_NOERR || rank <= 0 || rank > NC_MAX_VAR_DIMS) continue;
    std::vector<int> dims(static_cast<std::size_t>(rank));
    if (nc_inq_vardimid(ncid, varid, dims.data()) != NC_NOERR) continue;
    double values = 1.0;
    for (const int dimid : dims) {
      std::size_t length = 0;
      if (nc_inq_dimlen(ncid, dimid, &length) == NC_NOERR) values *= static_cast<double>(length);
    }
    small = values <= static_cast<double>(kMaxNetcdfValues);
  }
  nc_close(ncid);
  return small;
}

}  // namespace tavro::fuzz
