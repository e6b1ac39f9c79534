// Fuzz target: the keyword reader (enter_data/enter_data.hpp).
//
// The input is a keyword file. It is loaded, then read the ways the modules read their files: every value
// type by line number and by keyword (keywords taken from the file's own lines, case-sensitive and not, with
// and without a default), then block walks with the marks the grid files use and with marks found in the
// file, each block read line by line and by keyword, with the blocks inside it and the blocks inside those.
//
// A stop is the reader's normal answer to a bad file; after one, the run starts again from scratch (a fresh
// run, as the programs do) and goes on with the next step. Along the way the target checks what the reader
// promises whatever the file: counts and statuses in range, presets kept when a keyword is missing, block
// lines inside the file and nested inside their outer block, walks that end, the block lock honoured. And a
// small model of the file syntax, written from its rules rather than from the reader's code, predicts the
// stored lines, where each keyword is found and its value, the blocks of each walk, and where a search must
// stop; the reader must agree with it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "fuzz_support.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace {

using namespace tavro;

constexpr std::string_view kFileName = "data.dat";

// The reads cover the first lines of a file; a longer file costs the fuzzer time and finds nothing new.
constexpr std::int32_t kMaxLinesRead = 256;
constexpr std::size_t kMaxKeywords = 24;
constexpr std::size_t kMaxFoundMarks = 6;
constexpr std::int32_t kMaxBlockLinesRead = 64;

bool IsStatus(Status s) {
  switch (s) {
    case STATUS_OK:
    case STATUS_NOT_CONSTRUCTED:
    case STATUS_VALUE_UNREADABLE:
    case STATUS_KEYWORD_MISSING:
    case STATUS_READ_LOCKED:
    case STATUS_IDLE:
    case STATUS_BLOCK_TAKEN:
    case STATUS_BLOCK_NOT_HELD:
    case STATUS_CLIENT_MISMATCH:
    case STATUS_CLOSE_FAILED:
    case STATUS_UNFINISHED:
      return true;
  }
  return false;
}

// The loaded file, reloaded after a stop: one instance of the reader with the logs open, as in a program.
class Session {
 public:
  ~Session() { Close(); }

  // Runs `step` on the loaded file. A stop inside it ends the step; the next step starts a fresh run. A file
  // whose load stops stops every time: its steps are skipped. So are the searches of a file with a line that
  // ends in ":", which stops every search that scans it: only the first such stop tells something.
  void Step(const std::function<void(std::int32_t id)>& step, bool searches = false) {
    if (m_loadStops || (searches && m_scanStops)) return;
    try {
      if (m_id == 0) {
        m_loadStops = true;
        Open();
        m_loadStops = false;
      }
      step(m_id);
    } catch (const Stop& stop) {
      m_id = 0;  // the next Open resets everything
      if (stop.Is("ScanLine", "ModuleEnterData", "ERR01")) m_scanStops = true;
    }
  }

  std::int32_t lineCount() const { return m_lines; }
  bool loadStops() const { return m_loadStops; }
  const std::vector<std::string>& lines() const { return m_text; }

 private:
  // A fresh run (ResetTavro rebuilds the whole instance registry, the largest cost of an input here), then
  // the logs and the load.
  void Open() {
    ResetTavro();
    StartupTavro("Tavro keyword reader fuzz target");
    std::int32_t id = 0;
    ConstructEnterData(id, kFileName);
    TAVRO_FUZZ_CHECK(id > 0, "a load gives an instance");
    TAVRO_FUZZ_CHECK(GetBufferLineCount(id, m_lines) == STATUS_OK && m_lines >= 0, "line count");
    m_text.clear();
    for (std::int32_t n = 1; n <= std::min(m_lines, kMaxLinesRead); ++n) {
      std::string line;
      TAVRO_FUZZ_CHECK(GetBufferLine(id, n, line) == STATUS_OK, "GetBufferLine");
      TAVRO_FUZZ_CHECK(line.size() <= 256, "a stored line holds at most 256 characters");
      TAVRO_FUZZ_CHECK(line.empty() || (line.back() != ' ' && line.front() != '\t'),
                       "stored lines carry no trailing blank and no tab");
      TAVRO_FUZZ_CHECK(line.find('\t') == std::string::npos, "tabs are stored as blanks");
      m_text.push_back(std::move(line));
    }
    std::string outside = "x";
    TAVRO_FUZZ_CHECK(GetBufferLine(id, m_lines + 1, outside) == STATUS_OK && outside.empty(),
                     "a line past the end is empty");
    m_id = id;
  }

