// TavroGridConvert: the companion command that brings netCDF bathymetries to the grid data file the filter
// reads, and the filter's results back to netCDF.
//
//   TavroGridConvert IN.nc OUT.dat [options]
//   TavroGridConvert IN.dat OUT.nc
//   TavroGridConvert FILTERED.dat --into ROMS_GRID.nc OUT.nc
//
// The options are declared once, in CommandLine (arguments.cpp).
// The direction is taken from the content of IN (a netCDF file or a grid data file), not from its name.
// Outputs are written under a temporary name beside the target and renamed only when complete.
#pragma once

#include <string>
#include <vector>

namespace tavro::app {
struct Program;
}  // namespace tavro::app

namespace tavro::grid_convert {

// The declaration of the command line.
const app::Program& CommandLine();

// Runs the command with the command-line arguments `args` (the program name left out) and returns its exit
// status: 0 on success (also for --help and --version), 1 after a stop, whose one-line message is then on
// standard error, 2 for a bad command line.
// Every call is a fresh run, as a new process would make it.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::grid_convert
