// Construction of a horizontal grid from the header of a grid data file, the getters and the kill.
#include "horizontal_grid/horizontal_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "horizontal_grid/internal/geometry.hpp"
#include "horizontal_grid/internal/grid_record.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/text_util.hpp"

namespace tavro {

namespace horizontal_grid {

InstanceList<HorizontalGridInstance>& Instances() {
  static InstanceList<HorizontalGridInstance> list(module::HorizontalGrid,
                                                   "HorizontalGrid - LocateObjHorizontalGrid - ERR01");
  return list;
}

namespace {

constexpr std::string_view kClient = "HorizontalGrid";

// A header key, searched over the whole file. The definition keys name this module in the used-keywords log;
// the constant-spacing keys are read without a client name.
GetDataOptions Key(std::string_view keyword, bool namedClient = true) {
  GetDataOptions options;
  options.searchType = FromFile;
  options.keyword = keyword;
  if (namedClient) options.clientName = kClient;
  return options;
}

GetDataOptions Line(std::int32_t lineNumber) {
  GetDataOptions options;
  options.bufferLineNumber = lineNumber;
  return options;
}

[[noreturn]] void Stop(std::string_view errorNumber) {
  std::string message = "ConstructGlobalVariables - HorizontalGrid - ";
  message += errorNumber;
  StopWithMessage(message);
}

std::int32_t KeywordLine(std::int32_t enterDataId, std::string_view keyword, std::string& text) {
  return FindKeywordLine(enterDataId, keyword, text);
}

// The console line before the stop of a pair that is missing or cannot be read: where, and what is allowed.
void ReportPair(std::int32_t enterDataId, std::string_view fileName, std::string_view keyword,
                std::string_view allowed) {
  const std::string file(text::Trim(fileName));
  std::int32_t lines = 0;
  GetBufferLineCount(enterDataId, lines);
  std::string text;
  const std::int32_t line = KeywordLine(enterDataId, keyword, text);
  if (lines == 0)
    console::ListLine("Grid file ", file, " is empty; it must give ", keyword, " as ", allowed);
  else if (line == 0)
    console::ListLine("Grid file ", file, " has no ", keyword, " line; it must give ", allowed);
  else
    console::ListLine("Grid file ", file, ", line ", std::to_string(line), ": \"", text,
                      "\" cannot be read; ", keyword, " must give ", allowed);
}

// A pair of integers or reals. A value that does not read, or a missing integer pair, is a read error; a line
// with another number of values than two is reported as such.
template <class T>
std::array<T, 2> ReadPair(std::int32_t enterDataId, std::string_view fileName, std::string_view keyword,
                          std::string_view allowed, std::string_view readError, std::string_view countError) {
  std::array<T, 2> values{};
  std::int32_t flag = 0;
  const Status status = GetData(std::span<T>(values), enterDataId, flag, Key(keyword));
  if (status != STATUS_OK && status != STATUS_VALUE_UNREADABLE) {
    ReportPair(enterDataId, fileName, keyword, allowed);
    Stop(readError);
  }
  if (status == STATUS_VALUE_UNREADABLE || flag != 2) {
    std::string text;
    const std::int32_t line = KeywordLine(enterDataId, keyword, text);
    if (line == 0)
      console::ListLine("Grid file ", text::Trim(fileName), " has no ", keyword, " line; it must give ",
                        allowed);
    else
      console::ListLine("Grid file ", text::Trim(fileName), ", line ", std::to_string(line), ": \"", text,
                        "\" does not give two values; ", keyword, " must give ", allowed);
    Stop(countError);
  }
  return values;
}

// What a scalar of type T must look like, for the console line before a stop on an unreadable one.
template <class T>
constexpr std::string_view ScalarText() {
  if constexpr (std::is_same_v<T, bool>)
    return "0 or 1";
  else if constexpr (std::is_integral_v<T>)
    return "a whole number";
  else
    return "a number";
}

template <class T>
T ReadScalar(std::int32_t enterDataId, std::string_view fileName, const GetDataOptions& options,
             std::string_view errorNumber, std::optional<T> defaultValue = std::nullopt,
             std::int32_t* found = nullptr) {
  T value{};
  std::int32_t flag = 0;
  if (GetData(value, enterDataId, flag, options, defaultValue) != STATUS_OK) {
    // Where the value stands and what it must be, so that the stop's code does not leave the user guessing.
    std::string text;
    std::int32_t line = 0;
    if (options.keyword) {
      line = KeywordLine(enterDataId, *options.keyword, text);
    } else if (options.bufferLineNumber) {
      line = *options.bufferLineNumber;
      GetBufferLine(enterDataId, line, text);
    }
    const std::string_view what = options.keyword ? *options.keyword : std::string_view("the value");
    console::ListLine("Grid file ", text::Trim(fileName), ", line ", std::to_string(line), ": \"", text,
                      "\" cannot be read; ", what, " must be ", ScalarText<T>());
    Stop(errorNumber);
  }
  if (found != nullptr) *found = flag;
  return value;
}

// NaN and infinity read as numbers (other tools write them as "NaN" and "Infinity", and a value beyond the
// 32-bit range reads as infinity) but no position or metric can be derived from them: such a coordinate stops
// here, with the line that holds it.
constexpr std::string_view kNotFinite = "ERR30";

void CheckFinite(std::int32_t enterDataId, std::string_view fileName, std::int32_t line,
                 std::initializer_list<float> values) {
  for (const float v : values) {
    if (std::isfinite(v)) continue;
    std::string text;
    GetBufferLine(enterDataId, line, text);
    console::ListLine("Grid file ", text::Trim(fileName), ", line ", std::to_string(line), ": \"", text,
                      "\" holds a value that is not a finite number");
    Stop(kNotFinite);
  }
}

// The same for a value given by a keyword.
void CheckFiniteKey(std::int32_t enterDataId, std::string_view fileName, std::string_view keyword,
                    std::initializer_list<float> values) {
  for (const float v : values) {
    if (std::isfinite(v)) continue;
    std::string text;
    CheckFinite(enterDataId, fileName, KeywordLine(enterDataId, keyword, text), values);
  }
}

// A grid file without a key or block that gives coordinates still makes a grid (the Parts of the format raise
// no error), but everything derived from it, and every grid file written from it, carries the fill value.
void WarnMissing(std::string_view fileName, std::string_view what) {
  console::ListLine("Warning: grid file ", text::Trim(fileName), " has no ", what,
                    "; the output carries -9.9E15 there");
}

// Error numbers of reading one coordinate list (rows or columns).
struct ListMessages {
  std::string_view spacingKey;  // CONSTANT_SPACING_Y / CONSTANT_SPACING_X
  std::string_view spacingError;
  std::string_view stepKey;  // DY / DX
  std::string_view stepError;
  std::string_view beginMark;
  std::string_view endMark;
  std::string_view restartError;
  std::string_view lookError;
  std::string_view shortText;  // "Error reading YY" / "Error reading XX"
  std::string_view shortError;
  std::string_view readError;
  std::string_view unlockError;
};

// Reads the node positions of one direction, `list(lb..ub)`, from constant spacing or from its block. A
// missing block leaves the fill value.
void ReadCoordinateList(std::int32_t enterDataId, std::string_view fileName, std::int32_t& clientNumber,
                        Array1D<float>& list, std::int32_t lb, std::int32_t ub, const ListMessages& m) {
  const bool constantSpacing =
      ReadScalar<bool>(enterDataId, fileName, Key(m.spacingKey, false), m.spacingError, false);
  if (constantSpacing) {
    const float step = ReadScalar<float>(enterDataId, fileName, Key(m.stepKey, false), m.stepError);
    CheckFiniteKey(enterDataId, fileName, m.stepKey, {step});
    if (lb > ub) return;
    list(lb) = 0.0f;
    for (std::int32_t k = lb + 1; k <= ub; ++k) list(k) = list(k - 1) + step;
    return;
  }

  if (RestartBufferSearch(enterDataId) != STATUS_OK) Stop(m.restartError);
  bool found = false;
  std::int32_t first = 0;
  std::int32_t last = 0;
  if (LookForBlock(enterDataId, clientNumber, m.beginMark, m.endMark, found, &first, &last) != STATUS_OK)
    Stop(m.lookError);
  if (!found) {
    WarnMissing(fileName, "block " + std::string(m.beginMark) + " and no " + std::string(m.spacingKey));
    return;
  }
  std::int32_t line = first;
  for (std::int32_t k = lb; k <= ub; ++k) {
    ++line;
    if (line >= last) {
      console::ListLine();
      console::ListLine(m.shortText);
      Stop(m.shortError);
    }
    std::int32_t flag = 0;
    if (GetData(list(k), enterDataId, flag, Line(line)) != STATUS_OK) {
      std::string text;
      GetBufferLine(enterDataId, line, text);
      console::ListLine("Grid file ", text::Trim(fileName), ", line ", std::to_string(line), ": \"", text,
                        "\" cannot be read; a line of the ", m.beginMark, " block must give one number");
      Stop(m.readError);
    }
    CheckFinite(enterDataId, fileName, line, {list(k)});
  }
  if (Block_Unlock(enterDataId, clientNumber) != STATUS_OK) Stop(m.unlockError);
}

// The corner block: X and Y of every node, row by row, j fastest. Cells with a missing corner are undefined.
void ReadCorners(std::int32_t enterDataId, std::int32_t clientNumber, std::int32_t first, std::int32_t last,
                 HorizontalGridInstance& g) {
  const GridBounds& w = g.WorkSize;
  std::int32_t line = first;
  std::array<float, 2> xy{};
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i)
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) {
      ++line;
      if (line >= last) {
        console::ListLine();
        console::ListLine("Error reading Corners X Y");
        Stop("ERR15");
      }
      std::int32_t flag = 0;
      if (GetData(std::span<float>(xy), enterDataId, flag, Line(line)) != STATUS_OK) {
        std::string text;
        GetBufferLine(enterDataId, line, text);
        console::ListLine("Grid file ", text::Trim(g.FileName), ", line ", std::to_string(line), ": \"", text,
                          "\" cannot be read; a line of the corner block must give X and Y as two numbers");
        Stop("ERR16");
      }
      CheckFinite(enterDataId, g.FileName, line, {xy[0], xy[1]});
      g.ConnectionX(i, j) = xy[0];
      g.ConnectionY(i, j) = xy[1];
    }

