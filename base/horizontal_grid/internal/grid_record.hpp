// The record of one horizontal grid instance and the module's instance list. Private to the module.
//
// The record owns every array of the grid as a value member, so destroying the record (the last kill) frees
// all of them at once; nothing is freed by hand. Arrays that a grid of some kind does not use stay empty.
#pragma once

#include <cstdint>
#include <string>

#include "global_data/arrays.hpp"
#include "global_data/registry.hpp"

namespace tavro::horizontal_grid {

struct HorizontalGridInstance {
  std::int32_t InstanceID = 0;

  // Node positions as read from the file (units of COORD_TIP): XX over WorkSize.JLB..JUB+2, YY over
  // WorkSize.ILB..IUB+2; values for JLB..JUB+1 and ILB..IUB+1. Fill value when the grid is given by corners.
  Array1D<float> XX;
  Array1D<float> YY;

  float OriginX = kRealFill;       // ORIGIN, units of XX
  float OriginY = kRealFill;       // ORIGIN, units of YY
  float RefLatitude = kRealFill;   // LATITUDE, degrees
  float RefLongitude = kRealFill;  // LONGITUDE, degrees
  float GridAngle = kRealFill;     // GRID_ANGLE, degrees counter-clockwise

  std::int32_t CoordinateType = kIntFill;  // COORD_TIP, 1..7
  std::int32_t Zone = kIntFill;            // UTM zone (type 2), 29 (type 3), else the integer fill value

  // Per-column lists (Size.JLB..JUB) and per-row lists (Size.ILB..IUB) in the units of XX and YY, without
  // origin or rotation; only for grids without a corner block.
  Array1D<float> XX_Center;
  Array1D<float> YY_Center;
  Array1D<float> XX_FaceU;
  Array1D<float> YY_FaceU;
  Array1D<float> XX_FaceV;
  Array1D<float> YY_FaceV;
  Array1D<float> XX_Corner;
  Array1D<float> YY_Corner;

  // Metric positions of cell centres and face midpoints, metres, over Size.
  Array2D<float> CenterX;
  Array2D<float> CenterY;
  Array2D<float> FaceUX;
  Array2D<float> FaceUY;
  Array2D<float> FaceVX;
  Array2D<float> FaceVY;

  // Distances, metres, over Size; see geometry.cpp for what each one measures.
  Array2D<float> FaceLengthV;
  Array2D<float> FaceLengthU;
  Array2D<float> CenterDistanceX;
  Array2D<float> CenterDistanceY;
  Array2D<float> CellWidthX;
  Array2D<float> FaceUDistanceY;
  Array2D<float> FaceVDistanceX;
  Array2D<float> CellWidthY;

  // Metric X and Y of every corner node (metres), and its geographic position (degrees), over Size.
  Array2D<float> ConnectionX;
  Array2D<float> ConnectionY;
  Array2D<float> CornerLatitude;
  Array2D<float> CornerLongitude;

  // Direction of each cell's own X and Y axis, radians; only for distorted grids.
  Array2D<float> AxisAngleX;
  Array2D<float> AxisAngleY;

  bool HasCornersXY = false;  // the file has a <CornersXY> block
  bool IsDistorted = false;   // corner block or circular grid: cells are not rectangles of the XX/YY lattice
  bool IsRotated = false;     // lattice grid turned by a non-zero GRID_ANGLE
  bool NodesDerived = false;  // the arrays of DeriveNodes are computed (at construction or on first use)
  bool GeometryDerived = false;  // the arrays of DeriveGeometry are computed (on first use)

  Array2D<std::int32_t> DefinedCells;  // 1 where a cell has all four corners, else 0

  Array2D<float> CenterLatitude;   // degrees
  Array2D<float> CenterLongitude;  // degrees, east positive
  Array2D<float> Coriolis;         // 1/s
  Array2D<float> CellArea;         // square metres

  GridBounds Size;
  GridBounds WorkSize;

  std::string FileName;  // the grid data file, without trailing blanks
};

// The module's instances, in order of construction.
InstanceList<HorizontalGridInstance>& Instances();

}  // namespace tavro::horizontal_grid
