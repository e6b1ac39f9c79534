// The bathymetry filter program: reads Filter.dat in the working directory, builds the grid, the input depths
// and the water map from the input grid data file, filters the water depths and writes the output grid data
// file. Progress lines go to standard output; the message log and the used-keywords log are written in the
// working directory.
#pragma once

namespace tavro::filter {

// Runs the whole program; returns the exit status (0). Every failure stops the process at once with a
// one-line message on standard error and exit status 1.
int Run();

}  // namespace tavro::filter
