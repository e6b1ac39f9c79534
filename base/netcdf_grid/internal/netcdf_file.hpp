// A thin owner of a netCDF-C file handle and the few queries the readers make, each failure turned into a
// stop with the library's own explanation on the console line before it.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

// An open netCDF file, closed when the object dies (also on the way up from a stop).
class NcFile {
 public:
  NcFile() = default;
  ~NcFile();
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  // `stopMessage` is the stop of a failure.
  void Open(std::string_view path, int mode, std::string_view stopMessage);
  void Create(std::string_view path, int mode, std::string_view stopMessage);
  // Closes the file, writing what is pending; a failure stops.
  void Close(std::string_view stopMessage);

  int id() const { return m_id; }
  const std::string& name() const { return m_name; }  // the name shown in messages
  // The name messages give the file from now on: an output's target while the file is its temporary file.
  void ShowAs(std::string_view name) { m_name = std::string(name); }

 private:
  int m_id = -1;
  std::string m_name;
};

// Stops with `stopMessage` when `status` is not NC_NOERR, after a console line naming the file, what was
// being done and the library's reason.
void CheckNc(int status, std::string_view fileName, std::string_view what, std::string_view stopMessage);

std::string VariableName(int ncid, int varid);
std::string DimensionName(int ncid, int dimid);
std::size_t DimensionLength(int ncid, int dimid);
std::vector<int> VariableDimensions(int ncid, int varid);
nc_type VariableType(int ncid, int varid);
std::optional<int> FindVariable(int ncid, std::string_view name);
// The names of every variable with two dimensions, comma separated ("none" when there is none).
std::string TwoDimensionalVariables(int ncid);

// A text attribute, without trailing blanks and NULs; nothing when absent or not text.
std::optional<std::string> TextAttribute(int ncid, int varid, const char* name);
// A numeric attribute's values as 64-bit reals; nothing when absent or not numeric.
std::optional<std::vector<double>> NumberAttribute(int ncid, int varid, const char* name);

// Whether a field holds depths (positive down) rather than elevations: --positive, else its attributes,
// else its name; `reason` says which.
bool GuessPositiveDown(int ncid, int varid, const NetcdfOptions& options, std::string& reason);

// A ROMS grid file: whether the file (already open as `ncid`) is one, and reading its h.
bool IsRomsGrid(int ncid, const std::optional<std::string>& variable);
Bathymetry ReadRomsBathymetry(int ncid, const NetcdfOptions& options, bool gridOnly = false);

// The grid corners of a ROMS grid file (open as `ncid`), as ReadRomsBathymetry gives them, and whether its
// coordinates are geographic.
void RomsCorners(int ncid, std::string_view fileName, std::size_t rows, std::size_t cols, bool geographic,
                 std::vector<double>& nodeX, std::vector<double>& nodeY);

// `text` in lower case (ASCII).
std::string Lower(std::string_view text);

}  // namespace tavro::netcdf_grid
