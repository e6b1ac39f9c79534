// The compiled core of the Python package `tavro`: the base library's grid data reader and writer, the two
// filters of TavroBatimFilter and the figures of TavroBathyReport, over numpy arrays.
//
// Arrays cross the boundary as C-ordered numpy arrays of shape (rows, columns): element [r, c] is cell
// (i, j) = (ILB + r, JLB + c) of the grid, i the row (Y direction), j the column (X direction). Inside, they
// are copied into the library's arrays over the grid's Size (the work window plus one halo cell on each
// side), exactly as the programs hold them, and the library's own kernels run on them: the results are the
// programs' results, bit for bit. Everything here is checked by the Python layer (tavro/__init__.py) before
// it is called; what the library refuses comes back as a Stop, raised as tavro.TavroError with its fields.
//
// The library keeps process-wide state (the instance registry, the console), so one call runs at a time:
// a call releases the GIL for its work and takes a lock of its own instead.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/filter_options.hpp"
#include "filter/radius_filter.hpp"
#include "filter/run_summary.hpp"
#include "filter/slope_filter.hpp"
#include "filter/slope_modes.hpp"
#include "filter/slope_run.hpp"
#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"
#include "global_data/handed_out.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "horizontal_map/horizontal_map.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/parallel.hpp"
#include "time/time.hpp"
#include "tools/bathy_report/bathy_report.hpp"
#include "tools/bathy_report/report_figures.hpp"
#include "tools/bathy_report/vertical.hpp"

namespace py = pybind11;

namespace tavro::python {
namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

std::mutex g_libraryLock;

// What a call printed on the console, kept for the Python layer: "Warning:" lines become Python warnings,
// the lines before a stop its explanation.
struct CallOutput {
  std::vector<std::string> lines;
};

void SplitLines(const std::string& text, CallOutput& output) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(' ');
    output.lines.push_back(first == std::string::npos ? std::string() : line.substr(first));
    start = end + 1;
  }
}

// A stop of the library on its way to Python: its fields and the console lines said before it.
struct StopInfo {
  std::string message, routine, module, code;
  std::vector<std::string> lines;
};

[[noreturn]] void RaiseStop(const StopInfo& stop) {
  py::object error = py::module_::import("tavro._errors").attr("TavroError");
  py::object value = error(stop.message, stop.routine, stop.module, stop.code, stop.lines);
  PyErr_SetObject(error.ptr(), value.ptr());
  throw py::error_already_set();
}

// Runs `work` without the GIL and under the library's lock, with the console captured; a stop (or running
// out of memory) becomes a TavroError, and the library is put back to a fresh state either way.
template <class Work>
CallOutput RunLibrary(Work&& work) {
  CallOutput output;
  std::optional<StopInfo> stop;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(g_libraryLock);
    ResetTavro();
    {
      console::ConsoleCapture capture;
      try {
        work();
      } catch (const Stop& s) {
        stop = StopInfo{s.message(), s.routine(), s.module(), s.code(), {}};
      } catch (const std::bad_alloc&) {
        stop = StopInfo{"Run - tavro - ERR01", "Run", "tavro", "ERR01", {"Out of memory"}};
      }
      SplitLines(capture.text(), output);
    }
    ResetTavro();
  }
  if (stop) {
    stop->lines.insert(stop->lines.begin(), output.lines.begin(), output.lines.end());
    RaiseStop(*stop);
  }
  return output;
}

// The work window of an array of `rows` x `columns` cells whose first cell is (ilb, jlb), and its Size.
GridBounds WorkWindow(std::int32_t ilb, std::int32_t jlb, py::ssize_t rows, py::ssize_t columns) {
  GridBounds w;
  w.ILB = ilb;
  w.IUB = ilb + static_cast<std::int32_t>(rows) - 1;
  w.JLB = jlb;
  w.JUB = jlb + static_cast<std::int32_t>(columns) - 1;
  return w;
}
GridBounds WithHalo(const GridBounds& w) {
  GridBounds s = w;
  s.ILB -= 1;
  s.IUB += 1;
  s.JLB -= 1;
  s.JUB += 1;
  return s;
}

