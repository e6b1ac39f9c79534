/*
 * Takes the optional netCDF keywords and the region block from the options file into
 * options.Netcdf, and judges them in a second step. ReadNetcdfKeywords stops the program at once
 * on text it cannot read, but a word it does not know only leaves its field unset.
 * CheckNetcdfKeywords then combines that unset field with the presence of the keyword's line to
 * report the word, so it has to run after the read, on the same options and sources. WritesNetcdf
 * settles the output format from what was read and the output name.
 */
#include "filter/netcdf_options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kClientName = "TavroBatimFilter";
constexpr std::string_view kRegionBegin = "<BeginRegion>";
constexpr std::string_view kRegionEnd = "<EndRegion>";
// Shared by the syntax refusals of ReadRegion and the W E S N test in CheckNetcdfKeywords.
constexpr std::string_view kRegionStop = "ReadOptions - TavroBatimFilter - ERR184";
constexpr std::string_view kReadStop = "ReadOptions - TavroBatimFilter - ERR180";

// The region mark must stay last: IsNetcdfKeyword searches up to end() - 1 to leave it out, so a
// keyword appended after it would go unrecognised.
constexpr std::array<std::string_view, 5> kInputKeywords = {"IN_VARIABLE", "IN_POSITIVE", "IN_LAND_DEPTH",
                                                            "IN_MIN_DEPTH", kRegionBegin};

// The land rule of the base library: depths of -55 and less are land whatever IN_LAND_DEPTH says.
constexpr double kWaterAbove = -55.0;

std::string Where(const OptionSources& sources, std::string_view keyword) {
  const OptionLine& line = sources.Line(keyword);
  if (line.number == 0) return sources.fileName + ": " + std::string(keyword);
  return sources.fileName + ", line " + std::to_string(line.number) + ": " + std::string(keyword) + " : " +
         line.value;
}