  // Only X tells a missing corner.
  auto missing = [&](std::int32_t i, std::int32_t j) { return g.ConnectionX(i, j) <= kMissingCoordinate; };
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      if (missing(i, j) || missing(i + 1, j) || missing(i, j + 1) || missing(i + 1, j + 1))
        g.DefinedCells(i, j) = 0;

  if (Block_Unlock(enterDataId, clientNumber) != STATUS_OK) Stop("ERR17");
}

// The window must hold at least one cell, and its node and halo indices (up to IUB + 2) must stay far from
// the integer limits: a file with inverted or absurd bounds stops here with a clear line instead of building
// an empty grid, overflowing an index or exhausting memory halfway through the construction.
void CheckWindow(std::string_view fileName, std::int32_t ilb, std::int32_t iub, std::int32_t jlb,
                 std::int32_t jub) {
  constexpr std::int32_t kLimit = 1 << 30;
  auto inRange = [](std::int32_t v) { return v > -kLimit && v < kLimit; };
  const bool ordered = ilb <= iub && jlb <= jub;
  const bool bounded = inRange(ilb) && inRange(iub) && inRange(jlb) && inRange(jub);
  if (ordered && bounded) {
    // A filter run holds about 8 arrays of 4-byte values over Size at its peak (the input and output depths,
    // the water points, the node flags, the filters' work arrays; measured 29 to 31 bytes per cell), counted
    // here as 10 for a margin. The derived geometry and the rest of the water map are made only for a client
    // that asks for them, and a client that runs out of memory there stops with its own message.
    // Overcommitted memory would let the allocations succeed and the kernel kill the run while the arrays are
    // filled, so a grid that cannot fit is refused up front.
    constexpr double kBytesPerCell = 10.0 * 4.0;
    const double cells = (static_cast<double>(iub) - ilb + 3.0) * (static_cast<double>(jub) - jlb + 3.0);
    const double available = static_cast<double>(platform::PhysicalMemoryBytes());
    if (available <= 0.0 || cells * kBytesPerCell <= available) return;
    const auto gib = [](double bytes) {
      return static_cast<std::int32_t>(std::ceil(bytes / (1024.0 * 1024.0 * 1024.0)));
    };
    console::ListLine("Grid file ", text::Trim(fileName), ": a grid of ", iub - ilb + 1, " x ", jub - jlb + 1,
                      " cells needs about ", gib(cells * kBytesPerCell), " GiB of memory; this machine has ",
                      gib(available), " GiB");
    StopWithMessage("ConstructGlobalVariables - HorizontalGrid - ERR05b");
  }
  console::ListLine("Grid file ", text::Trim(fileName), ": ILB_IUB ", ilb, iub, " and JLB_JUB ", jlb, jub,
                    " must give ILB <= IUB and JLB <= JUB, each within +/-", kLimit - 1);
  StopWithMessage("ConstructGlobalVariables - HorizontalGrid - ERR05a");
}

void ConstructGlobalVariables(HorizontalGridInstance& g) {
  std::int32_t enterDataId = 0;
  const EnterDataScope keywordFile(enterDataId);
  ConstructEnterData(enterDataId, g.FileName);

  const auto rows = ReadPair<std::int32_t>(enterDataId, g.FileName, "ILB_IUB",
                                           "the first and last row as two integers, e.g. \"ILB_IUB : 1 120\"",
                                           "ERR02", "ERR03");
  const auto columns = ReadPair<std::int32_t>(
      enterDataId, g.FileName, "JLB_JUB",
      "the first and last column as two integers, e.g. \"JLB_JUB : 1 80\"", "ERR04", "ERR05");
  CheckWindow(g.FileName, rows[0], rows[1], columns[0], columns[1]);
  g.WorkSize = {rows[0], rows[1], columns[0], columns[1]};
  g.Size = {rows[0] - 1, rows[1] + 1, columns[0] - 1, columns[1] + 1};
  const GridBounds& w = g.WorkSize;

  g.CoordinateType = ReadScalar<std::int32_t>(enterDataId, g.FileName, Key("COORD_TIP"), "ERR06");
  switch (g.CoordinateType) {
    case GEOG:
    case SIMPLE_GEOG:
    case GRID_COORD:
    case CIRCULAR:
    case NLRD:
      g.Zone = kIntFill;
      break;
    case MIL_PORT:
      g.Zone = PORTUGUESE_UTM_ZONE;
      break;
    case UTM:
      g.Zone = ReadScalar<std::int32_t>(enterDataId, g.FileName, Key("ZONE"), "ERR07");
      break;
    default:
      console::ListLine("Grid file ", text::Trim(g.FileName), ": COORD_TIP must be 1 to 7, it is ",
                        g.CoordinateType);
      RecordError(MAGNITUDE_FATAL, TYPE_INTERNAL, "Invalid Coordinates");
      break;
  }

  const auto origin =
      ReadPair<float>(enterDataId, g.FileName, "ORIGIN",
                      "the X and Y of the grid origin as two reals, e.g. \"ORIGIN : 0 0\"", "ERR08", "ERR09");
  CheckFiniteKey(enterDataId, g.FileName, "ORIGIN", {origin[0], origin[1]});
  g.OriginX = origin[0];
  g.OriginY = origin[1];
  std::int32_t latitudeFound = 0;
  std::int32_t longitudeFound = 0;
  g.RefLatitude =
      ReadScalar<float>(enterDataId, g.FileName, Key("LATITUDE"), "ERR10", std::nullopt, &latitudeFound);
  g.RefLongitude =
      ReadScalar<float>(enterDataId, g.FileName, Key("LONGITUDE"), "ERR11", std::nullopt, &longitudeFound);
  g.GridAngle = ReadScalar<float>(enterDataId, g.FileName, Key("GRID_ANGLE"), "ERR12", 0.0f);
  if (latitudeFound == 0) WarnMissing(g.FileName, "LATITUDE");
  if (longitudeFound == 0) WarnMissing(g.FileName, "LONGITUDE");
  CheckFiniteKey(enterDataId, g.FileName, "LATITUDE", {latitudeFound != 0 ? g.RefLatitude : 0.0f});
  CheckFiniteKey(enterDataId, g.FileName, "LONGITUDE", {longitudeFound != 0 ? g.RefLongitude : 0.0f});
  CheckFiniteKey(enterDataId, g.FileName, "GRID_ANGLE", {g.GridAngle});

  // These arrays exist before the geometry is derived: the coordinate blocks are read into them. No message
  // is fixed for running out of memory here; the stop names the step.
  constexpr std::string_view kNoMemory = "ConstructGlobalVariables - HorizontalGrid - ERR29";
  const std::string file(text::Trim(g.FileName));
  AllocateOrStop(g.XX, w.JLB, w.JUB + 2, kRealFill, "the grid array XX of " + file, kNoMemory);
  AllocateOrStop(g.YY, w.ILB, w.IUB + 2, kRealFill, "the grid array YY of " + file, kNoMemory);
  // The 2D arrays only once the blocks have shown that they fit the declared window: a short header that
  // declares a huge grid then stops on its short block without first taking the memory of the whole grid.
  // The node arrays only for a grid given by its corners, which are read into them; a grid given by XX and
  // YY gets them when a client first asks (DeriveNodes).
  auto allocate2D = [&] {
    if (g.HasCornersXY) {
      AllocateOrStop(g.ConnectionX, g.Size, kRealFill, "the grid array ConnectionX of " + file, kNoMemory);
      AllocateOrStop(g.ConnectionY, g.Size, kRealFill, "the grid array ConnectionY of " + file, kNoMemory);
      AllocateOrStop(g.CornerLatitude, g.Size, kRealFill, "the grid array CornerLatitude of " + file,
                     kNoMemory);
      AllocateOrStop(g.CornerLongitude, g.Size, kRealFill, "the grid array CornerLongitude of " + file,
                     kNoMemory);
    }
    AllocateOrStop(g.DefinedCells, g.Size, std::int32_t{1}, "the grid array DefinedCells of " + file,
                   kNoMemory);
  };

  // The corner block, when present, defines the grid alone: XX, YY and the constant-spacing keys are not
  // read.
  if (RestartBufferSearch(enterDataId) != STATUS_OK) Stop("ERR13");
  std::int32_t clientNumber = 0;
  bool found = false;
  std::int32_t first = 0;
  std::int32_t last = 0;
  if (LookForBlock(enterDataId, clientNumber, "<CornersXY>", "<\\CornersXY>", found, &first, &last) !=
      STATUS_OK)
    Stop("ERR14");

  if (found) {
    g.HasCornersXY = true;
    // The block needs a line for every node: a shorter one stops as the reading would at its end mark.
    const std::uint64_t nodes =
        static_cast<std::uint64_t>(Extent(w.ILB, w.IUB + 1)) * Extent(w.JLB, w.JUB + 1);
    if (static_cast<std::uint64_t>(std::max(0, last - first - 1)) < nodes) {
      console::ListLine();
      console::ListLine("Error reading Corners X Y");
      Stop("ERR15");
    }
    allocate2D();
    ReadCorners(enterDataId, clientNumber, first, last, g);
  } else {
    ReadCoordinateList(enterDataId, g.FileName, clientNumber, g.YY, w.ILB, w.IUB + 1,
                       {"CONSTANT_SPACING_Y", "ERR47", "DY", "ERR57", "<BeginYY>", "<EndYY>", "ERR23",
                        "ERR24", "Error reading YY", "ERR25", "ERR26", "ERR27"});
    ReadCoordinateList(enterDataId, g.FileName, clientNumber, g.XX, w.JLB, w.JUB + 1,
                       {"CONSTANT_SPACING_X", "ERR67", "DX", "ERR77", "<BeginXX>", "<EndXX>", "ERR18",
                        "ERR19", "Error reading XX", "ERR20", "ERR21", "ERR22"});
    allocate2D();
  }

  g.IsDistorted = g.HasCornersXY || g.CoordinateType == CIRCULAR;
  g.IsRotated = !g.IsDistorted && std::fabs(g.GridAngle) > 0.0f;

  // The grid data on this grid reads the same file next: it takes over the loaded lines.
  if (ShareBufferWithNextLoad(enterDataId) != STATUS_OK || KillEnterData(enterDataId) != STATUS_OK)
    Stop("ERR28");
}

// One array a getter may hand out: where the caller wants the reference (null: not wanted) and which array of
// the record it is.
template <class T>
struct Slot {
  const T** target;
  T HorizontalGridInstance::*member;
};

template <class T>
Slot<T> Out(const T** target, T HorizontalGridInstance::*member) {
  return {target, member};
}

// Hands out the requested arrays of a live grid, one read lock each; otherwise reports the state.
template <class... T>
Status HandOut(std::int32_t id, Slot<T>... slots) {
  const int requested = ((slots.target != nullptr ? 1 : 0) + ... + 0);
  Status state = STATUS_OK;
  const HorizontalGridInstance* g = Instances().Get(id, state, requested);
  if (g == nullptr) return state;
  ((slots.target != nullptr ? void(*slots.target = &(g->*slots.member)) : void()), ...);
  return STATUS_OK;
}

// Derives the geometry of a live grid before one of its derived arrays is handed out: the node and
// geographic arrays only, or everything.
void DeriveFor(std::int32_t id, bool nodesOnly = false) {
  Status state = STATUS_OK;
  HorizontalGridInstance* g = Instances().Access(id, state);
  if (g == nullptr || !IsLive(state)) return;
  if (nodesOnly)
    DeriveNodes(*g);
  else
    DeriveGeometry(*g);
}

template <class T>
Status GiveBack(std::int32_t id, const T*& array, std::string_view routineName) {
  // Giving back in the idle state reaches Read_Unlock, which stops: more arrays were given back than taken.
  const Status state = Instances().State(id);
  if (!IsLive(state)) return state;
  Read_Unlock(module::HorizontalGrid, id, routineName);
  array = nullptr;
  return STATUS_OK;
}

}  // namespace
}  // namespace horizontal_grid

