// The bathymetry filter program: reads its options file (Filter.dat in the working directory unless the
// command line names another), builds the grid, the input depths and the water map from the input grid data
// file, filters the water depths and writes the output grid data file. Progress lines go to standard output;
// the message log and the used-keywords log are written in the working directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro::filter {

// What the command line asks for. No argument runs the filter on Filter.dat; one argument that does not
// start with "-" (or any argument after "--") names the options file instead.
struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  std::string optionsFile = "Filter.dat";  // for Run
  std::string problem;                     // for UsageError: what is wrong, one line
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help (several lines, no final newline) and the line of --version.
std::string_view Usage();
std::string_view Version();

// Runs the whole program with the command-line arguments `args` (the program name left out) and returns its
// exit status: 0 on success (and for --help and --version, which print on standard output and touch no
// file), 1 after a stop, whose one-line message is then on standard error, 2 for a bad command line (the
// problem and the usage on standard error, no file touched). Every call is a fresh run, as a new process
// would make it.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::filter
