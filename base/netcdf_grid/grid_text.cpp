// Grid data files in and out of the converter.
//
// The writer is the grid data module's text writer (WriteGridDataText): the layout of the base library's
// writers, every value and coordinate in the shortest text that reads back as the same number, so 32-bit
// depths survive the text bit for bit and 64-bit coordinates keep every digit.
//
// The reader takes the grid and the field through the base library's modules, which accept every layout of
// the format, and then reads the coordinate blocks once more as 64-bit reals (streaming the file up to them),
// so the digits such a file carries beyond 32 bits are not lost on the way back to netCDF.
#include "netcdf_grid/internal/grid_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "netcdf_grid/internal/longitudes.hpp"
#include "netcdf_grid/internal/shortest_text.hpp"
#include "netcdf_grid/internal/stops.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/number_text.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {
namespace {

// The reader takes lines of up to 256 characters, so a long comment is cut.
std::string CommentText(std::string_view comment) { return std::string(text::Trim(comment).substr(0, 200)); }

}  // namespace

namespace {

// The grid data text of a bathymetry; `grid` borrows its arrays.
GridDataText TextOf(const Bathymetry& b) {
  GridDataText grid;
  grid.WorkSize.ILB = 1;
  grid.WorkSize.IUB = static_cast<std::int32_t>(b.rows);
  grid.WorkSize.JLB = 1;
  grid.WorkSize.JUB = static_cast<std::int32_t>(b.cols);
  grid.CoordinateType = b.coordinateType;
  grid.Zone = b.zone;
  grid.Latitude = b.refLatitude;
  grid.Longitude = b.refLongitude;
  if (b.curvilinear) {
    grid.CornerX = b.nodeX;
    grid.CornerY = b.nodeY;
  } else {
    grid.XX = b.xEdges;
    grid.YY = b.yEdges;
  }
  grid.values = b.depth;
  return grid;
}

}  // namespace

void WriteGridDataFile(const Bathymetry& b, std::string_view output) {
  CheckWritable(b, output);
  static_cast<void>(
      WriteGridDataText(output, CommentText(b.comment1), CommentText(b.comment2), TextOf(b), kNoDepth, true));
}

platform::ByteBlock GridDataFileText(const Bathymetry& b) {
  return GridDataTextInMemory(CommentText(b.comment1), CommentText(b.comment2), TextOf(b), kNoDepth);
}

