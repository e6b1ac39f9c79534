/*
 * Turns a command line into one edit of a grid data file: options are parsed, file names checked,
 * IN read into an EditGrid, the chosen steps run on it, and the result written with an optional
 * CSV of changed cells. EditFile fixes that order, and nothing is written before every step has
 * finished. The horizontal grid made while reading IN stays alive through the mask check and the
 * write, and is killed after both. A copy of the depths from before the steps is the base for both
 * the CSV and the summary. Bad option values throw UsageError; failures in the files stop with a
 * code.
 */
#include "tools/grid_edit/grid_edit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.hpp"
#include "enter_data/enter_data.hpp"
#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"
#include "tools/grid_edit/edit_list.hpp"
#include "tools/grid_edit/edit_steps.hpp"

namespace tavro::grid_edit {

namespace {

namespace fs = std::filesystem;

// Goes into the stop messages as the module, and to the comment reader as the client name.
constexpr std::string_view kModule = "TavroGridEdit";

// Texts here are built by appending: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// Only exactly 1 takes the singular, so a count of 0 reads "0 edits".
std::string Count(std::int64_t n, std::string_view one, std::string_view many) {
  std::string text = std::to_string(n);
  text.push_back(' ');
  text.append(n == 1 ? one : many);
  return text;
}

// The shortest text that reads back as the same 32-bit value ("5", "12.25", "-99").
std::string ValueText(float value) {
  // The shortest form of a 32-bit value fits well within 32 characters, so the error code of
  // to_chars needs no test. to_chars writes no terminating zero; the string ends at the pointer it
  // returns.
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// "3 cells changed (1 water to land, 2 land to water)", naming only the kinds that occur. `landValues`: land
// cells whose value only the file's 7 digits changed.
std::string ChangesText(const Changes& c, std::int64_t landValues = 0) {
  // Rounded land values have no place in Changes, so they are added here. With all three counts at
  // 0 and landValues at 3 the text is "3 cells changed (3 land values rounded)".
  const std::int64_t total = c.total() + landValues;
  if (total == 0) return "no cell changed";
  std::string kinds;
  const auto add = [&kinds](std::int64_t n, std::string_view one, std::string_view many) {
    if (n == 0) return;
    if (!kinds.empty()) kinds.append(", ");
    kinds.append(Count(n, one, many));
  };
  // A direction has no plural, so both forms are the same.
  add(c.toLand, "water to land", "water to land");
  add(c.toWater, "land to water", "land to water");
  add(c.depths, "water depth", "water depths");
  add(landValues, "land value rounded", "land values rounded");
  return Count(total, "cell changed", "cells changed") + " (" + kinds + ")";
}

// ---------------------------------------------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------------------------------------------

struct Arguments {
  std::string in;
  std::string out;
  // An empty optional means the option was not given, and RunSteps then skips its step.
  std::optional<std::string> edits;
  std::optional<std::string> maskFrom;
  std::optional<KeepTarget> keep;
  // The text as typed, for the step's console line; `keep` holds only the parsed form.
  std::string keepText;
  std::optional<std::int64_t> fillIslands;
  bool removeDeadEnds = false;
  bool closeChannels = false;
  std::optional<float> minDepth;
  std::optional<float> maxDepth;
  std::optional<std::string> changes;
};

// Serves integers and, in ParseDepth, floats. The number must fill the whole text: "12x" fails
// because parsing ends at the x, and "+5" or " 5" fail because from_chars takes neither a plus
// sign nor leading blanks. A value outside the range of T fails through the error code.
template <class T>
bool WholeNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

KeepTarget ParseKeep(const std::string& text) {
  if (text == "largest") return {KeepTarget::Kind::Largest, 0, 0};
  if (text == "edges") return {KeepTarget::Kind::Edges, 0, 0};
  KeepTarget target{KeepTarget::Kind::Cell, 0, 0};
  // Splits at the first comma: "12,40" gives i = 12 and j = 40, while "1,2,3" fails because "2,3"
  // is not one whole number. Whether the cell lies in the window and holds water is tested later
  // in KeepConnected, since no grid has been read yet.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || !WholeNumber(std::string_view(text).substr(0, comma), target.i) ||
      !WholeNumber(std::string_view(text).substr(comma + 1), target.j))
    throw app::UsageError(
        "--keep-connected takes largest, edges or I,J (the row and the column of a water cell), "
        "not " +
        Quoted(text));
  return target;
}

std::int64_t ParseIslandSize(const std::string& text) {
  std::int64_t cells = 0;
  // The lower limit matters beyond the message: FillIslands compares sizes as unsigned numbers,
  // where a negative limit would turn into a huge one.
  if (!WholeNumber(std::string_view(text), cells) || cells < 1)
    throw app::UsageError(
        "--fill-islands takes the largest island to fill, a whole number of cells, 1 or more, "
        "not " +
        Quoted(text));
  return cells;
}

float ParseDepth(std::string_view option, const std::string& text) {
  float depth = 0.0f;
  // from_chars also reads "inf" and "nan", which the finite test refuses. The water test is
  // strict, so -55 itself is refused and -54.5 is taken. A clip to the limit therefore leaves a
  // water cell water.
  if (!WholeNumber(std::string_view(text), depth) || !std::isfinite(depth) || !IsWater(depth))
    throw app::UsageError(std::string(option) + " takes a water depth, a number above -55, not " +
                          Quoted(text));
  return depth;
}

Arguments ReadArguments(const app::Arguments& given) {
  Arguments a;
  // Both positionals are taken by index, so the caller must hand over arguments that hold two.
  a.in = given.positionals()[0];
  a.out = given.positionals()[1];
  a.edits = given.Value("--edits");
  a.maskFrom = given.Value("--mask-from");
  if (const auto keep = given.Value("--keep-connected")) {
    a.keep = ParseKeep(*keep);
    a.keepText = *keep;
  }
  if (const auto n = given.Value("--fill-islands")) a.fillIslands = ParseIslandSize(*n);
  a.removeDeadEnds = given.Has("--remove-dead-ends");
  a.closeChannels = given.Has("--close-channels");
  if (const auto h = given.Value("--min-depth")) a.minDepth = ParseDepth("--min-depth", *h);
  if (const auto h = given.Value("--max-depth")) a.maxDepth = ParseDepth("--max-depth", *h);
  // Equal limits are allowed and give all water one depth. With a minimum of 10 and a maximum of
  // 5, the first clip would lift a depth of 3 to 10 and the second would lower it to 5, so every
  // water cell would end at 5 whatever it held.
  if (a.minDepth && a.maxDepth && *a.minDepth > *a.maxDepth)
    throw app::UsageError("--min-depth " + ValueText(*a.minDepth) + " lies above --max-depth " +
                          ValueText(*a.maxDepth));
  a.changes = given.Value("--changes");
  return a;
}

// ---------------------------------------------------------------------------------------------------------------
// The files
// ---------------------------------------------------------------------------------------------------------------

[[noreturn]] void StopInChecks(std::string_view code) { StopWithMessage("CheckFiles", kModule, code); }

void RequireReadable(const std::string& name, std::string_view what) {
  // Collects a reason and stops only if there is one. The tests go from existence to file type to
  // permission, so the message names the most basic obstacle.
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  std::string reason;
  // A missing file may be reported through its status alone, without an error code; ENOENT then
  // supplies the text, so that the reason cannot stay empty and let the file pass.
  if (error || !fs::exists(status))
    reason = std::strerror(error && error.value() != 0 ? error.value() : ENOENT);
  else if (!fs::is_regular_file(status))
    reason = "not a regular file";
  else if (access(name.c_str(), R_OK) != 0)
    reason = std::strerror(errno);
  if (reason.empty()) return;
  console::ListLine("Cannot read ", what, " ", name, ": ", reason);
  StopInChecks("ERR01");
}

// Two existing names are compared as files, so two links to one file count as the same. That test
// needs both to exist; otherwise the paths are compared, with the part that does exist resolved
// first.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// An existing file is accepted here, since OUT and the changes file may replace an older one. Only
// the place is tested; an error during the writing itself is reported where it happens.
void RequireWritablePlace(const std::string& name) {
  std::error_code error;
  if (fs::is_directory(name, error)) {
    console::ListLine("Cannot write ", name, ": it is a directory");
    StopInChecks("ERR03");
  }
  // A bare name such as "out.dat" has an empty parent path, which is not a directory to the test
  // below; "." stands for the current one.
  fs::path directory = fs::path(name).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory, error)) {
    console::ListLine("Cannot write ", name, ": there is no directory ", directory.string());
    StopInChecks("ERR03");
  }
}

