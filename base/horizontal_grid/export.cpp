// Export of a grid to HDF5: its corner nodes (metric and geographic) and, for grids given by corners, the
// defined-cell map, into the group "/Grid" of an open HDF5 layer instance.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

// The geographic position of a node of a projected grid (UTM, Portuguese military grid, Dutch RD), as
// exported: worked out from its corner in double precision and normalised before it is rounded to single,
// so that a longitude keeps the precision of a value near 0 rather than of one near -360; a missing corner,
// whose position the grid's own arrays give as the point (0, 0) of the projection, keeps the fill value
// -9.9E15 instead of a made-up place.
void ProjectedNodePosition(const horizontal_grid::HorizontalGridInstance& g, float x, float y,
                           float& latitude, float& longitude) {
  const bool rd = g.CoordinateType == NLRD;
  // The grid's own tests of a missing corner, by coordinate type.
  const bool missing =
      rd ? x == kRealFill || y == kRealFill : x < kMissingCoordinate || y < kMissingCoordinate;
  latitude = kRealFill;
  longitude = kRealFill;
  if (missing) return;
  double lat = 0.0;
  double lon = 0.0;
  if (rd)
    RDToGeographic(static_cast<double>(x), static_cast<double>(y), lat, lon);
  else
    UTMToGeographic(g.CoordinateType, g.Zone, static_cast<double>(x), static_cast<double>(y), lat, lon);
  latitude = static_cast<float>(lat);
  longitude = static_cast<float>(NormalLongitude(lon));
}

// One block of node columns of the four node datasets, i fastest: what the export writes from it.
struct NodeBlock {
  std::vector<float> x, y, longitude, latitude;
};

// Node columns j0 .. j0 + columns - 1 of the four datasets. A grid that holds its node arrays (given by its
// corners, or derived for a client already) is copied from them; one given by XX and YY has its nodes worked
// out column by column, the way Mercator would store them, so that the export never holds the whole arrays.
void FillNodeBlock(const horizontal_grid::HorizontalGridInstance& g,
                   const std::optional<horizontal_grid::LatticeNodes>& lattice, bool projected,
                   std::int32_t j0, std::int32_t columns, std::size_t rows, NodeBlock& b) {
  const GridBounds& w = g.WorkSize;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::int32_t j = j0 + c;
    const std::size_t at = static_cast<std::size_t>(c) * rows;
    float* x = b.x.data() + at;
    float* y = b.y.data() + at;
    float* longitude = b.longitude.data() + at;
    float* latitude = b.latitude.data() + at;
    if (lattice) {
      lattice->Column(j, x, y);
      if (!projected) lattice->GeographicColumn(j, latitude, longitude);
    } else {
      std::copy_n(&g.ConnectionX(w.ILB, j), rows, x);
      std::copy_n(&g.ConnectionY(w.ILB, j), rows, y);
      if (!projected) {
        std::copy_n(&g.CornerLongitude(w.ILB, j), rows, longitude);
        std::copy_n(&g.CornerLatitude(w.ILB, j), rows, latitude);
      }
    }
    if (projected)
      for (std::size_t k = 0; k < rows; ++k) ProjectedNodePosition(g, x[k], y[k], latitude[k], longitude[k]);
  }
}

}  // namespace

