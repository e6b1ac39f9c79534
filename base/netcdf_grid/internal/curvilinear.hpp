// Curvilinear grids in netCDF files: what a coordinate variable is (shared with the regular reader), CF
// fields on 2D coordinates with cell bounds (the form Tavro's own curvilinear outputs take), and the pieces
// the ROMS reader and the CF reader share once each has its cell corners.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "netcdf_grid/netcdf_grid.hpp"

namespace tavro::netcdf_grid {

enum class AxisKind { None, X, Y };

struct AxisInfo {
  AxisKind kind = AxisKind::None;
  bool geographic = false;
  double toMetres = 1.0;  // metric axes in kilometres are converted
};

// What a coordinate variable (1D or 2D) is, from its units, standard_name and axis attributes, else its name.
AxisInfo ClassifyAxis(int ncid, int varid);

// The 2D coordinate variables of a field: those its `coordinates` attribute names that lie on the field's
// own two dimensions, one telling X (longitude or projection x), one telling Y.
struct CurvilinearAxes {
  int xVar = -1;
  int yVar = -1;
  AxisInfo x;
  AxisInfo y;
};

// Whether `varid` is a numeric 2D field on 2D X/Y coordinate variables; nothing otherwise. Their bounds are
// not looked at here: a field that names such coordinates is read as curvilinear, and missing or misshapen
// bounds are then refused with a line rather than the field passed over.
std::optional<CurvilinearAxes> CurvilinearAxesOf(int ncid, int varid);

// The field `varid` on its 2D coordinates, as a curvilinear grid: the cell corners from the CF bounds (four
// vertices a cell, counter-clockwise from the corner of lowest indices), each inner node checked to be the
// same corner of the four cells around it. Stops on every failure.
Bathymetry ReadCurvilinearBathymetry(int ncid, int varid, const CurvilinearAxes& axes,
                                     const NetcdfOptions& options, bool gridOnly);

// Refuses a curvilinear grid of rows x cols cells that has no cell, more rows or columns than a grid data
// file holds, or more than the machine's memory; the stops are "<routine> - <program> - ERR06/07/08".
void CheckCurvilinearSize(std::string_view fileName, std::string_view field, std::size_t rows,
                          std::size_t cols, std::string_view routine);

// The reference point of a curvilinear grid's header (LATITUDE / LONGITUDE): its middle node.
void SetMiddleReference(Bathymetry& bathymetry);

// Keeps the file's own cell centres (rows x cols, row by row) for a netCDF output of the same grid; the
// longitudes of a geographic grid are moved by whole turns next to the middle of their cell's corners.
void KeepCentres(Bathymetry& bathymetry, std::vector<double> xCentres, std::vector<double> yCentres);

}  // namespace tavro::netcdf_grid