using horizontal_grid::HorizontalGridInstance;
using horizontal_grid::Instances;

void ConstructHorizontalGrid(std::int32_t& horizontalGridId, std::optional<std::string_view> dataFile) {
  HorizontalGridInstance& g =
      Instances().Construct(horizontalGridId, "HorizontalGrid - ConstructHorizontalGrid - ERR99");

  if (dataFile) {
    g.FileName = text::TrimRight(*dataFile);  // the whole name, as the grid data reads it
  } else {
    std::string name;
    if (ReadFileName("IN_BATIM", name, "Grid File") != STATUS_OK)
      StopWithMessage("ConstructHorizontalGrid - HorizontalGrid - ERR01");
    g.FileName = text::TrimRight(name);
  }

  horizontal_grid::ConstructGlobalVariables(g);

  // Every check of the coordinate type now; the node and geographic positions now for a grid given by its
  // corners, else when a client first asks for them (DeriveNodes); the rest of the geometry when a client
  // first asks for it (DeriveGeometry).
  horizontal_grid::CheckCoordinateType(g);
  if (g.HasCornersXY) horizontal_grid::DeriveNodes(g);

  horizontalGridId = g.InstanceID;
}

Status KillHorizontalGrid(std::int32_t& horizontalGridId) {
  // A grid uses no other instance and builds no nesting links, so the last kill has nothing to let go of but
  // its record, which owns every array.
  return Instances().Kill(horizontalGridId, [](HorizontalGridInstance&) {});
}