// Every name must lead somewhere sensible before any work is done: inputs that are readable files, outputs
// in existing directories that replace no input and not each other. OUT may replace IN (an edit in place):
// IN stays as it was until OUT is complete.
void CheckFiles(const Arguments& a) {
  RequireReadable(a.in, "the input");
  if (a.edits) RequireReadable(*a.edits, "the edit list");
  if (a.maskFrom) RequireReadable(*a.maskFrom, "the mask file");
  RequireWritablePlace(a.out);
  if (a.changes) RequireWritablePlace(*a.changes);

  // Ends in a stop, so the first clash found is the only one reported.
  const auto refuseOverwrite = [](std::string_view output, const std::string& name, std::string_view what) {
    console::ListLine(output, " ", name, " would replace ", what);
    StopInChecks("ERR02");
  };
  // Each pair points at the optional itself: *input asks whether the option was given, and **input
  // is the file name. The name may be read only after the first test.
  for (const auto& [input, what] :
       {std::pair{&a.edits, "the edit list"}, std::pair{&a.maskFrom, "the mask file"}})
    if (*input && SameFile(a.out, **input)) refuseOverwrite("OUT", a.out, what);
  if (a.changes) {
    // An edit in place is allowed for OUT, but the changes file may not replace IN: it is a CSV
    // table and would leave no grid there.
    if (SameFile(*a.changes, a.in)) refuseOverwrite("--changes", *a.changes, "the input");
    if (SameFile(*a.changes, a.out)) refuseOverwrite("--changes", *a.changes, "OUT");
    for (const auto& [input, what] :
         {std::pair{&a.edits, "the edit list"}, std::pair{&a.maskFrom, "the mask file"}})
      if (*input && SameFile(*a.changes, **input)) refuseOverwrite("--changes", *a.changes, what);
  }
  // Comes after all refusals, so the warning appears only for a run that goes ahead.
  if (SameFile(a.in, a.out))
    console::ListLine("Warning: IN and OUT name the same file, ", a.out,
                      ": the input will be replaced by the "
                      "output");
}

