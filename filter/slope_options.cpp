/*
 * Turns the slope-mode and clipping lines of an options file into options.Modes, then judges
 * whether they fit together. ReadSlopeModes fetches the values and ends the run at one it cannot
 * read; CheckSlopeModes, called after it, appends the conflicts it finds to a list and lets the
 * caller go on. Both share the word lists in kModes and take a line number above 0 in
 * OptionSources as the sign that a keyword was given. The slope table is instead scanned from the
 * raw buffer lines. SigmaSmooth must already be set for the read, and SlopeParameter too for the
 * checks.
 */
#include "filter/slope_options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "enter_data/enter_data.hpp"
#include "filter/progress.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kClientName = "TavroBatimFilter";
constexpr std::string_view kTableBegin = "<BeginSlopeTable>";
constexpr std::string_view kTableEnd = "<EndSlopeTable>";
constexpr std::string_view kTableStop = "ReadOptions - TavroBatimFilter - ERR150";

// IsSlopeModeKeyword knows a keyword only through this list, so one added to the reads below needs
// its entry here as well.
constexpr std::array<std::string_view, 8> kModeKeywords = {"SLOPE_SCOPE",    "SLOPE_METHOD",   "SLOPE_VOLUME",
                                                           "DEPTH_CLIP_MIN", "DEPTH_CLIP_MAX", "LP_SIGN",
                                                           "LP_MAX_CHANGE",  "LP_KEEP_VOLUME"};
// The keywords of the linear-programming method alone.
constexpr std::array<std::string_view, 3> kLpKeywords = {"LP_SIGN", "LP_MAX_CHANGE", "LP_KEEP_VOLUME"};

std::string Where(const OptionSources& sources, std::string_view keyword) {
  const OptionLine& line = sources.Line(keyword);
  if (line.number == 0) return sources.fileName + ": " + std::string(keyword);
  return sources.fileName + ", line " + std::to_string(line.number) + ": " + std::string(keyword) + " : " +
         line.value;
}

// Fills `value` from the options file or ends the run with `stop`, so callers use the value
// without a test of their own. Only readability is settled here; ranges are left to the caller or
// to CheckSlopeModes.
template <class T>
void ReadValue(T& value, std::int32_t enterDataId, const OptionSources& sources, std::string_view keyword,
               std::string_view allowed, std::string_view stop) {
  GetDataOptions options;
  options.searchType = FromFile;
  options.keyword = keyword;
  options.clientName = kClientName;
  std::int32_t flag = 0;
  if (GetData(value, enterDataId, flag, options) != STATUS_OK) {
    console::ListLine(Where(sources, keyword), " cannot be read; allowed: ", allowed);
    StopWithMessage(stop);
  }
}

// The words each mode keyword takes, the first one its default.
struct ModeWords {
  std::string_view keyword;
  // Unused places stay empty and WordIndex passes over them.
  std::array<std::string_view, 4> words;
  std::string_view allowed;
  std::string_view stop;
};
// The order of the words is that of the enumerators, because ReadSlopeModes casts the index
// straight to the enum: SHOAL is word 2 of SLOPE_METHOD and SlopeMethod::Shoal has the value 2.
// Reordering either side alone would silently select another mode.
constexpr std::array<ModeWords, 4> kModes = {{
    {"SLOPE_SCOPE",
     {"LIMITER", "WHOLE_GRID", "", ""},
     "LIMITER or WHOLE_GRID",
     "ReadOptions - TavroBatimFilter - ERR120"},
    {"SLOPE_METHOD",
     {"PAIRWISE", "DEEPEN", "SHOAL", "LP"},
     "PAIRWISE, DEEPEN, SHOAL or LP",
     "ReadOptions - TavroBatimFilter - ERR130"},
    {"SLOPE_VOLUME", {"CELLS", "AREA", "", ""}, "CELLS or AREA", "ReadOptions - TavroBatimFilter - ERR140"},
    {"LP_SIGN",
     {"ANY", "DEEPEN", "SHOAL", ""},
     "ANY, DEEPEN or SHOAL",
     "ReadOptions - TavroBatimFilter - ERR200"},
}};