Status GetHorizontalGridSize(std::int32_t horizontalGridId, GridBounds* size, GridBounds* workSize) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) {
    if (size != nullptr) *size = g.Size;
    if (workSize != nullptr) *workSize = g.WorkSize;
  });
}

Status GetGridCoordType(std::int32_t horizontalGridId, std::int32_t& coordinateType) {
  return Instances().Read(horizontalGridId,
                          [&](const HorizontalGridInstance& g) { coordinateType = g.CoordinateType; });
}

Status GetGridZone(std::int32_t horizontalGridId, std::int32_t& zone) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) { zone = g.Zone; });
}

Status GetGridAngle(std::int32_t horizontalGridId, float& gridAngle) {
  return Instances().Read(horizontalGridId,
                          [&](const HorizontalGridInstance& g) { gridAngle = g.GridAngle; });
}

Status GetGridOrigin(std::int32_t horizontalGridId, float& originX, float& originY) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) {
    originX = g.OriginX;
    originY = g.OriginY;
  });
}

Status GetReferenceLatLon(std::int32_t horizontalGridId, float* latitude, float* longitude) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) {
    if (latitude != nullptr) *latitude = g.RefLatitude;
    if (longitude != nullptr) *longitude = g.RefLongitude;
  });
}

Status GetReferenceLatLon(std::int32_t horizontalGridId, float& latitude, float& longitude) {
  return GetReferenceLatLon(horizontalGridId, &latitude, &longitude);
}