template <class T, class NumpyArray>
Array2D<T> ToLibrary(const NumpyArray& source, const GridBounds& w, T halo) {
  Array2D<T> field(WithHalo(w), halo);
  const auto view = source.template unchecked<2>();
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) field(i, j) = view(i - w.ILB, j - w.JLB);
  return field;
}

template <class T>
py::array_t<T> ToNumpy(const Array2D<T>& field, const GridBounds& w) {
  py::array_t<T> result(
      {static_cast<py::ssize_t>(w.IUB - w.ILB + 1), static_cast<py::ssize_t>(w.JUB - w.JLB + 1)});
  auto view = result.template mutable_unchecked<2>();
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) view(i - w.ILB, j - w.JLB) = field(i, j);
  return result;
}

// The nodes (ILB..IUB+1 by JLB..JUB+1) of a corner array as a (rows + 1, columns + 1) array.
py::array_t<float> NodesToNumpy(const Array2D<float>& field, const GridBounds& w) {
  py::array_t<float> result(
      {static_cast<py::ssize_t>(w.IUB - w.ILB + 2), static_cast<py::ssize_t>(w.JUB - w.JLB + 2)});
  auto view = result.mutable_unchecked<2>();
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) view(i - w.ILB, j - w.JLB) = field(i, j);
  return result;
}

py::array_t<float> NodesToNumpy(const Array1D<float>& field, std::int32_t lb, std::int32_t ub) {
  py::array_t<float> result(static_cast<py::ssize_t>(ub - lb + 1));
  auto view = result.mutable_unchecked<1>();
  for (std::int32_t k = lb; k <= ub; ++k) view(k - lb) = field(k);
  return result;
}

// The water map's rule, as the programs build it from a depth field: water where the depth is above -55.
Array2D<std::int32_t> WaterOf(const Array2D<float>& depth, const GridBounds& w) {
  Array2D<std::int32_t> water(WithHalo(w), 0);
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) water(i, j) = depth(i, j) > -55.0f ? 1 : 0;
  return water;
}

py::list Lines(const CallOutput& output) {
  py::list lines;
  for (const std::string& line : output.lines) lines.append(line);
  return lines;
}

// ---- reading and writing grid data files ----

struct GridRead {
  GridBounds work;
  std::int32_t coordType = 0, zone = 0;
  float originX = 0, originY = 0, angle = 0, latitude = 0, longitude = 0, fill = 0;
  bool corners = false;
  Array2D<float> depth, area, centreX, centreY, cornerX, cornerY;
  Array2D<std::int32_t> water;
  Array1D<float> xx, yy;
};