// A grid data file's grid and depths over the work window (i fastest).
struct GridFile {
  std::int32_t gridId = 0;  // the horizontal grid, alive until the caller kills it
  GridBounds window;
  std::vector<float> depths;
};

// A netCDF file given for `fileName`, read as the grid data file the converter makes of it, once: by the
// comments' reader (for the input), the grid and the field, each handing the lines on to the next.
netcdf_grid::GridDataInput OpenGridInput(const std::string& fileName) {
  return netcdf_grid::GridDataInput(netcdf_grid::DefaultInputOptions(fileName),
                                    "ReadGridFile - " + std::string(kModule) + " - ERR50", true);
}

// Reads the grid and the depths of `fileName` (read as the grid data file `path`); the grid instance stays
// for the caller, the field goes.
GridFile ReadGridFile(const std::string& fileName, const std::string& path) {
  // The grid is built first because the grid data is constructed on it. The values are then copied
  // out of the field, so the field can be released here while the grid id passes to the caller,
  // who has to kill it.
  GridFile file;
  ConstructHorizontalGrid(file.gridId, path);
  std::int32_t dataId = 0;
  GridDataOptions options;
  options.fileName = path;
  // The catch only adds a line that names the file as the user gave it. The stop is thrown on
  // unchanged, whether or not it is the one explained here.
  try {
    ConstructGridData(dataId, file.gridId, options);
  } catch (const Stop& stop) {
    // A time-varying field needs a clock and would rewrite its evolution file when released.
    if (stop.Is("ReadGridDataFile", "ModuleGridData", "ERR50"))
      console::ListLine("The field of ", fileName,
                        " varies in time (EVOLUTION : 1); TavroGridEdit edits fields that do not");
    throw;
  }
  // The steps take each value as the depth of one cell and compare it with its side neighbours,
  // which has no meaning for values on faces.
  std::int32_t type = TypeZ;
  if (GetGridDataType(dataId, type) != STATUS_OK || type != TypeZ) {
    console::ListLine(fileName, " holds values on cell faces (TYPE_ZUV U or V), not depths at cell centres");
    StopWithMessage("ReadGridFile", kModule, "ERR10");
  }
  // Borrowed from the grid data instance and given back below; it is read only between the two
  // calls.
  const Array2D<float>* field = nullptr;
  if (GetHorizontalGridSize(file.gridId, nullptr, &file.window) != STATUS_OK ||
      GetGridData(dataId, field) != STATUS_OK)
    StopWithMessage("ReadGridFile", kModule, "ERR20");
  const GridBounds& w = file.window;
  // The highest index is one less than the count, so a window of exactly 4294967295 cells still
  // passes, with 4294967294 as its last index.
  const std::size_t cells = Extent(w.ILB, w.IUB) * Extent(w.JLB, w.JUB);
  // The steps number cells in 32 bits.
  if (cells > std::numeric_limits<std::uint32_t>::max()) {
    console::ListLine(fileName, " has ", std::to_string(cells), " cells; TavroGridEdit takes at most ",
                      std::to_string(std::numeric_limits<std::uint32_t>::max()));
    StopWithMessage("ReadGridFile", kModule, "ERR30");
  }
  file.depths.resize(cells);
  std::size_t k = 0;
  // The loop order has to match EditGrid::Index, which finds cells by position alone. For rows 1
  // to 3 and columns 1 to 2, cell (2, 2) is the fifth one visited and gets k = 4, the same as (2 -
  // 1) + (2 - 1) * 3.
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) file.depths[k++] = (*field)(i, j);
  // The || keeps the order: the field is given back before its instance is killed, and a failure
  // of the first skips the second.
  if (UngetGridData(dataId, field) != STATUS_OK || KillGridData(dataId) != STATUS_OK)
    StopWithMessage("ReadGridFile", kModule, "ERR40");
  return file;
}

