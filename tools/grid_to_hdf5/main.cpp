// TavroGridToHDF5: writes the grid and the field of a grid data file into an HDF5 file.
#include "tools/grid_to_hdf5/grid_to_hdf5.hpp"

int main(int argc, char** argv) { return tavro::grid_to_hdf5::Run({argv + 1, argv + argc}); }