// A 64-bit number as the converter reads its options (the digits kept exactly, not through 32 bits).
bool ParseNumber(std::string_view text, double& value) {
  // std::from_chars takes a leading minus but not a plus, so "+5" is parsed as "5".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up: "12m" stops at the m and is refused. std::from_chars also
  // accepts "inf" and "nan", which the isfinite test turns away.
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // std::toupper is undefined for negative values other than EOF, so a char above 127 must pass
  // through unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The value of a keyword found in the file, as text (looked up so that the used-keywords log has it).
std::string ReadText(std::int32_t enterDataId, const OptionSources& sources, std::string_view keyword,
                     std::string_view allowed) {
  GetDataOptions options;
  options.searchType = FromFile;
  options.keyword = keyword;
  options.clientName = kClientName;
  std::int32_t flag = 0;
  std::string value;
  if (GetData(value, enterDataId, flag, options) != STATUS_OK) {
    console::ListLine(Where(sources, keyword), " cannot be read; allowed: ", allowed);
    StopWithMessage(kReadStop);
  }
  return std::string(text::Trim(value));
}

// Fetches the value as text and parses it here, so both an unreadable value and one that is not a
// number end with kReadStop and a line showing what is allowed.
double ReadNumber(std::int32_t enterDataId, const OptionSources& sources, std::string_view keyword,
                  std::string_view allowed) {
  const std::string value = ReadText(enterDataId, sources, keyword, allowed);
  double number = 0.0;
  if (!ParseNumber(value, number)) {
    console::ListLine(Where(sources, keyword), " is not a number; allowed: ", allowed);
    StopWithMessage(kReadStop);
  }
  return number;
}

// Never returns, and ReadRegion depends on that: it indexes four numbers right after refusing any
// other count.
[[noreturn]] void RefuseRegion(const OptionSources& sources, std::int32_t line, const std::string& what) {
  console::ListLine(sources.fileName, ", line ", std::to_string(line), ": ", what);
  StopWithMessage(kRegionStop);
}

// The region block, if the file has one: four numbers W E S N between the marks, on one line or several.
std::optional<std::array<double, 4>> ReadRegion(std::int32_t enterDataId, const OptionSources& sources,
                                                std::int32_t& beginLine) {
  std::int32_t count = 0;
  if (GetBufferLineCount(enterDataId, count) != STATUS_OK) return std::nullopt;
  std::string text;
  std::vector<double> numbers;
  beginLine = 0;
  // A single pass with beginLine as its state: 0 while outside the block, the number of the
  // opening line once inside. Lines that cannot be fetched are skipped.
  for (std::int32_t n = 1; n <= count; ++n) {
    if (GetBufferLine(enterDataId, n, text) != STATUS_OK) continue;
    const std::string_view line = text::Trim(text);
    if (beginLine == 0) {
      if (line == kRegionEnd)
        RefuseRegion(sources, n, std::string(kRegionEnd) + " without " + std::string(kRegionBegin));
      if (line == kRegionBegin) beginLine = n;
      continue;
    }
    if (line == kRegionEnd) {
      // The count is tested only at the end mark, so the lines "-10 -5" and "36, 44" together give
      // W -10, E -5, S 36, N 44.
      if (numbers.size() != 4)
        RefuseRegion(sources, beginLine,
                     "the region block holds " + std::to_string(numbers.size()) +
                         " numbers; allowed: four, W E S N, in the grid's own coordinates");
      // The pass ends at the first complete block, so the rest of the file is searched here for
      // another opening mark rather than ignoring it silently.
      for (std::int32_t m = n + 1; m <= count; ++m) {
        if (GetBufferLine(enterDataId, m, text) == STATUS_OK && text::Trim(text) == kRegionBegin)
          RefuseRegion(sources, m,
                       "a second region block; allowed: one " + std::string(kRegionBegin) + " block");
      }
      return std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    // Splits at blanks, tabs and commas, a run of them counting as one separator. For "-10,-5" the
    // first stop is 3, which leaves ",-5"; the comma is skipped and "-5" is the last number. An
    // empty line adds nothing.
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::size_t start = rest.find_first_not_of(" \t,");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // The last number on a line has no separator after it; find_first_of then gives npos, which
      // std::min cuts to the length left.
      const std::size_t stop = std::min(rest.find_first_of(" \t,"), rest.size());
      double value = 0.0;
      // An opening mark inside an open block also ends up here, since it is not a number.
      if (!ParseNumber(rest.substr(0, stop), value))
        RefuseRegion(sources, n,
                     "region line \"" + std::string(line) +
                         "\" is not numbers; allowed: W E S N, in the grid's own coordinates");
      numbers.push_back(value);
      rest.remove_prefix(stop);
    }
  }
  // Reached only when no end mark closed the block, as a closed one has already returned.
  if (beginLine > 0) RefuseRegion(sources, beginLine, "the region block has no " + std::string(kRegionEnd));
  return std::nullopt;
}

// Trims first, because blanks after the name would hide the ending, and ignores case: "Bat.Nc "
// counts as netCDF.
bool EndsWithNc(std::string_view name) {
  name = text::Trim(name);
  if (name.size() < 3) return false;
  const std::string end = Upper(name.substr(name.size() - 3));
  return end == ".NC";
}

}  // namespace

// Compares exactly, case included. The shortened end serves both as the search limit and as the
// "not found" result, so the two must change together.
bool IsNetcdfKeyword(std::string_view word) {
  return word == "OUT_FORMAT" ||
         std::find(kInputKeywords.begin(), kInputKeywords.end() - 1, word) != kInputKeywords.end() - 1;
}