// The two comment lines of a grid data file, which the output keeps ("" where there is none). The lines of
// the file go on to the grid's reader, which then need not read the file again.
std::pair<std::string, std::string> ReadComments(const std::string& fileName) {
  std::int32_t id = 0;
  ConstructEnterData(id, fileName);
  EnterDataScope scope(id);
  std::pair<std::string, std::string> comments;
  for (const auto& [keyword, value] :
       {std::pair{"COMENT1", &comments.first}, std::pair{"COMENT2", &comments.second}}) {
    GetDataOptions options;
    options.keyword = keyword;
    options.clientName = kModule;
    std::int32_t flag = 0;
    // Only the status decides here; `flag` is not looked at, so a comment that is absent is no
    // reason to stop.
    if (GetData(*value, id, flag, options, std::string_view()) != STATUS_OK)
      StopWithMessage("ReadComments", kModule, "ERR10");
  }
  // The lines must be handed on while the instance still exists, hence before the kill. They go to
  // the next load, which is why EditFile calls ReadGridFile on the same path straight after this.
  if (ShareBufferWithNextLoad(id) != STATUS_OK || KillEnterData(id) != STATUS_OK)
    StopWithMessage("ReadComments", kModule, "ERR20");
  return comments;
}

// Stops unless the grid of `maskGridId` is the grid of `gridId`: the same work window, coordinate type (and
// UTM zone), and every cell centre the same within the precision of the file text.
void RequireSameGrid(std::int32_t gridId, std::int32_t maskGridId, const std::string& in,
                     const std::string& mask) {
  // The tests run from coarse to fine and the first difference stops the run. Each message gives
  // the mask file's value first and that of IN after "against".
  const std::string lead = "--mask-from: " + mask + " is not on the grid of " + in + ": ";
  const auto refuse = [&lead](const std::string& why) {
    console::ListLine(lead + why);
    StopWithMessage("ReadMask", kModule, "ERR10");
  };
  GridBounds w;
  GridBounds maskWindow;
  std::int32_t type = 0;
  std::int32_t maskType = 0;
  std::int32_t zone = 0;
  std::int32_t maskZone = 0;
  if (GetHorizontalGridSize(gridId, nullptr, &w) != STATUS_OK ||
      GetHorizontalGridSize(maskGridId, nullptr, &maskWindow) != STATUS_OK ||
      GetGridCoordType(gridId, type) != STATUS_OK || GetGridCoordType(maskGridId, maskType) != STATUS_OK ||
      GetGridZone(gridId, zone) != STATUS_OK || GetGridZone(maskGridId, maskZone) != STATUS_OK)
    StopWithMessage("ReadMask", kModule, "ERR20");
  // Has to come before the centres: the loops below use one (i, j) for the arrays of both grids,
  // which is valid only when the windows are equal.
  if (!(w == maskWindow)) refuse(WorkSizeText(maskWindow) + " against " + WorkSizeText(w));
  if (type != maskType) refuse("COORD_TIP " + std::to_string(maskType) + " against " + std::to_string(type));
  // The zone is compared only for UTM coordinates; for other types a difference in it is ignored.
  if (type == UTM && zone != maskZone)
    refuse("ZONE " + std::to_string(maskZone) + " against " + std::to_string(zone));

  const Array2D<float>* x = nullptr;
  const Array2D<float>* y = nullptr;
  const Array2D<float>* maskX = nullptr;
  const Array2D<float>* maskY = nullptr;
  if (GetCellCenters(gridId, x, y) != STATUS_OK || GetCellCenters(maskGridId, maskX, maskY) != STATUS_OK)
    StopWithMessage("ReadMask", kModule, "ERR20");
  // Widens the 32-bit centres first, so that the differences and distances below are computed in
  // double precision.
  const auto at = [](const Array2D<float>* a, std::int32_t i, std::int32_t j) {
    return static_cast<double>((*a)(i, j));
  };
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      // The cell's size in the units of the centres: the distance to a neighbouring centre.
      const std::int32_t ni = i < w.IUB ? i + 1 : (i > w.ILB ? i - 1 : i);
      // Takes the next column, or the previous one at the last column: with columns 1 to 3, column
      // 3 is measured against column 2. A window of one column leaves nj equal to j, and that
      // direction is then left out.
      const std::int32_t nj = j < w.JUB ? j + 1 : (j > w.JLB ? j - 1 : j);
      // Starts at infinity so that the first distance found replaces it. The smaller of the two
      // directions counts: spacings of 100 and 50 give 50, the stricter measure for cells that are
      // not square.
      double cell = std::numeric_limits<double>::infinity();
      if (ni != i) cell = std::min(cell, std::hypot(at(x, ni, j) - at(x, i, j), at(y, ni, j) - at(y, i, j)));
      if (nj != j) cell = std::min(cell, std::hypot(at(x, i, nj) - at(x, i, j), at(y, i, nj) - at(y, i, j)));
      // A window of a single cell has no neighbour to measure against and leaves the infinity in
      // place. It becomes 0, so an infinite cell size never reaches the comparison.
      if (!std::isfinite(cell)) cell = 0.0;
      if (!SameCellCenter(at(x, i, j), at(y, i, j), at(maskX, i, j), at(maskY, i, j), cell))
        refuse("the centre of cell " + text::CellText(i, j) + " is at " + ValueText((*maskX)(i, j)) + " " +
               ValueText((*maskY)(i, j)) + " against " + ValueText((*x)(i, j)) + " " + ValueText((*y)(i, j)));
    }
  }
  // Each of the four borrowed arrays is given back, on the grid it came from.
  if (UngetHorizontalGrid2D(gridId, x) != STATUS_OK || UngetHorizontalGrid2D(gridId, y) != STATUS_OK ||
      UngetHorizontalGrid2D(maskGridId, maskX) != STATUS_OK ||
      UngetHorizontalGrid2D(maskGridId, maskY) != STATUS_OK)
    StopWithMessage("ReadMask", kModule, "ERR30");
}

