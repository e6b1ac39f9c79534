// ROMS grid files: h (depth positive down) on the rho points, mask_rho, and the positions lon_rho/lat_rho
// (or x_rho/y_rho on a Cartesian grid). The grid is curvilinear: its cells are given by their corners, taken
// from lon_vert/lat_vert when the file has them, else from the psi points (the inner corners), extended by
// half a cell beyond the outer rho points.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/atomic_output.hpp"
#include "netcdf_grid/internal/curvilinear.hpp"
#include "netcdf_grid/internal/field_reader.hpp"
#include "netcdf_grid/internal/longitudes.hpp"
#include "netcdf_grid/internal/netcdf_file.hpp"
#include "netcdf_grid/internal/provenance.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

std::string SizeText(std::size_t rows, std::size_t cols) {
  return text::IntText(static_cast<long long>(rows)) + " x " + text::IntText(static_cast<long long>(cols));
}

// A 2D variable of the expected shape, read whole; nothing when the file has no such variable.
std::optional<std::vector<double>> Read2D(int ncid, std::string_view fileName, std::string_view name,
                                          std::size_t rows, std::size_t cols) {
  const auto varid = FindVariable(ncid, name);
  if (!varid) return std::nullopt;
  const std::vector<int> dims = VariableDimensions(ncid, *varid);
  if (dims.size() != 2 || DimensionLength(ncid, dims[0]) != rows || DimensionLength(ncid, dims[1]) != cols) {
    console::ListLine(fileName, ": ", name, " should have ", SizeText(rows, cols), " points");
    StopWithMessage(StopText("ReadRomsBathymetry", "ERR02"));
  }
  std::vector<double> values(rows * cols);
  CheckNc(nc_get_var_double(ncid, *varid, values.data()), fileName, "cannot read " + std::string(name),
          StopText("ReadRomsBathymetry", "ERR03"));
  return values;
}

// Whether the grid is spherical: ROMS says so in `spherical` ('T'/'F' or 1/0); without it, lon_rho tells.
bool IsSpherical(int ncid) {
  const bool hasLonLat = FindVariable(ncid, "lon_rho") && FindVariable(ncid, "lat_rho");
  const bool hasXY = FindVariable(ncid, "x_rho") && FindVariable(ncid, "y_rho");
  if (const auto varid = FindVariable(ncid, "spherical")) {
    if (VariableType(ncid, *varid) == NC_CHAR) {
      char flag = 'T';
      if (nc_get_var_text(ncid, *varid, &flag) == NC_NOERR && (flag == 'F' || flag == 'f') && hasXY)
        return false;
    } else {
      int flag = 1;
      if (nc_get_var_int(ncid, *varid, &flag) == NC_NOERR && flag == 0 && hasXY) return false;
    }
  }
  return hasLonLat;
}

// The depth variable: --variable, else h.
std::string DepthName(const std::optional<std::string>& variable) { return variable.value_or("h"); }

// A position variable read whole, refused when a value is not a finite number (no corner can be placed from
// it), with its longitudes made continuous across the seam.
std::optional<std::vector<double>> ReadPositions(int ncid, std::string_view fileName, std::string_view name,
                                                 std::size_t rows, std::size_t cols, bool longitude) {
  auto values = Read2D(ncid, fileName, name, rows, cols);
  if (!values) return values;
  for (std::size_t k = 0; k < values->size(); ++k) {
    if (std::isfinite((*values)[k])) continue;
    console::ListLine(fileName, ": ", name, " holds ", ShortestText((*values)[k]), " at (",
                      text::IntText(static_cast<long long>(k / cols)), ", ",
                      text::IntText(static_cast<long long>(k % cols)),
                      "), which places no cell corner; every position must be a finite number");
    StopWithMessage(StopText("ReadRomsBathymetry", "ERR05"));
  }
  if (longitude) UnwrapLongitudes(*values, rows, cols);
  return values;
}