void ReadNetcdfKeywords(std::int32_t enterDataId, const OptionSources& sources, FilterOptions& options) {
  NetcdfKeywords& nc = options.Netcdf;
  const auto present = [&](std::string_view keyword) { return sources.Line(keyword).number > 0; };
  std::int32_t first = 0;
  const auto given = [&](std::string_view keyword) {
    const std::int32_t line = sources.Line(keyword).number;
    if (line > 0 && (first == 0 || line < first)) {
      first = line;
      nc.firstInputKeyword = Where(sources, keyword);
    }
  };
  if (present("IN_VARIABLE")) {
    nc.variable =
        ReadText(enterDataId, sources, "IN_VARIABLE", "the name of a 2D variable of the netCDF input");
    given("IN_VARIABLE");
  }
  if (present("IN_POSITIVE")) {
    // An unknown word is reported with the other problems of the set.
    const std::string word = Upper(ReadText(enterDataId, sources, "IN_POSITIVE", "DOWN or UP"));
    if (word == "DOWN" || word == "UP") nc.positiveDown = word == "DOWN";
    given("IN_POSITIVE");
  }
  if (present("IN_LAND_DEPTH")) {
    nc.landDepth = ReadNumber(enterDataId, sources, "IN_LAND_DEPTH", "a depth in metres, -55 or more");
    given("IN_LAND_DEPTH");
  }
  if (present("IN_MIN_DEPTH")) {
    nc.minDepth = ReadNumber(enterDataId, sources, "IN_MIN_DEPTH", "a depth in metres");
    given("IN_MIN_DEPTH");
  }
  std::int32_t regionLine = 0;
  nc.region = ReadRegion(enterDataId, sources, regionLine);
  // The region block competes for the first place too, with its line number from ReadRegion.
  if (nc.region && (first == 0 || regionLine < first)) {
    first = regionLine;
    nc.firstInputKeyword =
        sources.fileName + ", line " + std::to_string(regionLine) + ": " + std::string(kRegionBegin);
  }
  if (present("OUT_FORMAT")) {
    const std::string word = Upper(ReadText(enterDataId, sources, "OUT_FORMAT", "NETCDF or GRID_DATA"));
    // An unknown word leaves netcdfOutput unset, which CheckNetcdfKeywords reports.
    if (word == "NETCDF" || word == "GRID_DATA") nc.netcdfOutput = word == "NETCDF";
  }
}

void CheckNetcdfKeywords(const FilterOptions& options, const OptionSources& sources,
                         std::vector<OptionProblem>& problems) {
  const NetcdfKeywords& nc = options.Netcdf;
  // Problems are collected rather than stopping at the first, so one run can show them all.
  const auto add = [&](std::string line, std::string_view stop) {
    problems.push_back({std::move(line), std::string(stop)});
  };
  // A line that is present without a stored value means the word was unknown; a missing line is no
  // problem.
  if (sources.Line("IN_POSITIVE").number > 0 && !nc.positiveDown)
    add(Where(sources, "IN_POSITIVE") +
            " is not known; allowed: DOWN (the values are depths) or UP (elevations)",
        "ReadOptions - TavroBatimFilter - ERR181");
  // -55 itself passes, -55.5 does not.
  if (nc.landDepth < kWaterAbove)
    add(Where(sources, "IN_LAND_DEPTH") +
            " is below -55: the filter counts depths of -55 and less as land anyway",
        "ReadOptions - TavroBatimFilter - ERR182");
  // A depth the 32-bit values of a grid cannot hold would become infinity.
  if (nc.minDepth && !(std::fabs(*nc.minDepth) <= static_cast<double>(std::numeric_limits<float>::max())))
    add(Where(sources, "IN_MIN_DEPTH") + " is beyond the 32-bit depths a grid holds (3.4E+38)",
        "ReadOptions - TavroBatimFilter - ERR183");
  if (nc.region) {
    // The order is W, E, S, N: 170 -170 -20 10 passes, while equal S and N are refused.
    const std::array<double, 4>& box = *nc.region;
    // W > E is a box across the antimeridian (longitudes); a metric grid refuses it when it is read.
    if (box[0] == box[1] || !(box[2] < box[3]))
      add(sources.fileName + ": " + std::string(kRegionBegin) +
              " W E S N needs S < N and E other than W (E west of W crosses the antimeridian)",
          kRegionStop);
  }
  if (sources.Line("OUT_FORMAT").number > 0 && !nc.netcdfOutput)
    add(Where(sources, "OUT_FORMAT") + " is not known; allowed: NETCDF or GRID_DATA",
        "ReadOptions - TavroBatimFilter - ERR186");
}

bool WritesNetcdf(const FilterOptions& options) {
  // An explicit OUT_FORMAT outranks the file name, so GRID_DATA with an output named Bat.nc still
  // gives a grid data file. Without either, the answer is false.
  if (options.Netcdf.netcdfOutput) return *options.Netcdf.netcdfOutput;
  return options.OutBatim && EndsWithNc(*options.OutBatim);
}

}  // namespace tavro::filter