// Reads the grid, its depths and the water map as TavroBatimFilter builds them from IN_BATIM.
void ReadGrid(const std::string& path, GridRead& out) {
  std::int32_t gridId = 0, dataId = 0, mapId = 0;
  ConstructHorizontalGrid(gridId, path);
  GridDataOptions options;
  options.fileName = path;
  ConstructGridData(dataId, gridId, options);
  DateTime date;
  SetDate(date, 2004, 1, 1, 0, 0, 0);
  ConstructHorizontalMapWater(mapId, dataId, gridId, date);
  GridBounds size;
  if (GetHorizontalGridSize(gridId, &size, &out.work) != STATUS_OK)
    StopWithMessage("ReadGrid - tavro - ERR01");
  GetGridCoordType(gridId, out.coordType);
  GetGridZone(gridId, out.zone);
  GetGridOrigin(gridId, out.originX, out.originY);
  GetGridAngle(gridId, out.angle);
  GetReferenceLatLon(gridId, out.latitude, out.longitude);
  GetGridDataFillValue(dataId, out.fill);
  bool distorted = false;
  GetGridDistortion(gridId, distorted);
  out.corners = distorted;
  {
    HandedOut<Array2D<float>> depth{UngetGridData};
    if (depth.Take(GetGridData, dataId) != STATUS_OK) StopWithMessage("ReadGrid - tavro - ERR02");
    out.depth = *depth;
    HandedOut<Array2D<std::int32_t>> water{UngetHorizontalMap2D};
    if (water.Take(GetWaterPoints2D, mapId) != STATUS_OK) StopWithMessage("ReadGrid - tavro - ERR03");
    out.water = *water;
    HandedOut<Array2D<float>> area{UngetHorizontalGrid2D};
    if (area.Take(GetCellArea, gridId) != STATUS_OK) StopWithMessage("ReadGrid - tavro - ERR04");
    out.area = *area;
  }
  const Array2D<float>* cx = nullptr;
  const Array2D<float>* cy = nullptr;
  if (GetCellCenters(gridId, cx, cy) != STATUS_OK) StopWithMessage("ReadGrid - tavro - ERR05");
  out.centreX = *cx;
  out.centreY = *cy;
  UngetHorizontalGrid2D(gridId, cx);
  UngetHorizontalGrid2D(gridId, cy);
  // The nodes as the file gives them, in the same arrays the writer writes them from.
  const Array2D<float>* connX = nullptr;
  const Array2D<float>* connY = nullptr;
  const Array1D<float>* xx = nullptr;
  const Array1D<float>* yy = nullptr;
  const Array2D<float>* cornerLat = nullptr;
  const Array2D<float>* cornerLon = nullptr;
  HorizontalGridArrays request;
  request.XX = &xx;
  request.YY = &yy;
  if (distorted) {
    request.ConnectionX = &connX;
    request.ConnectionY = &connY;
  }
  if (GetHorizontalGrid(gridId, request) != STATUS_OK) StopWithMessage("ReadGrid - tavro - ERR06");
  if (distorted) {
    if (GetGridGeographic(gridId, nullptr, nullptr, &cornerLat, &cornerLon) != STATUS_OK)
      StopWithMessage("ReadGrid - tavro - ERR07");
    const bool simple = out.coordType == SIMPLE_GEOG;
    out.cornerX = simple ? *cornerLon : *connX;
    out.cornerY = simple ? *cornerLat : *connY;
  } else {
    out.xx = *xx;
    out.yy = *yy;
  }
}

// A netCDF file (told by its content) is read as the grid data file TavroGridConvert makes of it, with the
// converter's options; its comments come with it.
py::dict ReadGridFile(const std::string& path, std::optional<std::string> variable,
                      std::optional<bool> positiveDown, double landDepth) {
  GridRead grid;
  bool netcdf = false;
  std::string comment1, comment2;
  const CallOutput output = RunLibrary([&] {
    netcdf_grid::NetcdfOptions options;
    options.input = path;
    options.variable = variable;
    options.positiveDown = positiveDown;
    options.landDepth = landDepth;
    options.names = {"variable", "positive", "region"};
    const netcdf_grid::GridDataInput input(options, "ReadGrid - tavro - ERR08");
    netcdf = input.netcdf();
    comment1 = input.grid().comment1;
    comment2 = input.grid().comment2;
    ReadGrid(input.path(), grid);
  });
  const GridBounds& w = grid.work;
  py::dict result;
  result["ILB"] = w.ILB;
  result["IUB"] = w.IUB;
  result["JLB"] = w.JLB;
  result["JUB"] = w.JUB;
  result["COORD_TIP"] = grid.coordType;
  result["ZONE"] = grid.zone;
  result["ORIGIN"] = py::make_tuple(grid.originX, grid.originY);
  result["GRID_ANGLE"] = grid.angle;
  result["LATITUDE"] = grid.latitude;
  result["LONGITUDE"] = grid.longitude;
  result["FILL_VALUE"] = grid.fill;
  result["corners"] = grid.corners;
  result["depth"] = ToNumpy(grid.depth, w);
  result["water"] = ToNumpy(grid.water, w);
  result["cell_area"] = ToNumpy(grid.area, w);
  result["centre_x"] = ToNumpy(grid.centreX, w);
  result["centre_y"] = ToNumpy(grid.centreY, w);
  if (grid.corners) {
    result["corner_x"] = NodesToNumpy(grid.cornerX, w);
    result["corner_y"] = NodesToNumpy(grid.cornerY, w);
  } else {
    result["XX"] = NodesToNumpy(grid.xx, w.JLB, w.JUB + 1);
    result["YY"] = NodesToNumpy(grid.yy, w.ILB, w.IUB + 1);
  }
  result["netcdf"] = netcdf;
  result["COMENT1"] = comment1;
  result["COMENT2"] = comment2;
  result["lines"] = Lines(output);
  return result;
}