Status WriteHorizontalGrid(std::int32_t horizontalGridId, std::int32_t hdf5Id,
                           std::optional<std::int32_t> outputNumber) {
  auto& list = horizontal_grid::Instances();
  const Status state = list.State(horizontalGridId);
  if (!IsLive(state)) return state;
  const horizontal_grid::HorizontalGridInstance& g = list.Locate(horizontalGridId);

  // The window of the corner nodes: one row and one column beyond the cells.
  const GridBounds& w = g.WorkSize;
  if (HDF5SetWindow(hdf5Id, {.ILB = w.ILB, .IUB = w.IUB + 1, .JLB = w.JLB, .JUB = w.JUB + 1}) != STATUS_OK)
    StopWithMessage("WriteHorizontalGrid - HorizontalGrid - ERR02");

  // Projected grids export their node positions as worked out above; the others as the grid holds them.
  const bool projected = g.CoordinateType == UTM || g.CoordinateType == MIL_PORT || g.CoordinateType == NLRD;

  // The four node datasets are written side by side, a block of node columns at a time, each block worked
  // out once: the export holds four blocks, never a whole array of the grid it does not have already.
  struct RealDataSet {
    std::string_view name;
    std::string_view group;
    std::string_view units;
    std::string_view message;
    std::vector<float> NodeBlock::*block;
  };
  const RealDataSet realDataSets[] = {
      {"ConnectionX", "ConnectionX", "m", "WriteHorizontalGrid - HorizontalGrid - ERR03", &NodeBlock::x},
      {"ConnectionY", "ConnectionY", "m", "WriteHorizontalGrid - HorizontalGrid - ERR04", &NodeBlock::y},
      {"Longitude", "Longitude", kDegrees, "WriteHorizontalGrid - HorizontalGrid - ERR05",
       &NodeBlock::longitude},
      {"Latitude", "Latitude", kDegrees, "WriteHorizontalGrid - HorizontalGrid - ERR06",
       &NodeBlock::latitude}};
  HDF5ColumnWriter<float> writers[4];
  for (std::size_t d = 0; d < 4; ++d)
    if (writers[d].Begin(hdf5Id, GroupOf(realDataSets[d].group, outputNumber), realDataSets[d].name,
                         realDataSets[d].units, outputNumber) != STATUS_OK)
      StopWithMessage(realDataSets[d].message);

  const auto rows = static_cast<std::size_t>(writers[0].Rows());
  const std::int32_t blockColumns = std::max(writers[0].BlockColumns(), 1);
  std::optional<horizontal_grid::LatticeNodes> lattice;
  if (!g.NodesDerived) lattice.emplace(g);
  NodeBlock block;
  for (std::vector<float>* v : {&block.x, &block.y, &block.longitude, &block.latitude})
    v->resize(rows * static_cast<std::size_t>(blockColumns));
  for (std::int32_t j0 = w.JLB; rows > 0 && j0 <= w.JUB + 1; j0 += blockColumns) {
    const std::int32_t columns = std::min(blockColumns, w.JUB + 2 - j0);
    FillNodeBlock(g, lattice, projected, j0, columns, rows, block);
    for (std::size_t d = 0; d < 4; ++d) writers[d].Write((block.*realDataSets[d].block).data(), columns);
  }
  const auto nodeColumns = static_cast<std::int32_t>(Extent(w.JLB, w.JUB + 1));
  // An empty node window has its columns written as empty ones.
  if (rows == 0)
    for (HDF5ColumnWriter<float>& writer : writers) writer.Write(nullptr, nodeColumns);
  for (HDF5ColumnWriter<float>& writer : writers) writer.Finish();

  if (!g.HasCornersXY) return STATUS_OK;
  HDF5ColumnWriter<std::int32_t> defined;
  if (defined.Begin(hdf5Id, GroupOf("Define_Cells", outputNumber), "Define Cells", "-", outputNumber) !=
      STATUS_OK)
    StopWithMessage("WriteHorizontalGrid - HorizontalGrid - ERR09");
  const std::int32_t definedColumns = std::max(defined.BlockColumns(), 1);
  std::vector<std::int32_t> definedBlock(rows * static_cast<std::size_t>(definedColumns));
  for (std::int32_t j0 = w.JLB; rows > 0 && j0 <= w.JUB + 1; j0 += definedColumns) {
    const std::int32_t columns = std::min(definedColumns, w.JUB + 2 - j0);
    for (std::int32_t c = 0; c < columns; ++c)
      std::copy_n(&g.DefinedCells(w.ILB, j0 + c), rows,
                  definedBlock.data() + static_cast<std::size_t>(c) * rows);
    defined.Write(definedBlock.data(), columns);
  }
  if (rows == 0) defined.Write(nullptr, nodeColumns);
  defined.Finish();
  return STATUS_OK;
}

}  // namespace tavro