// How h is stored: raw = (depth - offset) / scale, rounded for an integer type, within [low, high].
struct HPacking {
  double scale = 1.0;
  double offset = 0.0;
  bool integer = false;
  double low = -std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::max();
  std::optional<double> fill;
};

HPacking ReadPacking(int ncid, int varid) {
  HPacking packing;
  if (const auto scale = NumberAttribute(ncid, varid, "scale_factor")) packing.scale = scale->front();
  if (const auto offset = NumberAttribute(ncid, varid, "add_offset")) packing.offset = offset->front();
  if (const auto fill = NumberAttribute(ncid, varid, "_FillValue")) packing.fill = fill->front();
  const auto range = [&](auto low, auto high) {
    packing.integer = true;
    packing.low = static_cast<double>(low);
    packing.high = static_cast<double>(high);
  };
  switch (VariableType(ncid, varid)) {
    case NC_BYTE:
      range(INT8_MIN, INT8_MAX);
      break;
    case NC_UBYTE:
      range(0, UINT8_MAX);
      break;
    case NC_SHORT:
      range(INT16_MIN, INT16_MAX);
      break;
    case NC_USHORT:
      range(0, UINT16_MAX);
      break;
    case NC_INT:
      range(INT32_MIN, INT32_MAX);
      break;
    case NC_UINT:
      range(0, UINT32_MAX);
      break;
    case NC_INT64:
      range(-9.2e18, 9.2e18);
      break;
    case NC_UINT64:
      range(0, 1.8e19);
      break;
    case NC_FLOAT:
      packing.low = -static_cast<double>(std::numeric_limits<float>::max());
      packing.high = static_cast<double>(std::numeric_limits<float>::max());
      break;
    default:
      break;
  }
  return packing;
}

// ROMS grid files keep h (the model's depth) and hraw (the depth before smoothing) positive down, whatever
// attributes a grid tool gave them.
bool IsRomsDepth(std::string_view name) { return name == "h" || name == "hraw"; }

}  // namespace

void CheckCurvilinearSize(std::string_view fileName, std::string_view field, std::size_t rows,
                          std::size_t cols, std::string_view routine) {
  if (rows == 0 || cols == 0) {
    console::ListLine(fileName, ": ", field, " has ", SizeText(rows, cols),
                      routine == "ReadRomsBathymetry" ? " rho points" : " points",
                      "; a grid needs at least one cell");
    StopWithMessage(StopText(routine, "ERR06"));
  }
  if (rows > static_cast<std::size_t>(INT32_MAX - 2) || cols > static_cast<std::size_t>(INT32_MAX - 2)) {
    console::ListLine(fileName, ": the grid has more rows or columns than a grid data file can hold");
    StopWithMessage(StopText(routine, "ERR07"));
  }
  // Before anything is read: the corners (two 64-bit reals per node), what they come from (psi or rho
  // points, or the four corners of every cell), the file's copy of the positions, the mask and the depths
  // come to about 80 bytes per cell.
  CheckMemory(fileName, rows, cols, 80.0, "", StopText(routine, "ERR08"));
}

void SetMiddleReference(Bathymetry& bathymetry) {
  if (!bathymetry.Geographic()) return;
  const std::size_t middle = bathymetry.Node(bathymetry.rows / 2, bathymetry.cols / 2);
  bathymetry.refLongitude = static_cast<float>(bathymetry.nodeX[middle]);
  bathymetry.refLatitude = static_cast<float>(bathymetry.nodeY[middle]);
}

void KeepCentres(Bathymetry& bathymetry, std::vector<double> xCentres, std::vector<double> yCentres) {
  bathymetry.xCentres = std::move(xCentres);
  bathymetry.yCentres = std::move(yCentres);
  if (!bathymetry.Geographic()) return;
  const std::vector<double>& n = bathymetry.nodeX;
  for (std::size_t i = 0; i < bathymetry.rows; ++i) {
    for (std::size_t j = 0; j < bathymetry.cols; ++j) {
      const double middle = 0.25 * (n[bathymetry.Node(i, j)] + n[bathymetry.Node(i, j + 1)] +
                                    n[bathymetry.Node(i + 1, j)] + n[bathymetry.Node(i + 1, j + 1)]);
      double& x = bathymetry.xCentres[bathymetry.Cell(i, j)];
      x = NearestTurn(x, middle);
    }
  }
}