// Whether the grid of instance `gridId` is the one described: the same header keys and nodes, to the bit.
bool SameGrid(std::int32_t gridId, const GridDescription& d, const std::optional<Array2D<float>>& cornerX,
              const std::optional<Array2D<float>>& cornerY) {
  GridBounds work;
  std::int32_t type = 0, zone = 0;
  float ox = 0, oy = 0, angle = 0, lat = 0, lon = 0;
  bool distorted = false;
  GetHorizontalGridSize(gridId, nullptr, &work);
  GetGridCoordType(gridId, type);
  GetGridZone(gridId, zone);
  GetGridOrigin(gridId, ox, oy);
  GetGridAngle(gridId, angle);
  GetReferenceLatLon(gridId, lat, lon);
  GetGridDistortion(gridId, distorted);
  const GridBounds& w = d.WorkSize;
  if (work.ILB != w.ILB || work.IUB != w.IUB || work.JLB != w.JLB || work.JUB != w.JUB ||
      type != d.CoordinateType || (type == UTM && zone != d.Zone) || ox != d.OriginX || oy != d.OriginY ||
      angle != d.GridAngle || lat != d.Latitude || lon != d.Longitude || distorted != cornerX.has_value())
    return false;
  bool same = true;
  if (distorted) {
    const Array2D<float>* cx = nullptr;
    const Array2D<float>* cy = nullptr;
    HorizontalGridArrays request;
    const Array2D<float>* lonArray = nullptr;
    const Array2D<float>* latArray = nullptr;
    if (type == SIMPLE_GEOG) {
      GetGridGeographic(gridId, nullptr, nullptr, &latArray, &lonArray);
      cx = lonArray;
      cy = latArray;
    } else {
      request.ConnectionX = &cx;
      request.ConnectionY = &cy;
      GetHorizontalGrid(gridId, request);
    }
    for (std::int32_t j = w.JLB; j <= w.JUB + 1 && same; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB + 1 && same; ++i)
        same = (*cx)(i, j) == (*cornerX)(i, j) && (*cy)(i, j) == (*cornerY)(i, j);
    UngetHorizontalGrid2D(gridId, cx);
    UngetHorizontalGrid2D(gridId, cy);
  } else {
    const Array1D<float>* xx = nullptr;
    const Array1D<float>* yy = nullptr;
    HorizontalGridArrays request;
    request.XX = &xx;
    request.YY = &yy;
    GetHorizontalGrid(gridId, request);
    for (std::int32_t j = w.JLB; j <= w.JUB + 1 && same; ++j) same = (*xx)(j) == (*d.XX)(j);
    for (std::int32_t i = w.ILB; i <= w.IUB + 1 && same; ++i) same = (*yy)(i) == (*d.YY)(i);
    UngetHorizontalGrid1D(gridId, xx);
    UngetHorizontalGrid1D(gridId, yy);
  }
  return same;
}

