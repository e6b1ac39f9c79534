// CF fields on 2D coordinates: depth(eta, xi) whose `coordinates` attribute names lon(eta, xi) and
// lat(eta, xi) (or x/y in metres), each with `bounds` naming the four corners of every cell. This is how a
// curvilinear grid goes out of Tavro to netCDF, so the same programs must read it back: the grid data file
// holds a curvilinear grid as its node lattice, (rows + 1) x (cols + 1) corners each shared by up to four
// cells, so the lattice is taken from the cells' corners and every shared corner is checked to be one point.
// The corners are never guessed from the centres: a field on 2D coordinates without bounds is refused.
#include "netcdf_grid/internal/curvilinear.hpp"

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/field_reader.hpp"
#include "netcdf_grid/internal/longitudes.hpp"
#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

constexpr const char* kRoutine = "ReadCurvilinearBathymetry";

std::string Int(std::size_t value) { return text::IntText(static_cast<long long>(value)); }

// The words of a `coordinates` attribute (blank separated).
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < text.size()) {
    const std::size_t first = text.find_first_not_of(" \t\r\n", k);
    if (first == std::string_view::npos) break;
    const std::size_t last = std::min(text.find_first_of(" \t\r\n", first), text.size());
    words.emplace_back(text.substr(first, last - first));
    k = last;
  }
  return words;
}

// The cell (eta, xi) in the file's own dimension names and 0-based indices, as ncdump shows them.
std::string CellText(int ncid, const std::vector<int>& dims, std::size_t i, std::size_t j) {
  return "(" + DimensionName(ncid, dims[0]) + " " + Int(i) + ", " + DimensionName(ncid, dims[1]) + " " +
         Int(j) + ")";
}

// Vertex v of a cell (counter-clockwise from its low-i, low-j corner) is the node at these offsets.
constexpr std::size_t kVertexRow[4] = {0, 0, 1, 1};
constexpr std::size_t kVertexCol[4] = {0, 1, 1, 0};

// The CF bounds of one coordinate variable: rows x cols x 4 corners, in the coordinate's units.
std::vector<double> ReadBounds(int ncid, int coordinateVar, int fieldVar, const std::vector<int>& fieldDims,
                               double toMetres, std::string_view fileName) {
  const std::string coordinate = VariableName(ncid, coordinateVar);
  const std::string field = VariableName(ncid, fieldVar);
  const auto boundsName = TextAttribute(ncid, coordinateVar, "bounds");
  if (!boundsName) {
    console::ListLine(fileName, ": ", field, " lies on the 2D coordinates of its coordinates attribute, but ",
                      coordinate,
                      " has no bounds attribute naming the 4 corners of each cell; the corners of a "
                      "curvilinear grid are not guessed from the cell centres (give the coordinates CF "
                      "bounds, or choose another field)");
    StopWithMessage(StopText(kRoutine, "ERR03"));
  }
  const auto boundsVar = FindVariable(ncid, *boundsName);
  if (!boundsVar) {
    console::ListLine(fileName, ": the bounds of ", coordinate, " are ", *boundsName,
                      ", which the file does not have");
    StopWithMessage(StopText(kRoutine, "ERR03"));
  }
  const std::vector<int> dims = VariableDimensions(ncid, *boundsVar);
  const bool onField = dims.size() == 3 && dims[0] == fieldDims[0] && dims[1] == fieldDims[1];
  if (!onField || DimensionLength(ncid, dims[2]) != 4) {
    std::string shape;
    for (const int dim : dims)
      shape += (shape.empty() ? "" : ", ") + DimensionName(ncid, dim) + " " + Int(DimensionLength(ncid, dim));
    console::ListLine(fileName, ": the bounds ", *boundsName, " of ", coordinate, " lie on (", shape,
                      "); a curvilinear cell's bounds lie on the dimensions of ", field, " (",
                      DimensionName(ncid, fieldDims[0]), ", ", DimensionName(ncid, fieldDims[1]),
                      ") and a third of 4 vertices");
    StopWithMessage(StopText(kRoutine, "ERR04"));
  }
  const std::size_t rows = DimensionLength(ncid, fieldDims[0]);
  const std::size_t cols = DimensionLength(ncid, fieldDims[1]);
  std::vector<double> bounds(rows * cols * 4);
  CheckNc(nc_get_var_double(ncid, *boundsVar, bounds.data()), fileName, "cannot read " + *boundsName,
          StopText(kRoutine, "ERR05"));
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    if (!std::isfinite(bounds[k])) {
      console::ListLine(fileName, ": ", *boundsName, " holds ", ShortestText(bounds[k]), " at corner ",
                        Int(k % 4), " of cell ", CellText(ncid, fieldDims, k / 4 / cols, k / 4 % cols),
                        ", which places no cell corner; every corner must be a finite number");
      StopWithMessage(StopText(kRoutine, "ERR05"));
    }
    bounds[k] *= toMetres;
  }
  return bounds;
}