Status GetGridFileName(std::int32_t horizontalGridId, std::string& fileName) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) { fileName = g.FileName; });
}

Status GetGridDistortion(std::int32_t horizontalGridId, bool& isDistorted, bool* hasCornersXY) {
  return GetGridDistortion(horizontalGridId, isDistorted, hasCornersXY, nullptr);
}

Status GetGridDistortion(std::int32_t horizontalGridId, bool& isDistorted, bool* hasCornersXY,
                         bool* isRotated) {
  return Instances().Read(horizontalGridId, [&](const HorizontalGridInstance& g) {
    isDistorted = g.IsDistorted;
    if (hasCornersXY != nullptr) *hasCornersXY = g.HasCornersXY;
    if (isRotated != nullptr) *isRotated = g.IsRotated;
  });
}

void GetCoordTypeCodes(std::int32_t* geographic, std::int32_t* utm, std::int32_t* portugueseMilitary,
                       std::int32_t* simpleGeographic, std::int32_t* metric, std::int32_t* circular,
                       std::int32_t* dutchRD, std::int32_t* fixedZone) {
  if (geographic != nullptr) *geographic = GEOG;
  if (utm != nullptr) *utm = UTM;
  if (portugueseMilitary != nullptr) *portugueseMilitary = MIL_PORT;
  if (simpleGeographic != nullptr) *simpleGeographic = SIMPLE_GEOG;
  if (metric != nullptr) *metric = GRID_COORD;
  if (circular != nullptr) *circular = CIRCULAR;
  if (dutchRD != nullptr) *dutchRD = NLRD;
  if (fixedZone != nullptr) *fixedZone = PORTUGUESE_UTM_ZONE;
}

