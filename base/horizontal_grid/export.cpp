// Export of a grid to HDF5: its corner nodes (metric and geographic) and, for grids given by corners, the
// defined-cell map, into the group "/Grid" of an open HDF5 layer instance.
#include <string>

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
      {"Longitude", "Longitude", kDegrees, g.CornerLongitude, "WriteHorizontalGrid - HorizontalGrid - ERR05"},
      {"Latitude", "Latitude", kDegrees, g.CornerLatitude, "WriteHorizontalGrid - HorizontalGrid - ERR06"}};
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