  void Close() {
    if (m_id != 0) {
      std::int32_t id = m_id;
      TAVRO_FUZZ_CHECK(KillEnterData(id) == STATUS_OK && id == 0, "the kill frees the instance");
      m_id = 0;
    }
  }

  bool m_loadStops = false;
  bool m_scanStops = false;
  std::int32_t m_id = 0;
  std::int32_t m_lines = 0;
  std::vector<std::string> m_text;
};

GetDataOptions ByLine(std::int32_t line) {
  GetDataOptions options;
  options.bufferLineNumber = line;
  return options;
}

GetDataOptions ByKeyword(std::string_view keyword, std::int32_t searchType, bool caseSensitive = true) {
  GetDataOptions options;
  options.keyword = keyword;
  options.searchType = searchType;
  options.caseSensitive = caseSensitive;
  options.clientName = "FuzzClient";
  return options;
}

void CheckScalarFlag(Status status, std::int32_t flag, const GetDataOptions& options, std::string_view type) {
  TAVRO_FUZZ_CHECK(IsStatus(status), type);
  TAVRO_FUZZ_CHECK(flag == 0 || flag == 1, type);
  if (options.bufferLineNumber) TAVRO_FUZZ_CHECK(flag == 1, type);
}

// Every value type but the logical (whose values other than 0 and 1 stop, so it gets steps of its own).
void ReadEveryType(std::int32_t id, const GetDataOptions& options, bool withDefault) {
  std::int32_t flag = -1;
  {
    std::string value;
    const Status s = GetData(value, id, flag, options,
                             withDefault ? std::optional<std::string_view>("default") : std::nullopt);
    CheckScalarFlag(s, flag, options, "string");
    TAVRO_FUZZ_CHECK(value.size() <= options.capacity, "a string fits its field");
    if (flag == 0 && !withDefault) TAVRO_FUZZ_CHECK(value == "************", "missing string preset");
  }
  {
    std::int32_t value = 0;
    const Status s =
        GetData(value, id, flag, options, withDefault ? std::optional<std::int32_t>(7) : std::nullopt);
    CheckScalarFlag(s, flag, options, "integer");
    if (flag == 0) TAVRO_FUZZ_CHECK(value == (withDefault ? 7 : -999999), "missing integer preset");
  }
  {
    float value = 0.0f;
    const Status s =
        GetData(value, id, flag, options, withDefault ? std::optional<float>(2.5f) : std::nullopt);
    CheckScalarFlag(s, flag, options, "real");
    if (flag == 0) TAVRO_FUZZ_CHECK(value == (withDefault ? 2.5f : -9.9e15f), "missing real preset");
  }
  {
    double value = 0.0;
    const Status s =
        GetData(value, id, flag, options, withDefault ? std::optional<double>(0.25) : std::nullopt);
    CheckScalarFlag(s, flag, options, "double");
  }
  {
    DateTime value;
    std::optional<DateTime> fallback;
    if (withDefault) fallback = DateTime{2004.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const Status s = GetData(value, id, flag, options, fallback);
    CheckScalarFlag(s, flag, options, "date-time");
  }
  {
    std::array<std::int32_t, 2> values{};
    const Status s = GetData(std::span<std::int32_t>(values), id, flag, options,
                             withDefault ? std::optional<std::int32_t>(3) : std::nullopt);
    TAVRO_FUZZ_CHECK(IsStatus(s), "status code");
    TAVRO_FUZZ_CHECK(flag >= 0 && flag <= 2, "a vector read finds at most its size");
    if (flag == 0 && !withDefault) {
      TAVRO_FUZZ_CHECK(values[0] == -999999 && values[1] == -999999, "missing integer vector preset");
    }
  }
  {
    std::array<float, 3> values{};
    const Status s = GetData(std::span<float>(values), id, flag, options,
                             withDefault ? std::optional<float>(1.0f) : std::nullopt);
    TAVRO_FUZZ_CHECK(IsStatus(s), "status code");
    TAVRO_FUZZ_CHECK(flag >= 0 && flag <= 3, "a vector read finds at most its size");
  }
  {
    std::array<double, 1> values{};
    const Status s = GetData(std::span<double>(values), id, flag, options,
                             withDefault ? std::optional<double>(1.0) : std::nullopt);
    TAVRO_FUZZ_CHECK(IsStatus(s), "status code");
    TAVRO_FUZZ_CHECK(flag >= 0 && flag <= 1, "a vector read finds at most its size");
  }
}

void ReadLogical(std::int32_t id, const GetDataOptions& options, bool withDefault) {
  std::int32_t flag = -1;
  bool value = true;
  const Status s = GetData(value, id, flag, options, withDefault ? std::optional<bool>(true) : std::nullopt);
  CheckScalarFlag(s, flag, options, "logical");
  if (flag == 0 && !withDefault) TAVRO_FUZZ_CHECK(!value, "a missing logical is false");
}

// The keyword part of a line as the reader splits it: the text before the first ":", or the first word.
std::string KeywordOf(std::string_view line) {
  const std::size_t colon = line.find(':');
  std::string_view keyword =
      colon != std::string_view::npos ? line.substr(0, colon) : line.substr(0, line.find(' '));
  return std::string(text::Trim(keyword));
}

std::vector<std::string> KeywordsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> keywords = {"ILB_IUB", "NO_SUCH_KEYWORD"};
  for (const auto& line : lines) {
    if (keywords.size() >= kMaxKeywords) break;
    std::string keyword = KeywordOf(line);
    if (!keyword.empty() && std::find(keywords.begin(), keywords.end(), keyword) == keywords.end())
      keywords.push_back(std::move(keyword));
  }
  return keywords;
}