// The index of `text` among the words of a mode, or -1.
int WordIndex(const ModeWords& mode, std::string_view text) {
  // Without the test for an empty word, an empty value of SLOPE_SCOPE would match the padding at
  // index 2, which is no SlopeScope. The comparison is exact, case included.
  for (std::size_t k = 0; k < mode.words.size(); ++k)
    if (!mode.words[k].empty() && mode.words[k] == text) return static_cast<int>(k);
  return -1;
}

// ReadTable relies on this never returning: its checks carry no else or return, and the code after
// each one assumes the check passed.
[[noreturn]] void RefuseTable(const OptionSources& sources, std::int32_t line, const std::string& what) {
  console::ListLine(sources.fileName, ", line ", std::to_string(line), ": ", what);
  StopWithMessage(kTableStop);
}

// The slope table, if the file has one: every line between the marks is "depth  limit".
std::vector<SlopeTableLine> ReadTable(std::int32_t enterDataId, const OptionSources& sources) {
  std::vector<SlopeTableLine> table;
  std::int32_t count = 0;
  if (GetBufferLineCount(enterDataId, count) != STATUS_OK) return table;
  // 0 while no table is open, then the line number of the opening mark, kept for the messages
  // about a nested or unclosed table.
  std::int32_t begin = 0;
  std::string text;
  for (std::int32_t n = 1; n <= count; ++n) {
    if (GetBufferLine(enterDataId, n, text) != STATUS_OK) continue;
    const std::string_view line = text::Trim(text);
    if (begin == 0) {
      if (line == kTableEnd)
        RefuseTable(sources, n, std::string(kTableEnd) + " without " + std::string(kTableBegin));
      if (line == kTableBegin) begin = n;
      continue;
    }
    if (line == kTableBegin) {
      RefuseTable(sources, n,
                  std::string(kTableBegin) + " inside the slope table of line " + std::to_string(begin) +
                      "; allowed: one table, closed by " + std::string(kTableEnd));
    }
    if (line == kTableEnd) {
      // Callers read an empty vector as "no table given", so a block without lines has to be
      // refused rather than returned.
      if (table.empty())
        RefuseTable(sources, n, "the slope table is empty; allowed: lines of \"depth  limit\"");
      // A second table is a slip: the first one would be used without a word.
      for (std::int32_t m = n + 1; m <= count; ++m) {
        // This overwrites the buffer that `line` views, so `line` must not be used from here on.
        if (GetBufferLine(enterDataId, m, text) == STATUS_OK && text::Trim(text) == kTableBegin)
          RefuseTable(sources, m,
                      "a second slope table; allowed: one " + std::string(kTableBegin) + " block");
      }
      return table;
    }
    if (line.empty()) continue;
    text::ListReader reader(line);
    float depth = 0.0f;
    float limit = 0.0f;
    float extra = 0.0f;
    // The third read has to hit the end of the line: "100 0.2" passes, while "100 0.2 7" and "100
    // 0.2 x" are refused, as is "100" alone.
    const bool two = reader.Next(depth) == text::ReadResult::Ok &&
                     reader.Next(limit) == text::ReadResult::Ok &&
                     reader.Next(extra) == text::ReadResult::End;
    const std::string subject = "slope table line \"" + std::string(line) + "\"";
    if (!two || !std::isfinite(depth) || !std::isfinite(limit))
      RefuseTable(sources, n,
                  subject + " is not two numbers; allowed: a depth and its limit, as \"100  0.2\"");
    if (!(limit > 0.0f && limit < 1.0f))
      RefuseTable(sources, n,
                  subject + ": the limit " + text::ShortestText(limit, 'e') +
                      " is not between 0 and 1 (both excluded)");
    // Strictly increasing depths are what PairLimits expects of its table; two lines at 100 would
    // leave no width to interpolate over.
    if (!table.empty() && !(depth > table.back().depth)) {
      RefuseTable(sources, n,
                  subject + ": the depth " + text::ShortestText(depth, 'e') +
                      " is not above the line before (" + text::ShortestText(table.back().depth, 'e') +
                      "); allowed: depths increasing down the table");
    }
    table.push_back({depth, limit});
  }
  // The closing mark returns from inside the loop, so an opening mark seen by this point was never
  // closed.
  if (begin > 0) RefuseTable(sources, begin, "the slope table has no " + std::string(kTableEnd));
  return table;
}

}  // namespace