using horizontal_grid::HandOut;
using horizontal_grid::Out;
using G = HorizontalGridInstance;

Status GetHorizontalGrid(std::int32_t horizontalGridId, const HorizontalGridArrays& r) {
  // The node coordinates and XX, YY exist from construction; any other array is derived on first use.
  if (r.XX_Center || r.YY_Center || r.XX_FaceU || r.YY_FaceU || r.XX_FaceV || r.YY_FaceV || r.XX_Corner ||
      r.YY_Corner || r.FaceLengthV || r.FaceLengthU || r.CenterDistanceX || r.CenterDistanceY ||
      r.CellWidthX || r.FaceUDistanceY || r.FaceVDistanceX || r.CellWidthY)
    horizontal_grid::DeriveFor(horizontalGridId);
  else if (r.ConnectionX || r.ConnectionY)
    horizontal_grid::DeriveFor(horizontalGridId, true);
  return HandOut(horizontalGridId, Out(r.ConnectionX, &G::ConnectionX), Out(r.ConnectionY, &G::ConnectionY),
                 Out(r.XX_Center, &G::XX_Center), Out(r.YY_Center, &G::YY_Center),
                 Out(r.XX_FaceU, &G::XX_FaceU), Out(r.YY_FaceU, &G::YY_FaceU), Out(r.XX_FaceV, &G::XX_FaceV),
                 Out(r.YY_FaceV, &G::YY_FaceV), Out(r.XX_Corner, &G::XX_Corner),
                 Out(r.YY_Corner, &G::YY_Corner), Out(r.FaceLengthV, &G::FaceLengthV),
                 Out(r.FaceLengthU, &G::FaceLengthU), Out(r.CenterDistanceX, &G::CenterDistanceX),
                 Out(r.CenterDistanceY, &G::CenterDistanceY), Out(r.CellWidthX, &G::CellWidthX),
                 Out(r.FaceUDistanceY, &G::FaceUDistanceY), Out(r.FaceVDistanceX, &G::FaceVDistanceX),
                 Out(r.CellWidthY, &G::CellWidthY), Out(r.XX, &G::XX), Out(r.YY, &G::YY));
}