struct Marks {
  std::string begin;
  std::string end;
};

// The marks of the grid files, then begin marks found in the file, each with the end mark a writer of that
// file would most likely use, and with the next mark-like word of the file.
std::vector<Marks> MarksOf(const std::vector<std::string>& lines) {
  std::vector<Marks> marks = {{"<BeginGridData2D>", "<EndGridData2D>"},
                              {"<BeginXX>", "<EndXX>"},
                              {"<BeginYY>", "<EndYY>"},
                              {"<CornersXY>", "<\\CornersXY>"},
                              {"<begin>", "<end>"}};
  std::vector<std::string> found;
  for (const auto& line : lines) {
    std::string word = KeywordOf(line);
    if (word.size() < 2 || word.front() != '<') continue;
    if (std::find(found.begin(), found.end(), word) == found.end()) found.push_back(std::move(word));
    if (found.size() >= 2 * kMaxFoundMarks) break;
  }
  for (std::size_t k = 0; k < found.size() && k < kMaxFoundMarks; ++k) {
    std::string end = found[k];
    if (const std::size_t at = end.find("Begin"); at != std::string::npos) {
      end.replace(at, 5, "End");
    } else {
      end.insert(1, "\\");
    }
    marks.push_back({found[k], end});
    if (k + 1 < found.size()) marks.push_back({found[k], found[k + 1]});
  }
  return marks;
}