bool IsSlopeModeKeyword(std::string_view word) {
  return std::find(kModeKeywords.begin(), kModeKeywords.end(), word) != kModeKeywords.end();
}

void ReadSlopeModes(std::int32_t enterDataId, const OptionSources& sources, FilterOptions& options) {
  SlopeModes& modes = options.Modes;
  const auto present = [&](std::string_view keyword) { return sources.Line(keyword).number > 0; };
  for (const ModeWords& mode : kModes) {
    if (!present(mode.keyword)) continue;
    std::string word;
    ReadValue(word, enterDataId, sources, mode.keyword, mode.allowed, mode.stop);
    // An unknown word is reported with the other problems of the set; the mode keeps its default meanwhile.
    const int index = std::max(WordIndex(mode, text::Trim(word)), 0);
    // The index is never negative here: WordIndex gives -1 for an unknown word and the clamp makes
    // it 0, the default.
    if (mode.keyword == "SLOPE_SCOPE") modes.scope = static_cast<SlopeScope>(index);
    if (mode.keyword == "SLOPE_METHOD") modes.method = static_cast<SlopeMethod>(index);
    if (mode.keyword == "SLOPE_VOLUME") modes.volume = static_cast<SlopeVolume>(index);
    if (mode.keyword == "LP_SIGN") modes.lp.sign = static_cast<LpSign>(index);
  }
  if (present("LP_MAX_CHANGE")) {
    float value = 0.0f;
    ReadValue(value, enterDataId, sources, "LP_MAX_CHANGE",
              "a change of depth, 0 or more, in the units of the input file",
              "ReadOptions - TavroBatimFilter - ERR205");
    // Stored unchecked; CheckSlopeModes refuses a negative, infinite or NaN change.
    modes.lp.maxChange = static_cast<double>(value);
  }
  if (present("LP_KEEP_VOLUME")) {
    std::int32_t value = 0;
    ReadValue(value, enterDataId, sources, "LP_KEEP_VOLUME", "0 or 1",
              "ReadOptions - TavroBatimFilter - ERR210");
    // Refused on the spot, since the bool below would turn a 2 into false and leave
    // CheckSlopeModes nothing to see.
    if (value != 0 && value != 1) {
      console::ListLine(Where(sources, "LP_KEEP_VOLUME"), " is not 0 or 1; allowed: 0 or 1");
      StopWithMessage("ReadOptions - TavroBatimFilter - ERR210");
    }
    modes.lp.keepVolume = value == 1;
  }
  if (present("DEPTH_CLIP_MIN")) {
    float value = 0.0f;
    ReadValue(value, enterDataId, sources, "DEPTH_CLIP_MIN",
              "a depth above 0, in the units of the input file", "ReadOptions - TavroBatimFilter - ERR160");
    modes.clipMin = value;
  }
  if (present("DEPTH_CLIP_MAX")) {
    float value = 0.0f;
    ReadValue(value, enterDataId, sources, "DEPTH_CLIP_MAX",
              "a depth above DEPTH_CLIP_MIN, in the units of the input file",
              "ReadOptions - TavroBatimFilter - ERR170");
    modes.clipMax = value;
  }
  // The table is read even when the slope filter is off, so a malformed one stops the run in
  // either case.
  modes.table = ReadTable(enterDataId, sources);
  if (!modes.table.empty() && options.SigmaSmooth && present("SLOPE_PARAMETER")) {
    Warn(Where(sources, "SLOPE_PARAMETER") + " is not used: the slope table gives every pair its limit");
  }
}

