// TavroGridToHDF5 GRID_DATA_FILE OUT.h5: the horizontal grid and the field of a grid data file as an HDF5
// file, for HDF5 tools (h5dump, h5py, HDFView) to show where every cell lies and what it holds.
//
// OUT.h5 gets the group "/Grid" with the grid's corner nodes as WriteHorizontalGrid writes them (ConnectionX,
// ConnectionY, Longitude, Latitude, and Define Cells for grids given by corners), the field as "Bathymetry"
// (units "m") and "MappingPoints2D" (1 where the field is -50 or more, else 0; units "-"), both over the
// field's cells. The file is written under a temporary name and takes its name only when complete.
#pragma once

#include <string>
#include <vector>

namespace tavro::app {
struct Program;
}  // namespace tavro::app

namespace tavro::grid_to_hdf5 {

// The declaration of the command line (the usage, --help and the manual page come from it).
const app::Program& CommandLine();

// Runs the command on its arguments (without the program name). Returns the exit status: 0 on success (and
// for --help and --version), 1 after a stop, whose message went to standard error, 2 for a bad command line.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::grid_to_hdf5