// The depths of the mask file, which must lie on the grid of IN.
std::vector<float> ReadMask(const std::string& mask, std::int32_t gridId, const std::string& in) {
  // The mask file gets a grid instance of its own, needed only for the comparison and killed here;
  // the grid of IN is left alone. Once the grids match, index k means the same cell in both files,
  // which ApplyMask relies on.
  const netcdf_grid::GridDataInput input = OpenGridInput(mask);
  GridFile file = ReadGridFile(mask, input.path());
  RequireSameGrid(gridId, file.gridId, in, mask);
  if (KillHorizontalGrid(file.gridId) != STATUS_OK) StopWithMessage("ReadMask", kModule, "ERR40");
  // A member of a local object is not moved by a plain return; without std::move the whole vector
  // would be copied.
  return std::move(file.depths);
}

// ---------------------------------------------------------------------------------------------------------------
// The changes file
// ---------------------------------------------------------------------------------------------------------------

// "fill-islands", or the steps that changed the cell joined by "+" ("edits+min-depth"); "rounding" for a cell
// only the 7 digits of the file changed.
void AppendSteps(std::string& line, std::uint16_t steps) {
  bool any = false;
  // Steps are named in enum order, which is the order they ran in, not the order of the options on
  // the command line.
  for (int s = 0; s < kStepCount; ++s) {
    const auto step = static_cast<Step>(s);
    // Rounding is left out when another step also changed the cell. Bits 0, 6 and 8 (1 + 64 + 256
    // = 321) give "edits+min-depth"; bit 8 alone (256) names nothing here and falls through to
    // "rounding" below.
    if (step == Step::Rounding || (steps & (1u << s)) == 0) continue;
    if (any) line.push_back('+');
    line.append(StepName(step));
    any = true;
  }
  if (!any) line.append(StepName(Step::Rounding));
}

// The changes file, written whole into a temporary file first and put in place after OUT, so that a failed
// run leaves neither.
class ChangesFile {
 public:
  // One object serves one file: Write has to succeed before Publish, because m_output carries the
  // temporary file from one to the other.
  explicit ChangesFile(std::string name) : m_name(std::move(name)) {}