Status GetCellArea(std::int32_t horizontalGridId, const Array2D<float>*& cellArea) {
  horizontal_grid::DeriveFor(horizontalGridId);
  return HandOut(horizontalGridId, Out(&cellArea, &G::CellArea));
}

Status GetGridGeographic(std::int32_t horizontalGridId, const Array2D<float>** centerLatitude,
                         const Array2D<float>** centerLongitude, const Array2D<float>** cornerLatitude,
                         const Array2D<float>** cornerLongitude) {
  if (centerLatitude || centerLongitude || cornerLatitude || cornerLongitude)
    horizontal_grid::DeriveFor(horizontalGridId, true);
  return HandOut(horizontalGridId, Out(centerLatitude, &G::CenterLatitude),
                 Out(centerLongitude, &G::CenterLongitude), Out(cornerLatitude, &G::CornerLatitude),
                 Out(cornerLongitude, &G::CornerLongitude));
}

Status GetCellCenters(std::int32_t horizontalGridId, const Array2D<float>*& x, const Array2D<float>*& y) {
  Status state = STATUS_OK;
  const G* g = Instances().Access(horizontalGridId, state);
  if (g == nullptr) return state;
  // Geographic grids give their centres in degrees (longitude, latitude), the others in metres.
  if (g->CoordinateType == GEOG || g->CoordinateType == SIMPLE_GEOG) {
    horizontal_grid::DeriveFor(horizontalGridId, true);
    return HandOut(horizontalGridId, Out(&x, &G::CenterLongitude), Out(&y, &G::CenterLatitude));
  }
  horizontal_grid::DeriveFor(horizontalGridId);
  return HandOut(horizontalGridId, Out(&x, &G::CenterX), Out(&y, &G::CenterY));
}

