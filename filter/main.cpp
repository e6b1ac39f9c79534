// TavroBatimFilter: smooths the bathymetry named in Filter.dat.
#include "filter/filter_app.hpp"

int main(int argc, char** argv) { return tavro::filter::Run({argv + 1, argv + argc}); }
