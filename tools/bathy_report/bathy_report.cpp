/*
 * Turns one or two bathymetry files into a table of depth, volume and slope figures on the
 * console, with an optional JSON file and PNG picture. A run reads and checks its options, checks
 * the file names, loads the grids, computes one set of figures per grid and, with two grids, the
 * change between them. The table, the JSON and the picture draw on those same results. Grids and
 * figures travel as parallel lists with BEFORE first, so an index means the same file in both.
 * Output files are first prepared whole and take their names at the end of the run.
 */
#include "tools/bathy_report/bathy_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"
#include "tools/bathy_report/report_figures.hpp"
#include "tools/bathy_report/report_picture.hpp"

namespace tavro::bathy_report {
namespace {

constexpr std::string_view kProgram = "TavroBathyReport";
constexpr float kDefaultLimit = 0.2f;
constexpr double kDefaultRx1Limit = 3.0;

// Used for trouble with files, after the command line itself has been accepted; a bad option value
// throws app::UsageError instead. Callers rely on it not returning and have no code for going on
// after a refusal.
[[noreturn]] void Refuse(const std::string& message) {
  StopWithMessage(std::string(kProgram) + ": " + message);
}

// Texts here are built by appending: GCC 12 at -O3 reports a false -Wrestrict on "literal" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// The command line once read. An empty `png` or `json` means that output was not asked for, and
// `vertical` decides whether rx1 is measured at all.
struct Arguments {
  std::vector<std::string> inputs;
  std::optional<std::string> png;
  std::optional<std::string> json;
  float limit = kDefaultLimit;
  // Kept apart from the value because `rx1Limit` has a default: a user who types 3 could not be
  // told from one who typed nothing.
  bool rx1LimitGiven = false;
  std::optional<vertical::VerticalGrid> vertical;
  double rx1Limit = kDefaultRx1Limit;
};

// std::from_chars ignores the locale and stops at the first character it cannot use, so the end
// pointer has to be compared: "0.2m" parses as 0.2 but stops at the m and is refused. It also
// accepts "inf" and "nan", which is why the value must be finite as well. Zero is allowed here.
float ParseLimit(const std::string& text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value) || value < 0.0f)
    throw app::UsageError("--limit must be a number, 0 or more, not " + Quoted(text));
  return value;
}

// Same checks as ParseLimit, in double precision, except that 0 is refused too.
double ParseRx1Limit(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value) ||
      !(value > 0.0))
    throw app::UsageError("--rx1-limit must be a number above 0, not " + Quoted(text));
  return value;
}

// The values of a command line whose shape the skeleton has checked.
Arguments ReadArguments(const app::Arguments& given) {
  Arguments parsed;
  parsed.inputs = given.positionals();
  // An option that is not given leaves the default set in Arguments.
  if (const auto limit = given.Value("--limit")) parsed.limit = ParseLimit(*limit);
  if (const auto text = given.Value("--vertical")) {
    vertical::VerticalGrid grid;
    // ParseVerticalGrid answers with the reason for a refusal; an empty answer means `grid` has
    // been filled and may be kept.
    const std::string why = vertical::ParseVerticalGrid(*text, grid);
    if (!why.empty()) throw app::UsageError("--vertical " + why);
    parsed.vertical = grid;
  }
  if (const auto limit = given.Value("--rx1-limit")) {
    parsed.rx1Limit = ParseRx1Limit(*limit);
    parsed.rx1LimitGiven = true;
  }
  // Pairs each option with the member it fills, so that both go through the same check. An option
  // given with an empty text is refused here, which lets later code treat a set value as a name to
  // write to.
  for (const auto& [name, target] : {std::pair{"--png", &parsed.png}, std::pair{"--json", &parsed.json}}) {
    *target = given.Value(name);
    if (*target && (*target)->empty())
      throw app::UsageError(std::string("option ") + name + " needs a file name");
  }
  // Checked after all options have been read, so the order in which the user gives --vertical and
  // --rx1-limit does not matter.
  if (parsed.rx1LimitGiven && !parsed.vertical)
    throw app::UsageError("--rx1-limit needs --vertical (the vertical grid to measure rx1 on)");
  return parsed;
}