// Reads the data lines first+1 .. last-1 of a block by line number, and its keywords in `searchType`.
void ReadBlockLines(std::int32_t id, std::int32_t first, std::int32_t last, std::int32_t searchType,
                    const Session& session) {
  for (std::int32_t n = first + 1; n < last && n <= first + kMaxBlockLinesRead; ++n) {
    std::int32_t flag = 0;
    float value = 0.0f;
    const Status real = GetData(value, id, flag, ByLine(n));
    CheckScalarFlag(real, flag, ByLine(n), "block real");
    std::array<float, 2> pair{};
    TAVRO_FUZZ_CHECK(IsStatus(GetData(std::span<float>(pair), id, flag, ByLine(n))), "status code");
    std::int32_t integer = 0;
    const Status whole = GetData(integer, id, flag, ByLine(n));
    CheckScalarFlag(whole, flag, ByLine(n), "block integer");
  }
  for (std::int32_t n = first + 1; n < last && n <= first + 4; ++n) {
    if (n > static_cast<std::int32_t>(session.lines().size())) break;
    const std::string keyword = KeywordOf(session.lines()[static_cast<std::size_t>(n - 1)]);
    if (keyword.empty()) continue;
    std::int32_t flag = 0;
    std::string value;
    const GetDataOptions options = ByKeyword(keyword, searchType);
    const Status string = GetData(value, id, flag, options);
    CheckScalarFlag(string, flag, options, "block keyword string");
    float real = 0.0f;
    const Status number = GetData(real, id, flag, options);
    CheckScalarFlag(number, flag, options, "block keyword real");
  }
}

// A walk over every block with the outer marks, the blocks inside each with the inner marks, and the blocks
// inside those with the innermost marks.
void WalkBlocks(std::int32_t id, const Marks& outer, const Marks& inner, const Marks& innermost,
                const Session& session) {
  const std::int32_t lines = session.lineCount();
  TAVRO_FUZZ_CHECK(RestartBufferSearch(id) == STATUS_OK, "RestartBufferSearch on an idle instance");
  std::int32_t client = 0;
  std::int32_t previousStart = 0;
  std::int32_t previousEnd = 0;
  bool ended = false;
  for (std::int32_t walk = 0; walk <= lines + 1; ++walk) {
    bool found = false;
    std::int32_t first = 0;
    std::int32_t last = 0;
    TAVRO_FUZZ_CHECK(LookForBlock(id, client, outer.begin, outer.end, found, &first, &last) == STATUS_OK,
                     "the holder walks");
    if (!found) {
      ended = true;
      break;
    }
    TAVRO_FUZZ_CHECK(1 <= first && first < last && last <= lines, "a block lies inside the file");
    TAVRO_FUZZ_CHECK(first > previousStart && first >= previousEnd, "a walk moves forward");
    previousStart = first;
    previousEnd = last;

    std::int32_t start = 0;
    std::int32_t end = 0;
    TAVRO_FUZZ_CHECK(GetBlockSize(id, client, start, end) == STATUS_OK && start == first && end == last,
                     "GetBlockSize gives the current block");
    bool otherFound = true;
    std::int32_t otherFirst = -5;
    std::int32_t otherClient = client + 1;
    TAVRO_FUZZ_CHECK(LookForBlock(id, otherClient, outer.begin, outer.end, otherFound, &otherFirst) ==
                             STATUS_BLOCK_TAKEN &&
                         otherFound && otherFirst == -5 && otherClient == client + 1,
                     "another client is refused and changes nothing");

    ReadBlockLines(id, first, last, FromBlock, session);

    TAVRO_FUZZ_CHECK(RestartBlockSearch(id, client) == STATUS_OK, "the holder restarts the inner walk");
    std::int32_t previousInner = first;
    bool innerEnded = false;
    for (std::int32_t k = 0; k <= last - first; ++k) {
      bool innerFound = false;
      std::int32_t innerFirst = 0;
      std::int32_t innerLast = 0;
      TAVRO_FUZZ_CHECK(LookForBlockInBlock(id, client, inner.begin, inner.end, innerFound, &innerFirst,
                                           &innerLast) == STATUS_OK,
                       "the holder walks inside");
      if (!innerFound) {
        innerEnded = true;
        break;
      }
      TAVRO_FUZZ_CHECK(first < innerFirst && innerFirst < innerLast && innerLast < last,
                       "an inner block lies inside its outer block");
      TAVRO_FUZZ_CHECK(innerFirst > previousInner, "an inner walk moves forward");
      previousInner = innerLast;
      ReadBlockLines(id, innerFirst, innerLast, FromBlockInBlock, session);

      std::int32_t previousInnermost = innerFirst;
      bool innermostEnded = false;
      for (std::int32_t m = 0; m <= innerLast - innerFirst; ++m) {
        bool innermostFound = false;
        std::int32_t innermostFirst = 0;
        std::int32_t innermostLast = 0;
        TAVRO_FUZZ_CHECK(
            LookForBlockInBlockInBlock(id, client, innermost.begin, innermost.end, innermostFound,
                                       &innermostFirst, &innermostLast) == STATUS_OK,
            "the holder walks innermost");
        if (!innermostFound) {
          innermostEnded = true;
          break;
        }
        TAVRO_FUZZ_CHECK(
            innerFirst < innermostFirst && innermostFirst < innermostLast && innermostLast < innerLast,
            "an innermost block lies inside its inner block");
        TAVRO_FUZZ_CHECK(innermostFirst > previousInnermost, "an innermost walk moves forward");
        previousInnermost = innermostLast;
      }
      TAVRO_FUZZ_CHECK(innermostEnded, "an innermost walk ends");
    }
    TAVRO_FUZZ_CHECK(innerEnded, "an inner walk ends");
  }
  TAVRO_FUZZ_CHECK(ended, "a walk ends");
  TAVRO_FUZZ_CHECK(Block_Unlock(id, client) == STATUS_OK, "the holder unlocks");
  TAVRO_FUZZ_CHECK(Block_Unlock(id, client) == STATUS_BLOCK_NOT_HELD, "a second unlock finds no holder");
  std::int32_t nobody = 0;
  bool found = false;
  TAVRO_FUZZ_CHECK(LookForBlockInBlock(id, nobody, inner.begin, inner.end, found) == STATUS_UNFINISHED,
                   "an inner walk needs the lock");
}

