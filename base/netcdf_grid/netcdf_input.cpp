// netCDF grids to bathymetries: regular grids whose two dimensions carry 1D coordinate variables (CF and
// COARDS grids, GEBCO, ETOPO, GMT grids); ROMS grid files are read in roms.cpp, CF fields on 2D coordinates
// with cell bounds in curvilinear.cpp.
//
// The values are taken as one value per cell centred on its coordinate point; the cell edges lie midway
// between neighbouring points (half a step beyond the first and last), unless the axis carries CF cell
// bounds, which then give the edges exactly.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/curvilinear.hpp"
#include "netcdf_grid/internal/field_reader.hpp"
#include "netcdf_grid/internal/longitudes.hpp"
#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

bool OneOf(const std::string& value, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

}  // namespace

AxisInfo ClassifyAxis(int ncid, int varid) {
  AxisInfo info;
  const std::string units = Lower(TextAttribute(ncid, varid, "units").value_or(""));
  const std::string standardName = Lower(TextAttribute(ncid, varid, "standard_name").value_or(""));
  const std::string axis = Lower(TextAttribute(ncid, varid, "axis").value_or(""));
  const std::string name = Lower(VariableName(ncid, varid));
  if (OneOf(units, {"degrees_east", "degree_east", "degrees_e", "degree_e", "degreese", "degreee"}) ||
      OneOf(standardName, {"longitude", "grid_longitude"})) {
    info.kind = AxisKind::X;
    info.geographic = true;
  } else if (OneOf(units,
                   {"degrees_north", "degree_north", "degrees_n", "degree_n", "degreesn", "degreen"}) ||
             OneOf(standardName, {"latitude", "grid_latitude"})) {
    info.kind = AxisKind::Y;
    info.geographic = true;
  } else if (standardName == "projection_x_coordinate" || axis == "x") {
    info.kind = AxisKind::X;
  } else if (standardName == "projection_y_coordinate" || axis == "y") {
    info.kind = AxisKind::Y;
  } else if (OneOf(name, {"lon", "longitude", "long"})) {
    info.kind = AxisKind::X;
    info.geographic = true;
  } else if (OneOf(name, {"lat", "latitude"})) {
    info.kind = AxisKind::Y;
    info.geographic = true;
  } else if (name == "x") {
    info.kind = AxisKind::X;
  } else if (name == "y") {
    info.kind = AxisKind::Y;
  }
  if (info.kind != AxisKind::None && !info.geographic) {
    if (units.find("degree") != std::string::npos) info.geographic = true;
    if (OneOf(units, {"km", "kilometer", "kilometers", "kilometre", "kilometres"})) info.toMetres = 1000.0;
  }
  return info;
}

