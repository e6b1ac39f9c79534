// Horizontal grids: the grid definition read from the header of a grid data file (bounds, coordinate type,
// origin, angle, node coordinates), the geometry derived from it at construction (metric corners, centres,
// face midpoints, distances, areas, geographic positions, Coriolis parameter) and the coordinate conversions.
//
// Indices: i is the row (Y direction), j the column (X direction); 2D arrays span Size (WorkSize plus one
// halo cell on each side), i fastest. Node (i, j) is the low-i, low-j corner of cell (i, j); nodes run
// WorkSize.ILB..IUB+1 by JLB..JUB+1. Metric coordinates are metres; geographic ones are degrees, east and
// north positive. Every real is 32-bit; the fill value -9.9e15 marks what is not computed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "global_data/arrays.hpp"
#include "global_data/status.hpp"

namespace tavro {

// Coordinate types (COORD_TIP).
inline constexpr std::int32_t GEOG = 1;         // longitude/latitude, degrees
inline constexpr std::int32_t UTM = 2;          // metres in the UTM zone ZONE
inline constexpr std::int32_t MIL_PORT = 3;     // Portuguese military grid, metres
inline constexpr std::int32_t SIMPLE_GEOG = 4;  // longitude/latitude, degrees, local spherical mapping
inline constexpr std::int32_t GRID_COORD = 5;   // metric, local plane
inline constexpr std::int32_t CIRCULAR = 6;     // XX radii (m), YY angles (degrees)
inline constexpr std::int32_t NLRD = 7;         // Dutch RD grid, metres
inline constexpr std::int32_t PORTUGUESE_UTM_ZONE = 29;

// Builds a grid from a grid data file. Without `dataFile` the name comes from the file-name catalogue
// (keyword "IN_BATIM"). `horizontalGridId` must be 0 on entry and receives the new ID. Every failure stops
// the program.
//
// Keys of the file (over the whole file): ILB_IUB, JLB_JUB (WorkSize), COORD_TIP, ZONE (type 2 only), ORIGIN,
// LATITUDE, LONGITUDE, GRID_ANGLE (default 0); then either the block <CornersXY> .. <\CornersXY> (X and Y of
// every node, row by row, j fastest), or the node rows (CONSTANT_SPACING_Y with DY, else <BeginYY> ..
// <EndYY>) and the node columns (CONSTANT_SPACING_X with DX, else <BeginXX> .. <EndXX>). A circular grid
// (type 6) takes its corners from the radii XX and the angles YY, or, given a corner block, uses the block
// as its metric corners (the block the grid data writers give it).
void ConstructHorizontalGrid(std::int32_t& horizontalGridId,
                             std::optional<std::string_view> dataFile = std::nullopt);
// Releases one user; frees the grid with the last one (then the ID becomes 0 and STATUS_OK is reported).
// STATUS_UNFINISHED while other users remain (the ID is kept); STATUS_NOT_CONSTRUCTED for an ID <= 0. The
// kill does not look at read locks: give every array back first.
Status KillHorizontalGrid(std::int32_t& horizontalGridId);

// Writes the grid's corner nodes into an open HDF5 layer instance (hdf5_layer/hdf5_layer.hpp), over the node
// window WorkSize.ILB..IUB+1 by JLB..JUB+1: "ConnectionX" and "ConnectionY" (units "m"), "Longitude" and
// "Latitude" (degrees, units the Latin-1 degree sign 0xBA; the fill value -9.9e15 on metric grids; for
// projected grids longitudes in [-180, 180) and the fill value where a corner is missing), and, for
// a grid given by a corner block, "Define Cells" (32-bit integers, units "-"). Without `outputNumber` they
// all go into the group "/Grid"; with it each goes into a group of its own ("/Grid/Latitude",
// "/Grid/Define_Cells") and its name takes the output number's suffix. Needs a live grid (no read lock is
// taken) and reports its state otherwise, writing nothing; a failed write stops the program. The datasets go
// out a block of node columns at a time: a grid given by XX and YY that does not hold its node arrays yet has
// its nodes worked out block by block, bit for bit as the arrays would hold them, and is not made to hold
// them.
Status WriteHorizontalGrid(std::int32_t horizontalGridId, std::int32_t hdf5Id,
                           std::optional<std::int32_t> outputNumber = std::nullopt);

// Scalar getters (no read lock). Each reports STATUS_OK for a live grid and otherwise the state, leaving the
// outputs alone; an ID > 0 that names no grid stops the program. This holds for every operation below,
// including GetGridDistortion, which reports STATUS_NOT_CONSTRUCTED for an ID <= 0.
Status GetHorizontalGridSize(std::int32_t horizontalGridId, GridBounds* size, GridBounds* workSize);
Status GetGridCoordType(std::int32_t horizontalGridId, std::int32_t& coordinateType);
Status GetGridZone(std::int32_t horizontalGridId, std::int32_t& zone);
Status GetGridAngle(std::int32_t horizontalGridId, float& gridAngle);
Status GetGridOrigin(std::int32_t horizontalGridId, float& originX, float& originY);
Status GetReferenceLatLon(std::int32_t horizontalGridId, float* latitude, float* longitude);
Status GetReferenceLatLon(std::int32_t horizontalGridId, float& latitude, float& longitude);
// The grid data file name, without trailing blanks.
Status GetGridFileName(std::int32_t horizontalGridId, std::string& fileName);
Status GetGridDistortion(std::int32_t horizontalGridId, bool& isDistorted, bool* hasCornersXY = nullptr);
// The same, with whether an undistorted grid is turned by a non-zero GRID_ANGLE.
Status GetGridDistortion(std::int32_t horizontalGridId, bool& isDistorted, bool* hasCornersXY,
                         bool* isRotated);
// The coordinate type codes 1..7 and the fixed zone 29; each output optional.
void GetCoordTypeCodes(std::int32_t* geographic = nullptr, std::int32_t* utm = nullptr,
                       std::int32_t* portugueseMilitary = nullptr, std::int32_t* simpleGeographic = nullptr,
                       std::int32_t* metric = nullptr, std::int32_t* circular = nullptr,
                       std::int32_t* dutchRD = nullptr, std::int32_t* fixedZone = nullptr);

// Arrays handed out by reference; every array handed out takes one read lock, given back with the Unget of
// its dimension and type. Request an array by passing a non-null pointer-to-pointer; a call that requests
// nothing takes no lock. On an ID <= 0 every getter reports STATUS_NOT_CONSTRUCTED and hands out nothing
// (GetCoriolis, GetDefinedCells and GetCellAxisAngles included). The XX_*/YY_* lists are empty on grids given
// by corners.
struct HorizontalGridArrays {
  const Array2D<float>** ConnectionX = nullptr;
  const Array2D<float>** ConnectionY = nullptr;
  const Array1D<float>** XX_Center = nullptr;
  const Array1D<float>** YY_Center = nullptr;
  const Array1D<float>** XX_FaceU = nullptr;
  const Array1D<float>** YY_FaceU = nullptr;
  const Array1D<float>** XX_FaceV = nullptr;
  const Array1D<float>** YY_FaceV = nullptr;
  const Array1D<float>** XX_Corner = nullptr;
  const Array1D<float>** YY_Corner = nullptr;
  const Array2D<float>** FaceLengthV = nullptr;
  const Array2D<float>** FaceLengthU = nullptr;
  const Array2D<float>** CenterDistanceX = nullptr;
  const Array2D<float>** CenterDistanceY = nullptr;
  const Array2D<float>** CellWidthX = nullptr;
  const Array2D<float>** FaceUDistanceY = nullptr;
  const Array2D<float>** FaceVDistanceX = nullptr;
  const Array2D<float>** CellWidthY = nullptr;
  const Array1D<float>** XX = nullptr;
  const Array1D<float>** YY = nullptr;
};
Status GetHorizontalGrid(std::int32_t horizontalGridId, const HorizontalGridArrays& request);
Status GetCellArea(std::int32_t horizontalGridId, const Array2D<float>*& cellArea);
Status GetGridGeographic(std::int32_t horizontalGridId, const Array2D<float>** centerLatitude,
                         const Array2D<float>** centerLongitude,
                         const Array2D<float>** cornerLatitude = nullptr,
                         const Array2D<float>** cornerLongitude = nullptr);
// Cell centres: longitude and latitude (degrees) on geographic grids (types 1 and 4), else CenterX/CenterY
// (m).
Status GetCellCenters(std::int32_t horizontalGridId, const Array2D<float>*& x, const Array2D<float>*& y);
// Whether a cell centre (x, y) read from one grid data file is the centre (otherX, otherY) read from another:
// each coordinate within the precision of the file text (7 significant digits, so a value written and read
// back may move by half a unit of the 7th digit plus the rounding to 32 bits) or, for coordinates near zero,
// within a thousandth of `cellSize` (the distance to a neighbouring centre, in the units of the centres; 0 on
// a grid of one cell). Two centres that are both missing (NaN) are the same.
bool SameCellCenter(double x, double y, double otherX, double otherY, double cellSize) noexcept;
// A work window as messages name it: "3 x 4 cells (ILB_IUB 1 3, JLB_JUB 1 4)".
std::string WorkSizeText(const GridBounds& workSize);
Status GetCoriolis(std::int32_t horizontalGridId, const Array2D<float>*& coriolis);
Status GetDefinedCells(std::int32_t horizontalGridId, const Array2D<std::int32_t>*& definedCells);
// Direction of each cell's X and Y axis (radians). Only distorted grids (corner block or circular) have them:
// on any other grid the call reports STATUS_UNFINISHED, hands out nothing and takes no lock.
Status GetCellAxisAngles(std::int32_t horizontalGridId, const Array2D<float>*& axisAngleX,
                         const Array2D<float>*& axisAngleY);
// Face-midpoint and centre coordinates in metres (CenterX, CenterY, FaceUX, FaceUY, FaceVX, FaceVY);
// optional.
Status GetGridPoints(std::int32_t horizontalGridId, const Array2D<float>** centerX,
                     const Array2D<float>** centerY, const Array2D<float>** faceUX = nullptr,
                     const Array2D<float>** faceUY = nullptr, const Array2D<float>** faceVX = nullptr,
                     const Array2D<float>** faceVY = nullptr);

// Give back one array (the reference is cleared). In the idle state this reaches Read_Unlock, which stops the
// program: more arrays were given back than handed out.
Status UngetHorizontalGrid1D(std::int32_t horizontalGridId, const Array1D<float>*& array);
Status UngetHorizontalGrid2D(std::int32_t horizontalGridId, const Array2D<float>*& array);
Status UngetHorizontalGrid2DInt(std::int32_t horizontalGridId, const Array2D<std::int32_t>*& array);

// Rotation by `angleDegrees` counter-clockwise, then translation by (x0, y0); x and y in and out. The
// rotation is worked out in extended precision and rounded to single; an angle of 0 is a plain
// single-precision translation.
void RotateXY(float x0, float y0, float angleDegrees, float& x, float& y);

// Projection inversions, degrees. Variant UTM or MIL_PORT (which ignores `zone`); International 1924
// ellipsoid. A northing above 10000000 m is southern: 10000000 m plus the distance south of the equator.
// Longitudes are east-positive, but zones 30 and up come out 360 degrees below the usual range (3 degrees
// east is -357).
void UTMToGeographic(std::int32_t variant, std::int32_t zone, double easting, double northing,
                     double& latitude, double& longitude);
// Dutch RD x, y (metres) to WGS84 latitude/longitude (degrees), through the Bessel (Amersfoort) position and
// a first-order datum shift good to about a metre; and back.
void RDToGeographic(double x, double y, double& latitude, double& longitude);
void GeographicToRD(double latitude, double longitude, double& x, double& y);

}  // namespace tavro