// A model of the reader, written straight from the rules of the file syntax, to compare the reader with:
// the stored lines, the line scanner, the keyword search and the outer block walk. Each answer is either a
// result or the stop the reader must give.
namespace model {

constexpr std::size_t kColumns = 256;
constexpr std::string_view kScanStop = "Subroutine ScanLine; Module ModuleEnterData. ERR01.";
constexpr std::string_view kDelimiterStop = "Subroutine LookForLineInBlock; Module ModuleEnterData. ERR02.";

struct Stopped {
  std::string_view message;
};

// The stored lines of a file, or false when a line has more than 256 significant characters (the load
// stops). Lines end at LF; a CR right before it (or before the end of the file) belongs to the line end. A
// UTF-8 byte-order mark at the start of the file is no part of its first line.
bool StoredLines(std::string_view file, std::vector<std::string>& lines) {
  lines.clear();
  if (file.substr(0, 3) == "\xEF\xBB\xBF") file.remove_prefix(3);
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view raw = file.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    if (raw.size() > kColumns) return false;
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    std::string line(raw);
    std::replace(line.begin(), line.end(), '\t', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

// DelimiterPos of a stored line (blank-padded to 256 columns), or the scanner's stop.
std::int32_t Scan(const std::string& line) {
  const auto firstBlank = [&]() -> std::int32_t {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) return static_cast<std::int32_t>(blank + 1);
    return line.size() < kColumns ? static_cast<std::int32_t>(line.size() + 1) : 0;
  };
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return firstBlank();
  const auto p = static_cast<std::int32_t>(colon + 1);
  const auto length = static_cast<std::int32_t>(line.size());
  if (p < length && (line[colon + 1] == '/' || line[colon + 1] == '\\')) return firstBlank();
  if (p == length) throw Stopped{kScanStop};
  return p;
}

std::string KeywordPart(const std::string& line) {
  const std::int32_t p = Scan(line);
  if (p <= 1) return {};
  return line.substr(0, std::min(line.size(), static_cast<std::size_t>(p - 1)));
}

std::string ValuePart(const std::string& line) {
  const std::int32_t p = Scan(line);
  if (p <= 0) return line;
  return line.substr(std::min(line.size(), static_cast<std::size_t>(p)));
}

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The line (1-based) holding `keyword` in lines first..last, 0 when none holds it.
std::int32_t FindKeyword(const std::vector<std::string>& lines, std::string_view keyword, bool caseSensitive,
                         std::int32_t first = 1, std::int32_t last = -1) {
  const std::string_view wanted = text::TrimRight(keyword);
  if (last < 0) last = static_cast<std::int32_t>(lines.size());
  for (auto n = static_cast<std::size_t>(first - 1); n < static_cast<std::size_t>(last); ++n) {
    const std::string part = KeywordPart(lines[n]);
    const std::string_view candidate = text::TrimRight(part);
    if (candidate.size() != wanted.size()) continue;
    if (caseSensitive ? candidate != wanted : Folded(candidate) != Folded(wanted)) continue;
    if (lines[n].find(':') == std::string::npos) throw Stopped{kDelimiterStop};
    return static_cast<std::int32_t>(n + 1);
  }
  return 0;
}

std::string FirstWord(const std::vector<std::string>& lines, std::int32_t n) {
  return std::string(text::Trim(KeywordPart(lines[static_cast<std::size_t>(n - 1)])));
}

// The first block with these marks whose begin mark lies in from..to and whose end mark follows before
// `to` and before any other begin mark; {0, 0} when there is none.
std::pair<std::int32_t, std::int32_t> NextBlock(const std::vector<std::string>& lines,
                                                std::string_view beginMark, std::string_view endMark,
                                                std::int32_t from, std::int32_t to) {
  const std::string_view begin = text::Trim(beginMark);
  const std::string_view end = text::Trim(endMark);
  std::int32_t b = 0;
  for (std::int32_t n = std::max(from, 1); n <= to && b == 0; ++n)
    if (FirstWord(lines, n) == begin) b = n;
  if (b == 0) return {0, 0};
  for (std::int32_t n = b + 1; n <= to; ++n) {
    const std::string word = FirstWord(lines, n);
    if (word == begin) break;
    if (word == end) return {b, n};
  }
  return {0, 0};
}

// The blocks inside the outer block first..last, in order: each search starts after the block before.
std::vector<std::pair<std::int32_t, std::int32_t>> InnerBlocks(const std::vector<std::string>& lines,
                                                               std::string_view beginMark,
                                                               std::string_view endMark, std::int32_t first,
                                                               std::int32_t last) {
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
  std::int32_t from = first + 1;
  while (true) {
    const auto block = NextBlock(lines, beginMark, endMark, from, last - 1);
    if (block.first == 0) return blocks;
    blocks.push_back(block);
    from = block.second + 1;
  }
}

}  // namespace model

// The reader against the model: stored lines, keyword search and values, outer block walks.
void CompareWithModel(std::int32_t id, const std::vector<std::string>& lines,
                      const std::vector<std::string>& keywords, const std::vector<Marks>& marks) {
  std::int32_t count = 0;
  TAVRO_FUZZ_CHECK(GetBufferLineCount(id, count) == STATUS_OK, "line count");
  TAVRO_FUZZ_CHECK(count == static_cast<std::int32_t>(lines.size()), "the file has the model's lines");
  for (std::int32_t n = 1; n <= count; ++n) {
    std::string line;
    GetBufferLine(id, n, line);
    TAVRO_FUZZ_CHECK(line == lines[static_cast<std::size_t>(n - 1)],
                     "a line is stored as the model stores it");
  }

  for (const auto& keyword : keywords) {
    for (const bool caseSensitive : {true, false}) {
      std::string expectedStop;
      std::string expectedValue = "************";
      std::int32_t expectedFlag = 0;
      try {
        const std::int32_t n = model::FindKeyword(lines, keyword, caseSensitive);
        if (n > 0) {
          expectedFlag = 1;
          expectedValue = std::string(text::Trim(model::ValuePart(lines[static_cast<std::size_t>(n - 1)])));
        }
      } catch (const model::Stopped& stopped) {
        expectedStop = stopped.message;
      }
      std::string stop;
      std::string value;
      std::int32_t flag = -1;
      try {
        GetData(value, id, flag, ByKeyword(keyword, FromFile, caseSensitive));
      } catch (const Stop& actual) {
        stop = actual.message();
      }
      TAVRO_FUZZ_CHECK(stop == expectedStop, "a keyword search stops where the model stops");
      if (!stop.empty()) throw Stop(stop);  // as the program would; the next step starts afresh
      TAVRO_FUZZ_CHECK(flag == expectedFlag, "a keyword is found where the model finds it");
      TAVRO_FUZZ_CHECK(value == expectedValue, "a keyword's value is the model's");
    }
  }

  // Each outer walk, with the keywords of each block searched in the block, and the walk inside each block
  // with the next marks of the list. Walked and modelled in the same order, so that both meet a stop at the
  // same point.
  using Blocks = std::vector<std::pair<std::int32_t, std::int32_t>>;
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const Marks& mark = marks[m];
    const Marks& inner = marks[(m + 1) % marks.size()];
    std::string expectedStop;
    Blocks expected;
    std::vector<Blocks> expectedInner;
    std::vector<std::string> expectedValues;  // the value of each keyword in each block, "-" when absent
    try {
      // The model's blocks come one search at a time, as the walk meets them, so that a stop falls at the
      // same point of both.
      std::int32_t from = 1;
      while (true) {
        const auto block =
            model::NextBlock(lines, mark.begin, mark.end, from, static_cast<std::int32_t>(lines.size()));
        if (block.first == 0) break;
        expected.push_back(block);
        from = block.second;
        for (const auto& keyword : keywords) {
          const std::int32_t line = model::FindKeyword(lines, keyword, true, block.first, block.second);
          expectedValues.push_back(
              line > 0 ? std::string(text::Trim(model::ValuePart(lines[static_cast<std::size_t>(line - 1)])))
                       : std::string("-"));
        }
        expectedInner.push_back(model::InnerBlocks(lines, inner.begin, inner.end, block.first, block.second));
      }
    } catch (const model::Stopped& stopped) {
      expectedStop = stopped.message;
    }
    std::string stop;
    Blocks walked;
    std::vector<Blocks> walkedInner;
    std::vector<std::string> foundValues;
    std::int32_t client = 0;
    try {
      TAVRO_FUZZ_CHECK(RestartBufferSearch(id) == STATUS_OK, "RestartBufferSearch");
      for (std::int32_t k = 0; k <= count + 1; ++k) {
        bool found = false;
        std::int32_t first = 0;
        std::int32_t last = 0;
        LookForBlock(id, client, mark.begin, mark.end, found, &first, &last);
        if (!found) break;
        walked.emplace_back(first, last);
        for (const auto& keyword : keywords) {
          std::string value;
          std::int32_t flag = 0;
          GetData(value, id, flag, ByKeyword(keyword, FromBlock));
          foundValues.push_back(flag == 1 ? value : std::string("-"));
        }
        Blocks innerBlocks;
        for (std::int32_t j = 0; j <= last - first; ++j) {
          bool innerFound = false;
          std::int32_t innerFirst = 0;
          std::int32_t innerLast = 0;
          LookForBlockInBlock(id, client, inner.begin, inner.end, innerFound, &innerFirst, &innerLast);
          if (!innerFound) break;
          innerBlocks.emplace_back(innerFirst, innerLast);
        }
        walkedInner.push_back(std::move(innerBlocks));
      }
      TAVRO_FUZZ_CHECK(Block_Unlock(id, client) == STATUS_OK, "the holder unlocks");
    } catch (const Stop& actual) {
      stop = actual.message();
    }
    TAVRO_FUZZ_CHECK(stop == expectedStop, "a block walk stops where the model stops");
    if (!stop.empty()) throw Stop(stop);
    TAVRO_FUZZ_CHECK(walked == expected, "a block walk finds the model's blocks");
    TAVRO_FUZZ_CHECK(foundValues == expectedValues, "a keyword in a block has the model's value");
    TAVRO_FUZZ_CHECK(walkedInner == expectedInner, "a walk inside a block finds the model's blocks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kFileName, std::string_view(reinterpret_cast<const char*>(data), size));
  const fuzz::InScratchDir inScratch;
  const console::ConsoleCapture quiet;

  Session session;
  // By line number: every line read (and the lines just outside the file), as every type.
  for (const bool withDefault : {false, true}) {
    session.Step([&](std::int32_t id) {
      for (std::int32_t n = 0; n <= std::min(session.lineCount(), kMaxLinesRead) + 1; ++n)
        ReadEveryType(id, ByLine(n), withDefault);
    });
  }
  session.Step([&](std::int32_t id) {
    for (std::int32_t n = 1; n <= std::min(session.lineCount(), kMaxLinesRead); ++n) {
      std::int32_t flag = 0;
      std::string value;
      TAVRO_FUZZ_CHECK(GetData(value, id, flag, ByLine(n)) == STATUS_OK && flag == 1, "string by line");
      TAVRO_FUZZ_CHECK(value == text::Trim(session.lines()[static_cast<std::size_t>(n - 1)]),
                       "a string read by line is the stored line");
    }
  });
  session.Step([&](std::int32_t id) {
    for (std::int32_t n = 1; n <= std::min(session.lineCount(), kMaxLinesRead); ++n)
      ReadLogical(id, ByLine(n), false);
  });

  // By keyword over the whole file, both letter cases, with and without a default; a notice for a missing
  // keyword goes to the message log.
  const std::vector<std::string> keywords = KeywordsOf(session.lines());
  for (const bool caseSensitive : {true, false}) {
    for (const bool withDefault : {false, true}) {
      session.Step(
          [&](std::int32_t id) {
            for (const auto& keyword : keywords) {
              GetDataOptions options = ByKeyword(keyword, FromFile, caseSensitive);
              if (!withDefault) options.text = "fuzzed keyword";
              ReadEveryType(id, options, withDefault);
            }
          },
          true);
    }
    session.Step(
        [&](std::int32_t id) {
          for (const auto& keyword : keywords)
            ReadLogical(id, ByKeyword(keyword, FromFile, caseSensitive), false);
        },
        true);
  }
  // Keyword reads outside any block find nothing.
  session.Step([&](std::int32_t id) {
    TAVRO_FUZZ_CHECK(RestartBufferSearch(id) == STATUS_OK, "RestartBufferSearch");
    for (const auto& keyword : keywords) {
      for (const std::int32_t searchType : {FromBlock, FromBlockInBlock}) {
        std::int32_t flag = -1;
        std::int32_t value = 0;
        GetData(value, id, flag, ByKeyword(keyword, searchType));
        TAVRO_FUZZ_CHECK(flag == 0 && value == -999999, "no block, no keyword");
      }
    }
  });
  // A string field shorter than the value stops.
  session.Step(
      [&](std::int32_t id) {
        for (const auto& keyword : keywords) {
          GetDataOptions options = ByKeyword(keyword, FromFile);
          options.capacity = 8;
          std::int32_t flag = 0;
          std::string value;
          GetData(value, id, flag, options);
          TAVRO_FUZZ_CHECK(value.size() <= 8, "a string fits its field");
        }
      },
      true);

  // The reader against the model of the file syntax.
  const std::vector<Marks> marks = MarksOf(session.lines());
  std::vector<std::string> modelLines;
  const bool loads =
      model::StoredLines(std::string_view(reinterpret_cast<const char*>(data), size), modelLines);
  TAVRO_FUZZ_CHECK(loads == !session.loadStops(), "a file loads when the model loads it");
  session.Step([&](std::int32_t id) { CompareWithModel(id, modelLines, keywords, marks); });

  // Block walks.
  for (std::size_t k = 0; k < marks.size(); ++k) {
    session.Step(
        [&](std::int32_t id) {
          WalkBlocks(id, marks[k], marks[(k + 1) % marks.size()], marks[(k + 2) % marks.size()], session);
        },
        true);
  }
  return 0;
}