bool IsRomsGrid(int ncid, const std::optional<std::string>& variable) {
  const auto varid = FindVariable(ncid, DepthName(variable));
  if (!varid) return false;
  const std::vector<int> dims = VariableDimensions(ncid, *varid);
  if (dims.size() != 2 || DimensionName(ncid, dims[0]) != "eta_rho" ||
      DimensionName(ncid, dims[1]) != "xi_rho")
    return false;
  return (FindVariable(ncid, "lon_rho") && FindVariable(ncid, "lat_rho")) ||
         (FindVariable(ncid, "x_rho") && FindVariable(ncid, "y_rho"));
}

void RomsCorners(int ncid, std::string_view fileName, std::size_t rows, std::size_t cols, bool geographic,
                 std::vector<double>& nodeX, std::vector<double>& nodeY) {
  const std::string px = geographic ? "lon" : "x";
  const std::string py = geographic ? "lat" : "y";
  const std::size_t nodeCols = cols + 1;
  nodeX.assign((rows + 1) * nodeCols, 0.0);
  nodeY.assign((rows + 1) * nodeCols, 0.0);

  const auto vertX = ReadPositions(ncid, fileName, px + "_vert", rows + 1, cols + 1, geographic);
  const auto vertY = ReadPositions(ncid, fileName, py + "_vert", rows + 1, cols + 1, false);
  if (vertX && vertY) {
    nodeX = *vertX;
    nodeY = *vertY;
    return;
  }
  if (rows < 3 || cols < 3) {
    console::ListLine(fileName, ": a grid of ", SizeText(rows, cols), " rho points without ", px, "_vert/",
                      py, "_vert is too small to place its cell corners (3 x 3 at least)");
    StopWithMessage(StopText("ReadRomsBathymetry", "ERR04"));
  }

  // The inner corners: the psi points, or the mean of the four rho points around each.
  const std::size_t psiRows = rows - 1;
  const std::size_t psiCols = cols - 1;
  std::vector<double> psiX;
  std::vector<double> psiY;
  const auto fileX = ReadPositions(ncid, fileName, px + "_psi", psiRows, psiCols, geographic);
  const auto fileY = ReadPositions(ncid, fileName, py + "_psi", psiRows, psiCols, false);
  if (fileX && fileY) {
    psiX = *fileX;
    psiY = *fileY;
  } else {
    const auto rhoX = ReadPositions(ncid, fileName, px + "_rho", rows, cols, geographic);
    const auto rhoY = ReadPositions(ncid, fileName, py + "_rho", rows, cols, false);
    if (!rhoX || !rhoY) {
      console::ListLine(fileName, ": without ", px, "_psi/", py, "_psi the corners come from ", px, "_rho/",
                        py, "_rho, which the file does not have");
      StopWithMessage(StopText("ReadRomsBathymetry", "ERR04"));
    }
    psiX.resize(psiRows * psiCols);
    psiY.resize(psiRows * psiCols);
    for (std::size_t r = 0; r < psiRows; ++r) {
      for (std::size_t c = 0; c < psiCols; ++c) {
        const std::size_t k = r * cols + c;
        psiX[r * psiCols + c] =
            0.25 * ((*rhoX)[k] + (*rhoX)[k + 1] + (*rhoX)[k + cols] + (*rhoX)[k + cols + 1]);
        psiY[r * psiCols + c] =
            0.25 * ((*rhoY)[k] + (*rhoY)[k + 1] + (*rhoY)[k + cols] + (*rhoY)[k + cols + 1]);
      }
    }
  }

  // Inner nodes are the psi points; the outer ring continues the lines of psi points by one step, which puts
  // it half a cell beyond the outer rho points. Rows first, then columns (the four corners from the extended
  // rows).
  for (auto* pair : {&nodeX, &nodeY}) {
    std::vector<double>& node = *pair;
    const std::vector<double>& psi = pair == &nodeX ? psiX : psiY;
    for (std::size_t r = 0; r < psiRows; ++r)
      for (std::size_t c = 0; c < psiCols; ++c) node[(r + 1) * nodeCols + c + 1] = psi[r * psiCols + c];
    for (std::size_t c = 1; c < cols; ++c) {
      node[c] = 2.0 * node[nodeCols + c] - node[2 * nodeCols + c];
      node[rows * nodeCols + c] = 2.0 * node[(rows - 1) * nodeCols + c] - node[(rows - 2) * nodeCols + c];
    }
    for (std::size_t r = 0; r <= rows; ++r) {
      double* line = node.data() + r * nodeCols;
      line[0] = 2.0 * line[1] - line[2];
      line[cols] = 2.0 * line[cols - 1] - line[cols - 2];
    }
  }
}

