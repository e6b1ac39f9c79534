// The evolution file of a time-varying field.
//
// This build has no HDF5 layer yet, so neither hook touches a file: a time-varying field keeps the values of
// its grid data file (which is also what happens when the evolution file does not exist), and nothing is
// written when the instance goes. ReadGridDataFile has already checked what a time-varying field needs (a
// time instance, a 2D field, the EVOLUTION_FILE key), and GridData2DInitial holds the field as first read, so
// the HDF5 reading and writing only have to fill these two functions in.
#include "grid_data/internal/record.hpp"

namespace tavro::grid_data {

void ReadFileEvolution(GridDataRecord& record) { static_cast<void>(record); }

void WriteFileEvolution(GridDataRecord& record) { static_cast<void>(record); }

}  // namespace tavro::grid_data