Status GetCoriolis(std::int32_t horizontalGridId, const Array2D<float>*& coriolis) {
  horizontal_grid::DeriveFor(horizontalGridId);
  return HandOut(horizontalGridId, Out(&coriolis, &G::Coriolis));
}

Status GetDefinedCells(std::int32_t horizontalGridId, const Array2D<std::int32_t>*& definedCells) {
  return HandOut(horizontalGridId, Out(&definedCells, &G::DefinedCells));
}

Status GetCellAxisAngles(std::int32_t horizontalGridId, const Array2D<float>*& axisAngleX,
                         const Array2D<float>*& axisAngleY) {
  Status state = STATUS_OK;
  const G* g = Instances().Access(horizontalGridId, state);
  if (g == nullptr) return state;
  if (!g->IsDistorted) return STATUS_UNFINISHED;  // the arrays exist only on distorted grids
  horizontal_grid::DeriveFor(horizontalGridId);
  return HandOut(horizontalGridId, Out(&axisAngleX, &G::AxisAngleX), Out(&axisAngleY, &G::AxisAngleY));
}

Status GetGridPoints(std::int32_t horizontalGridId, const Array2D<float>** centerX,
                     const Array2D<float>** centerY, const Array2D<float>** faceUX,
                     const Array2D<float>** faceUY, const Array2D<float>** faceVX,
                     const Array2D<float>** faceVY) {
  horizontal_grid::DeriveFor(horizontalGridId);
  return HandOut(horizontalGridId, Out(centerX, &G::CenterX), Out(centerY, &G::CenterY),
                 Out(faceUX, &G::FaceUX), Out(faceUY, &G::FaceUY), Out(faceVX, &G::FaceVX),
                 Out(faceVY, &G::FaceVY));
}

Status UngetHorizontalGrid1D(std::int32_t horizontalGridId, const Array1D<float>*& array) {
  return horizontal_grid::GiveBack(horizontalGridId, array, "UngetHorizontalGrid1D");
}

Status UngetHorizontalGrid2D(std::int32_t horizontalGridId, const Array2D<float>*& array) {
  return horizontal_grid::GiveBack(horizontalGridId, array, "UngetHorizontalGrid2D");
}

Status UngetHorizontalGrid2DInt(std::int32_t horizontalGridId, const Array2D<std::int32_t>*& array) {
  return horizontal_grid::GiveBack(horizontalGridId, array, "UngetHorizontalGrid2DInt");
}

}  // namespace tavro
