// TavroBathyReport: the figures and the picture of a bathymetry before and after smoothing.
#include "tools/bathy_report/bathy_report.hpp"

int main(int argc, char** argv) { return tavro::bathy_report::Run({argv + 1, argv + argc}); }
