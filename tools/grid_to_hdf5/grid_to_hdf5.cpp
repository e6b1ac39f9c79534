#include "tools/grid_to_hdf5/grid_to_hdf5.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"

namespace tavro::grid_to_hdf5 {

namespace {

struct Arguments {
  std::string gridFile;
  std::string outFile;
};

Arguments ReadArguments(const app::Arguments& given) {
  Arguments arguments;
  arguments.gridFile = given.positionals()[0];
  arguments.outFile = given.positionals()[1];
  // Replacing the grid data file by its own HDF5 copy would lose it.
  std::error_code error;
  if (std::filesystem::equivalent(arguments.gridFile, arguments.outFile, error)) {
    console::ListLine("The output file ", arguments.outFile, " is the grid data file itself");
    StopWithMessage("ReadArguments - TavroGridToHDF5 - ERR02");
  }
  return arguments;
}

// The field over `window` as "Bathymetry" and its water map as "MappingPoints2D", side by side a block of
// columns at a time: the map is worked out block by block and neither dataset needs a copy of the field.
void WriteField(std::int32_t hdf5Id, const Array2D<float>& field, const GridBounds& window) {
  HDF5ColumnWriter<float> bathymetry;
  if (bathymetry.Begin(hdf5Id, "/Grid", "Bathymetry", "m") != STATUS_OK)
    StopWithMessage("Convert - TavroGridToHDF5 - ERR08");
  HDF5ColumnWriter<std::int32_t> mapping;
  if (mapping.Begin(hdf5Id, "/Grid", "MappingPoints2D", "-") != STATUS_OK)
    StopWithMessage("Convert - TavroGridToHDF5 - ERR09");
  const auto rows = static_cast<std::size_t>(bathymetry.Rows());
  const auto allColumns = static_cast<std::int32_t>(Extent(window.JLB, window.JUB));
  if (rows == 0) {  // an empty window: its columns have no values
    bathymetry.Write(nullptr, allColumns);
    mapping.Write(nullptr, allColumns);
  } else if (allColumns > 0) {
    // The window lies inside the field's bounds (a U or V field has the extra column or row).
    if (!field.Contains(window.ILB, window.JLB) || !field.Contains(window.IUB, window.JUB))
      StopWithMessage("Convert - TavroGridToHDF5 - ERR08");
  }
  const std::int32_t blockColumns = std::max(bathymetry.BlockColumns(), 1);
  std::vector<float> depths(rows * static_cast<std::size_t>(blockColumns));
  std::vector<std::int32_t> water(depths.size());
  for (std::int32_t j0 = window.JLB; rows > 0 && j0 <= window.JUB; j0 += blockColumns) {
    const std::int32_t columns = std::min(blockColumns, window.JUB + 1 - j0);
    for (std::int32_t c = 0; c < columns; ++c) {
      const float* column = &field(window.ILB, j0 + c);
      const std::size_t at = static_cast<std::size_t>(c) * rows;
      for (std::size_t k = 0; k < rows; ++k) {
        depths[at + k] = column[k];
        water[at + k] = column[k] >= -50.0f ? 1 : 0;
      }
    }
    bathymetry.Write(depths.data(), columns);
    mapping.Write(water.data(), columns);
  }
  bathymetry.Finish();
  mapping.Finish();
}

void Convert(const Arguments& arguments) {
  // A netCDF file is read as the grid data file the converter makes of it; messages keep the name given.
  // Read by the grid, then the field on it: once.
  const netcdf_grid::GridDataInput input(netcdf_grid::DefaultInputOptions(arguments.gridFile),
                                         "Convert - TavroGridToHDF5 - ERR14", true);
  std::int32_t gridId = 0;
  ConstructHorizontalGrid(gridId, input.path());
  std::int32_t gridDataId = 0;
  GridDataOptions options;
  options.fileName = input.path();
  try {
    ConstructGridData(gridDataId, gridId, options);
  } catch (const Stop& stop) {
    // A time-varying field needs a clock and would rewrite its evolution file when released: not for a copy.
    if (stop.Is("ReadGridDataFile", "ModuleGridData", "ERR50"))
      console::ListLine("The field of ", arguments.gridFile,
                        " varies in time (EVOLUTION : 1); TavroGridToHDF5 copies fields that do not");
    throw;
  }

  std::int32_t hdf5Id = 0;
  ConstructHDF5(hdf5Id, arguments.outFile, HDF5_ACCESS_CREATE);
  if (WriteHorizontalGrid(gridId, hdf5Id) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR04");

  // The field's cells: the grid's WorkSize, one column wider for values on U faces, one row for V faces.
  GridBounds window;
  std::int32_t typeZUV = TypeZ;
  if (GetHorizontalGridSize(gridId, nullptr, &window) != STATUS_OK ||
      GetGridDataType(gridDataId, typeZUV) != STATUS_OK)
    StopWithMessage("Convert - TavroGridToHDF5 - ERR05");
  if (typeZUV == TypeU) window.JUB += 1;
  if (typeZUV == TypeV) window.IUB += 1;

  const Array2D<float>* field = nullptr;
  if (GetGridData(gridDataId, field) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR12");
  if (HDF5SetWindow(hdf5Id, {.ILB = window.ILB, .IUB = window.IUB, .JLB = window.JLB, .JUB = window.JUB}) !=
      STATUS_OK)
    StopWithMessage("Convert - TavroGridToHDF5 - ERR07");
  WriteField(hdf5Id, *field, window);
  if (UngetGridData(gridDataId, field) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR10");

  // The last user of the HDF5 instance closes the file, which then takes its name.
  if (KillHDF5(hdf5Id) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR11");
  if (KillGridData(gridDataId) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR12");
  if (KillHorizontalGrid(gridId) != STATUS_OK) StopWithMessage("Convert - TavroGridToHDF5 - ERR13");
}

}  // namespace

const app::Program& CommandLine() {
  static const app::Program program{
      .name = "TavroGridToHDF5",
      .purpose = "write the grid and the field of a grid data file into an HDF5 file",
      .about = R"(Writes the horizontal grid and the field of a grid data file into a new HDF5 file,
so that HDF5 tools (h5dump, h5py, HDFView) show where every cell lies and what it
holds. The group /Grid gets:
  ConnectionX, ConnectionY  corner nodes, metric coordinates (units "m")
  Longitude, Latitude       corner nodes, geographic position in degrees,
                            longitudes in [-180, 180) (-9.9E15 on metric
                            grids and where a corner is missing)
  Define Cells              1 where a cell has its four corners (only for grids
                            given by corners)
  Bathymetry                the field, one value per cell, in the units of the
                            file ("m")
  MappingPoints2D           1 where the field is -50 or more, else 0
Every dataset carries Minimum and Maximum attributes (and Units). Arrays are
stored with i (the row, Y direction) varying fastest, so tools list their
extents as (columns, rows): cell (i, j) is element [j - JLB][i - ILB]. The node
arrays have one row and one column more than the cells.)",
      .positionals = {{.name = "GRID_DATA_FILE", .help = "the grid data file to copy"},
                      {.name = "OUT.h5",
                       .help = "the HDF5 file to write, under a temporary name beside it; it replaces an "
                               "existing file only once complete"}},
      .options = {},
      .notes = {}};
  return program;
}

int Run(const std::vector<std::string>& args) {
  // A stopped run's HDF5 file (a temporary file beside OUT.h5) goes with the reset that follows the stop.
  return app::RunProgram(CommandLine(), args, [](const app::Arguments& given) {
    Convert(ReadArguments(given));
    return 0;
  });
}

}  // namespace tavro::grid_to_hdf5
