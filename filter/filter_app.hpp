// The bathymetry filter program: reads Filter.dat in the working directory, builds the grid, the input depths
// and the water map from the input grid data file, filters the water depths and writes the output grid data
// file. Progress lines go to standard output; the message log and the used-keywords log are written in the
// working directory.
#pragma once

#include <string>
#include <vector>

namespace tavro::filter {

// Runs the whole program with the command-line arguments `args` (the program name left out) and returns its
// exit status: 0 on success, 1 after a stop, whose one-line message is then on standard error. Every call is
// a fresh run, as a new process would make it.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::filter
