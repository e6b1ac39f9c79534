// The command line of TavroGridConvert.
#pragma once

#include <string>
#include <vector>

#include "tools/grid_convert/internal/convert.hpp"

namespace tavro::grid_convert {

struct Arguments {
  bool help = false;
  ConvertOptions options;
  std::string netcdfOnlyOption;  // the first option given that only a netCDF input takes, if any
};

// Parses the arguments (the program name left out). A malformed command line stops, after a console line
// that says what is wrong.
Arguments ParseArguments(const std::vector<std::string>& args);

// The whole command without the stop handling of Run: a stop leaves it as the Stop exception (tests check
// its message in-process). Returns the exit status of a run that does not stop.
int Convert(const std::vector<std::string>& args);

// The --help text.
void PrintUsage();

}  // namespace tavro::grid_convert