Bathymetry ReadRomsBathymetry(int ncid, const NetcdfOptions& options, bool gridOnly) {
  const std::string& fileName = options.input;
  if (options.region) {
    console::ListLine(options.names.region, " crops regular grids; the ROMS grid file ", fileName,
                      " is converted whole");
    StopWithMessage(StopText("ReadRomsBathymetry", "ERR01"));
  }
  const std::string name = DepthName(options.variable);
  const int varid = *FindVariable(ncid, name);
  const std::vector<int> dims = VariableDimensions(ncid, varid);

  Bathymetry bathymetry;
  bathymetry.rows = DimensionLength(ncid, dims[0]);
  bathymetry.cols = DimensionLength(ncid, dims[1]);
  CheckCurvilinearSize(fileName, name, bathymetry.rows, bathymetry.cols, "ReadRomsBathymetry");
  const bool geographic = IsSpherical(ncid);
  bathymetry.coordinateType = geographic ? 4 : 5;
  bathymetry.curvilinear = true;
  RomsCorners(ncid, fileName, bathymetry.rows, bathymetry.cols, geographic, bathymetry.nodeX,
              bathymetry.nodeY);
  SetMiddleReference(bathymetry);

  if (gridOnly || options.keepCentres) {
    // The rho points are the cell centres, each moved by whole turns next to the middle of its corners.
    const std::string px = geographic ? "lon" : "x";
    const std::string py = geographic ? "lat" : "y";
    const auto rhoX = ReadPositions(ncid, fileName, px + "_rho", bathymetry.rows, bathymetry.cols, false);
    const auto rhoY = ReadPositions(ncid, fileName, py + "_rho", bathymetry.rows, bathymetry.cols, false);
    if (rhoX && rhoY) KeepCentres(bathymetry, std::move(*rhoX), std::move(*rhoY));
    if (gridOnly) return bathymetry;
  }

  std::string reason;
  bool positiveDown = false;
  if (!options.positiveDown && IsRomsDepth(name)) {
    positiveDown = true;
    reason = "h and hraw of a ROMS grid file are depths";
  } else {
    positiveDown = GuessPositiveDown(ncid, varid, options, reason);
  }
  if (!options.quiet) ReportSign(name, positiveDown, reason);
  FieldWindow window;
  window.rows = bathymetry.rows;
  window.cols = bathymetry.cols;
  const ValueRules rules = ReadValueRules(ncid, varid, positiveDown, options);
  ReadDepths(ncid, varid, fileName, window, rules, bathymetry.depth);

  std::size_t masked = 0;
  if (const auto mask = Read2D(ncid, fileName, "mask_rho", bathymetry.rows, bathymetry.cols)) {
    for (std::size_t k = 0; k < mask->size(); ++k) {
      if ((*mask)[k] == 0.0) {
        bathymetry.depth[k] = kNoDepth;
        ++masked;
      }
    }
  }
  bathymetry.comment1 = "Converted by TavroGridConvert from the ROMS grid " +
                        std::string(BaseName(fileName)) + ", variable " + name;
  bathymetry.comment2 = RulesComment(name, positiveDown, options) + "; mask_rho 0: -99";
  const auto water = static_cast<std::size_t>(
      std::count_if(bathymetry.depth.begin(), bathymetry.depth.end(), [](float d) { return d != kNoDepth; }));
  if (!options.quiet)
    console::ListLine("Read ROMS grid ", name, ": ", SizeText(bathymetry.rows, bathymetry.cols),
                      " rho points, ", text::IntText(static_cast<long long>(water)), " water cells, ",
                      text::IntText(static_cast<long long>(masked)), " masked by mask_rho");
  return bathymetry;
}

