// ROMS grid files: h (depth positive down) on the rho points, mask_rho, and the positions lon_rho/lat_rho
// (or x_rho/y_rho on a Cartesian grid). The grid is curvilinear: its cells are given by their corners, taken
// from lon_vert/lat_vert when the file has them, else from the psi points (the inner corners), extended by
// half a cell beyond the outer rho points.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"
#include "tools/grid_convert/internal/atomic_output.hpp"
#include "tools/grid_convert/internal/convert.hpp"
#include "tools/grid_convert/internal/field_reader.hpp"
#include "tools/grid_convert/internal/netcdf_file.hpp"
#include "tools/grid_convert/internal/shortest_text.hpp"

namespace tavro::grid_convert {
namespace {

std::string SizeText(std::size_t rows, std::size_t cols) {
  return text::IntText(static_cast<long long>(rows)) + " x " + text::IntText(static_cast<long long>(cols));
}

// A 2D variable of the expected shape, read whole; nothing when the file has no such variable.
std::optional<std::vector<double>> Read2D(int ncid, std::string_view fileName, std::string_view name,
                                          std::size_t rows, std::size_t cols) {
  const auto varid = FindVariable(ncid, name);
  // An absent variable is left to the caller to replace, whereas one of the wrong shape stops the
  // run below, so a returned array has exactly rows * cols values, row by row.
  if (!varid) return std::nullopt;
  const std::vector<int> dims = VariableDimensions(ncid, *varid);
  if (dims.size() != 2 || DimensionLength(ncid, dims[0]) != rows || DimensionLength(ncid, dims[1]) != cols) {
    console::ListLine(fileName, ": ", name, " should have ", SizeText(rows, cols), " points");
    StopWithMessage("ReadRomsBathymetry - TavroGridConvert - ERR02");
  }
  std::vector<double> values(rows * cols);
  CheckNc(nc_get_var_double(ncid, *varid, values.data()), fileName, "cannot read " + std::string(name),
          "ReadRomsBathymetry - TavroGridConvert - ERR03");
  return values;
}

// Whether the grid is spherical: ROMS says so in `spherical` ('T'/'F' or 1/0); without it, lon_rho tells.
bool IsSpherical(int ncid) {
  const bool hasLonLat = FindVariable(ncid, "lon_rho") && FindVariable(ncid, "lat_rho");
  const bool hasXY = FindVariable(ncid, "x_rho") && FindVariable(ncid, "y_rho");
  // The flag can only turn the answer to Cartesian, and only when x_rho/y_rho exist to serve it. A
  // 'T', a flag that cannot be read, or an 'F' in a file without x_rho/y_rho falls through to the
  // lon_rho/lat_rho test. Once IsRomsGrid has accepted the file, the pair of rho positions this
  // answer selects is therefore present, and RomsCorners relies on that.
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

}  // namespace

// Must have returned true for the same variable before ReadRomsBathymetry runs, which uses the
// depth variable and its two dimensions without testing them again. The order of the dimensions
// counts: eta_rho gives the rows and xi_rho the columns, so a transposed variable is not accepted.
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

// Fills nodeX and nodeY with (rows + 1) x (cols + 1) corners, corner (r, c) at index r * (cols +
// 1) + c. Three sources are tried in order: the _vert arrays, the _psi arrays, then means of the
// _rho positions. The first two are used only when both x and y are present; one of them alone is
// passed over.
void RomsCorners(int ncid, std::string_view fileName, std::size_t rows, std::size_t cols, bool geographic,
                 std::vector<double>& nodeX, std::vector<double>& nodeY) {
  const std::string px = geographic ? "lon" : "x";
  const std::string py = geographic ? "lat" : "y";
  const std::size_t nodeCols = cols + 1;
  nodeX.assign((rows + 1) * nodeCols, 0.0);
  nodeY.assign((rows + 1) * nodeCols, 0.0);

  const auto vertX = Read2D(ncid, fileName, px + "_vert", rows + 1, cols + 1);
  const auto vertY = Read2D(ncid, fileName, py + "_vert", rows + 1, cols + 1);
  if (vertX && vertY) {
    nodeX = *vertX;
    nodeY = *vertY;
    return;
  }
  // Extending outward needs two psi points in each direction. With 3 rows there are 2 psi rows,
  // which fill node rows 1 and 2; with 2 rows, node row 0 would be computed from node row 2, which
  // is itself still to be filled.
  if (rows < 3 || cols < 3) {
    console::ListLine(fileName, ": a grid of ", SizeText(rows, cols), " rho points without ", px, "_vert/",
                      py, "_vert is too small to place its cell corners (3 x 3 at least)");
    StopWithMessage("ReadRomsBathymetry - TavroGridConvert - ERR04");
  }

  // The inner corners: the psi points, or the mean of the four rho points around each.
  const std::size_t psiRows = rows - 1;
  const std::size_t psiCols = cols - 1;
  std::vector<double> psiX;
  std::vector<double> psiY;
  const auto fileX = Read2D(ncid, fileName, px + "_psi", psiRows, psiCols);
  const auto fileY = Read2D(ncid, fileName, py + "_psi", psiRows, psiCols);
  if (fileX && fileY) {
    psiX = *fileX;
    psiY = *fileY;
  } else {
    const auto rhoX = Read2D(ncid, fileName, px + "_rho", rows, cols);
    const auto rhoY = Read2D(ncid, fileName, py + "_rho", rows, cols);
    psiX.resize(psiRows * psiCols);
    psiY.resize(psiRows * psiCols);
    for (std::size_t r = 0; r < psiRows; ++r) {
      for (std::size_t c = 0; c < psiCols; ++c) {
        // k is the rho point with the lowest row and column of the four. With cols = 5, r = 1 and
        // c = 2 it is 7, and the mean of points 7, 8, 12 and 13 goes to psi index 1 * 4 + 2 = 6.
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
    // Only columns 1 to cols - 1 hold values so far, so the ends of the first and last rows are
    // left to the next loop. With rho points at 10, 11 and 12 the psi points are 10.5 and 11.5,
    // and the outer nodes become 2 * 10.5 - 11.5 = 9.5 and 2 * 11.5 - 10.5 = 12.5.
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

// Takes the corners from RomsCorners and the depths from ReadDepths, under the sign and value
// rules settled just before it. The mask is applied last, so that it overrides whatever depth the
// file holds on a masked cell.
Bathymetry ReadRomsBathymetry(int ncid, const ConvertOptions& options) {
  const std::string& fileName = options.input;
  if (options.region) {
    console::ListLine("--region crops regular grids; the ROMS grid file ", fileName, " is converted whole");
    StopWithMessage("ReadRomsBathymetry - TavroGridConvert - ERR01");
  }
  const std::string name = DepthName(options.variable);
  const int varid = *FindVariable(ncid, name);
  const std::vector<int> dims = VariableDimensions(ncid, varid);

  Bathymetry bathymetry;
  bathymetry.rows = DimensionLength(ncid, dims[0]);
  bathymetry.cols = DimensionLength(ncid, dims[1]);
  const bool geographic = IsSpherical(ncid);
  bathymetry.coordinateType = geographic ? 4 : 5;
  bathymetry.curvilinear = true;
  RomsCorners(ncid, fileName, bathymetry.rows, bathymetry.cols, geographic, bathymetry.nodeX,
              bathymetry.nodeY);
  if (geographic) {
    // The reference point is the cell corner nearest the middle by index: for 100 x 80 cells, the
    // node at row 50, column 40. It is set for a geographic grid only.
    const std::size_t middle = bathymetry.Node(bathymetry.rows / 2, bathymetry.cols / 2);
    bathymetry.refLongitude = static_cast<float>(bathymetry.nodeX[middle]);
    bathymetry.refLatitude = static_cast<float>(bathymetry.nodeY[middle]);
  }

  std::string reason;
  const bool positiveDown = GuessPositiveDown(ncid, varid, options, reason);
  ReportSign(name, positiveDown, reason);
  FieldWindow window;
  window.rows = bathymetry.rows;
  window.cols = bathymetry.cols;
  const ValueRules rules = ReadValueRules(ncid, varid, positiveDown, options);
  ReadDepths(ncid, varid, fileName, window, rules, bathymetry.depth);

  // A file without mask_rho keeps its depths as read. The count is of zeros in the mask, so it
  // includes cells that already had no depth, and the masked and water cells need not add up to
  // the grid size.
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
  console::ListLine("Read ROMS grid ", name, ": ", SizeText(bathymetry.rows, bathymetry.cols),
                    " rho points, ", text::IntText(static_cast<long long>(water)), " water cells, ",
                    text::IntText(static_cast<long long>(masked)), " masked by mask_rho");
  return bathymetry;
}

// Puts the depths of a grid data file into a copy of a ROMS grid. The ROMS file is checked for
// kind, size, coordinate type and corner positions before the output is opened, so a mismatch
// stops the run with no temporary made. The copy is then completed, released, reopened through
// netCDF, changed, closed and committed; each step depends on the one before.
void WriteIntoRomsGrid(const Bathymetry& bathymetry, std::string_view bathymetryFile,
                       std::string_view romsGrid, std::string_view output) {
  constexpr std::string_view kStop = "WriteIntoRomsGrid - TavroGridConvert - ERR";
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
        const double x = bathymetry.curvilinear ? bathymetry.nodeX[k] : bathymetry.xEdges[j];
        const double y = bathymetry.curvilinear ? bathymetry.nodeY[k] : bathymetry.yEdges[i];
        // The last column and the last row have no next corner, so their cell size is measured
        // back to the previous one.
        const std::size_t kj = j < cols ? k + 1 : k - 1;
        const std::size_t ki = i < rows ? k + nodeCols : k - nodeCols;
        const double cell = std::max({std::hypot(romsX[kj] - romsX[k], romsY[kj] - romsY[k]),
                                      std::hypot(romsX[ki] - romsX[k], romsY[ki] - romsY[k])});
        // The longer of the two sides sets the first term; the second allows for the rounding of
        // large coordinates. With 1000 m cells at x = 500000 and a smaller y the tolerance is 50 +
        // 0.5 = 50.5 m; with 0.01 degree cells at longitude 150 it is 0.0005 + 0.00015 = 0.00065
        // degrees.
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
    // Without mask_rho the mask stays empty, which the replacement loop below takes as no cell
    // masked.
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
      // A short read means the end of the file or an error, and ferror below tells which. The
      // source is closed before any stop, so a failed write is only noted until then.
      if (got < buffer.size()) break;
    }
    if (std::ferror(source) != 0) ok = false;
    std::fclose(source);
    if (!ok) {
      console::ListLine("Cannot copy ", romsGrid, " to ", output);
      stop(8);
    }
  }
  // The netCDF library opens the temporary by name, so the stream has to be closed, and its
  // buffered bytes written out, first.
  out.ReleaseStream();

  std::size_t replaced = 0;
  {
    NcFile copy;
    copy.Open(out.temporaryName(), NC_WRITE, std::string(kStop) + "09");
    const int ncid = copy.id();
    const int varid = *FindVariable(ncid, "h");
    std::vector<double> h(rows * cols);
    CheckNc(nc_get_var_double(ncid, varid, h.data()), romsGrid, "cannot read h", std::string(kStop) + "10");
    for (std::size_t k = 0; k < h.size(); ++k) {
      const float depth = bathymetry.depth[k];
      // The negated comparison also skips a NaN depth. A skipped cell keeps the h just read from
      // the copy, so the whole array can be written back in one call.
      if (!(depth > kWaterAbove) || (!mask.empty() && mask[k] == 0.0)) continue;
      h[k] = static_cast<double>(depth);
      ++replaced;
    }
    CheckNc(nc_put_var_double(ncid, varid, h.data()), output, "cannot write h", std::string(kStop) + "11");
    // Closed explicitly, so that a failure while the library writes its last data stops the run
    // before Commit gives the file the target's name.
    copy.Close(std::string(kStop) + "12");
  }
  out.Commit();
  console::ListLine("Wrote ", output, ": h replaced on ", text::IntText(static_cast<long long>(replaced)),
                    " water cells, the other ", text::IntText(static_cast<long long>(rows * cols - replaced)),
                    " keep the h of ", romsGrid);
}

}  // namespace tavro::grid_convert
