// TavroGridConvert: netCDF bathymetries to grid data files and back.
#include "tools/grid_convert/grid_convert.hpp"

int main(int argc, char** argv) { return tavro::grid_convert::Run({argv + 1, argv + argc}); }