void WriteIntoRomsGrid(const Bathymetry& bathymetry, std::string_view bathymetryFile,
                       std::string_view romsGrid, std::string_view output, const Provenance& provenance) {
  const std::string kStop = StopText("WriteIntoRomsGrid", "ERR");
  const auto stop = [&](int number) {
    StopWithMessage(std::string(kStop) + (number < 10 ? "0" : "") + text::IntText(number));
  };

  std::vector<double> mask;
  std::size_t rows = 0;
  std::size_t cols = 0;
  {
    NcFile roms;
    roms.Open(romsGrid, NC_NOWRITE, std::string(kStop) + "01");
    const int ncid = roms.id();
    if (!IsRomsGrid(ncid, std::nullopt)) {
      console::ListLine(romsGrid, " is not a ROMS grid file (h on eta_rho x xi_rho, with lon_rho/lat_rho or ",
                        "x_rho/y_rho)");
      stop(2);
    }
    const std::vector<int> dims = VariableDimensions(ncid, *FindVariable(ncid, "h"));
    rows = DimensionLength(ncid, dims[0]);
    cols = DimensionLength(ncid, dims[1]);
    if (rows != bathymetry.rows || cols != bathymetry.cols) {
      console::ListLine("The grids differ in size: ", bathymetryFile, " has ",
                        SizeText(bathymetry.rows, bathymetry.cols), " cells, ", romsGrid, " has ",
                        SizeText(rows, cols), " rho points (eta_rho x xi_rho)");
      stop(3);
    }
    const bool geographic = IsSpherical(ncid);
    if (geographic != bathymetry.Geographic()) {
      console::ListLine("The grids differ: ", romsGrid, " is ", geographic ? "spherical" : "Cartesian", ", ",
                        bathymetryFile, " is ", bathymetry.Geographic() ? "geographic" : "metric");
      stop(4);
    }

    // Every corner must lie where the ROMS grid puts it, to within a twentieth of the local cell size (the
    // filter's output keeps 7 significant digits).
    std::vector<double> romsX;
    std::vector<double> romsY;
    RomsCorners(ncid, romsGrid, rows, cols, geographic, romsX, romsY);
    const std::size_t nodeCols = cols + 1;
    for (std::size_t i = 0; i <= rows; ++i) {
      for (std::size_t j = 0; j <= cols; ++j) {
        const std::size_t k = i * nodeCols + j;
        double x = bathymetry.curvilinear ? bathymetry.nodeX[k] : bathymetry.xEdges[j];
        // Longitudes are compared on the sphere: the grid data file may hold them a turn away.
        if (geographic) x = NearestTurn(x, romsX[k]);
        const double y = bathymetry.curvilinear ? bathymetry.nodeY[k] : bathymetry.yEdges[i];
        const std::size_t kj = j < cols ? k + 1 : k - 1;
        const std::size_t ki = i < rows ? k + nodeCols : k - nodeCols;
        const double cell = std::max({std::hypot(romsX[kj] - romsX[k], romsY[kj] - romsY[k]),
                                      std::hypot(romsX[ki] - romsX[k], romsY[ki] - romsY[k])});
        const double tolerance =
            0.05 * cell + 1e-6 * std::max({1.0, std::fabs(romsX[k]), std::fabs(romsY[k])});
        if (std::fabs(x - romsX[k]) > tolerance || std::fabs(y - romsY[k]) > tolerance) {
          console::ListLine("The grids differ in position: corner (",
                            text::IntText(static_cast<long long>(i + 1)), ", ",
                            text::IntText(static_cast<long long>(j + 1)), ") is at ", ShortestText(x), " ",
                            ShortestText(y), " in ", bathymetryFile, " and at ", ShortestText(romsX[k]), " ",
                            ShortestText(romsY[k]), " in ", romsGrid);
          stop(5);
        }
      }
    }
    if (const auto values = Read2D(ncid, romsGrid, "mask_rho", rows, cols)) mask = *values;
  }

  // A byte copy of the whole file, then h rewritten in place: every other variable and attribute stays as
  // it was.
  AtomicOutput out(output, std::string(kStop) + "06");
  {
    std::FILE* source = std::fopen(std::string(romsGrid).c_str(), "rb");
    if (source == nullptr) {
      console::ListLine("Cannot read ", romsGrid);
      stop(7);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    bool ok = true;
    for (;;) {
      const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
      if (got > 0 && std::fwrite(buffer.data(), 1, got, out.Stream()) != got) ok = false;
      if (got < buffer.size()) break;
    }
    if (std::ferror(source) != 0) ok = false;
    std::fclose(source);
    if (!ok) {
      console::ListLine("Cannot copy ", romsGrid, " to ", output);
      stop(8);
    }
  }
  out.ReleaseStream();

  std::size_t replaced = 0;
  {
    NcFile copy;
    copy.Open(out.temporaryName(), NC_WRITE, std::string(kStop) + "09");
    copy.ShowAs(output);
    const int ncid = copy.id();
    const int varid = *FindVariable(ncid, "h");
    // h as the file stores it: a packed h (an integer type with scale_factor and add_offset) takes the new
    // depths packed as its attributes say.
    const HPacking packing = ReadPacking(ncid, varid);
    std::vector<double> h(rows * cols);
    CheckNc(nc_get_var_double(ncid, varid, h.data()), romsGrid, "cannot read h", std::string(kStop) + "10");
    for (std::size_t k = 0; k < h.size(); ++k) {
      const float depth = bathymetry.depth[k];
      if (!(depth > kWaterAbove) || (!mask.empty() && mask[k] == 0.0)) continue;
      ++replaced;
      // A cell the filter did not change keeps the file's own value, not its 32-bit image.
      if (static_cast<float>(h[k] * packing.scale + packing.offset) == depth) continue;
      const double raw = (static_cast<double>(depth) - packing.offset) / packing.scale;
      h[k] = packing.integer ? std::nearbyint(raw) : raw;
      if (!(h[k] >= packing.low && h[k] <= packing.high) || (packing.fill && h[k] == *packing.fill)) {
        console::ListLine("h of ", romsGrid, " cannot hold the depth ", ShortestText(depth), " of cell (",
                          text::IntText(static_cast<long long>(k / cols + 1)), ", ",
                          text::IntText(static_cast<long long>(k % cols + 1)), ") of ", bathymetryFile,
                          ": packed, it would be ", ShortestText(h[k]), ", outside what h stores");
        stop(13);
      }
    }
    CheckNc(nc_put_var_double(ncid, varid, h.data()), output, "cannot write h", std::string(kStop) + "11");
    // The ROMS grid file's own history goes on below the run's line.
    Provenance withPrior = provenance;
    withPrior.priorHistory = ReadHistory(romsGrid);
    CheckNc(nc_redef(ncid), output, "cannot write the history", std::string(kStop) + "11");
    PutProvenance(ncid, withPrior, output, std::string(kStop) + "11");
    CheckNc(nc_enddef(ncid), output, "cannot write the history", std::string(kStop) + "11");
    copy.Close(std::string(kStop) + "12");
  }
  out.Commit();
  console::ListLine("Wrote ", output, ": h replaced on ", text::IntText(static_cast<long long>(replaced)),
                    " water cells, the other ", text::IntText(static_cast<long long>(rows * cols - replaced)),
                    " keep the h of ", romsGrid);
}

}  // namespace tavro::netcdf_grid
