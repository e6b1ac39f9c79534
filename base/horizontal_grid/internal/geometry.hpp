// The derivation steps that turn a grid definition into its geometry, in this order: AllocateVariables (at
// the end of reading) and Mercator by the constructor, then, when a client first asks for one of their arrays
// (DeriveGeometry), ComputeLists (grids without corner block), ComputeCentersAndFaces, ComputeDistances,
// ComputeAxisAngles, ComputeCellArea, ComputeCoriolis.
// Every step loops over WorkSize (cells) or the node range WorkSize.ILB..IUB+1 by JLB..JUB+1, column by
// column so that the inner loop runs along i, the contiguous direction of the arrays.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "global_data/grid_bounds.hpp"
#include "horizontal_grid/internal/grid_record.hpp"
#include "platform/console.hpp"

namespace tavro::horizontal_grid {

// pi as a single-precision constant, and the degree factor 180 / pi built from it in double precision: the
// grid mapping works with this value, not with the exact one, so every derived number depends on it.
inline constexpr float kPiSingle = 3.1415927f;
inline constexpr double kDegreeFactor = 180.0 / static_cast<double>(kPiSingle);  // 57.29577791868205
inline constexpr double kEarthRadiusMeters = 6378000.0;                          // sphere of the grid mapping

// The bounds of the corner nodes of WorkSize.
inline GridBounds NodeBounds(const GridBounds& workSize) {
  return {workSize.ILB, workSize.IUB + 1, workSize.JLB, workSize.JUB + 1};
}

// RotateXY with its trigonometry worked out once, for loops over every node of a grid.
class Rotation {
 public:
  Rotation(float x0, float y0, float angleDegrees);
  void Apply(float& x, float& y) const;

 private:
  float m_x0;
  float m_y0;
  bool m_turns;
  long double m_cosA = 1.0L;
  long double m_sinA = 0.0L;
  long double m_cosB = 0.0L;
  long double m_sinB = 1.0L;
};

// The corner nodes of a grid given by XX and YY (no corner block), a node column at a time, as Mercator
// stores them: the lattice moved by ORIGIN and turned by GRID_ANGLE (projected and metric types), the
// spherical mappings (geographic, simple geographic) or the polar one (circular). Mercator fills the node
// arrays through it and a client that wants the nodes without holding them (the HDF5 export) gets the same
// numbers, bit for bit. Holds a few numbers per node row; the grid must outlive it.
class LatticeNodes {
 public:
  explicit LatticeNodes(const HorizontalGridInstance& grid);
  // Node column j (WorkSize.JLB .. JUB + 1): x[k], y[k] (metres) of node i = ILB + k, for the IUB + 2 - ILB
  // nodes of the column.
  void Column(std::int32_t j, float* x, float* y) const;
  // The same nodes' CornerLatitude and CornerLongitude (degrees) as Mercator leaves them: the lattice plus
  // ORIGIN on geographic grids, the fill value on the others (a projected grid's come from the projection).
  void GeographicColumn(std::int32_t j, float* latitude, float* longitude) const;

 private:
  const HorizontalGridInstance& m_grid;
  Rotation m_rotation;
  float m_xMid = 0.0f;                        // simple geographic: XX of the middle node column
  std::vector<double> m_rowY;                 // geographic types: Y of each node row
  std::vector<float> m_rowCos;                // geographic: the scale of each row's parallel
  std::vector<double> m_rowScale;             // simple geographic: the same, in double precision
  std::vector<long double> m_rowCosExtended;  // circular: cosine and sine of each row's angle
  std::vector<long double> m_rowSinExtended;
};

// The geographic positions of the cells, which Mercator fills (messages ERR3, ERR4).
void AllocateVariables(HorizontalGridInstance& grid);
// The stops of Mercator, which depend on the grid's definition only (coordinate type, angle, corner block).
void CheckCoordinateType(const HorizontalGridInstance& grid);
void Mercator(HorizontalGridInstance& grid);
// For a grid given by XX and YY (no corner block), the node and geographic arrays (ConnectionX/Y, Corner- and
// CenterLatitude/Longitude) are allocated and Mercator runs when a client first asks for one of them; a grid
// with a corner block has them from construction. Once done, does nothing.
void DeriveNodes(HorizontalGridInstance& grid);
// Every other derived array (messages ERR5 .. ERR29, in the order of the arrays).
void AllocateDerivedVariables(HorizontalGridInstance& grid);
// The derived arrays Mercator does not fill, allocated and computed on first use, in the constructor's order
// (AllocateDerivedVariables, ComputeLists, ComputeCentersAndFaces, ComputeDistances, ComputeAxisAngles,
// ComputeCellArea, ComputeCoriolis): a run that never asks for them (the filter) never holds them. None of
// these steps prints or stops, except on running out of memory, so the client that first asks gets the same
// values and the same messages as at construction. Once done, does nothing.
void DeriveGeometry(HorizontalGridInstance& grid);
void ComputeLists(HorizontalGridInstance& grid);
void ComputeCentersAndFaces(HorizontalGridInstance& grid);
void ComputeDistances(HorizontalGridInstance& grid);
void ComputeAxisAngles(HorizontalGridInstance& grid);
void ComputeCellArea(HorizontalGridInstance& grid);
void ComputeCoriolis(HorizontalGridInstance& grid);

}  // namespace tavro::horizontal_grid