// Writes a grid data file as TavroBatimFilter writes its output: the grid instance built from a grid file
// (`gridFile`, the file the dataset was read from, when it still holds the same grid; else a scratch file
// in the temporary directory written from the description with every node's exact value) and the writer of
// that instance, whole or not at all.
void WriteGridFile(const std::string& path, const FloatArray& depth, const py::dict& header,
                   std::optional<FloatArray> xxNodes, std::optional<FloatArray> yyNodes,
                   std::optional<FloatArray> cornerXNodes, std::optional<FloatArray> cornerYNodes,
                   const std::string& comment1, const std::string& comment2, const std::string& gridFile) {
  GridDescription d;
  d.WorkSize = WorkWindow(header["ILB"].cast<std::int32_t>(), header["JLB"].cast<std::int32_t>(),
                          depth.shape(0), depth.shape(1));
  d.CoordinateType = header["COORD_TIP"].cast<std::int32_t>();
  d.Zone = header["ZONE"].cast<std::int32_t>();
  const auto origin = header["ORIGIN"].cast<std::pair<float, float>>();
  d.OriginX = origin.first;
  d.OriginY = origin.second;
  d.GridAngle = header["GRID_ANGLE"].cast<float>();
  d.Latitude = header["LATITUDE"].cast<float>();
  d.Longitude = header["LONGITUDE"].cast<float>();
  const float fill = header["FILL_VALUE"].cast<float>();
  const GridBounds& w = d.WorkSize;
  Array1D<float> xx, yy;
  std::optional<Array2D<float>> cornerX, cornerY;
  if (cornerXNodes && cornerYNodes) {
    GridBounds nodes = w;
    nodes.IUB += 1;
    nodes.JUB += 1;
    cornerX.emplace(WithHalo(nodes), 0.0f);
    cornerY.emplace(WithHalo(nodes), 0.0f);
    const auto vx = cornerXNodes->unchecked<2>();
    const auto vy = cornerYNodes->unchecked<2>();
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
        (*cornerX)(i, j) = vx(i - w.ILB, j - w.JLB);
        (*cornerY)(i, j) = vy(i - w.ILB, j - w.JLB);
      }
    d.ConnectionX = &*cornerX;
    d.ConnectionY = &*cornerY;
  } else {
    xx.Allocate(w.JLB, w.JUB + 1, 0.0f);
    yy.Allocate(w.ILB, w.IUB + 1, 0.0f);
    const auto vx = xxNodes->unchecked<1>();
    const auto vy = yyNodes->unchecked<1>();
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) xx(j) = vx(j - w.JLB);
    for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) yy(i) = vy(i - w.ILB);
    d.XX = &xx;
    d.YY = &yy;
  }
  const Array2D<float> field = ToLibrary<float>(depth, w, fill);

  RunLibrary([&] {
    std::int32_t gridId = 0;
    std::error_code error;
    if (!gridFile.empty() && std::filesystem::is_regular_file(gridFile, error)) {
      try {
        ConstructHorizontalGrid(gridId, gridFile);
        if (!SameGrid(gridId, d, cornerX, cornerY)) {
          KillHorizontalGrid(gridId);
          gridId = 0;
        }
      } catch (const Stop&) {  // the file changed since it was read: the description is the grid
        ResetTavro();
        gridId = 0;
      }
    }
    std::filesystem::path scratch;
    if (gridId == 0) {
      // The scratch grid file gets every node as the shortest text that reads back as the same number, so
      // the grid built from it has the description's nodes to the bit; ORIGIN and GRID_ANGLE need the
      // writer that has them.
      scratch =
          std::filesystem::temp_directory_path() / ("tavro-grid-" + std::to_string(::getpid()) + ".dat");
      struct Remove {
        std::filesystem::path& p;
        ~Remove() {
          std::error_code e;
          if (!p.empty()) std::filesystem::remove(p, e);
        }
      } remove{scratch};
      if (d.OriginX == 0.0f && d.OriginY == 0.0f && d.GridAngle == 0.0f) {
        std::vector<double> nx, ny, cx, cy;
        std::vector<float> values(static_cast<std::size_t>(depth.size()));
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = depth.data()[k];
        GridDataText text;
        text.WorkSize = w;
        text.CoordinateType = d.CoordinateType;
        text.Zone = d.Zone;
        text.Latitude = d.Latitude;
        text.Longitude = d.Longitude;
        if (cornerX) {
          for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i)
            for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) {
              cx.push_back((*cornerX)(i, j));
              cy.push_back((*cornerY)(i, j));
            }
          text.CornerX = cx;
          text.CornerY = cy;
        } else {
          for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) nx.push_back(xx(j));
          for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) ny.push_back(yy(i));
          text.XX = nx;
          text.YY = ny;
        }
        text.values = values;
        if (WriteGridDataText(scratch.string(), "grid", "*", text, fill, true) != STATUS_OK)
          StopWithMessage("WriteGrid - tavro - ERR01");
      } else {
        WriteGridData_v2(scratch.string(), "grid", "*", d, fill, true, &field);
      }
      ConstructHorizontalGrid(gridId, scratch.string());
    }
    GridDataFields fields;
    fields.real2D = &field;
    WriteGridData_v1(path, comment1, comment2, gridId, fill, true, fields);
    KillHorizontalGrid(gridId);
  });
}

