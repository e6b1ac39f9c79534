// Reading a 2D window of a netCDF variable and turning its raw values into depths, as CF says packed and
// missing values are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

// How raw values of one variable become depths (metres, positive down).
struct ValueRules {
  std::optional<double> fillValue;    // _FillValue, or the library's default fill of the type
  std::vector<double> missingValues;  // missing_value (one or more)
  std::optional<double> validMin;     // valid_min / valid_range[0] (raw units)
  std::optional<double> validMax;     // valid_max / valid_range[1]
  double scale = 1.0;                 // scale_factor
  double offset = 0.0;                // add_offset
  bool positiveDown = false;          // the unpacked values are depths (else elevations)
  double landDepth = 0.0;             // depths at or below it are land
  std::optional<double> minDepth;     // shallower water is raised to it
};

// The packing, fill and valid-range attributes of a variable, and the sign and land rules of the options.
ValueRules ReadValueRules(int ncid, int varid, bool positiveDown, const NetcdfOptions& options);

// A run of columns of the file, [fileFirst, fileFirst + count) in its index order, laid out from column
// outFirst of the grid (reversed: the last file column first). A crop across the seam of a global grid joins
// two runs, one from each end of the file's longitudes.
struct ColumnRun {
  std::size_t fileFirst = 0;
  std::size_t count = 0;
  std::size_t outFirst = 0;
  bool reversed = false;
};

// A window of a 2D variable: `rowDim` (0 or 1) is the variable's dimension that runs along the rows (Y) of
// the grid; rows [row0, row0 + rows) and columns [col0, col0 + cols) in the file's index order, or the column
// runs `colRuns` when given (cols is then their total). With flipRows or flipCols the window is laid out
// reversed, so that the grid's rows and columns come out in increasing Y and X.
struct FieldWindow {
  int rowDim = 0;
  std::size_t row0 = 0;
  std::size_t rows = 0;
  std::size_t col0 = 0;
  std::size_t cols = 0;
  bool flipRows = false;
  bool flipCols = false;
  std::vector<ColumnRun> colRuns;
};

// Reads the window, strip by strip (only the window is ever read from the file), into `depth` (rows x cols,
// row by row) with the rules applied; -99 where a cell has no value or is land. Returns the number of cells
// without a value in the file. Stops on a read failure or on a value outside the 32-bit range.
std::size_t ReadDepths(int ncid, int varid, std::string_view fileName, const FieldWindow& window,
                       const ValueRules& rules, std::vector<float>& depth);

// The console line that says which sign convention was used and why.
void ReportSign(std::string_view variable, bool positiveDown, std::string_view reason);

}  // namespace tavro::netcdf_grid
