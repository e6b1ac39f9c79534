// The bathymetry filter program: reads its options file (Filter.dat in the working directory unless the
// command line names another), builds the grid, the input depths and the water map from the input grid data
// file, filters the water depths and writes the output grid data file. Progress lines go to standard output;
// the message log and the used-keywords log are written in the working directory.
#pragma once

#include <string>
#include <vector>

namespace tavro::app {
struct Program;
}  // namespace tavro::app

namespace tavro::filter {

// The declaration of the command line: an optional options file, no option of its own.
const app::Program& CommandLine();

// Runs the whole program with the command-line arguments `args` (the program name left out) and returns its
// exit status: 0 on success (and for --help and --version, which print on standard output and touch no
// file), 1 after a stop, whose one-line message is then on standard error, 2 for a bad command line (the
// problem and the usage on standard error, no file touched). Every call is a fresh run, as a new process
// would make it.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::filter
