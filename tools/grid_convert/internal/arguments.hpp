// The command line of TavroGridConvert.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::grid_convert {

// The reading and writing of bathymetries is the base library's, shared with every other program.
using namespace netcdf_grid;

struct Arguments {
  NetcdfOptions options;
  std::string netcdfOnlyOption;  // the first option given that only a netCDF input takes, if any
};

// Reads the values of a command line whose shape the skeleton has checked (two files). A value the option
// cannot take throws app::UsageError with the line that says why.
Arguments ReadArguments(const app::Arguments& given);

// The whole command after the command line, without the stop handling of Run: a stop leaves it as the Stop
// exception (tests check its message in-process). Returns the exit status of a run that does not stop.
int Convert(const app::Arguments& given);

// The same from the arguments (the program name left out), for tests: a command line that does not ask for
// a conversion (a bad one, --help, --version) throws app::UsageError with its problem.
int Convert(const std::vector<std::string>& args);

}  // namespace tavro::grid_convert
