#include "filter/filter_options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "enter_data/enter_data.hpp"
#include "filter/netcdf_options.hpp"
#include "filter/progress.hpp"
#include "filter/slope_options.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

constexpr std::string_view kClientName = "TavroBatimFilter";

// The eight keywords in reading order, with what a message says when a value cannot be read.
struct Keyword {
  std::string_view name;
  std::string_view wrong;    // what is wrong with a value the reader refused
  std::string_view allowed;  // what the keyword takes
  std::string_view readStop;
};
constexpr std::array<Keyword, 8> kKeywords = {{
    {"IN_BATIM", "cannot be read", "the name of the input grid data file",
     "ReadOptions - TavroBatimFilter - ERR20"},
    {"OUT_BATIM", "cannot be read", "the name of the output grid data file",
     "ReadOptions - TavroBatimFilter - ERR30"},
    {"FILTER_RADIUS", "is not a whole number", "a whole number of cells, 0 or more",
     "ReadOptions - TavroBatimFilter - ERR40"},
    {"FACTOR", "is not a number", "a number from 0 to 1", "ReadOptions - TavroBatimFilter - ERR50"},
    {"SIGMA_SMOOTH", "is not 0 or 1", "0 (radius filter) or 1 (slope filter)",
     "ReadOptions - TavroBatimFilter - ERR70"},
    {"SLOPE_PARAMETER", "is not a number", "a number, 0 or more", "ReadOptions - TavroBatimFilter - ERR80"},
    {"H_MIN", "is not a number", "a depth below H_MAX, in the units of the input file",
     "ReadOptions - TavroBatimFilter - ERR90"},
    {"H_MAX", "is not a number", "a depth above H_MIN, in the units of the input file",
     "ReadOptions - TavroBatimFilter - ERR100"},
}};
enum KeywordIndex {
  kInBatim,
  kOutBatim,
  kFilterRadius,
  kFactor,
  kSigmaSmooth,
  kSlopeParameter,
  kHMin,
  kHMax
};

// Edit distance of two short words (insertions, deletions, substitutions), for the suggestion of a warning.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// What a line names that is no option: a hint at the option it was probably meant to be, or nothing.
std::string Suggestion(std::string_view word) {
  for (const Keyword& keyword : kKeywords)
    if (EqualsIgnoringCase(word, keyword.name))
      return " (keywords are case-sensitive: " + std::string(keyword.name) + ")";
  for (const Keyword& keyword : kKeywords)
    if (Distance(word, keyword.name) <= 2) return " (did you mean " + std::string(keyword.name) + "?)";
  return {};
}

std::string LineNumberText(std::int32_t number) { return std::to_string(number); }

// What is wrong with a value the reader refused. A whole number the reader refused is too large for it.
std::string_view WhatIsWrong(const Keyword& keyword, std::string_view value) {
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (keyword.name == "FILTER_RADIUS" && whole) return "is too large";
  return keyword.wrong;
}

// What the options file holds besides the values: where each keyword is, the lines that name no option and
// the first line the reader stops on for its colon at the end.
struct ScannedFile {
  OptionSources sources;
  std::vector<std::pair<std::int32_t, std::string>> unknownWords;  // line number, WORD
  struct Repeated {
    std::int32_t line;
    std::string keyword;
    std::int32_t firstLine;
  };
  std::vector<Repeated> repeated;  // later lines of a keyword, which the reader ignores
  std::int32_t firstEndingColon = 0;
};