void CheckSlopeModes(const FilterOptions& options, const OptionSources& sources,
                     std::vector<OptionProblem>& problems) {
  const SlopeModes& modes = options.Modes;
  const auto add = [&](std::string line, std::string_view stop) {
    problems.push_back({std::move(line), std::string(stop)});
  };
  for (const ModeWords& mode : kModes) {
    const OptionLine& line = sources.Line(mode.keyword);
    // Tests the text of the line, not the stored mode, which already holds the default for an
    // unknown word. The checks below see that default, so an unknown SLOPE_METHOD beside an
    // LP_SIGN line also brings ERR215.
    if (line.number > 0 && WordIndex(mode, line.value) < 0)
      add(Where(sources, mode.keyword) + " is not known; allowed: " + std::string(mode.allowed), mode.stop);
  }
  const bool lp = modes.method == SlopeMethod::Lp;
  // LIMITER is also the default, so the line number tells a scope the user wrote from one left
  // out; only the written one conflicts with LP.
  if (options.SigmaSmooth && lp && sources.Line("SLOPE_SCOPE").number > 0 &&
      modes.scope == SlopeScope::Limiter) {
    // The program limits every pair of water cells: the limiter's own pairs would not give its answer.
    add(Where(sources, "SLOPE_SCOPE") +
            " does not go with SLOPE_METHOD : LP, which works on every pair of the "
            "grid; leave SLOPE_SCOPE out or give WHOLE_GRID",
        "ReadOptions - TavroBatimFilter - ERR125");
  }
  if (options.SigmaSmooth && !lp) {
    for (const std::string_view keyword : kLpKeywords) {
      if (sources.Line(keyword).number > 0)
        add(Where(sources, keyword) + " works only with SLOPE_METHOD : LP",
            "ReadOptions - TavroBatimFilter - ERR215");
    }
  }
  // Negated so that NaN, which fails every comparison, is caught too; isfinite then catches
  // infinity.
  if (modes.lp.maxChange && !(*modes.lp.maxChange >= 0.0 && std::isfinite(*modes.lp.maxChange))) {
    add(Where(sources, "LP_MAX_CHANGE") + " is not a change of 0 or more",
        "ReadOptions - TavroBatimFilter - ERR205");
  }
  // LP is exempt because it may leave SLOPE_SCOPE out, which keeps the scope at Limiter.
  if (options.SigmaSmooth && modes.scope == SlopeScope::Limiter && !lp) {
    // The limiter's pairs leave out the outer ring and measure shifted depths: deepening or shoaling them, or
    // keeping a volume there, would not give what those modes promise.
    const auto needsWholeGrid = [&](std::string_view keyword) {
      add(Where(sources, keyword) + " works on every pair of the grid; add SLOPE_SCOPE : WHOLE_GRID",
          "ReadOptions - TavroBatimFilter - ERR125");
    };
    if (modes.method != SlopeMethod::Pairwise) needsWholeGrid("SLOPE_METHOD");
    if (modes.volume != SlopeVolume::Cells) needsWholeGrid("SLOPE_VOLUME");
  }
  if (options.SigmaSmooth && (modes.scope == SlopeScope::WholeGrid || lp) && modes.table.empty() &&
      options.SlopeParameter >= 1.0f) {
    // Every pair of positive depths has rx0 below 1; a limit of 1 or more asks nothing, and shoaling to it
    // has no finite answer.
    add(Where(sources, "SLOPE_PARAMETER") +
            " is not below 1; the whole-grid slope filter needs a limit from 0 up to, not including, 1",
        "ReadOptions - TavroBatimFilter - ERR86");
  }
  constexpr std::string_view kClipStop = "ReadOptions - TavroBatimFilter - ERR175";
  // As a negated comparison this also refuses NaN.
  if (modes.clipMin && !(*modes.clipMin > 0.0f)) {
    add(Where(sources, "DEPTH_CLIP_MIN") +
            " is not above 0; the clip keeps water cells wet, with a depth above 0",
        kClipStop);
  }
  if (modes.clipMax && !(*modes.clipMax > 0.0f)) {
    add(Where(sources, "DEPTH_CLIP_MAX") +
            " is not above 0; the clip keeps water cells wet, with a depth above 0",
        kClipStop);
  }
  // The order is judged only when both ends are above 0, so a minimum of -1 with a maximum of -2
  // gives the two messages above and not a third. Equal ends, such as 5 and 5, are refused.
  if (modes.clipMin && modes.clipMax && *modes.clipMin > 0.0f && *modes.clipMax > 0.0f &&
      !(*modes.clipMin < *modes.clipMax)) {
    add(Where(sources, "DEPTH_CLIP_MIN") + " is not below " +
            Where(sources, "DEPTH_CLIP_MAX").substr(sources.fileName.size() + 2) +
            "; the clip needs DEPTH_CLIP_MIN below DEPTH_CLIP_MAX",
        kClipStop);
  }
}

}  // namespace tavro::filter