namespace {

// The coordinate variable of a dimension: the 1D variable of the same name on it.
std::optional<int> CoordinateVariable(int ncid, int dimid) {
  const auto varid = FindVariable(ncid, DimensionName(ncid, dimid));
  if (!varid) return std::nullopt;
  const std::vector<int> dims = VariableDimensions(ncid, *varid);
  if (dims.size() != 1 || dims[0] != dimid) return std::nullopt;
  return varid;
}

bool IsCoordinateVariable(int ncid, int varid) {
  const std::vector<int> dims = VariableDimensions(ncid, varid);
  return dims.size() == 1 && DimensionName(ncid, dims[0]) == VariableName(ncid, varid);
}

// The axes of a 2D field: which of its dimensions is X and which Y.
struct FieldAxes {
  int xDim = 0;  // index into the variable's dimensions (0 or 1)
  int xVar = -1;
  int yVar = -1;
  AxisInfo x;
  AxisInfo y;
};

std::optional<FieldAxes> AxesOf(int ncid, int varid) {
  const std::vector<int> dims = VariableDimensions(ncid, varid);
  if (dims.size() != 2 || IsCoordinateVariable(ncid, varid)) return std::nullopt;
  const nc_type type = VariableType(ncid, varid);
  if (type == NC_CHAR || type == NC_STRING || type < NC_BYTE || type > NC_UINT64) return std::nullopt;
  const auto var0 = CoordinateVariable(ncid, dims[0]);
  const auto var1 = CoordinateVariable(ncid, dims[1]);
  if (!var0 || !var1) return std::nullopt;
  const AxisInfo info0 = ClassifyAxis(ncid, *var0);
  const AxisInfo info1 = ClassifyAxis(ncid, *var1);
  FieldAxes axes;
  if (info0.kind == AxisKind::Y && info1.kind == AxisKind::X) {
    axes = {1, *var1, *var0, info1, info0};
  } else if (info0.kind == AxisKind::X && info1.kind == AxisKind::Y) {
    axes = {0, *var0, *var1, info0, info1};
  } else {
    return std::nullopt;
  }
  return axes;
}

// One axis, read: the cell centres in the file's order and the cell edges (one more), in the same order.
struct Axis {
  std::string name;
  std::vector<double> centres;
  std::vector<double> edges;
  bool decreasing = false;
};

enum class AxisRole { Plain, Longitude, Latitude };

// Cell edges of a latitude axis stop at the poles: the points of a global grid often sit on them, and an edge
// half a cell beyond would be no place on the sphere.
void ClampToPoles(std::vector<double>& edges) {
  for (double& e : edges) e = std::clamp(e, -90.0, 90.0);
}

Axis ReadAxis(int ncid, int varid, std::string_view fileName, double toMetres, AxisRole role) {
  Axis axis;
  axis.name = VariableName(ncid, varid);
  const std::size_t n = DimensionLength(ncid, VariableDimensions(ncid, varid)[0]);
  axis.centres.resize(n);
  if (n > 0)
    CheckNc(nc_get_var_double(ncid, varid, axis.centres.data()), fileName, "cannot read " + axis.name,
            StopText("ReadAxis", "ERR01"));
  for (double& c : axis.centres) c *= toMetres;

  const auto refuse = [&](std::string_view why) {
    console::ListLine(fileName, ": the coordinate variable ", axis.name, " ", why);
    StopWithMessage(StopText("ReadAxis", "ERR02"));
  };
  if (std::any_of(axis.centres.begin(), axis.centres.end(), [](double c) { return !std::isfinite(c); }))
    refuse("holds a value that is not a finite number");
  // A latitude beyond a pole is no place on the sphere; clamped to the pole its cells would have no height.
  if (role == AxisRole::Latitude) {
    const auto beyond =
        std::find_if(axis.centres.begin(), axis.centres.end(), [](double c) { return std::fabs(c) > 90.0; });
    if (beyond != axis.centres.end())
      refuse("holds the latitude " + ShortestText(*beyond) +
             ", beyond the poles (latitudes run from -90 to 90)");
  }
  // Longitudes that jump by a turn where the axis crosses the seam of the file's range continue instead.
  if (role == AxisRole::Longitude) UnwrapLongitudes(axis.centres, 1, n);
  axis.decreasing = n >= 2 && axis.centres[1] < axis.centres[0];
  for (std::size_t k = 1; k < n; ++k) {
    const bool monotonic =
        axis.decreasing ? axis.centres[k] < axis.centres[k - 1] : axis.centres[k] > axis.centres[k - 1];
    if (!monotonic) refuse("is neither strictly increasing nor strictly decreasing");
  }

  // CF cell bounds, when the axis has them and they are contiguous, are the edges themselves.
  if (const auto boundsName = TextAttribute(ncid, varid, "bounds")) {
    const auto boundsVar = FindVariable(ncid, *boundsName);
    const std::vector<int> dims = boundsVar ? VariableDimensions(ncid, *boundsVar) : std::vector<int>{};
    if (dims.size() == 2 && DimensionLength(ncid, dims[0]) == n && DimensionLength(ncid, dims[1]) == 2 &&
        n > 0) {
      std::vector<double> bounds(2 * n);
      CheckNc(nc_get_var_double(ncid, *boundsVar, bounds.data()), fileName, "cannot read " + *boundsName,
              StopText("ReadAxis", "ERR03"));
      std::vector<double> edges(n + 1);
      bool contiguous = true;
      for (std::size_t k = 0; k < n; ++k) {
        double b0 = bounds[2 * k] * toMetres;
        double b1 = bounds[2 * k + 1] * toMetres;
        if (role == AxisRole::Longitude) {
          b0 = NearestTurn(b0, axis.centres[k]);
          b1 = NearestTurn(b1, axis.centres[k]);
        }
        const double lo = std::min(b0, b1);
        const double hi = std::max(b0, b1);
        const double first = axis.decreasing ? hi : lo;
        const double last = axis.decreasing ? lo : hi;
        if (k > 0 && std::fabs(edges[k] - first) > 1e-9 * std::max(1.0, std::fabs(first))) contiguous = false;
        edges[k] = first;
        edges[k + 1] = last;
      }
      if (contiguous) {
        axis.edges = std::move(edges);
        if (role == AxisRole::Latitude) ClampToPoles(axis.edges);
        return axis;
      }
      console::ListLine("Warning: the cell bounds ", *boundsName,
                        " are not contiguous; the cell edges are taken midway between the points of ",
                        axis.name);
    }
  }
  if (n < 2) refuse("has fewer than 2 points and no cell bounds, so the cell size is unknown");
  axis.edges.resize(n + 1);
  axis.edges[0] = axis.centres[0] - 0.5 * (axis.centres[1] - axis.centres[0]);
  for (std::size_t k = 1; k < n; ++k) axis.edges[k] = 0.5 * (axis.centres[k - 1] + axis.centres[k]);
  axis.edges[n] = axis.centres[n - 1] + 0.5 * (axis.centres[n - 1] - axis.centres[n - 2]);
  if (role == AxisRole::Latitude) ClampToPoles(axis.edges);
  return axis;
}

// The part of an axis a grid takes: its cell edges in increasing order, and where its points lie in the file.
struct AxisWindow {
  std::vector<double> edges;
  std::vector<double> centres;  // the file's own points of the window, in increasing order
  std::vector<ColumnRun> runs;  // in the file's index order, laid out from the grid's low side
  std::size_t count = 0;
};

// The points of `axis` whose centres lie in [low, high], or the whole axis. For a longitude axis the box is
// a box on the sphere: its points are found at whole turns from their values in the file (a box given in
// -180..180 crops a grid stored in 0..360), high below low means across the antimeridian, and a box that
// holds both ends of a global axis takes the two pieces, joined where they meet across the seam. The window
// keeps the box's own longitudes.
AxisWindow WindowOf(const Axis& axis, const std::optional<std::array<double, 4>>& region, std::size_t low,
                    std::size_t high, bool longitude, std::string_view fileName,
                    std::string_view regionName) {
  const std::size_t n = axis.centres.size();
  // The axis in increasing order (a decreasing axis is laid out reversed).
  std::vector<double> centres = axis.centres;
  std::vector<double> edges = axis.edges;
  if (axis.decreasing) {
    std::reverse(centres.begin(), centres.end());
    std::reverse(edges.begin(), edges.end());
  }
  // A piece: points [first, first + count) of the increasing axis, moved by `shift` degrees.
  struct Piece {
    std::size_t first;
    std::size_t count;
    double shift;
  };
  std::vector<Piece> pieces;
  if (!region) {
    pieces.push_back({0, n, 0.0});
  } else {
    double lo = (*region)[low];
    double hi = (*region)[high];
    bool halfOpen = false;
    if (longitude) {
      if (hi < lo) hi += 360.0;
      if (hi - lo >= 360.0) {
        hi = lo + 360.0;  // the whole globe: each point once
        halfOpen = true;
      }
    }
    const auto inside = [&](double c) { return c >= lo && (halfOpen ? c < hi : c <= hi); };
    const double firstTurn = longitude ? std::ceil((lo - centres.back()) / 360.0) : 0.0;
    const double lastTurn = longitude ? std::floor((hi - centres.front()) / 360.0) : 0.0;
    for (double turn = firstTurn; turn <= lastTurn; turn += 1.0) {
      const double shift = 360.0 * turn;
      std::size_t begin = n;
      std::size_t end = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (!inside(centres[k] + shift)) continue;
        begin = std::min(begin, k);
        end = k + 1;
      }
      if (begin < end) pieces.push_back({begin, end - begin, shift});
    }
    if (pieces.empty()) {
      console::ListLine(regionName, " ", ShortestText((*region)[low]), " ", ShortestText((*region)[high]),
                        " holds no point of ", axis.name, " in ", fileName, ", which runs from ",
                        ShortestText(axis.centres.front()), " to ", ShortestText(axis.centres.back()));
      StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR05"));
    }
    // Two pieces are one window only when the first ends where the second begins, a turn further east: the
    // axis is global and the box holds its seam.
    for (std::size_t p = 1; p < pieces.size(); ++p) {
      const Piece& a = pieces[p - 1];
      const Piece& b = pieces[p];
      const double step = edges[1] - edges[0];
      const bool meet = a.first + a.count == n && b.first == 0 &&
                        std::fabs(edges[n] + a.shift - (edges[0] + b.shift)) <= 0.01 * std::fabs(step);
      if (!meet) {
        console::ListLine(regionName, " ", ShortestText((*region)[low]), " ", ShortestText((*region)[high]),
                          " takes two pieces of ", axis.name, " in ", fileName,
                          " that do not meet: the axis runs from ", ShortestText(edges.front()), " to ",
                          ShortestText(edges.back()), ", less than the whole globe");
        StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR09"));
      }
    }
  }