ScannedFile ScanOptionsFile(std::int32_t enterDataId, std::string_view fileName) {
  ScannedFile file;
  file.sources.fileName = fileName;
  std::int32_t count = 0;
  if (GetBufferLineCount(enterDataId, count) != STATUS_OK) return file;
  std::string text;
  for (std::int32_t n = 1; n <= count; ++n) {
    if (GetBufferLine(enterDataId, n, text) != STATUS_OK) continue;
    // The line as the keyword reader splits it.
    const KeywordLineSplit line = SplitKeywordLine(text);
    const std::string_view keywordPart = text::TrimRight(line.keyword);
    if (line.endsWithColon && file.firstEndingColon == 0) file.firstEndingColon = n;
    const auto known = std::find_if(kKeywords.begin(), kKeywords.end(),
                                    [&](const Keyword& keyword) { return keyword.name == keywordPart; });
    if (known != kKeywords.end() || IsSlopeModeKeyword(keywordPart) || IsNetcdfKeyword(keywordPart)) {
      // The first line of a keyword is the one the reader takes; a later one is a likely slip.
      const std::string name(keywordPart);
      const auto [first, isNew] = file.sources.lines.try_emplace(
          name, OptionLine{n, std::string(text), std::string(text::Trim(line.value))});
      if (!isNew) file.repeated.push_back({n, name, first->second.number});
    } else if (line.hasColon && !line.pathColon && !line.endsWithColon && !keywordPart.empty() &&
               keywordPart.find(' ') == std::string_view::npos) {
      file.unknownWords.emplace_back(n, std::string(keywordPart));
    }
  }
  return file;
}

// "Filter.dat, line 3: FILTER_RADIUS : 2.5" for a keyword that was found, "Filter.dat: FILTER_RADIUS" for
// one that was not.
std::string Subject(const OptionSources& sources, std::string_view keyword) {
  const OptionLine& line = sources.Line(keyword);
  if (line.number == 0) return sources.fileName + ": " + std::string(keyword);
  return sources.fileName + ", line " + LineNumberText(line.number) + ": " + std::string(keyword) + " : " +
         line.value;
}

// The console line before a stop the keyword reader raised while looking up `keyword`: the reader has said
// what it met; this line says where, and what is allowed.
void ExplainReaderStop(const ScannedFile& file, const Keyword& keyword) {
  const OptionLine& line = file.sources.Line(keyword.name);
  const std::string& fileName = file.sources.fileName;
  // The lookup walks the lines before the keyword's (all of them when it is absent): a line ending in ":"
  // among them is what stopped it.
  if (file.firstEndingColon > 0 && (line.number == 0 || file.firstEndingColon < line.number)) {
    console::ListLine(fileName, ", line ", LineNumberText(file.firstEndingColon),
                      ": a line ends with its colon; allowed: KEYWORD : value, with a value after the colon");
  } else if (line.number > 0 && line.text.find(':') == std::string::npos) {
    console::ListLine(fileName, ", line ", LineNumberText(line.number), ": ", keyword.name,
                      " has no colon before its value; allowed: ", keyword.name, " : ", keyword.allowed);
  } else if (line.number > 0) {
    console::ListLine(Subject(file.sources, keyword.name), " ", WhatIsWrong(keyword, line.value),
                      "; allowed: ", keyword.allowed);
  }
}

// Reads one option. A missing keyword is no failure (the value takes the default, or keeps the reader's
// preset when there is none); a value that cannot be read is, and a console line says where and what the
// keyword takes. Returns whether the keyword was found.
template <class T, class Default>
bool ReadOption(T& value, std::int32_t enterDataId, const ScannedFile& file, KeywordIndex index,
                std::optional<Default> defaultValue) {
  const Keyword& keyword = kKeywords[static_cast<std::size_t>(index)];
  GetDataOptions options;
  options.searchType = FromFile;
  options.keyword = keyword.name;
  options.clientName = kClientName;
  std::int32_t flag = 0;
  Status status = STATUS_OK;
  try {
    status = GetData(value, enterDataId, flag, options, defaultValue);
  } catch (const Stop&) {
    ExplainReaderStop(file, keyword);
    throw;
  }
  if (status != STATUS_OK) {
    if (const OptionLine& line = file.sources.Line(keyword.name); line.number > 0) {
      console::ListLine(Subject(file.sources, keyword.name), " ", WhatIsWrong(keyword, line.value),
                        "; allowed: ", keyword.allowed);
    }
    StopWithMessage(keyword.readStop);
  }
  return flag > 0;
}

