// TavroBatimFilter: smooths the bathymetry named in Filter.dat. Takes no arguments.
#include "filter/filter_app.hpp"

int main() { return tavro::filter::Run(); }
