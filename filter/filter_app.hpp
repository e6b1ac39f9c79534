// The bathymetry filter program: reads Filter.dat in the working directory, builds the grid, the input depths and
// the water map from the input grid data file, filters the water depths and writes the output grid data file.
#pragma once

namespace tavro::filter {

// Runs the whole program; returns the exit status (0). Every failure stops the process with status 1.
int Run();

}  // namespace tavro::filter