// ---- the filters ----

filter::FilterOptions BaseOptions(float hMin, float hMax, std::optional<float> clipMin,
                                  std::optional<float> clipMax) {
  filter::FilterOptions options;
  options.OutBatim = "-";  // checked by the program; a Python call returns its result instead
  options.HMin = hMin;
  options.HMax = hMax;
  options.Modes.clipMin = clipMin;
  options.Modes.clipMax = clipMax;
  return options;
}

// The program's own checks of an option set: the first problem stops, after every problem's line.
void CheckOrStop(const filter::FilterOptions& options, const char* caller) {
  filter::OptionSources sources;
  sources.fileName = caller;
  const std::vector<filter::OptionProblem> problems = filter::CheckOptions(options, sources);
  if (problems.empty()) return;
  for (const filter::OptionProblem& problem : problems) console::ListLine(problem.line);
  StopWithMessage(problems.front().stopMessage);
}

py::dict SummaryDict(const filter::RunSummary& s) {
  py::dict d;
  d["passes"] = s.passes;
  d["cells_changed"] = s.cellsChanged;
  d["largest_change"] = s.largestChange;
  d["largest_change_at"] = py::make_tuple(s.largestAtI, s.largestAtJ);
  d["mean_change"] = s.meanChange;
  d["sum_before"] = s.sumBefore;
  d["sum_change"] = s.sumChange;
  d["volume"] = s.volume;
  d["pairs"] = s.pairs;
  d["undefined_pairs"] = s.undefinedPairs;
  d["drying_pairs"] = s.dryingPairs;
  d["largest_rx0"] = s.largestRx0 < 0.0 ? py::object(py::none()) : py::object(py::float_(s.largestRx0));
  d["largest_rx0_at"] = s.largestRx0 < 0.0 ? py::object(py::none())
                                           : py::object(py::make_tuple(s.largestRx0At.i, s.largestRx0At.j,
                                                                       s.largestRx0At.i2, s.largestRx0At.j2));
  d["summary"] = filter::SummaryText(s);
  return d;
}

struct FilterRun {
  GridBounds work;
  Array2D<float> input;
  Array2D<std::int32_t> water;
  Array2D<float> output;
  filter::RunSummary summary;
};

// The end of Filter() in the program: the second clip, then the closing figures against the input.
void Finish(FilterRun& run, const filter::FilterOptions& options, const Array2D<float>* area,
            std::int32_t passes) {
  if (options.Modes.Clips()) filter::ClipAfterFiltering(run.output, run.water, run.work, options.Modes);
  run.summary = filter::ComputeRunSummary(run.input, run.output, run.water, run.work, area);
  run.summary.slopeFilter = options.SigmaSmooth;
  run.summary.passes = passes;
}