namespace {

// What a grid data file says beyond the 32-bit values of the grid module: the comment lines and the
// coordinate blocks as 64-bit reals.
struct ExactText {
  std::string comment1;
  std::string comment2;
  std::vector<double> xx;       // node columns, when the file has the block
  std::vector<double> yy;       // node rows
  std::vector<double> corners;  // X and Y of every node, interleaved
  // The text's precision of each of those values.
  std::vector<double> xxPrecision;
  std::vector<double> yyPrecision;
  std::vector<double> cornersPrecision;
};

// The significant digits of a number's text (leading zeros left out; the exponent is no digit).
std::size_t SignificantDigits(std::string_view word) {
  std::size_t digits = 0;
  bool leading = true;
  for (const char c : word) {
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

std::string_view TrimBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Streams the file once, line by line, up to the last thing it needs (the coordinate blocks come before the
// data block), so the file is not held in memory a third time. A block is the first one with its mark, read
// as the grid module reads it: `count` value lines from the line after the mark; a block cut short or a line
// that does not read leaves its list empty (the module's 32-bit values then stand).
// A text held in memory (a MemoryText of that name) is walked in place, without a unit.
ExactText ReadExactText(std::string_view input, std::size_t columns, std::size_t rows, std::size_t nodes,
                        bool corners) {
  ExactText exact;
  std::int32_t unit = 0;
  const std::optional<std::string_view> memory = FindMemoryText(input);
  // A memory text whose bytes the grid's load took: its lines as the grid handed them on to the field's.
  const bool handedOn = !memory && IsMemoryText(input);
  const std::int32_t handedOnLines = handedOn ? HandedOnLineCount(input) : 0;
  std::int32_t nextHandedOn = 1;
  if (!memory && !handedOn &&
      (UnitsManager(unit, OPEN_FILE) != STATUS_OK ||
       !platform::OpenUnit(unit, input, platform::OpenMode::ReadExisting)))
    return exact;
  std::string_view unread = memory.value_or(std::string_view());
  std::string fileLine;
  // The next line without its end of line ("\n" or "\r\n"), as ReadUnitLine gives it; false at the end.
  const auto nextLine = [&](std::string_view& line) {
    if (handedOn) {
      if (nextHandedOn > handedOnLines) return false;
      line = HandedOnLine(input, nextHandedOn++);
      return true;
    }
    if (!memory) {
      if (!platform::ReadUnitLine(unit, fileLine)) return false;
      line = fileLine;
      return true;
    }
    if (unread.empty()) return false;
    const std::size_t end = std::min(unread.find('\n'), unread.size());
    line = unread.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    unread.remove_prefix(std::min(end + 1, unread.size()));
    return true;
  };
  struct Block {
    std::string_view begin;
    std::string_view end;
    std::vector<double>* values;
    std::vector<double>* precision;
    std::size_t count;
    std::size_t perLine;
    bool seen = false;
  };
  Block blocks[3] = {
      {"<BeginXX>", "<EndXX>", &exact.xx, &exact.xxPrecision, corners ? 0 : columns + 1, 1},
      {"<BeginYY>", "<EndYY>", &exact.yy, &exact.yyPrecision, corners ? 0 : rows + 1, 1},
      {"<CornersXY>", "<\\CornersXY>", &exact.corners, &exact.cornersPrecision, corners ? nodes : 0, 2}};
  bool seenComment1 = false;
  bool seenComment2 = false;
  Block* current = nullptr;
  std::size_t read = 0;
  std::string_view line;
  const auto done = [&]() {
    return current == nullptr && seenComment1 && seenComment2 &&
           std::all_of(std::begin(blocks), std::end(blocks),
                       [](const Block& b) { return b.count == 0 || b.seen; });
  };
  while (!done() && nextLine(line)) {
    const std::string_view text = TrimBlanks(line);
    if (current != nullptr) {
      bool ok = text != current->end;
      double* out = current->values->data() + read * current->perLine;
      double* precision = current->precision->data() + read * current->perLine;
      text::ListReader reader(text);
      std::string_view words = text;
      for (std::size_t k = 0; ok && k < current->perLine; ++k) {
        ok = reader.Next(out[k]) == text::ReadResult::Ok;
        // The value's own word, for the precision its text gives it.
        const std::size_t start = words.find_first_not_of(" \t,");
        words = start == std::string_view::npos ? std::string_view() : words.substr(start);
        const std::size_t stop = std::min(words.find_first_of(" \t,"), words.size());
        // The base library's writers write 32-bit values, so a text of no more digits than a 32-bit value
        // needs (9) may stand for a value already rounded once to 32 bits: half a 32-bit unit is added to
        // what its digits say. A longer text is a 64-bit value, exact to its digits.
        const std::string_view word = words.substr(0, stop);
        const double p = TextPrecision(word);
        const bool short32 = SignificantDigits(word) <= 9;
        precision[k] =
            (std::isfinite(p) ? p : 0.0) + (short32 || !std::isfinite(p) ? std::fabs(out[k]) * 0x1p-24 : 0.0);
        words.remove_prefix(stop);
      }
      if (!ok) {
        current->values->clear();
        current->precision->clear();
      }
      if (!ok || ++read == current->count) current = nullptr;
      continue;
    }
    for (Block& block : blocks) {
      if (block.count == 0 || block.seen || text != block.begin) continue;
      block.seen = true;
      block.values->resize(block.count * block.perLine);
      block.precision->resize(block.count * block.perLine);
      current = &block;
      read = 0;
    }
    for (auto [keyword, seen, comment] :
         {std::tuple{std::string_view("COMENT1"), &seenComment1, &exact.comment1},
          std::tuple{std::string_view("COMENT2"), &seenComment2, &exact.comment2}}) {
      if (*seen || text.substr(0, keyword.size()) != keyword) continue;
      const std::string_view rest = TrimBlanks(text.substr(keyword.size()));
      if (rest.empty() || rest.front() != ':') continue;
      *seen = true;
      *comment = std::string(TrimBlanks(rest.substr(1)));
    }
  }
  if (current != nullptr) {  // the file ended inside the block
    current->values->clear();
    current->precision->clear();
  }
  if (!memory && !handedOn) static_cast<void>(UnitsManager(unit, CLOSE_FILE));
  return exact;
}

// Whether the 64-bit values are what the grid module read (rounded to 32 bits): then they replace the
// module's values.
bool Matches(const std::vector<double>& values, const std::vector<double>& exact) {
  if (exact.size() != values.size()) return false;
  for (std::size_t k = 0; k < values.size(); ++k)
    if (static_cast<float>(exact[k]) != static_cast<float>(values[k])) return false;
  return true;
}

}  // namespace

Bathymetry ReadGridDataFile(std::string_view input) {
  const std::string kStop = StopText("ReadGridDataFile", "ERR");
  const auto stop = [&](int number) {
    StopWithMessage(std::string(kStop) + (number < 10 ? "0" : "") + text::IntText(number));
  };

  std::int32_t gridId = 0;
  try {
    ConstructHorizontalGrid(gridId, input);
  } catch (const Stop&) {
    // The grid reader's stop names the key it missed; the user may have meant another kind of file.
    console::ListLine(input, " is not a netCDF file, and reading it as a grid data file failed");
    throw;
  }
  GridBounds work;
  std::int32_t coordinateType = 0;
  std::int32_t zone = 0;
  float originX = 0.0f;
  float originY = 0.0f;
  float angle = 0.0f;
  float latitude = 0.0f;
  float longitude = 0.0f;
  bool distorted = false;
  bool hasCorners = false;
  if (GetHorizontalGridSize(gridId, nullptr, &work) != STATUS_OK ||
      GetGridCoordType(gridId, coordinateType) != STATUS_OK || GetGridZone(gridId, zone) != STATUS_OK ||
      GetGridOrigin(gridId, originX, originY) != STATUS_OK || GetGridAngle(gridId, angle) != STATUS_OK ||
      GetReferenceLatLon(gridId, latitude, longitude) != STATUS_OK ||
      GetGridDistortion(gridId, distorted, &hasCorners) != STATUS_OK)
    stop(2);

  // Before the field is read: the lines the grid handed on to the field's reader are still there (a memory
  // text read once has no bytes left).
  const auto gridRows = static_cast<std::size_t>(work.IUB - work.ILB + 1);
  const auto gridCols = static_cast<std::size_t>(work.JUB - work.JLB + 1);
  ExactText exact = ReadExactText(input, gridCols, gridRows, (gridRows + 1) * (gridCols + 1), hasCorners);

  std::int32_t gridDataId = 0;
  GridDataOptions dataOptions;
  dataOptions.fileName = input;
  ConstructGridData(gridDataId, gridId, dataOptions);
  std::int32_t typeZUV = 0;
  float fileFill = kNoDepth;
  if (GetGridDataType(gridDataId, typeZUV) != STATUS_OK ||
      GetGridDataFillValue(gridDataId, fileFill) != STATUS_OK)
    stop(4);
  if (typeZUV != TypeZ) {
    console::ListLine(input,
                      " holds a field on cell faces (TYPE_ZUV U or V); only cell-centre fields convert");
    stop(5);
  }
  const Array2D<float>* field = nullptr;
  if (GetGridData(gridDataId, field) != STATUS_OK) stop(6);

  Bathymetry b;
  b.coordinateType = coordinateType;
  b.zone = zone;
  b.rows = static_cast<std::size_t>(work.IUB - work.ILB + 1);
  b.cols = static_cast<std::size_t>(work.JUB - work.JLB + 1);
  b.refLatitude = latitude;
  b.refLongitude = longitude;
  b.depth.resize(b.rows * b.cols);
  // The field lies in columns and the depths go in rows: copied in bands of rows, the bands in parallel.
  platform::ParallelRanges(work.ILB, work.IUB, std::int64_t{platform::ParallelThreads()} * 4, 8,
                           [&](std::int64_t from, std::int64_t to) {
                             for (std::int32_t j = work.JLB; j <= work.JUB; ++j) {
                               for (auto i = static_cast<std::int32_t>(from); i <= to; ++i) {
                                 const float v = (*field)(i, j);
                                 // Only water carries a depth; land, boundary and unset cells all become
                                 // "no depth".
                                 b.depth[static_cast<std::size_t>(i - work.ILB) * b.cols +
                                         static_cast<std::size_t>(j - work.JLB)] =
                                     v > kWaterAbove && v != fileFill ? v : kNoDepth;
                               }
                             }
                           });

  const bool curvilinear = distorted || angle != 0.0f;
  b.comment1 = std::move(exact.comment1);
  b.comment2 = std::move(exact.comment2);

  const Array1D<float>* xx = nullptr;
  const Array1D<float>* yy = nullptr;
  const Array2D<float>* connectionX = nullptr;
  const Array2D<float>* connectionY = nullptr;
  // Only the arrays the grid is written with are asked for: the grid makes its corner arrays on demand, and
  // a plain grid has no use for them.
  HorizontalGridArrays request;
  request.XX = &xx;
  request.YY = &yy;
  if (curvilinear) {
    request.ConnectionX = &connectionX;
    request.ConnectionY = &connectionY;
  }
  if (GetHorizontalGrid(gridId, request) != STATUS_OK) stop(8);
  // A simple geographic grid given by corners keeps them, in degrees, as its corner longitudes and
  // latitudes (its connection arrays hold their metric image).
  const Array2D<float>* cornerLatitude = nullptr;
  const Array2D<float>* cornerLongitude = nullptr;
  if (curvilinear &&
      GetGridGeographic(gridId, nullptr, nullptr, &cornerLatitude, &cornerLongitude) != STATUS_OK)
    stop(8);
  const bool cornersInDegrees = coordinateType == SIMPLE_GEOG && hasCorners;

  // A grid turned by GRID_ANGLE, or given by corners, or circular, is written with its corners; a plain grid
  // with its node rows and columns, shifted by ORIGIN.
  b.curvilinear = curvilinear;
  if (b.curvilinear) {
    const Array2D<float>& cornerX = cornersInDegrees ? *cornerLongitude : *connectionX;
    const Array2D<float>& cornerY = cornersInDegrees ? *cornerLatitude : *connectionY;
    const std::size_t nodes = (b.rows + 1) * (b.cols + 1);
    b.nodeX.resize(nodes);
    b.nodeY.resize(nodes);
    std::size_t n = 0;
    for (std::int32_t i = work.ILB; i <= work.IUB + 1; ++i) {
      for (std::int32_t j = work.JLB; j <= work.JUB + 1; ++j, ++n) {
        b.nodeX[n] = static_cast<double>(cornerX(i, j));
        b.nodeY[n] = static_cast<double>(cornerY(i, j));
      }
    }
    if (exact.corners.size() == 2 * nodes) {
      std::vector<double> exactX(nodes);
      std::vector<double> exactY(nodes);
      for (std::size_t m = 0; m < nodes; ++m) {
        exactX[m] = exact.corners[2 * m];
        exactY[m] = exact.corners[2 * m + 1];
      }
      if (Matches(b.nodeX, exactX) && Matches(b.nodeY, exactY)) {
        b.nodeX = std::move(exactX);
        b.nodeY = std::move(exactY);
        b.xPrecision.resize(nodes);
        b.yPrecision.resize(nodes);
        for (std::size_t m = 0; m < nodes; ++m) {
          b.xPrecision[m] = exact.cornersPrecision[2 * m];
          b.yPrecision[m] = exact.cornersPrecision[2 * m + 1];
        }
      }
    }
  } else {
    for (std::int32_t j = work.JLB; j <= work.JUB + 1; ++j) b.xEdges.push_back(static_cast<double>((*xx)(j)));
    for (std::int32_t i = work.ILB; i <= work.IUB + 1; ++i) b.yEdges.push_back(static_cast<double>((*yy)(i)));
    // Each edge's precision: its text's, or the 32-bit value's when the text was not taken; ORIGIN adds its
    // own.
    const auto precise = [](std::vector<double>& edges, const std::vector<double>& exactValues,
                            const std::vector<double>& exactPrecision, float origin) {
      const bool upgraded = Matches(edges, exactValues);
      if (upgraded) edges = exactValues;
      std::vector<double> precision(edges.size());
      const double originPrecision = std::fabs(static_cast<double>(origin)) * 0x1p-24;
      for (std::size_t m = 0; m < edges.size(); ++m) {
        precision[m] = (upgraded ? exactPrecision[m] : std::fabs(edges[m]) * 0x1p-24) + originPrecision;
        edges[m] += static_cast<double>(origin);
      }
      return precision;
    };
    b.xPrecision = precise(b.xEdges, exact.xx, exact.xxPrecision, originX);
    b.yPrecision = precise(b.yEdges, exact.yy, exact.yyPrecision, originY);
    const auto missing = [](double v) { return v <= static_cast<double>(kMissingCoordinate); };
    if (std::any_of(b.xEdges.begin(), b.xEdges.end(), missing) ||
        std::any_of(b.yEdges.begin(), b.yEdges.end(), missing)) {
      console::ListLine(input,
                        " has no node columns or rows (<BeginXX>/<BeginYY> blocks or constant spacing)");
      stop(9);
    }
    // A netCDF axis runs one way: node columns or rows that go back and forth (or repeat) give a file that no
    // reader, this one included, takes back. Longitudes are compared on the sphere: a step across the seam
    // of the file's range is a step like any other (the netCDF reader makes them continuous).
    for (const bool columns : {true, false}) {
      const std::vector<double>& edges = columns ? b.xEdges : b.yEdges;
      const bool turns = columns && b.Geographic();
      bool increasing = true;
      for (std::size_t m = 1; m < edges.size(); ++m) {
        const double from = edges[m - 1];
        const double to = turns ? NearestTurn(edges[m], from) : edges[m];
        if (m == 1) increasing = to > from;
        if (increasing ? to > from : to < from) continue;
        const char* what = columns ? "column" : "row";
        console::ListLine(input, ": the node ", what, "s (", columns ? "<BeginXX>" : "<BeginYY>",
                          ") neither only increase nor only decrease: ", what, " ",
                          text::IntText(static_cast<long long>(m + 1)), " is at ", ShortestText(edges[m]),
                          " after ", ShortestText(from), "; a netCDF axis runs one way");
        stop(11);
      }
    }
    // A latitude beyond a pole is no place on the sphere, and the netCDF reader refuses such an axis.
    if (b.Geographic()) {
      for (std::size_t m = 0; m < b.yEdges.size(); ++m) {
        if (std::fabs(b.yEdges[m]) <= 90.0 + b.yPrecision[m]) continue;
        console::ListLine(input, ": the node row ", text::IntText(static_cast<long long>(m + 1)),
                          " (<BeginYY>) is at the latitude ", ShortestText(b.yEdges[m]),
                          ", beyond the poles (latitudes run from -90 to 90)");
        stop(12);
      }
    }
    // Edges that agree with one step within their text's precision are the regular axis the source had.
    MakeRegular(b.xEdges, b.xPrecision, b.Geographic(), b.xCentres);
    MakeRegular(b.yEdges, b.yPrecision, b.Geographic(), b.yCentres);
  }

  const auto giveBack = [&](const Array2D<float>*& array) {
    return array == nullptr || UngetHorizontalGrid2D(gridId, array) == STATUS_OK;
  };
  if (UngetHorizontalGrid1D(gridId, xx) != STATUS_OK || UngetHorizontalGrid1D(gridId, yy) != STATUS_OK ||
      !giveBack(connectionX) || !giveBack(connectionY) || !giveBack(cornerLatitude) ||
      !giveBack(cornerLongitude) || UngetGridData(gridDataId, field) != STATUS_OK ||
      KillGridData(gridDataId) != STATUS_OK || KillHorizontalGrid(gridId) != STATUS_OK)
    stop(10);
  return b;
}

}  // namespace tavro::netcdf_grid