// The depth window's subject: each end as written, or its default.
std::string WindowSubject(const FilterOptions& options, const OptionSources& sources) {
  const OptionLine& low = sources.Line("H_MIN");
  const OptionLine& high = sources.Line("H_MAX");
  const auto end = [](std::string_view keyword, const OptionLine& line, float value) {
    return std::string(keyword) +
           (line.number > 0 ? " : " + line.value : " (default " + text::ShortestText(value, 'e') + ")");
  };
  std::string where = sources.fileName;
  if (low.number > 0 && high.number > 0)
    where += ", lines " + LineNumberText(low.number) + " and " + LineNumberText(high.number);
  else if (low.number > 0 || high.number > 0)
    where += ", line " + LineNumberText(std::max(low.number, high.number));
  return where + ": " + end("H_MIN", low, options.HMin) + " is not below " + end("H_MAX", high, options.HMax);
}

std::string Trimmed(std::string_view name) { return std::string(text::Trim(name)); }

}  // namespace

const OptionLine& OptionSources::Line(std::string_view keyword) const {
  static const OptionLine kAbsent;
  const auto found = lines.find(keyword);
  return found == lines.end() ? kAbsent : found->second;
}

FilterOptions ReadOptions(std::string_view fileName) {
  PrintProgress("Reading options...");
  std::int32_t enterDataId = 0;
  const EnterDataScope keywordFile(enterDataId);
  ConstructEnterData(enterDataId, fileName);
  const ScannedFile file = ScanOptionsFile(enterDataId, fileName);

  // The defaults of the keywords that have one are the initial values of the fields.
  FilterOptions options;
  ReadOption(options.InBatim, enterDataId, file, kInBatim, std::optional<std::string_view>{});
  std::string outBatim;
  if (ReadOption(outBatim, enterDataId, file, kOutBatim, std::optional<std::string_view>{}))
    options.OutBatim = outBatim;
  std::int32_t radius = 0;
  if (ReadOption(radius, enterDataId, file, kFilterRadius, std::optional<std::int32_t>{}))
    options.FilterRadius = radius;
  ReadOption(options.Factor, enterDataId, file, kFactor, std::optional<float>{options.Factor});
  ReadOption(options.SigmaSmooth, enterDataId, file, kSigmaSmooth, std::optional<bool>{options.SigmaSmooth});
  ReadOption(options.SlopeParameter, enterDataId, file, kSlopeParameter,
             std::optional<float>{options.SlopeParameter});
  ReadOption(options.HMin, enterDataId, file, kHMin, std::optional<float>{options.HMin});
  ReadOption(options.HMax, enterDataId, file, kHMax, std::optional<float>{options.HMax});
  ReadSlopeModes(enterDataId, file.sources, options);
  ReadNetcdfKeywords(enterDataId, file.sources, options);

  if (KillEnterData(enterDataId) != STATUS_OK) StopWithMessage("ReadOptions - TavroBatimFilter - ERR110");

  // A mistyped keyword is skipped by the reader, and its option silently keeps its default.
  for (const auto& [number, word] : file.unknownWords) {
    Warn(file.sources.fileName + ", line " + LineNumberText(number) + ": " + word +
         " is not an option of TavroBatimFilter and is ignored" + Suggestion(word));
  }

  for (const ScannedFile::Repeated& again : file.repeated) {
    Warn(file.sources.fileName + ", line " + LineNumberText(again.line) + ": " + again.keyword +
         " is given again and ignored; line " + LineNumberText(again.firstLine) + " is used");
  }

  ValidateOptions(options, file.sources);
  return options;
}