py::tuple RadiusAverage(const FloatArray& depth, std::int32_t ilb, std::int32_t jlb, std::int32_t radius,
                        float factor, float hMin, float hMax, std::optional<float> clipMin,
                        std::optional<float> clipMax) {
  FilterRun run;
  run.work = WorkWindow(ilb, jlb, depth.shape(0), depth.shape(1));
  run.input = ToLibrary<float>(depth, run.work, filter::kNoDepth);
  run.water = WaterOf(run.input, run.work);
  filter::FilterOptions options = BaseOptions(hMin, hMax, clipMin, clipMax);
  options.FilterRadius = radius;
  options.Factor = factor;
  const CallOutput output = RunLibrary([&] {
    CheckOrStop(options, "tavro.radius_average");
    run.output.Allocate(WithHalo(run.work), filter::kNoDepth);
    Array2D<float> clipped;
    const Array2D<float>& in =
        options.Modes.Clips()
            ? filter::ClipBeforeFiltering(run.input, run.water, run.work, options.Modes, clipped)
            : run.input;
    const filter::RadiusResult result =
        filter::RadiusAverageFilter({in, run.water, run.work}, {radius, factor, hMin, hMax}, run.output);
    if (result.outOfWindowWaterCells > 0) {
      const bool one = result.outOfWindowWaterCells == 1;
      console::WriteLine(" Warning: " + std::to_string(result.outOfWindowWaterCells) +
                         (one ? " water cell lies" : " water cells lie") +
                         " outside the depth window (H_MIN < depth < H_MAX) and " + (one ? "was" : "were") +
                         " written as -99, like land");
    }
    Finish(run, options, nullptr, 1);
  });
  return py::make_tuple(ToNumpy(run.output, run.work), SummaryDict(run.summary), Lines(output));
}

py::tuple LimitSlopes(const FloatArray& depth, std::int32_t ilb, std::int32_t jlb, float limit,
                      const std::string& scope, const std::string& method, const std::string& volume,
                      const std::vector<std::pair<float, float>>& table, std::optional<FloatArray> areas,
                      float hMin, float hMax, std::optional<float> clipMin, std::optional<float> clipMax) {
  FilterRun run;
  run.work = WorkWindow(ilb, jlb, depth.shape(0), depth.shape(1));
  run.input = ToLibrary<float>(depth, run.work, filter::kNoDepth);
  run.water = WaterOf(run.input, run.work);
  filter::FilterOptions options = BaseOptions(hMin, hMax, clipMin, clipMax);
  options.SigmaSmooth = true;
  options.SlopeParameter = limit;
  filter::SlopeModes& modes = options.Modes;
  modes.scope = scope == "whole_grid" ? filter::SlopeScope::WholeGrid : filter::SlopeScope::Limiter;
  modes.method = method == "deepen"  ? filter::SlopeMethod::Deepen
                 : method == "shoal" ? filter::SlopeMethod::Shoal
                                     : filter::SlopeMethod::Pairwise;
  modes.volume = volume == "area" ? filter::SlopeVolume::Area : filter::SlopeVolume::Cells;
  for (const auto& [d, l] : table) modes.table.push_back({d, l});
  std::optional<Array2D<float>> area;
  if (areas) area.emplace(ToLibrary<float>(*areas, run.work, std::nanf("")));
  const bool byArea = modes.volume == filter::SlopeVolume::Area;
  bool converged = true;
  const CallOutput output = RunLibrary([&] {
    CheckOrStop(options, "tavro.limit_slopes");
    run.output.Allocate(WithHalo(run.work), filter::kNoDepth);
    Array2D<float> clipped;
    const Array2D<float>& in =
        modes.Clips() ? filter::ClipBeforeFiltering(run.input, run.water, run.work, modes, clipped)
                      : run.input;
    std::int32_t passes = 0;
    if (!filter::IsPlainSlopeFilter(modes)) {
      passes = filter::RunSlopeModes(in, run.water, run.work, options, byArea ? &*area : nullptr, run.output);
    } else {
      const std::int32_t maxPasses = filter::SlopePassLimit(run.work);
      const filter::SlopeResult result =
          filter::SlopeSmoothingFilter({in, run.water, run.work}, {limit, hMin, hMax, maxPasses}, run.output);
      if (!result.converged) {
        converged = false;
        console::ListLine("The slope limiter did not bring every step below SLOPE_PARAMETER in ", maxPasses,
                          " passes; a larger SLOPE_PARAMETER settles sooner");
        StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR01");
      }
      if (result.restoredCells > 0) {
        console::WriteLine(
            " Warning: " + std::to_string(result.restoredCells) +
            (result.restoredCells == 1 ? " water cell" : " water cells") +
            " fell outside the depth window (H_MIN <= depth <= H_MAX) after smoothing and kept the "
            "input depth");
      }
      passes = result.passes;
    }
    Finish(run, options, byArea ? &*area : nullptr, passes);
  });
  py::dict info = SummaryDict(run.summary);
  info["converged"] = converged;
  return py::make_tuple(ToNumpy(run.output, run.work), info, Lines(output));
}