// The names must lead somewhere sensible before any work is done: inputs that are readable files, outputs in
// existing directories that overwrite no input and not each other.
void CheckFiles(const Arguments& args) {
  namespace fs = std::filesystem;
  // The system would cut a name at a NUL byte (a caller in-process can give one) and use another file.
  for (const std::string& input : args.inputs)
    if (input.find('\0') != std::string::npos)
      Refuse("cannot read " + Quoted(input) + ": a file name cannot hold a NUL byte");
  for (const auto* output : {&args.png, &args.json})
    if (*output && (*output)->find('\0') != std::string::npos)
      Refuse("cannot write " + Quoted(**output) + ": a file name cannot hold a NUL byte");
  for (const std::string& input : args.inputs) {
    // The error_code overloads are used so that a bad path ends in a message from Refuse and not
    // in a filesystem exception.
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    // A missing file may show as a status without an error code; ENOENT then supplies the usual
    // system text.
    if (error || !fs::exists(status))
      Refuse("cannot read " + Quoted(input) + ": " + std::strerror(error ? error.value() : ENOENT));
    if (!fs::is_regular_file(status)) Refuse("cannot read " + Quoted(input) + ": not a regular file");
    // A file can exist and be a regular one and still be closed to this user, which the status
    // above does not tell.
    if (access(input.c_str(), R_OK) != 0)
      Refuse("cannot read " + Quoted(input) + ": " + std::strerror(errno));
  }
  // Two names that both exist are compared as files, so a hard link or a symbolic link to an input
  // counts as that input. Otherwise there is no file to compare for at least one of them, and the
  // paths are compared after links and dots in their existing leading part are resolved.
  const auto same = [](const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
  };
  // The option name travels with the value so that the message can say which of the two would
  // overwrite an input.
  for (const auto& [option, output] : {std::pair{"--png", &args.png}, std::pair{"--json", &args.json}}) {
    if (!*output) continue;
    const std::string& name = **output;
    for (const std::string& input : args.inputs)
      if (same(name, input))
        Refuse(std::string(option) + " " + Quoted(name) + " would overwrite the input file");
    std::error_code error;
    if (fs::is_directory(name, error)) Refuse("cannot write " + Quoted(name) + ": it is a directory");
    // A bare name such as "out.png" has an empty parent path, which is_directory would not accept;
    // it stands for the current directory.
    fs::path directory = fs::path(name).parent_path();
    if (directory.empty()) directory = ".";
    if (!fs::is_directory(directory, error))
      Refuse("cannot write " + Quoted(name) + ": no directory " + Quoted(directory.string()));
  }
  // Both outputs are published at the end of the run, so with one shared name the picture would
  // replace the JSON just written.
  if (args.png && args.json && same(*args.png, *args.json))
    Refuse("--png and --json name the same file " + Quoted(*args.png));
}

// Puts the platform's own line about the failure on the console, then stops the run with the
// reason. `error` is an errno value.
[[noreturn]] void CannotWrite(const std::string& name, int error) {
  console::ListLine(platform::CannotWriteText(name, error));
  Refuse("cannot write " + Quoted(name) + ": " + platform::WriteFailureReason(name, error));
}

// An output made whole, under its temporary name, and not yet given its own: the outputs of a run take their
// names together at its end, so that a run that stops on its second output leaves no first one behind.
struct PreparedFile {
  // The output is held by pointer so that an entry can be moved into the list of outputs while the
  // AtomicOutput stays where it was made.
  std::string name;
  std::unique_ptr<platform::AtomicOutput> output;
};

// Writes `bytes` for the file `name` through the project's atomic output and puts them on disk: whole or not
// at all, a read-only existing file refused, a device or a pipe (/dev/stdout) written into directly.
PreparedFile PrepareWholeFile(const std::string& name, const void* bytes, std::size_t size) {
  // UnitsManager fills in the number of a free unit; the output is opened on that unit and its
  // stream is then looked up by the same number.
  std::int32_t unit = 0;
  if (UnitsManager(unit, OPEN_FILE) != STATUS_OK)
    Refuse("cannot write " + Quoted(name) + ": no file unit free");
  PreparedFile file{name, std::make_unique<platform::AtomicOutput>()};
  int error = 0;
  if (!file.output->Open(unit, name, error)) CannotWrite(name, error);
  // Cleared first, so that a short write does not report the cause of some earlier failure. If
  // fwrite falls short without setting errno, EIO is reported.
  errno = 0;
  if (size > 0 && std::fwrite(bytes, 1, size, platform::UnitStream(unit)) != size)
    CannotWrite(name, errno != 0 ? errno : EIO);
  // Finishing belongs to the preparation: an error here stops the run before Report has published
  // any output.
  if (!file.output->Finish(error)) CannotWrite(name, error);
  return file;
}

// Gives the prepared file its name, replacing an existing file in one step.
void PublishWholeFile(PreparedFile& file) {
  // Called after each requested output has been prepared. CannotWrite does not return, so a
  // failure here also ends the loop over the remaining outputs.
  int error = 0;
  if (!file.output->Publish(true, error)) CannotWrite(file.name, error);
}

// ---------------------------------------------------------------------------------------------------------------
// Number text (the same whatever the locale)
// ---------------------------------------------------------------------------------------------------------------

std::string Chars(double value, std::chars_format format, int precision) {
  // NaN marks a figure that has no value, such as a largest rx0 where no pair could be measured.
  // The table shows it as a dash, and the JSON helpers turn it into null.
  if (std::isnan(value)) return "-";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  return std::string(buffer, result.ptr);
}
std::string Fixed(double value, int decimals) { return Chars(value, std::chars_format::fixed, decimals); }
std::string Scientific(double value) { return Chars(value, std::chars_format::scientific, 6); }
std::string Count(std::int64_t value) { return std::to_string(value); }
// `at` means something only when the figure itself has a value, so the figure is passed along and
// tested first.
std::string Pair(double rx0, const PairAt& at) {
  if (std::isnan(rx0)) return "-";
  return text::CellText(at.i, at.j) + "-" + text::CellText(at.i2, at.j2);
}