// A 2D coordinate variable read whole (the cell centres), refused when a value is not a finite number.
std::vector<double> ReadCentres(int ncid, int varid, const std::vector<int>& fieldDims, double toMetres,
                                std::string_view fileName) {
  const std::size_t cols = DimensionLength(ncid, fieldDims[1]);
  std::vector<double> values(DimensionLength(ncid, fieldDims[0]) * cols);
  const std::string name = VariableName(ncid, varid);
  CheckNc(nc_get_var_double(ncid, varid, values.data()), fileName, "cannot read " + name,
          StopText(kRoutine, "ERR05"));
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isfinite(values[k])) {
      console::ListLine(fileName, ": ", name, " holds ", ShortestText(values[k]), " at cell ",
                        CellText(ncid, fieldDims, k / cols, k % cols),
                        "; every cell centre must be a finite number");
      StopWithMessage(StopText(kRoutine, "ERR05"));
    }
    values[k] *= toMetres;
  }
  return values;
}

// Whether two positions of one corner, as two cells give it, are one point: within half a unit of the last
// bit of a 32-bit real (the precision of the grid data file's coordinates), so that a file written with
// 32-bit bounds still has corners that meet.
bool SameCorner(double a, double b) {
  return std::fabs(a - b) <= 0x1p-24 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace

std::optional<CurvilinearAxes> CurvilinearAxesOf(int ncid, int varid) {
  const std::vector<int> dims = VariableDimensions(ncid, varid);
  if (dims.size() != 2) return std::nullopt;
  const nc_type type = VariableType(ncid, varid);
  if (type == NC_CHAR || type == NC_STRING || type < NC_BYTE || type > NC_UINT64) return std::nullopt;
  const auto coordinates = TextAttribute(ncid, varid, "coordinates");
  if (!coordinates) return std::nullopt;
  CurvilinearAxes axes;
  for (const std::string& word : Words(*coordinates)) {
    const auto coordinate = FindVariable(ncid, word);
    if (!coordinate || *coordinate == varid || VariableDimensions(ncid, *coordinate) != dims) continue;
    const AxisInfo info = ClassifyAxis(ncid, *coordinate);
    if (info.kind == AxisKind::X && axes.xVar < 0) {
      axes.xVar = *coordinate;
      axes.x = info;
    } else if (info.kind == AxisKind::Y && axes.yVar < 0) {
      axes.yVar = *coordinate;
      axes.y = info;
    }
  }
  if (axes.xVar < 0 || axes.yVar < 0) return std::nullopt;
  return axes;
}

Bathymetry ReadCurvilinearBathymetry(int ncid, int varid, const CurvilinearAxes& axes,
                                     const NetcdfOptions& options, bool gridOnly) {
  const std::string& fileName = options.input;
  const std::string name = VariableName(ncid, varid);
  const std::string xName = VariableName(ncid, axes.xVar);
  const std::string yName = VariableName(ncid, axes.yVar);
  if (options.region) {
    console::ListLine(options.names.region, " crops regular grids; ", name, " of ", fileName,
                      " lies on the curvilinear coordinates ", xName, " and ", yName,
                      " and is converted whole");
    StopWithMessage(StopText(kRoutine, "ERR01"));
  }
  if (axes.x.geographic != axes.y.geographic) {
    console::ListLine(fileName, ": ", xName, " and ", yName,
                      " are not both geographic (degrees) or both metric");
    StopWithMessage(StopText(kRoutine, "ERR02"));
  }
  const bool geographic = axes.x.geographic;
  const double xToMetres = geographic ? 1.0 : axes.x.toMetres;
  const double yToMetres = geographic ? 1.0 : axes.y.toMetres;
  const std::vector<int> dims = VariableDimensions(ncid, varid);

  Bathymetry bathymetry;
  bathymetry.rows = DimensionLength(ncid, dims[0]);
  bathymetry.cols = DimensionLength(ncid, dims[1]);
  CheckCurvilinearSize(fileName, name, bathymetry.rows, bathymetry.cols, kRoutine);
  bathymetry.coordinateType = geographic ? 4 : 5;
  bathymetry.curvilinear = true;
  const std::size_t rows = bathymetry.rows;
  const std::size_t cols = bathymetry.cols;

  {
    const std::vector<double> bx = ReadBounds(ncid, axes.xVar, varid, dims, xToMetres, fileName);
    const std::vector<double> by = ReadBounds(ncid, axes.yVar, varid, dims, yToMetres, fileName);
    // Each node from the one cell that has it as its corner of lowest indices, or, on the last row or
    // column, from the cell before it.
    const auto source = [&](std::size_t i, std::size_t j) {
      const std::size_t ci = std::min(i, rows - 1);
      const std::size_t cj = std::min(j, cols - 1);
      const std::size_t v = i < rows ? (j < cols ? 0 : 1) : (j < cols ? 3 : 2);
      return std::array<std::size_t, 3>{ci, cj, v};
    };
    const std::size_t nodes = (rows + 1) * (cols + 1);
    bathymetry.nodeX.resize(nodes);
    bathymetry.nodeY.resize(nodes);
    for (std::size_t i = 0; i <= rows; ++i) {
      for (std::size_t j = 0; j <= cols; ++j) {
        const auto [ci, cj, v] = source(i, j);
        const std::size_t k = 4 * bathymetry.Cell(ci, cj) + v;
        bathymetry.nodeX[bathymetry.Node(i, j)] = bx[k];
        bathymetry.nodeY[bathymetry.Node(i, j)] = by[k];
      }
    }
    if (geographic) UnwrapLongitudes(bathymetry.nodeX, rows + 1, cols + 1);
    // Every corner of every cell must be its node: cells that do not meet make no grid.
    for (std::size_t ci = 0; ci < rows; ++ci) {
      for (std::size_t cj = 0; cj < cols; ++cj) {
        for (std::size_t v = 0; v < 4; ++v) {
          const std::size_t k = 4 * bathymetry.Cell(ci, cj) + v;
          const std::size_t ni = ci + kVertexRow[v];
          const std::size_t nj = cj + kVertexCol[v];
          const double nx = bathymetry.nodeX[bathymetry.Node(ni, nj)];
          const double ny = bathymetry.nodeY[bathymetry.Node(ni, nj)];
          // Longitudes are compared on the sphere: a cell may give its corner a turn away.
          const double x = geographic ? NearestTurn(bx[k], nx) : bx[k];
          if (SameCorner(x, nx) && SameCorner(by[k], ny)) continue;
          const auto [si, sj, sv] = source(ni, nj);
          const std::size_t sk = 4 * bathymetry.Cell(si, sj) + sv;
          console::ListLine(fileName, ": corner ", Int(v), " of cell ", CellText(ncid, dims, ci, cj),
                            " is at ", ShortestText(bx[k]), " ", ShortestText(by[k]), " in the bounds of ",
                            xName, "/", yName, ", but corner ", Int(sv), " of cell ",
                            CellText(ncid, dims, si, sj), ", the same node, is at ", ShortestText(bx[sk]),
                            " ", ShortestText(by[sk]),
                            ": the cells do not meet (each cell's corners go counter-clockwise from its "
                            "corner of lowest indices)");
          StopWithMessage(StopText(kRoutine, "ERR06"));
        }
      }
    }
  }
  SetMiddleReference(bathymetry);
  if (gridOnly || options.keepCentres) {
    KeepCentres(bathymetry, ReadCentres(ncid, axes.xVar, dims, xToMetres, fileName),
                ReadCentres(ncid, axes.yVar, dims, yToMetres, fileName));
    if (gridOnly) return bathymetry;
  }

  std::string reason;
  const bool positiveDown = GuessPositiveDown(ncid, varid, options, reason);
  if (!options.quiet) ReportSign(name, positiveDown, reason);
  FieldWindow window;
  window.rows = rows;
  window.cols = cols;
  const ValueRules rules = ReadValueRules(ncid, varid, positiveDown, options);
  const std::size_t missing = ReadDepths(ncid, varid, fileName, window, rules, bathymetry.depth);
  bathymetry.comment1 =
      "Converted by TavroGridConvert from " + std::string(BaseName(fileName)) + ", variable " + name;
  bathymetry.comment2 = RulesComment(name, positiveDown, options);
  const auto water = static_cast<std::size_t>(
      std::count_if(bathymetry.depth.begin(), bathymetry.depth.end(), [](float d) { return d != kNoDepth; }));
  if (!options.quiet)
    console::ListLine("Read ", name, " on ", xName, "/", yName, ": ", Int(rows), " rows x ", Int(cols),
                      " columns (curvilinear), ", Int(water), " water cells, ", Int(rows * cols - water),
                      " land cells (", Int(missing), " without a value)");
  return bathymetry;
}

}  // namespace tavro::netcdf_grid
