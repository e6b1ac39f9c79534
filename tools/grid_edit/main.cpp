// TavroGridEdit: edits the land/water mask and the depths of a grid data file.
#include "tools/grid_edit/grid_edit.hpp"

int main(int argc, char** argv) { return tavro::grid_edit::Run({argv + 1, argv + argc}); }