// A 32-bit value as the shortest decimal that reads back to it, so JSON shows 0.2 rather than 0.200000003.
double Decimal(float value) {
  // Infinity and NaN have no shortest decimal to read back and are passed through; Number turns
  // them into null for the JSON.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[32];
  const std::size_t length = text::FormatShortest(value, buffer);
  double result = 0.0;
  std::from_chars(buffer, buffer + length, result);
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------------------------------------------

struct FileFigures {
  // What is measured on one grid. `all` and `limiter` hold the same kind of slope figures over
  // different sets of pairs, and `rx1` is filled only when a vertical grid was given.
  DepthStats depth;
  Rx0Figures all;
  LimiterFigures limiter;
  std::optional<Rx1Figures> rx1;
};

// The table's columns: labels at least this wide, values right-aligned in columns at least this wide. A
// label or a value that does not fit widens its column for the whole table, so that columns never run
// together (a pair of cells with three-digit indices is 21 characters) and the values stay aligned.
constexpr std::size_t kLabelWidth = 50;
constexpr std::size_t kColumnWidth = 20;
// Added to the widest text when widths are worked out. A 21-character pair needs 21 + 2 = 23, more
// than the 20 of kColumnWidth, so each value column of that table becomes 23 wide.
constexpr std::size_t kColumnGap = 2;

// Blanks go in front for right alignment and behind for left. A text already as wide as the column
// is returned whole, never cut.
std::string Padded(std::string text, std::size_t width, bool right) {
  if (text.size() < width) text.insert(right ? 0 : text.size(), width - text.size(), ' ');
  return text;
}

// The table is gathered whole, then laid out once the widest label and value are known.
class Table {
 public:
  // A line as it is (a heading, an empty line).
  void Line(std::string text) { m_lines.push_back({std::move(text), {}, false}); }

  // A label and one value per file.
  void Row(std::string_view label, std::vector<std::string> values) {
    // The leading blank is added here, while texts given to Line bring their own. Row labels
    // therefore start one column further in than they are written in the calls.
    m_lines.push_back({std::string(1, ' ').append(label), std::move(values), true});
  }

  // Asks `get` for one value per file in list order, which puts BEFORE in the first column and
  // AFTER in the second.
  template <class Files, class Get>
  void Row(std::string_view label, const Files& files, Get&& get) {
    std::vector<std::string> values;
    for (const auto& f : files) values.push_back(get(f));
    Row(label, std::move(values));
  }

  // Works in two passes, since a wide value in the last row must already widen the first one.
  void Print() const {
    std::size_t labelWidth = kLabelWidth;
    std::size_t columnWidth = kColumnWidth;
    for (const Entry& e : m_lines) {
      // Headings are left out of the measuring, otherwise a long file name in one of them would
      // push the values of the whole table to the right.
      if (!e.row) continue;
      labelWidth = std::max(labelWidth, e.text.size() + kColumnGap);
      for (const std::string& v : e.values) columnWidth = std::max(columnWidth, v.size() + kColumnGap);
    }
    for (const Entry& e : m_lines) {
      if (!e.row) {
        console::WriteLine(e.text);
        continue;
      }
      // The label is padded on its right and each value on its left, so the values line up on
      // their last character.
      std::string line = Padded(e.text, labelWidth, false);
      for (const std::string& value : e.values) line += Padded(value, columnWidth, true);
      // A label without values leaves no trailing blanks.
      line.erase(line.find_last_not_of(' ') + 1);
      console::WriteLine(line);
    }
  }

 private:
  struct Entry {
    std::string text;
    std::vector<std::string> values;
    // Tells a label with values from a line that is printed as it is and has no say in the column
    // widths.
    bool row = false;
  };
  std::vector<Entry> m_lines;
};

// Prints one block of rx0 rows for either set of pairs. Exactly one of the two member pointers is
// to be given: `figures` picks a member of FileFigures, `limiterFigures` one inside its limiter
// figures. A non-null `figures` also turns on the rows for undefined and drying pairs, which the
// limiter block does without.
void PrintRx0Rows(Table& table, const std::vector<FileFigures>& files, const Rx0Figures FileFigures::*figures,
                  const Rx0Figures LimiterFigures::*limiterFigures, float limit) {
  const auto pick = [&](const FileFigures& f) -> const Rx0Figures& {
    return figures != nullptr ? f.*figures : f.limiter.*limiterFigures;
  };
  table.Row("  pairs", files, [&](const FileFigures& f) { return Count(pick(f).pairs); });
  if (figures != nullptr) {
    table.Row("  pairs without rx0 (sum <= 0 or NaN)", files,
              [&](const FileFigures& f) { return Count(pick(f).undefinedPairs); });
    // Drying pairs only where there are some, so that the table of an ordinary grid stays as it was.
    bool drying = false;
    // One file with drying pairs is enough to bring in the rows for both, since a row needs a
    // value in each column. With none in BEFORE and 4 in AFTER, the count row reads 0 and 4.
    for (const FileFigures& f : files) drying = drying || pick(f).dryingPairs > 0;
    if (drying) {
      table.Row("  drying pairs (a depth <= 0, kept apart)", files,
                [&](const FileFigures& f) { return Count(pick(f).dryingPairs); });
      table.Row("    their largest rx0", files,
                [&](const FileFigures& f) { return Fixed(pick(f).dryingMax, 6); });
      table.Row("      at", files,
                [&](const FileFigures& f) { return Pair(pick(f).dryingMax, pick(f).dryingMaxAt); });
    }
  }
  table.Row("  largest rx0", files, [&](const FileFigures& f) { return Fixed(pick(f).max, 6); });
  table.Row("    at", files, [&](const FileFigures& f) { return Pair(pick(f).max, pick(f).maxAt); });
  // Decimal gives the limit as the user would write it, so the default is labelled "above the
  // limit 0.200".
  table.Row("  above the limit " + Fixed(Decimal(limit), 3), files,
            [&](const FileFigures& f) { return Count(pick(f).aboveLimit); });
  // The labels follow kThresholds, while Rx0Json has the same thresholds written into its key
  // names and the help has them in words. All of these have to change together.
  for (int k = 0; k < 3; ++k)
    table.Row("  above " + Fixed(Decimal(kThresholds[k]), 1), files,
              [&](const FileFigures& f) { return Count(pick(f).above[k]); });
}

// The vertical grid in words, as the table and the JSON name it.
std::string VerticalText(const vertical::VerticalGrid& v) {
  // For the help's example 2,4,7,2,250,30 the text begins "Vtransform 2, Vstretching 4" and ends
  // in "N 30".
  return "Vtransform " + std::to_string(v.transform) + ", Vstretching " + std::to_string(v.stretching) +
         ", theta_s " + text::ShortestText(v.thetaS, 'e') + ", theta_b " + text::ShortestText(v.thetaB, 'e') +
         ", hc " + text::ShortestText(v.hc, 'e') + " m, N " + std::to_string(v.levels);
}

// Needs `args.vertical` to be set and `rx1` to be filled for each file, as both are dereferenced
// without a test. ComputeFigures fills `rx1` under the same condition on which PrintTable calls
// this.
void PrintRx1Rows(Table& table, const std::vector<FileFigures>& files, const Arguments& args) {
  table.Line("");
  table.Line(" rx1 over all adjacent wet pairs (both depths above 0), free surface at rest");
  table.Line("   (" + VerticalText(*args.vertical) + ")");
  const auto rx1 = [](const FileFigures& f) -> const Rx1Figures& { return *f.rx1; };
  table.Row("  pairs", files, [&](const FileFigures& f) { return Count(rx1(f).pairs); });
  table.Row("  pairs without rx1 (a layer folds over)", files,
            [&](const FileFigures& f) { return Count(rx1(f).undefinedPairs); });
  table.Row("  largest rx1", files, [&](const FileFigures& f) { return Fixed(rx1(f).max, 6); });
  table.Row("    at", files, [&](const FileFigures& f) { return Pair(rx1(f).max, rx1(f).maxAt); });
  table.Row("    level k (1 at the bottom)", files, [&](const FileFigures& f) {
    // The level belongs to the largest rx1, so without such a pair there is no level to show
    // either.
    return std::isnan(rx1(f).max) ? std::string("-") : Count(rx1(f).maxLevel);
  });
  // This limit is read as a double, so it needs no detour through Decimal.
  table.Row("  above the rx1 limit " + Fixed(args.rx1Limit, 3), files,
            [&](const FileFigures& f) { return Count(rx1(f).aboveLimit); });
  for (int k = 0; k < 3; ++k)
    table.Row("  above " + Fixed(kRx1Thresholds[k], 0), files,
              [&](const FileFigures& f) { return Count(rx1(f).above[k]); });
}

// `grids` and `files` must be in the same order and of the same length; `change` is present only
// when there are two of each.
void PrintTable(const std::vector<const BathyGrid*>& grids, const std::vector<FileFigures>& files,
                const std::optional<ChangeFigures>& change, const Arguments& args) {
  const float limit = args.limit;
  // The grid is described once, from BEFORE, because AFTER has to lie on the same grid.
  const BathyGrid& grid = *grids.front();
  const GridBounds& w = grid.workSize;
  Table table;
  table.Line(" " + std::string(kProgram));
  table.Line(" before : " + grids.front()->fileName);
  if (grids.size() > 1) table.Line(" after  : " + grids.back()->fileName);
  table.Line(" grid   : " + Count(grid.rows) + " rows x " + Count(grid.columns) + " columns (ILB_IUB " +
             Count(w.ILB) + " " + Count(w.IUB) + ", JLB_JUB " + Count(w.JLB) + " " + Count(w.JUB) +
             "), COORD_TIP " + Count(grid.coordinateType));
  table.Line(" limit  : " + Fixed(Decimal(limit), 3) +
             " (a pair is above a threshold when its rx0 exceeds it by more than 0.001)");
  table.Line("");
  // Column headings are needed only to tell two files apart. With one file the row holds nothing
  // but blanks, which Print trims to an empty line.
  table.Row("",
            grids.size() > 1 ? std::vector<std::string>{"before", "after"} : std::vector<std::string>{""});
  table.Row("water cells", files, [](const FileFigures& f) { return Count(f.depth.waterCells); });
  table.Row("depth minimum (m)", files, [](const FileFigures& f) { return Fixed(f.depth.min, 3); });
  table.Row("depth mean (m)", files, [](const FileFigures& f) { return Fixed(f.depth.mean, 3); });
  table.Row("depth maximum (m)", files, [](const FileFigures& f) { return Fixed(f.depth.max, 3); });
  table.Row("volume (m3)", files, [](const FileFigures& f) { return Scientific(f.depth.volume); });
  bool withoutArea = false;
  // The row appears for both files as soon as one has such cells, because its volume then does not
  // cover all of its water.
  for (const FileFigures& f : files) withoutArea = withoutArea || f.depth.cellsWithoutArea > 0;
  if (withoutArea)
    table.Row("water cells without an area (not in the volume)", files,
              [](const FileFigures& f) { return Count(f.depth.cellsWithoutArea); });
  table.Line("");
  table.Line(" rx0 over all adjacent water pairs");
  // The first block takes the plain depths of all adjacent water pairs; the second call below
  // passes the other member pointer for the limiter's own set.
  PrintRx0Rows(table, files, &FileFigures::all, nullptr, limit);
  table.Line(" rx0 over the pairs the slope limiter visits, measured its way");
  table.Line("   (depths less the shallowest water depth of BEFORE, a depth of 0.5 or less taken as 0.5)");
  // A single value, since both files are measured with the same shift.
  table.Row("  shift: shallowest water depth of BEFORE (m)", {Fixed(files.front().limiter.shift, 3)});
  PrintRx0Rows(table, files, nullptr, &LimiterFigures::rx0, limit);
  // From here to the rx1 rows come the pairs the limiter's figures do not include, in two groups,
  // each with its own count, largest rx0 and place, so that a steep pair there does not go unseen.
  table.Row("  left out: not visited (outer ring)", files,
            [](const FileFigures& f) { return Count(f.limiter.outerRingPairs); });
  table.Row("    their largest rx0", files,
            [](const FileFigures& f) { return Fixed(f.limiter.outerRingMax, 6); });
  table.Row("      at", files,
            [](const FileFigures& f) { return Pair(f.limiter.outerRingMax, f.limiter.outerRingMaxAt); });
  table.Row("  left out: measured with a depth raised to 0.5", files,
            [](const FileFigures& f) { return Count(f.limiter.halfMetrePairs); });
  table.Row("    their largest rx0", files,
            [](const FileFigures& f) { return Fixed(f.limiter.halfMetreMax, 6); });
  table.Row("      at", files,
            [](const FileFigures& f) { return Pair(f.limiter.halfMetreMax, f.limiter.halfMetreMaxAt); });
  if (args.vertical) PrintRx1Rows(table, files, args);
  if (change) {
    table.Line("");
    table.Line(" change, after against before");
    table.Row("  volume change (%)", {Fixed(change->volumeChangePercent, 6)});
    // The second entry exists whenever `change` does. The difference is AFTER less BEFORE, so lost
    // water gives a negative number.
    table.Row("  volume change (m3)", {Scientific(files[1].depth.volume - files[0].depth.volume)});
    table.Row("  cells changed (water in both)", {Count(change->cellsChanged)});
    // Without a changed cell there is no place and no pair of depths to name.
    if (change->cellsChanged > 0) {
      table.Row("  largest change (m)", {Fixed(change->largestChange, 3)});
      table.Row("    at", {text::CellText(change->largestAtI, change->largestAtJ)});
      // Both depths share one value, which can widen the columns: "1234.000 -> 1230.500" has 20
      // characters and needs 22 with the gap.
      table.Row("    depth before -> after (m)", {Fixed(Decimal(change->largestBefore), 3) + " -> " +
                                                  Fixed(Decimal(change->largestAfter), 3)});
    }
    table.Row("  water cells that became land", {Count(change->waterToLand)});
    table.Row("  land cells that became water", {Count(change->landToWater)});
  }
  // Nothing reaches the console before this call; the rows above have only been gathered.
  table.Print();
}

using Json = nlohmann::ordered_json;

// JSON has no way to write NaN or infinity, so a figure without a finite value becomes null and
// its key stays in place.
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json PairJson(double rx0, const PairAt& at) {
  if (std::isnan(rx0)) return nullptr;
  // The library takes a braced list made up of name and value pairs as an object, not as an array.
  return Json{{"i", at.i}, {"j", at.j}, {"i2", at.i2}, {"j2", at.j2}};
}

// The part shared by both rx0 blocks. The ordered JSON type keeps keys as they are inserted, so
// the order of these lines is the order in the file.
Json Rx0Json(const Rx0Figures& f) {
  Json j;
  j["pairs"] = f.pairs;
  j["undefined_pairs"] = f.undefinedPairs;
  j["max"] = Number(f.max);
  j["max_at"] = PairJson(f.max, f.maxAt);
  j["above_limit"] = f.aboveLimit;
  j["above_0.1"] = f.above[0];
  j["above_0.2"] = f.above[1];
  j["above_0.3"] = f.above[2];
  return j;
}

// Adds the drying pairs, which are reported for the all-pairs block and not for the limiter's.
Json AllPairsJson(const Rx0Figures& f) {
  Json j = Rx0Json(f);
  j["drying_pairs"] = f.dryingPairs;
  j["drying_max"] = Number(f.dryingMax);
  j["drying_max_at"] = PairJson(f.dryingMax, f.dryingMaxAt);
  return j;
}

Json Rx1Json(const Rx1Figures& f) {
  Json j;
  j["pairs"] = f.pairs;
  j["undefined_pairs"] = f.undefinedPairs;
  j["max"] = Number(f.max);
  // Like PairJson, but with the level k of the largest value added. Both branches are made Json so
  // that the conditional has one type.
  j["max_at"] = std::isnan(f.max) ? Json(nullptr)
                                  : Json{{"i", f.maxAt.i},
                                         {"j", f.maxAt.j},
                                         {"i2", f.maxAt.i2},
                                         {"j2", f.maxAt.j2},
                                         {"k", f.maxLevel}};
  j["above_limit"] = f.aboveLimit;
  // These names must match the order of kRx1Thresholds, from which the table makes its labels.
  j["above_3"] = f.above[0];
  j["above_5"] = f.above[1];
  j["above_8"] = f.above[2];
  return j;
}

Json FileJson(const BathyGrid& grid, const FileFigures& f) {
  Json j;
  j["file"] = grid.fileName;
  j["water_cells"] = f.depth.waterCells;
  // The cast to 32 bits lets Decimal find the short form: a depth held as 12.30000019 is written
  // as 12.3. Mean and volume are results of a calculation and keep their full double precision.
  j["depth_min"] = Number(Decimal(static_cast<float>(f.depth.min)));
  j["depth_mean"] = Number(f.depth.mean);
  j["depth_max"] = Number(Decimal(static_cast<float>(f.depth.max)));
  j["volume_m3"] = Number(f.depth.volume);
  j["water_cells_without_area"] = f.depth.cellsWithoutArea;
  j["rx0_all_pairs"] = AllPairsJson(f.all);
  Json limiter = Rx0Json(f.limiter.rx0);
  limiter["shift"] = Number(Decimal(static_cast<float>(f.limiter.shift)));
  limiter["left_out_outer_ring"] = f.limiter.outerRingPairs;
  limiter["outer_ring_max"] = Number(f.limiter.outerRingMax);
  limiter["outer_ring_max_at"] = PairJson(f.limiter.outerRingMax, f.limiter.outerRingMaxAt);
  limiter["left_out_half_metre"] = f.limiter.halfMetrePairs;
  limiter["half_metre_max"] = Number(f.limiter.halfMetreMax);
  limiter["half_metre_max_at"] = PairJson(f.limiter.halfMetreMax, f.limiter.halfMetreMaxAt);
  j["rx0_limiter_pairs"] = limiter;
  // The key is left out altogether without a vertical grid, unlike "after" and "change" in
  // ReportJson, which are then null.
  if (f.rx1) j["rx1"] = Rx1Json(*f.rx1);
  return j;
}

// Builds the text from figures already computed and writes no file itself, which lets both Report
// and FiguresJson use it.
std::string ReportJson(const std::vector<const BathyGrid*>& grids, const std::vector<FileFigures>& files,
                       const std::optional<ChangeFigures>& change, const Arguments& args) {
  const BathyGrid& grid = *grids.front();
  Json report;
  report["limit"] = Decimal(args.limit);
  // Tells a reader of the file where counting starts: with a limit of 0.2 and a margin of 0.001, a
  // pair at 0.2005 is not counted as above.
  report["threshold_margin"] = Decimal(kThresholdMargin);
  if (args.vertical) {
    const vertical::VerticalGrid& v = *args.vertical;
    report["vertical"] = {{"vtransform", v.transform},
                          {"vstretching", v.stretching},
                          {"theta_s", v.thetaS},
                          {"theta_b", v.thetaB},
                          {"hc", v.hc},
                          {"n", v.levels}};
    report["rx1_limit"] = args.rx1Limit;
  }
  report["grid"] = {{"ILB", grid.workSize.ILB},        {"IUB", grid.workSize.IUB}, {"JLB", grid.workSize.JLB},
                    {"JUB", grid.workSize.JUB},        {"rows", grid.rows},        {"columns", grid.columns},
                    {"coord_tip", grid.coordinateType}};
  report["before"] = FileJson(*grids.front(), files.front());
  // Null says that the run had one file, so a reader can test the value without first looking for
  // the key.
  report["after"] = grids.size() > 1 ? FileJson(*grids.back(), files.back()) : Json(nullptr);
  if (change) {
    Json c;
    c["volume_change_m3"] = Number(files[1].depth.volume - files[0].depth.volume);
    c["volume_change_percent"] = Number(change->volumeChangePercent);
    c["cells_changed"] = change->cellsChanged;
    // An unchanged grid has no largest change, so the whole object is null instead of holding a
    // cell that means nothing.
    c["largest_change"] = change->cellsChanged > 0 ? Json{{"value", Number(change->largestChange)},
                                                          {"i", change->largestAtI},
                                                          {"j", change->largestAtJ},
                                                          {"before", Number(Decimal(change->largestBefore))},
                                                          {"after", Number(Decimal(change->largestAfter))}}
                                                   : Json(nullptr);
    c["water_to_land"] = change->waterToLand;
    c["land_to_water"] = change->landToWater;
    report["change"] = c;
  } else {
    report["change"] = nullptr;
  }
  return report.dump(2) + "\n";
}

// The figures of each grid (BEFORE, then AFTER). Both files are measured the limiter's way with the shift of
// BEFORE: AFTER is taken as the limiter's output, whose pairs the limiter measured on depths less the
// shallowest depth of its input. `rx1PerCell`, when given, gets the per-cell rx1 of the last grid.
std::vector<FileFigures> ComputeFigures(const std::vector<const BathyGrid*>& grids, const Arguments& args,
                                        std::vector<float>* rx1PerCell) {
  std::vector<FileFigures> files;
  // Taken once, from BEFORE. With a shallowest depth of 5 m, cells of 5.2 and 7 m in either file
  // count as 0.5 (raised from 0.2) and 2, so their rx0 is 1.5 / 2.5 = 0.6. On the plain depths it
  // would be 1.8 / 12.2, about 0.15.
  const double shift = ShallowestWaterDepth(*grids.front());
  // Built once from the vertical grid and used for both files, so their rx1 figures rest on the
  // same levels.
  std::optional<vertical::WLevels> levels;
  if (args.vertical) levels.emplace(*args.vertical);
  for (const BathyGrid* g : grids) {
    // The values fill FileFigures in the order its members are declared, so reordering that struct
    // means reordering this list.
    FileFigures f{ComputeDepthStats(*g), ComputeRx0AllPairs(*g, args.limit),
                  ComputeRx0LimiterPairs(*g, args.limit, shift), std::nullopt};
    // The pointers are compared to find the last grid: AFTER when there is one, otherwise BEFORE.
    // The other grid gets null and yields its summary figures alone.
    if (levels) f.rx1 = ComputeRx1(*g, *levels, args.rx1Limit, g == grids.back() ? rx1PerCell : nullptr);
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

// The way in for a caller that already holds the grids: it reads and writes no files. It runs the
// same ComputeFigures and ReportJson as a --json run, so equal grids and settings give the same
// figures. The limits are used as given, since the range checks sit in the option parsing, and a
// null `after` means a single grid.
std::string FiguresJson(const BathyGrid& before, const BathyGrid* after, float limit,
                        const std::optional<vertical::VerticalGrid>& verticalGrid, double rx1Limit) {
  Arguments args;
  args.limit = limit;
  args.vertical = verticalGrid;
  args.rx1Limit = rx1Limit;
  std::vector<const BathyGrid*> grids{&before};
  if (after != nullptr) grids.push_back(after);
  // No picture is drawn here, so rx1 per cell is not asked for.
  const std::vector<FileFigures> files = ComputeFigures(grids, args, nullptr);
  std::optional<ChangeFigures> change;
  if (after != nullptr) change = ComputeChange(before, *after, files[0].depth, files[1].depth);
  return ReportJson(grids, files, change, args);
}

// Built at the first call and shared afterwards by Report and Run. The declaration lets the
// command line hold one or two file names, on which Report relies when it takes the first loaded
// grid without a test. The help texts spell out the default limits and the thresholds, so a change
// to those constants has to be made here too.
const app::Program& CommandLine() {
  static const app::Program program{
      .name = "TavroBathyReport",
      .purpose = "report the figures and draw the picture of a bathymetry before and after smoothing",
      .about =
          R"(Reports what a modeller checks on a bathymetry (a grid data file) before and after smoothing:
  - the grid, the water cells (depth > -55) and their depth minimum, mean and maximum, the volume
    (depth x cell area, m3 for depths in metres);
  - rx0 = |h1 - h2| / (h1 + h2) over every pair of adjacent water cells (both directions): the largest
    and where, the pairs above the limit and above 0.1, 0.2 and 0.3. A pair with a depth of 0 or less
    (a cell that can dry) is counted apart as a drying pair, with its own largest rx0, and left out of
    the other figures;
  - the same over the pairs the slope limiter of TavroBatimFilter visits, measured as it measures them
    (depths less the shallowest water depth of BEFORE, a depth of 0.5 or less taken as 0.5), with the
    pairs it leaves out: those on the outer ring, which it does not visit, and those it measures with
    a depth raised to 0.5;
  - with AFTER (which must be on the same grid): the volume change in per cent, the cells changed, the
    largest change and where, water cells that became land and land cells that became water;
  - with --vertical: the Haney number rx1 of that terrain-following vertical grid (free surface at
    rest) over every pair of adjacent water cells with both depths above 0: the largest and where
    (with the level k, 1..N), the pairs above the rx1 limit and above 3, 5 and 8.
A pair counts as above a threshold when its rx0 exceeds it by more than 0.001, the margin the slope
limiter allows itself. Cells are given as (i, j): row i, column j, as ILB_IUB and JLB_JUB number them.)",
      .positionals = {{.name = "BEFORE.dat", .help = "the bathymetry before smoothing (or the only one)"},
                      {.name = "AFTER.dat",
                       .help = "the bathymetry after smoothing, on the same grid",
                       .required = false}},
      .options = {{.name = "--png",
                   .values = "FILE",
                   .help =
                       "also draw a PNG: depth before, depth after and their difference (the change of "
                       "largest magnitude of each block of cells), rx0 per cell (the largest of its pairs) "
                       "before and after, and rx1 per cell after with --vertical (the depth, rx0 and rx1 "
                       "alone without AFTER); coordinate ticks on every map, depths on a square-root "
                       "scale, each limit marked on its bar"},
                  {.name = "--json", .values = "FILE", .help = "also write the figures as JSON"},
                  {.name = "--limit",
                   .values = "L",
                   .help = "the slope limit to count against, 0 or more (default 0.2)"},
                  {.name = "--vertical",
                   .values = "VTRANSFORM,VSTRETCHING,THETA_S,THETA_B,HC,N",
                   .help = "the vertical grid to measure rx1 on: transformation 1 or 2, stretching 1 to 5, "
                           "the surface and bottom stretching parameters (0 or more; theta_b at most 1 for "
                           "stretching 1), the critical depth hc in metres (above 0 for transformation 2) "
                           "and the number of levels N (1 to 1000; 2 or more for stretching 5), e.g. "
                           "2,4,7,2,250,30"},
                  {.name = "--rx1-limit",
                   .values = "R",
                   .help = "the rx1 limit to count against, above 0 (default 3); needs --vertical"}},
      .notes = "The files are written whole or not at all; no log files are written."};
  return program;
}

// Parses a raw command line and hands it to the overload below. A line that does not ask for a
// run, whether faulty or calling for something else, ends in a UsageError; the parser's own
// explanation is preferred, and the first word is quoted when it gave none.
void Report(const std::vector<std::string>& argv) {
  const app::ParsedLine line = app::Parse(CommandLine(), argv);
  if (line.action != app::ParsedLine::Action::Run)
    throw app::UsageError(line.problem.empty() ? "not a report: " + argv.front() : line.problem);
  Report(line.arguments);
}

// Does the whole job in a fixed order: cheap checks on options and names first, then loading and
// computing, then the table, and the output files last.
void Report(const app::Arguments& given) {
  const Arguments args = ReadArguments(given);
  CheckFiles(args);

  std::vector<BathyGrid> loaded = LoadBathyGrids(args.inputs);
  // BEFORE is a required argument, so there is a first grid; a second one exists only if AFTER was
  // named.
  BathyGrid before = std::move(loaded[0]);
  std::optional<BathyGrid> after;
  if (loaded.size() > 1) after = std::move(loaded[1]);

  // These pointers, and later those in the picture's content, refer to the locals `before` and
  // `after`. Both must have their final place by now and must not be moved or reset afterwards.
  std::vector<const BathyGrid*> grids{&before};
  if (after) grids.push_back(&*after);
  // rx1 per cell only for the grid the picture shows, in the same pass as its figures.
  std::vector<float> rx1PerCell;
  // The per-cell values cost memory for a whole grid and are used by the picture alone, so they
  // are requested only with --png. Without --vertical the list stays empty.
  std::vector<FileFigures> files = ComputeFigures(grids, args, args.png ? &rx1PerCell : nullptr);
  std::optional<ChangeFigures> change;
  if (after) change = ComputeChange(before, *after, files[0].depth, files[1].depth);

  PrintTable(grids, files, change, args);
  // The table goes out first, so that an output on standard output (--json /dev/stdout) follows it.
  console::Flush();
  // Collects the finished outputs so that none takes its name while another can still fail in the
  // making.
  std::vector<PreparedFile> outputs;
  if (args.json) {
    const std::string text = ReportJson(grids, files, change, args);
    outputs.push_back(PrepareWholeFile(*args.json, text.data(), text.size()));
  }
  if (args.png) {
    // The slope of each cell serves the maps alone, so it is worked out only when a picture is
    // wanted.
    const std::vector<float> rx0Before = Rx0PerCell(before);
    const std::vector<float> rx0After = after ? Rx0PerCell(*after) : std::vector<float>();
    PictureContent content;
    // The content holds pointers and no copies, so the lists above have to live until DrawPicture
    // has returned. A null pointer marks what this run does not have: no AFTER, or no vertical
    // grid.
    content.before = &before;
    content.after = after ? &*after : nullptr;
    content.rx0Before = &rx0Before;
    content.rx0After = after ? &rx0After : nullptr;
    content.rx1 = args.vertical ? &rx1PerCell : nullptr;
    content.limit = args.limit;
    content.rx1Limit = args.rx1Limit;
    content.title = before.fileName + (after ? " -> " + after->fileName : std::string());
    const std::vector<unsigned char> png = DrawPicture(content);
    outputs.push_back(PrepareWholeFile(*args.png, png.data(), png.size()));
  }
  // Drawing and writing are over by now, and a failure in either would have stopped the run
  // earlier. The JSON takes its name first, then the picture.
  for (PreparedFile& file : outputs) PublishWholeFile(file);
  console::Flush();
}

// Leaves parsing and the handling of the command line to the program skeleton, which calls back
// with arguments of the right shape. Refuse does not return and UsageError is thrown, so 0 is
// reached only when Report has run to its end.
int Run(const std::vector<std::string>& args) {
  return app::RunProgram(CommandLine(), args, [](const app::Arguments& given) {
    Report(given);
    return 0;
  });
}

}  // namespace tavro::bathy_report