  // Writes a line per cell whose value differs between `before` and the grid, in the order of the file's
  // data block (i outer, j inner), and puts the file on disk under its temporary name. Returns the lines.
  std::int64_t Write(const std::vector<float>& before, const EditGrid& grid) {
    if (UnitsManager(m_unit, OPEN_FILE) != STATUS_OK) StopWithMessage("WriteChanges", kModule, "ERR05");
    int error = 0;
    if (!m_output.Open(m_unit, m_name, error)) Fail(error, "ERR10");
    std::FILE* stream = platform::UnitStream(m_unit);
    std::string buffer = "i,j,before,after,step\n";
    std::int64_t lines = 0;
    const GridBounds& w = grid.window();
    // Rows are the outer loop here, while memory runs along i first, so k is computed for each
    // cell and cannot simply be counted up.
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) {
      for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
        const std::size_t k = grid.Index(i, j);
        // Compares with the final value only. A cell that one step changed and a later one set
        // back is not listed, even though its step bits are set.
        if (SameValue(before[k], grid.depth(k))) continue;
        ++lines;
        buffer.append(std::to_string(i)).push_back(',');
        buffer.append(std::to_string(j)).push_back(',');
        buffer.append(ValueText(before[k])).push_back(',');
        buffer.append(ValueText(grid.depth(k))).push_back(',');
        AppendSteps(buffer, grid.steps(k));
        buffer.push_back('\n');
        // Tested after each full line, so the buffer passes the chunk size by less than one line
        // and memory stays bounded however many cells changed.
        if (buffer.size() >= kChunk) Flush(stream, buffer);
      }
    }
    // Writes what is left. When no cell changed this is just the header line, so the file is still
    // a valid table.
    Flush(stream, buffer);
    if (!m_output.Finish(error)) Fail(error, "ERR10");
    return lines;
  }

  // Gives the finished file its name.
  void Publish(const std::string& out) {
    // Runs when OUT is already in place, so a failure here cannot undo it; the message says so.
    int error = 0;
    if (!m_output.Publish(true, error)) {
      console::ListLine(platform::CannotWriteText(m_name, error), " (", out, " was written)");
      StopWithMessage("WriteChanges", kModule, "ERR20");
    }
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  void Flush(std::FILE* stream, std::string& buffer) {
    // Cleared so that a value left by an earlier call is not taken for the cause. A short write
    // that sets no errno is reported as EIO.
    errno = 0;
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), stream) != buffer.size())
      Fail(errno != 0 ? errno : EIO, "ERR10");
    buffer.clear();
  }

  // The temporary file is dropped before the stop, because the stop does not return.
  [[noreturn]] void Fail(int error, std::string_view code) {
    console::ListLine(platform::CannotWriteText(m_name, error));
    m_output.Discard();
    StopWithMessage("WriteChanges", kModule, code);
  }

  std::string m_name;
  std::int32_t m_unit = 0;
  platform::AtomicOutput m_output;
};

// ---------------------------------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------------------------------

// IN against OUT, cell by cell.
struct Difference {
  Changes changes;
  std::int64_t landValues = 0;  // land in both, another value (only the file's 7 digits do that)
  std::int64_t total() const { return changes.total() + landValues; }
};

// Gives the net result of the run, not the sum of the steps: a cell made land by one step and
// water by another counts once, or not at all if its old depth came back. It uses the same test as
// ChangesFile::Write, so its total equals the number of lines there.
Difference Compare(const std::vector<float>& before, const EditGrid& grid) {
  Difference d;
  for (std::size_t k = 0; k < grid.cells(); ++k) {
    if (SameValue(before[k], grid.depth(k))) continue;
    // Sorts by the state before and after: 5 to -99 is toLand, -99 to 5 is toWater, 5 to 7 is a
    // depth. Land with another land value is what remains, and only RoundAsWritten can cause it,
    // since MakeLand leaves cells that are already land untouched.
    const bool wasWater = IsWater(before[k]);
    if (wasWater && !grid.water(k))
      ++d.changes.toLand;
    else if (!wasWater && grid.water(k))
      ++d.changes.toWater;
    else if (wasWater)
      ++d.changes.depths;
    else
      ++d.landValues;
  }
  return d;
}

// The order affects the result. The mask comes after the edits, so a cell set to land by hand
// becomes water again if the mask has water there. The clips come last, so depths brought in by
// edits, the mask or filled islands are held to the limits too.
void RunSteps(const Arguments& a, EditGrid& grid, std::int32_t gridId) {
  if (a.edits) {
    // The list is read only now because its cells are checked against the window of IN.
    const std::vector<Edit> edits = ReadEditFile(*a.edits, grid.window());
    std::int64_t unchanged = 0;
    const Changes c = ApplyEdits(grid, edits, unchanged);
    std::string line = "--edits " + *a.edits + ": " +
                       Count(static_cast<std::int64_t>(edits.size()), "edit", "edits") + ", " +
                       ChangesText(c);
    if (unchanged > 0) line += "; " + Count(unchanged, "edit", "edits") + " asked for what the cell held";
    console::ListLine(line);
  }
  if (a.maskFrom) {
    // A mask that does not fit stops the run here, after the edits were applied in memory but
    // before any output is begun.
    const std::vector<float> mask = ReadMask(*a.maskFrom, gridId, a.in);
    console::ListLine("--mask-from " + *a.maskFrom + ": " + ChangesText(ApplyMask(grid, mask)));
  }
  if (a.keep) {
    // The target is looked up on the grid as the earlier steps left it, so I,J may name a cell
    // that --edits or --mask-from has just made water.
    const KeepResult r = KeepConnected(grid, *a.keep);
    std::string line = "--keep-connected " + a.keepText + ": ";
    if (r.bodiesRemoved == 0)
      line += "no water body is cut off";
    else
      line += Count(r.bodiesRemoved, "water body", "water bodies") + " (" +
              Count(r.changes.toLand, "cell", "cells") + ") made land";
    console::ListLine(line + "; " + Count(r.cellsKept, "water cell", "water cells") + " kept");
  }
  if (a.fillIslands) {
    const FillResult r = FillIslands(grid, *a.fillIslands);
    std::string line = "--fill-islands " + std::to_string(*a.fillIslands) + ": ";
    if (r.islandsFilled == 0)
      line += "no island of at most " + Count(*a.fillIslands, "cell", "cells");
    else
      line += Count(r.islandsFilled, "island", "islands") + " (" + Count(r.changes.toWater, "cell", "cells") +
              ") made water";
    // Land that touches the window's edge is not an island to FillIslands and appears in neither
    // count.
    console::ListLine(line + "; " + Count(r.islandsKept, "larger island", "larger islands") + " kept");
  }
  // Shared by the two steps that work in rounds. An inlet one cell wide and three long, off a wide
  // body, loses its tip in each round, so its line reads "3 water cells made land in 3 rounds".
  const auto prune = [](std::string_view option, const PruneResult& r, std::string_view none) {
    std::string line(option);
    line += ": ";
    if (r.changes.toLand == 0)
      line += none;
    else
      line += Count(r.changes.toLand, "water cell", "water cells") + " made land in " +
              Count(r.rounds, "round", "rounds");
    console::ListLine(line);
  };
  if (a.removeDeadEnds) prune("--remove-dead-ends", RemoveDeadEnds(grid), "no dead end");
  if (a.closeChannels) prune("--close-channels", CloseChannels(grid), "no channel one cell wide");
  if (a.minDepth) {
    // The limit is a water depth and only water cells are clipped, so nothing changes between land
    // and water, and `depths` is the full count.
    const Changes c = ClipBelow(grid, *a.minDepth);
    console::ListLine("--min-depth " + ValueText(*a.minDepth) + ": " +
                      Count(c.depths, "water depth", "water depths") + " raised to " +
                      ValueText(*a.minDepth));
  }
  if (a.maxDepth) {
    // Works on depths already raised. As the minimum is never above the maximum, lowering cannot
    // push a depth back below the minimum.
    const Changes c = ClipAbove(grid, *a.maxDepth);
    console::ListLine("--max-depth " + ValueText(*a.maxDepth) + ": " +
                      Count(c.depths, "water depth", "water depths") + " lowered to " +
                      ValueText(*a.maxDepth));
  }
}