// ---- the report's figures ----

bathy_report::BathyGrid ReportGrid(const FloatArray& depth, const std::optional<FloatArray>& area,
                                   std::int32_t ilb, std::int32_t jlb, std::int32_t coordType,
                                   const std::string& name) {
  const GridBounds w = WorkWindow(ilb, jlb, depth.shape(0), depth.shape(1));
  bathy_report::BathyGrid grid;
  grid.fileName = name;
  grid.workSize = w;
  grid.coordinateType = coordType;
  grid.rows = w.IUB - w.ILB + 1;
  grid.columns = w.JUB - w.JLB + 1;
  const auto d = depth.unchecked<2>();
  auto areas = std::make_shared<std::vector<float>>();
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      const float h = d(i - w.ILB, j - w.JLB);
      grid.depth.push_back(h);
      grid.water.push_back(h > -55.0f ? 1 : 0);
    }
  if (area) {
    const auto a = area->unchecked<2>();
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
        const float value = std::fabs(a(i - w.ILB, j - w.JLB));
        areas->push_back(std::isfinite(value) && value > 0.0f ? value : std::nanf(""));
      }
  } else {
    areas->assign(grid.depth.size(), 1.0f);
  }
  grid.area = std::move(areas);
  return grid;
}

std::string ReportJson(const FloatArray& before, std::optional<FloatArray> after,
                       std::optional<FloatArray> area, std::int32_t ilb, std::int32_t jlb,
                       std::int32_t coordType, const std::string& beforeName, const std::string& afterName,
                       float limit, std::optional<std::vector<double>> verticalValues, double rx1Limit) {
  std::optional<vertical::VerticalGrid> verticalGrid;
  if (verticalValues) {
    const std::vector<double>& v = *verticalValues;
    vertical::VerticalGrid g;
    g.transform = static_cast<int>(v[0]);
    g.stretching = static_cast<int>(v[1]);
    g.thetaS = v[2];
    g.thetaB = v[3];
    g.hc = v[4];
    g.levels = static_cast<std::int32_t>(v[5]);
    verticalGrid = g;
  }
  std::string json;
  RunLibrary([&] {
    if (verticalGrid) {
      const std::string problem = vertical::CheckVerticalGrid(*verticalGrid);
      if (!problem.empty()) StopWithMessage("tavro.report: " + problem);
    }
    const bathy_report::BathyGrid first = ReportGrid(before, area, ilb, jlb, coordType, beforeName);
    std::optional<bathy_report::BathyGrid> second;
    if (after) {
      second = ReportGrid(*after, std::nullopt, ilb, jlb, coordType, afterName);
      second->area = first.area;  // AFTER is measured on BEFORE's cell areas, as the report measures it
    }
    json = bathy_report::FiguresJson(first, second ? &*second : nullptr, limit, verticalGrid, rx1Limit);
  });
  return json;
}

}  // namespace
}  // namespace tavro::python

PYBIND11_MODULE(_core, m) {
  using namespace tavro::python;
  m.doc() = "The compiled core of tavro; use the functions of the tavro package.";
  m.def("read_grid", &ReadGridFile);
  m.def("write_grid", &WriteGridFile);
  m.def("radius_average", &RadiusAverage);
  m.def("limit_slopes", &LimitSlopes);
  m.def("report_json", &ReportJson);
  m.def("set_threads", [](std::int32_t threads) { tavro::platform::SetParallelThreads(threads); });
  m.def("threads", [] { return tavro::platform::ParallelThreads(); });
}