  AxisWindow window;
  for (const Piece& piece : pieces) {
    // The first edge of a later piece is the last one of the piece before it.
    for (std::size_t k = window.edges.empty() ? 0 : 1; k <= piece.count; ++k)
      window.edges.push_back(edges[piece.first + k] + piece.shift);
    for (std::size_t k = 0; k < piece.count; ++k)
      window.centres.push_back(centres[piece.first + k] + piece.shift);
    ColumnRun run;
    run.count = piece.count;
    run.outFirst = window.count;
    run.reversed = axis.decreasing;
    run.fileFirst = axis.decreasing ? n - piece.first - piece.count : piece.first;
    window.runs.push_back(run);
    window.count += piece.count;
  }
  return window;
}

// The middle of two coordinates; 0 when it is zero to rounding (a global grid from -90 to 90), so that the
// header does not carry a 7.1E-15.
double Middle(double a, double b) {
  const double middle = 0.5 * (a + b);
  return std::fabs(middle) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) ? 0.0 : middle;
}

// The field to convert: the one given with --variable, else the one 2D field on X/Y axes: 1D coordinate
// variables on its dimensions (`axes`), else 2D ones its `coordinates` attribute names (`curvilinear`).
int ChooseVariable(int ncid, const NetcdfOptions& options, FieldAxes& axes,
                   std::optional<CurvilinearAxes>& curvilinear) {
  if (options.variable) {
    const auto varid = FindVariable(ncid, *options.variable);
    if (!varid) {
      console::ListLine(options.input, " has no variable ", *options.variable,
                        "; its 2D variables: ", TwoDimensionalVariables(ncid));
      StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR02"));
    }
    const auto found = AxesOf(ncid, *varid);
    if (!found) curvilinear = CurvilinearAxesOf(ncid, *varid);
    if (!found && !curvilinear) {
      console::ListLine(
          options.input, ": ", *options.variable,
          " is not a 2D field on longitude/latitude or x/y coordinate variables; its 2D variables: ",
          TwoDimensionalVariables(ncid));
      StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR03"));
    }
    if (found) axes = *found;
    return *varid;
  }
  int count = 0;
  if (nc_inq_nvars(ncid, &count) != NC_NOERR) count = 0;
  std::vector<int> candidates;
  for (int varid = 0; varid < count; ++varid) {
    if (const auto found = AxesOf(ncid, varid)) {
      if (candidates.empty()) axes = *found;
      candidates.push_back(varid);
    } else if (const auto onCoordinates = CurvilinearAxesOf(ncid, varid)) {
      if (candidates.empty()) curvilinear = onCoordinates;
      candidates.push_back(varid);
    }
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    console::ListLine(options.input, " has no 2D field on longitude/latitude or x/y coordinate variables",
                      "; its 2D variables: ", TwoDimensionalVariables(ncid));
  } else {
    std::string list;
    for (const int varid : candidates) list += (list.empty() ? "" : ", ") + VariableName(ncid, varid);
    console::ListLine(options.input, " has several 2D fields (", list, "); choose one with ",
                      options.names.variable);
  }
  StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR04"));
}

}  // namespace