void WriteOutput(const Arguments& a, const EditGrid& grid, std::int32_t gridId,
                 const std::pair<std::string, std::string>& comments) {
  GridBounds size;
  if (GetHorizontalGridSize(gridId, &size, nullptr) != STATUS_OK)
    StopWithMessage("WriteOutput", kModule, "ERR10");
  // Made for the grid's full size, not just its work window; cells outside the window keep the
  // land value.
  Array2D<float> field(size, kLand);
  const GridBounds& w = grid.window();
  // Reads the depths back in the order ReadGridFile stored them. Both loops have to change
  // together, or values would land in the wrong cells.
  std::size_t k = 0;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) field(i, j) = grid.depth(k++);
  GridDataFields fields;
  // Holds only the address of the local field, so the write has to happen before this function
  // returns.
  fields.real2D = &field;
  WriteGridData_v1(a.out, comments.first, comments.second, gridId, kLand, true, fields);
}

void EditFile(const Arguments& a) {
  CheckFiles(a);
  const netcdf_grid::GridDataInput input = OpenGridInput(a.in);
  const std::pair<std::string, std::string> comments = ReadComments(input.path());
  GridFile in = ReadGridFile(a.in, input.path());
  // The copy has to be made before the next line moves the depths into the grid and leaves
  // in.depths without them.
  const std::vector<float> before = in.depths;
  EditGrid grid(in.window, std::move(in.depths));

  RunSteps(a, grid, in.gridId);

  // Comes after the last step and before the comparison, so that the CSV and the summary show what
  // a reader of OUT will get: a depth of 12.345678 counts as 12.34568. The returned number covers
  // only cells no step had touched.
  const std::int64_t rounded = RoundAsWritten(grid);
  if (rounded > 0)
    console::ListLine("Warning: ", Count(rounded, "value", "values"), " of ", a.in,
                      rounded == 1 ? " is" : " are",
                      " written rounded to the 7 significant digits of a grid data file",
                      a.changes ? " (step 'rounding' in the changes file)" : "");
  const Difference difference = Compare(before, grid);

  std::optional<ChangesFile> changes;
  std::int64_t changeLines = 0;
  if (a.changes) {
    // The lines so far go out first, so that a changes file on standard output (/dev/stdout) follows them.
    console::Flush();
    changes.emplace(*a.changes);
    // Written in full under its temporary name before OUT is begun, so a failure here, such as a
    // full disk, ends the run with OUT untouched.
    changeLines = changes->Write(before, grid);
  }
  WriteOutput(a, grid, in.gridId, comments);
  if (changes) {
    changes->Publish(a.out);
    console::ListLine("--changes " + *a.changes + ": " + Count(changeLines, "changed cell", "changed cells") +
                      " listed");
  }
  // Not earlier: both the mask comparison and the writing of OUT use this grid.
  if (KillHorizontalGrid(in.gridId) != STATUS_OK) StopWithMessage("Edit", kModule, "ERR10");

  // OUT has been written in this case too; only the wording differs.
  if (difference.total() == 0) {
    console::ListLine("Summary: no cell changed; ", a.out, " holds the depths of ", a.in);
  } else {
    const std::string text = "Summary: " + ChangesText(difference.changes, difference.landValues);
    console::ListLine(text, "; wrote ", a.out);
  }
}

}  // namespace

