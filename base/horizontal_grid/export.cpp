// Export of a grid to HDF5: its corner nodes (metric and geographic) and, for grids given by corners, the
// defined-cell map, into the group "/Grid" of an open HDF5 layer instance.
#include <cmath>
#include <string>

#include "global_data/allocate.hpp"
#include "global_data/fill_values.hpp"
#include "global_data/global_data.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_grid/internal/geometry.hpp"
#include "horizontal_grid/internal/grid_record.hpp"

namespace tavro {
namespace {

// The units of a geographic position: the degree sign as one Latin-1 byte (0xBA), as the readers of these
// files expect.
constexpr std::string_view kDegrees = "\xBA";

// Without an output number every dataset goes into "/Grid"; with one, each into a group of its own.
std::string GroupOf(std::string_view ownGroup, std::optional<std::int32_t> outputNumber) {
  return outputNumber ? "/Grid/" + std::string(ownGroup) : std::string("/Grid");
}

// Longitudes in [-180, 180): the projection inversion gives those of UTM zones 30 to 60 360 degrees low
// (-357.12 for 2.88 east), which no reader of the file expects.
double NormalLongitude(double longitude) {
  double wrapped = longitude - 360.0 * std::floor((longitude + 180.0) / 360.0);
  if (wrapped >= 180.0) wrapped -= 360.0;  // rounding can land on the upper end
  return wrapped;
}

// The geographic positions of the nodes of a projected grid (UTM, Portuguese military grid, Dutch RD), as
// exported: worked out from the corners in double precision and normalised before they are rounded to
// single, so that a longitude keeps the precision of a value near 0 rather than of one near -360; a missing
// corner, whose position the grid's own arrays give as the point (0, 0) of the projection, gets the fill
// value -9.9E15 instead of a made-up place.
void ProjectedNodePositions(const horizontal_grid::HorizontalGridInstance& g, Array2D<float>& latitude,
                            Array2D<float>& longitude) {
  const GridBounds& w = g.WorkSize;
  const bool rd = g.CoordinateType == NLRD;
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
      const float x = g.ConnectionX(i, j);
      const float y = g.ConnectionY(i, j);
      // The grid's own tests of a missing corner, by coordinate type.
      const bool missing =
          rd ? x == kRealFill || y == kRealFill : x < kMissingCoordinate || y < kMissingCoordinate;
      if (missing) continue;  // the arrays start as the fill value
      double lat = 0.0;
      double lon = 0.0;
      if (rd)
        RDToGeographic(static_cast<double>(x), static_cast<double>(y), lat, lon);
      else
        UTMToGeographic(g.CoordinateType, g.Zone, static_cast<double>(x), static_cast<double>(y), lat, lon);
      latitude(i, j) = static_cast<float>(lat);
      longitude(i, j) = static_cast<float>(NormalLongitude(lon));
    }
}

}  // namespace

Status WriteHorizontalGrid(std::int32_t horizontalGridId, std::int32_t hdf5Id,
                           std::optional<std::int32_t> outputNumber) {
  auto& list = horizontal_grid::Instances();
  const Status state = list.State(horizontalGridId);
  if (!IsLive(state)) return state;
  horizontal_grid::HorizontalGridInstance& g = list.Locate(horizontalGridId);
  // A grid given by XX and YY makes its node and geographic arrays on first use: this is one.
  horizontal_grid::DeriveNodes(g);

  // The window of the corner nodes: one row and one column beyond the cells.
  const GridBounds& w = g.WorkSize;
  if (HDF5SetWindow(hdf5Id, {.ILB = w.ILB, .IUB = w.IUB + 1, .JLB = w.JLB, .JUB = w.JUB + 1}) != STATUS_OK)
    StopWithMessage("WriteHorizontalGrid - HorizontalGrid - ERR02");

  // Projected grids export their node positions as worked out above; the others as the grid holds them.
  const bool projected = g.CoordinateType == UTM || g.CoordinateType == MIL_PORT || g.CoordinateType == NLRD;
  Array2D<float> exportedLatitude;
  Array2D<float> exportedLongitude;
  if (projected) {
    AllocateOrStop(exportedLatitude, g.Size, kRealFill, "the exported latitudes of the grid",
                   "WriteHorizontalGrid - HorizontalGrid - ERR06");
    AllocateOrStop(exportedLongitude, g.Size, kRealFill, "the exported longitudes of the grid",
                   "WriteHorizontalGrid - HorizontalGrid - ERR05");
    ProjectedNodePositions(g, exportedLatitude, exportedLongitude);
  }
  const Array2D<float>& longitude = projected ? exportedLongitude : g.CornerLongitude;
  const Array2D<float>& latitude = projected ? exportedLatitude : g.CornerLatitude;

  struct RealDataSet {
    std::string_view name;
    std::string_view group;
    std::string_view units;
    const Array2D<float>& array;
    std::string_view message;
  };
  const RealDataSet realDataSets[] = {
      {"ConnectionX", "ConnectionX", "m", g.ConnectionX, "WriteHorizontalGrid - HorizontalGrid - ERR03"},
      {"ConnectionY", "ConnectionY", "m", g.ConnectionY, "WriteHorizontalGrid - HorizontalGrid - ERR04"},
      {"Longitude", "Longitude", kDegrees, longitude, "WriteHorizontalGrid - HorizontalGrid - ERR05"},
      {"Latitude", "Latitude", kDegrees, latitude, "WriteHorizontalGrid - HorizontalGrid - ERR06"}};
  for (const RealDataSet& d : realDataSets)
    if (HDF5WriteDataR4_2D(hdf5Id, GroupOf(d.group, outputNumber), d.name, d.units, d.array, outputNumber) !=
        STATUS_OK)
      StopWithMessage(d.message);

  if (g.HasCornersXY && HDF5WriteDataI4_2D(hdf5Id, GroupOf("Define_Cells", outputNumber), "Define Cells", "-",
                                           g.DefinedCells, outputNumber) != STATUS_OK)
    StopWithMessage("WriteHorizontalGrid - HorizontalGrid - ERR09");
  return STATUS_OK;
}

}  // namespace tavro
