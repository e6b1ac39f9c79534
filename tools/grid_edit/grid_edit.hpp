// TavroGridEdit IN.dat OUT.dat [options]: the mask and depth edits a grid needs before it is smoothed (hand
// edits, the mask of another file, water bodies cut off from the sea, small islands, dead ends, one-cell
// channels, a depth range), each step only when asked and in a fixed order, with a record of every cell
// changed.
//
// OUT.dat keeps the grid of IN.dat (its header keys, coordinates and comments), written by the base
// library's grid data writer: whole or not at all, an existing file replaced only once the new one is
// complete. The steps themselves are in tools/grid_edit/edit_steps.hpp.
#pragma once

#include <string>
#include <vector>

namespace tavro::app {
struct Program;
}  // namespace tavro::app

namespace tavro::grid_edit {

// The declaration of the command line (the usage, --help and the manual page come from it).
const app::Program& CommandLine();

// Runs the command on its arguments (without the program name). Returns the exit status: 0 on success (and
// for --help and --version), 1 after a stop, whose message went to standard error, 2 for a bad command line.
int Run(const std::vector<std::string>& args);

}  // namespace tavro::grid_edit