std::vector<OptionProblem> CheckOptions(const FilterOptions& options, const OptionSources& sources) {
  std::vector<OptionProblem> problems;
  const auto add = [&](std::string line, std::string_view stop) {
    problems.push_back({std::move(line), std::string(stop)});
  };

  // The system takes a name only up to a NUL byte: "in.dat\0junk" would read in.dat, and an output name so
  // cut would replace another file than the one named.
  const auto holdsNul = [](std::string_view name) { return name.find('\0') != std::string_view::npos; };
  if (holdsNul(options.InBatim))
    add(Subject(sources, "IN_BATIM") + " holds a NUL byte; a file name cannot hold one",
        "ReadOptions - TavroBatimFilter - ERR20");
  if (options.OutBatim && holdsNul(*options.OutBatim))
    add(Subject(sources, "OUT_BATIM") + " holds a NUL byte; a file name cannot hold one",
        "ReadOptions - TavroBatimFilter - ERR30");
  // Without a name the output would be written to a file named by the reader's preset.
  if (!options.OutBatim || text::Trim(*options.OutBatim).empty()) {
    add(sources.fileName + ": OUT_BATIM is missing; give the name of the output grid data file",
        "ReadOptions - TavroBatimFilter - ERR35");
  }
  if (!options.SigmaSmooth) {
    // A negative radius leaves the square empty and its mean undefined.
    if (!options.FilterRadius) {
      add(sources.fileName +
              ": FILTER_RADIUS is missing; the radius filter needs a whole number of cells, 0 or more",
          "ReadOptions - TavroBatimFilter - ERR45");
    } else if (*options.FilterRadius < 0) {
      add(Subject(sources, "FILTER_RADIUS") +
              " is negative; the radius filter needs a whole number of cells, 0 or more",
          "ReadOptions - TavroBatimFilter - ERR45");
    }
  }
  // Written so that a value that is not a number fails too; the check applies to the default as well.
  if (!(options.Factor >= 0.0f && options.Factor <= 1.0f))
    add("Factor must be defined between 0 and 1", "ReadOptions - TavroBatimFilter - ERR60");
  if (options.SigmaSmooth && !(options.SlopeParameter >= 0.0f)) {
    // Below 0 every pair of water cells stays steep and the passes never end.
    add(Subject(sources, "SLOPE_PARAMETER") +
            (std::isnan(options.SlopeParameter) ? " is not a number" : " is below 0") +
            "; the slope filter needs a number, 0 or more",
        "ReadOptions - TavroBatimFilter - ERR85");
  }
  // An empty window filters nothing: the radius filter would write every cell as -99.
  if (std::isnan(options.HMin) || std::isnan(options.HMax)) {
    add(Subject(sources, std::isnan(options.HMin) ? "H_MIN" : "H_MAX") +
            " is not a number; the depth window needs two numbers with H_MIN below H_MAX",
        "ReadOptions - TavroBatimFilter - ERR105");
  } else if (!(options.HMin < options.HMax)) {
    add(WindowSubject(options, sources) + "; the depth window needs H_MIN below H_MAX",
        "ReadOptions - TavroBatimFilter - ERR105");
  }
  CheckSlopeModes(options, sources, problems);
  CheckNetcdfKeywords(options, sources, problems);
  return problems;
}

void ValidateOptions(const FilterOptions& options, const OptionSources& sources) {
  const std::vector<OptionProblem> problems = CheckOptions(options, sources);
  if (!problems.empty()) {
    // Every problem at once, so that one round of corrections is enough; the first one names the stop.
    for (const OptionProblem& problem : problems) console::ListLine(problem.line);
    StopWithMessage(problems.front().stopMessage);
  }
  // The output is written under a temporary name and renamed at the end, so the input is read whole first;
  // but it is gone afterwards.
  const std::string in = Trimmed(options.InBatim);
  const std::string out = Trimmed(*options.OutBatim);
  std::error_code error;
  if (in == out || std::filesystem::equivalent(in, out, error)) {
    Warn("IN_BATIM and OUT_BATIM name the same file, " + in + ": the input will be replaced by the output");
  }
}

}  // namespace tavro::filter