// A global grid at full resolution (GEBCO's is 86400 x 43200) does not fit in memory: refused before
// anything is read, with the way out; and a grid the converter can hold but the filter cannot (it keeps about
// 180 bytes per cell) gets a warning.
void CheckMemory(std::string_view fileName, std::size_t rows, std::size_t cols, double bytesPerCell,
                 std::string_view wayOut, std::string_view stopMessage) {
  const double available = static_cast<double>(platform::PhysicalMemoryBytes());
  if (available <= 0.0) return;
  const double cells = static_cast<double>(rows) * static_cast<double>(cols);
  const auto gib = [](double bytes) {
    return text::IntText(static_cast<long long>(std::ceil(bytes / (1024.0 * 1024.0 * 1024.0))));
  };
  const std::string size = text::IntText(static_cast<long long>(rows)) + " x " +
                           text::IntText(static_cast<long long>(cols)) + " cells";
  constexpr double kFilterBytesPerCell = 180.0;
  if (cells * bytesPerCell > available) {
    console::ListLine(fileName, ": a grid of ", size, " needs about ", gib(cells * bytesPerCell),
                      " GiB of memory; this machine has ", gib(available), " GiB", wayOut);
    StopWithMessage(stopMessage);
  }
  if (cells * kFilterBytesPerCell > available)
    console::ListLine("Warning: the filter needs about ", gib(cells * kFilterBytesPerCell),
                      " GiB of memory for a grid of ", size, "; this machine has ", gib(available), " GiB");
}

