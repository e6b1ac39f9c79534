// The stop messages of the netCDF module, "<routine> - <program> - <code>": the program named is the one that
// runs (RunningProgram), so that a user of the filter or of a companion command is told of the program he
// ran, and TavroGridConvert, whose reader this was first, outside a program's run. No program has routines of
// the module's names, so every message stays unique in every program.
#pragma once

#include <string>
#include <string_view>

#include "global_data/global_data.hpp"

namespace tavro::netcdf_grid {

inline std::string StopText(std::string_view routine, std::string_view code) {
  const std::string_view running = RunningProgram();
  std::string text(routine);
  text.append(" - ").append(running.empty() ? std::string_view("TavroGridConvert") : running);
  text.append(" - ").append(code);
  return text;
}

}  // namespace tavro::netcdf_grid