// The option names have to match the strings ReadArguments asks for, because nothing else ties the
// two together. Options with empty `values` are switches, read with Has; the others are read with
// Value. The object is built at the first call and lives until the program ends, so the reference
// stays valid.
const app::Program& CommandLine() {
  static const app::Program program{
      .name = "TavroGridEdit",
      .purpose = "edit the land/water mask and the depths of a grid data file before it is smoothed",
      .about = R"(Edits the land/water mask and the depths of a grid data file (IN.dat) and writes the
result on the same grid (OUT.dat). The steps run in this order, each only when its
option is given, and each prints one line with what it changed:
  1. --edits FILE             cells set by hand, one "i j depth" a line
  2. --mask-from FILE         the land/water mask of another file on the same grid
  3. --keep-connected WHICH   water not connected to the body kept becomes land
  4. --fill-islands N         land islands of at most N cells become water
  5. --remove-dead-ends       water cells with at most one water side neighbour
                              become land, until none is left
  6. --close-channels         water passages one cell wide become land, until
                              none is left
  7. --min-depth, --max-depth water depths clipped into the range
  8. --changes FILE.csv       every cell that differs between IN and OUT
A cell is water when its depth is above -55; a cell made land becomes -99.
Cells connect through their four side neighbours, as a model's faces connect
them; beyond the window's edge lies the open boundary, which counts as water.)",
      .positionals = {{.name = "IN.dat", .help = "The grid data file to edit."},
                      {.name = "OUT.dat",
                       .help = "The grid data file to write, on the grid of IN.dat. It may be IN.dat itself, "
                               "which stays as it was until the new file is complete."}},
      .options =
          {{.name = "--edits",
            .values = "FILE",
            .help =
                "Set cells by hand: lines \"i j depth\" (\"#\" starts a comment), -99 to make a cell land, "
                "a depth above -55 to make it water of that depth. A malformed line, a depth that is "
                "neither, a cell outside the window or a cell named twice stops the run."},
           {.name = "--mask-from",
            .values = "FILE",
            .help = "Take the land/water mask of another grid data file on the same grid (same window, "
                    "COORD_TIP and cell centres): cells that are land there become land; cells that are "
                    "water there and land here take that file's depth."},
           {.name = "--keep-connected",
            .values = "WHICH",
            .help = "Make land every water cell not connected to: largest, the largest water body (a tie "
                    "goes to the body whose first cell in the file's row order comes first); I,J, the body "
                    "of the water cell in row I, column J; edges, any water cell on the window's edge (the "
                    "open boundary)."},
           {.name = "--fill-islands",
            .values = "N",
            .help = "Make water every land island (land cells connected to each other and not to the "
                    "window's edge) of at most N cells, N 1 or more; all its cells take the mean depth of "
                    "the water cells around the island."},
           {.name = "--remove-dead-ends",
            .values = {},
            .help = "Make land every water cell with at most one water side neighbour (spikes, one-cell "
                    "inlets), in rounds until none is left."},
           {.name = "--close-channels",
            .values = {},
            .help = "Make land every water cell whose only water side neighbours lie opposite each other "
                    "(a passage one cell wide), in rounds until none is left."},
           {.name = "--min-depth",
            .values = "H",
            .help = "Raise every water depth below H to H (H above -55)."},
           {.name = "--max-depth",
            .values = "H",
            .help = "Lower every water depth above H to H (H above -55, not below --min-depth)."},
           {.name = "--changes",
            .values = "FILE.csv",
            .help = "Write one line \"i,j,before,after,step\" per cell whose value differs between IN.dat "
                    "and OUT.dat, in the order of the data block, after a header line; step names the steps "
                    "that changed the cell, joined by \"+\"."}},
      .notes = R"(OUT.dat keeps the header keys, the coordinates and the comments of IN.dat, with
values in the 7 significant digits of a grid data file. It is written whole or not
at all, also when no cell changed, and the changes file with it. No log files are
written.)"};
  return program;
}

// ReadArguments finishes before EditFile begins, so a bad option value ends the run before any
// file is looked at. The 0 is reached only when EditFile returns normally.
int Run(const std::vector<std::string>& args) {
  return app::RunProgram(CommandLine(), args, [](const app::Arguments& given) {
    EditFile(ReadArguments(given));
    return 0;
  });
}

}  // namespace tavro::grid_edit