// Whether a field holds depths (positive down) or elevations, and why.
bool GuessPositiveDown(int ncid, int varid, const NetcdfOptions& options, std::string& reason) {
  if (options.positiveDown) {
    reason = options.names.positive + (*options.positiveDown ? " down" : " up");
    return *options.positiveDown;
  }
  const std::string positive = Lower(TextAttribute(ncid, varid, "positive").value_or(""));
  if (positive == "down" || positive == "up") {
    reason = "its attribute positive is " + positive;
    return positive == "down";
  }
  const std::string standardName = Lower(TextAttribute(ncid, varid, "standard_name").value_or(""));
  if (standardName.find("depth") != std::string::npos) {
    reason = "its standard_name is " + standardName;
    return true;
  }
  if (standardName.find("height") != std::string::npos ||
      standardName.find("altitude") != std::string::npos ||
      standardName.find("elevation") != std::string::npos) {
    reason = "its standard_name is " + standardName;
    return false;
  }
  const std::string name = Lower(VariableName(ncid, varid));
  if (OneOf(name, {"depth", "h", "dep", "bathy_depth"})) {
    reason = "its name says depth; " + options.names.positive + " up if they are elevations";
    return true;
  }
  reason = "the convention of elevation grids; " + options.names.positive + " down if they are depths";
  return false;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The second comment line of a converted file: the sign and land rules used.
std::string RulesComment(std::string_view variable, bool positiveDown, const NetcdfOptions& options) {
  std::string comment = positiveDown ? "depth = " + std::string(variable) + " (positive down)"
                                     : "depth = -" + std::string(variable) + " (positive up)";
  comment += "; no value or depth <= " + ShortestText(options.landDepth) + ": -99";
  if (options.minDepth) comment += "; shallower water raised to " + ShortestText(*options.minDepth);
  return comment;
}

Bathymetry ReadNetcdfBathymetry(const NetcdfOptions& options, bool gridOnly) {
  NcFile file;
  file.Open(options.input, NC_NOWRITE, StopText("ReadNetcdfBathymetry", "ERR01"));
  const int ncid = file.id();
  if (IsRomsGrid(ncid, options.variable)) return ReadRomsBathymetry(ncid, options, gridOnly);

  FieldAxes axes;
  std::optional<CurvilinearAxes> curvilinear;
  const int varid = ChooseVariable(ncid, options, axes, curvilinear);
  if (curvilinear) return ReadCurvilinearBathymetry(ncid, varid, *curvilinear, options, gridOnly);
  const std::string variable = VariableName(ncid, varid);
  const bool geographic = axes.x.geographic && axes.y.geographic;
  const Axis x = ReadAxis(ncid, axes.xVar, options.input, axes.x.geographic ? 1.0 : axes.x.toMetres,
                          geographic ? AxisRole::Longitude : AxisRole::Plain);
  const Axis y = ReadAxis(ncid, axes.yVar, options.input, axes.y.geographic ? 1.0 : axes.y.toMetres,
                          geographic ? AxisRole::Latitude : AxisRole::Plain);
  if (axes.x.geographic != axes.y.geographic) {
    console::ListLine(options.input, ": ", x.name, " and ", y.name,
                      " are not both geographic (degrees) or both metric");
    StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR06"));
  }

  if (options.region && !geographic && (*options.region)[1] < (*options.region)[0]) {
    console::ListLine(options.names.region,
                      " W E S N: E is west of W, which only a longitude axis can take; ", x.name, " in ",
                      options.input, " is in metres");
    StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR10"));
  }
  FieldWindow window;
  window.rowDim = 1 - axes.xDim;
  AxisWindow columns = WindowOf(x, options.region, 0, 1, geographic, options.input, options.names.region);
  AxisWindow rows = WindowOf(y, options.region, 2, 3, false, options.input, options.names.region);
  window.colRuns = columns.runs;
  window.cols = columns.count;
  window.row0 = rows.runs.front().fileFirst;
  window.rows = rows.count;
  window.flipRows = y.decreasing;
  if (window.rows > static_cast<std::size_t>(INT32_MAX - 2) ||
      window.cols > static_cast<std::size_t>(INT32_MAX - 2)) {
    console::ListLine(options.input, ": the grid has more rows or columns than a grid data file can hold");
    StopWithMessage(StopText("ReadNetcdfBathymetry", "ERR07"));
  }

  Bathymetry bathymetry;
  bathymetry.coordinateType = axes.x.geographic ? 4 : 5;
  bathymetry.rows = window.rows;
  bathymetry.cols = window.cols;
  bathymetry.xEdges = std::move(columns.edges);
  bathymetry.yEdges = std::move(rows.edges);
  // Written back to netCDF in place of the middles of the edges, so that a netCDF output of the filter keeps
  // the file's own points to the last bit.
  if (options.keepCentres) {
    bathymetry.xCentres = std::move(columns.centres);
    bathymetry.yCentres = std::move(rows.centres);
  }
  if (bathymetry.Geographic()) {
    bathymetry.refLongitude = static_cast<float>(Middle(bathymetry.xEdges.front(), bathymetry.xEdges.back()));
    bathymetry.refLatitude = static_cast<float>(Middle(bathymetry.yEdges.front(), bathymetry.yEdges.back()));
  }
  if (gridOnly) {
    // The file's own points as the centres, in increasing order.
    bathymetry.xCentres = x.centres;
    bathymetry.yCentres = y.centres;
    if (x.decreasing) std::reverse(bathymetry.xCentres.begin(), bathymetry.xCentres.end());
    if (y.decreasing) std::reverse(bathymetry.yCentres.begin(), bathymetry.yCentres.end());
    return bathymetry;
  }

  CheckMemory(options.input, window.rows, window.cols, 2.0 * sizeof(float),
              "; crop it with " + options.names.region + " W E S N",
              StopText("ReadNetcdfBathymetry", "ERR08"));

  std::string reason;
  const bool positiveDown = GuessPositiveDown(ncid, varid, options, reason);
  if (!options.quiet) ReportSign(variable, positiveDown, reason);

  const ValueRules rules = ReadValueRules(ncid, varid, positiveDown, options);
  const std::size_t missing = ReadDepths(ncid, varid, options.input, window, rules, bathymetry.depth);
  bathymetry.comment1 =
      "Converted by TavroGridConvert from " + std::string(BaseName(options.input)) + ", variable " + variable;
  bathymetry.comment2 = RulesComment(variable, positiveDown, options);

  const auto water = static_cast<std::size_t>(
      std::count_if(bathymetry.depth.begin(), bathymetry.depth.end(), [](float d) { return d != kNoDepth; }));
  if (!options.quiet)
    console::ListLine("Read ", variable, ": ", text::IntText(static_cast<long long>(window.rows)), " rows x ",
                      text::IntText(static_cast<long long>(window.cols)), " columns, ",
                      text::IntText(static_cast<long long>(water)), " water cells, ",
                      text::IntText(static_cast<long long>(bathymetry.depth.size() - water)), " land cells (",
                      text::IntText(static_cast<long long>(missing)), " without a value)");
  return bathymetry;
}

}  // namespace tavro::netcdf_grid
