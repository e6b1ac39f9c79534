// Longitudes across the 0/360 seam and the antimeridian: grids come with their longitudes in 0..360 or in
// -180..180, so a grid that crosses the seam of its file's range has a jump of a whole turn between two
// neighbouring points. The grid module maps every corner by its distance in degrees from the middle of the
// grid, so such a jump would make cells that span the globe; every longitude is therefore made continuous
// before it is used.
#pragma once

#include <cstddef>
#include <vector>

namespace tavro::netcdf_grid {

// The value of `lon` moved by whole turns to within half a turn of `near`.
double NearestTurn(double lon, double near);

// Makes the rows x cols longitudes (row by row, column fastest; a 1D axis is one row) continuous: the first
// keeps its value, each other point of the first row moves by whole turns to within half a turn of the point
// before it, and each point of a later row to within half a turn of the point above it. When that moved any
// point (the grid crosses the seam of the file's range), the whole set then moves by whole turns into
// -180..180 if it fits there, else into 0..360 if it fits there. Non-finite values are left as they are (the
// caller refuses them). Returns whether any value changed.
bool UnwrapLongitudes(std::vector<double>& lon, std::size_t rows, std::size_t cols);

}  // namespace tavro::netcdf_grid
