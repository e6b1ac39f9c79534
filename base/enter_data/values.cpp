// Keyword values: the line scanner, the keyword search and the GetData variants.
//
// A read by line number (how a grid file delivers its millions of values) parses straight from the stored
// line with the list reader: no copy of the line, no heap allocation and no stream. Only reads by keyword
// render texts, for the used-keywords log.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace enter_data {
namespace {

// Presets of the variants: the fill values of the system. The 64-bit preset is the 32-bit fill widened, as a
// 64-bit variable assigned from the 32-bit constant holds it.
constexpr std::int32_t kIntegerPreset = kIntFill;
constexpr float kRealPreset = kRealFill;
constexpr double kDoublePreset = static_cast<double>(kRealPreset);
constexpr std::string_view kStringPreset = kTextFill;
constexpr std::string_view kUnknownClient = "Unknown Client";
constexpr std::string_view kNoDefault = "Do not have";

// The log texts are fixed fields of this many characters before the log cuts them to its columns.
constexpr std::size_t kLogTextLength = 128;
constexpr std::size_t kTimeLogTextLength = 256;

// The two stops of a variant, ERR01 for neither keyword nor line number and ERR02 for both, with the
// routine and module their messages name.
struct VariantMessages {
  std::string_view routine;
  std::string_view module;
  std::string_view neither;
  std::string_view both;
};

constexpr VariantMessages kStringMessages{"GetData (ReadString_New)", "ModuleEnter_Data",
                                          "GetData (ReadString_New); ModuleEnter_Data. ERR01.",
                                          "GetData (ReadString_New); ModuleEnter_Data. ERR02."};
constexpr VariantMessages kIntegerMessages{"GetData (ReadInteger_New)", "ModuleEnter_Data",
                                           "GetData (ReadInteger_New); ModuleEnter_Data. ERR01.",
                                           "GetData (ReadInteger_New); ModuleEnter_Data. ERR02."};
constexpr VariantMessages kRealMessages{"GetData (ReadReal_New)", "ModuleEnter_Data",
                                        "GetData (ReadReal_New); ModuleEnter_Data. ERR01.",
                                        "GetData (ReadReal_New); ModuleEnter_Data. ERR02."};
constexpr VariantMessages kDoubleMessages{"GetData (ReadDble_New)", "ModuleEnter_Data",
                                          "GetData (ReadDble_New); ModuleEnter_Data. ERR01.",
                                          "GetData (ReadDble_New); ModuleEnter_Data. ERR02."};
constexpr VariantMessages kLogicalMessages{"GetData (ReadLogical_New)", "ModuleEnter_Data",
                                           "GetData (ReadLogical_New); ModuleEnter_Data. ERR01.",
                                           "GetData (ReadLogical_New); ModuleEnter_Data. ERR02."};
constexpr VariantMessages kTimeMessages{"GetData (ReadTime)", "ModuleEnterData",
                                        "Subroutine GetData (ReadTime); module ModuleEnterData. ERR01.",
                                        "Subroutine GetData (ReadTime); module ModuleEnterData. ERR02."};
constexpr VariantMessages kIntegerVectorMessages{"ReadIntegerVector_New", "ModuleEnter_Data",
                                                 "Error 01 ReadIntegerVector_New - ModuleEnter_Data",
                                                 "Error 02 ReadIntegerVector_New - ModuleEnter_Data"};
constexpr VariantMessages kRealVectorMessages{"ReadRealVector_New", "ModuleEnter_Data",
                                              "Error 01 ReadRealVector_New - ModuleEnter_Data",
                                              "Error 02 ReadRealVector_New - ModuleEnter_Data"};
constexpr VariantMessages kDoubleVectorMessages{"ReadDbleVector_New", "ModuleEnter_Data",
                                                "Error 01 ReadDbleVector_New - ModuleEnter_Data",
                                                "Error 02 ReadDbleVector_New - ModuleEnter_Data"};

constexpr char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// What a search by keyword or a read by line number found.
struct ValueLine {
  bool found = false;
  std::string_view value;  // the value part of the line
};

// Argument check, then the line: by keyword through the search, or the buffer line itself, whose whole text
// is the value (DelimiterPos 0). A line number outside the buffer reads as an empty line.
ValueLine FindValue(EnterDataRecord& record, const GetDataOptions& options, std::int32_t& flag,
                    const VariantMessages& messages) {
  const bool byKeyword = options.keyword.has_value();
  const bool byLine = options.bufferLineNumber.has_value();
  if (!byKeyword && !byLine) StopWithMessage(messages.routine, messages.module, "ERR01", messages.neither);
  if (byKeyword && byLine) StopWithMessage(messages.routine, messages.module, "ERR02", messages.both);
  if (byLine) {
    flag = 1;
    return {true, record.Buffer.line(*options.bufferLineNumber)};
  }
  LineRecord line;
  LookForLineInBlock(record, *options.keyword, line, options.searchType, flag, options.caseSensitive);
  if (flag == 0) return {};
  return {true, ValuePart(line.text, line.delimiterPos)};
}

// A missing keyword without default: the notice in the message log when the caller described the keyword.
void NoteMissing(const GetDataOptions& options) {
  if (!options.text) return;
  LogMissingKeyword(options.keyword.value_or(std::string_view{}), *options.text);
}

void LogUse(const GetDataOptions& options, std::string_view defaultText, std::string_view valueText,
            std::size_t textLength = kLogTextLength) {
  LogKeywordUse(*options.keyword, options.searchType, options.clientName.value_or(kUnknownClient),
                defaultText.substr(0, std::min(defaultText.size(), textLength)), options.caseSensitive,
                valueText.substr(0, std::min(valueText.size(), textLength)));
}

// The list form of a 64-bit real, as a list-directed write lays it out: 17 significant digits in a field of
// 25, plain decimals for magnitudes (after rounding to 17 digits) from 0.1 up to but not including 1e17,
// otherwise d.ddddddddddddddddE+eee. Plain decimals always carry the point: 1e16 is "10000000000000000.".
void AppendDouble(std::string& out, double x) {
  char text[48];
  std::size_t length = 0;
  if (std::isnan(x)) {
    std::memcpy(text, "NaN", 3);
    length = 3;
  } else if (std::isinf(x)) {
    const std::string_view inf = x < 0 ? "-Infinity" : "Infinity";
    std::memcpy(text, inf.data(), inf.size());
    length = inf.size();
  } else {
    char scientific[40];
    const auto sci =
        std::to_chars(scientific, scientific + sizeof scientific, x, std::chars_format::scientific, 16);
    const std::string_view s(scientific, static_cast<std::size_t>(sci.ptr - scientific));
    const std::size_t e = s.find('e');
    int exponent10 = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent10);
    if (x == 0.0) exponent10 = 0;
    if (exponent10 >= -1 && exponent10 <= 16) {
      const int decimals = 16 - exponent10;
      const auto fixed = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
      length = static_cast<std::size_t>(fixed.ptr - text);
      if (decimals == 0) text[length++] = '.';
    } else {
      std::memcpy(text, s.data(), e);
      length = e;
      text[length++] = 'E';
      text[length++] = exponent10 < 0 ? '-' : '+';
      char digits[8];
      const auto d = std::to_chars(digits, digits + sizeof digits, std::abs(exponent10));
      const auto count = static_cast<std::size_t>(d.ptr - digits);
      for (std::size_t k = count; k < 3; ++k) text[length++] = '0';
      std::memcpy(text + length, digits, count);
      length += count;
    }
  }
  constexpr std::size_t kWidth = 25;
  if (length < kWidth) out.append(kWidth - length, ' ');
  out.append(text, length);
}

// One value in list form, appended to `out` (the caller starts the line with its blank).
void AppendValue(std::string& out, std::int32_t v) { console::AppendItem(out, v); }
void AppendValue(std::string& out, float v) { console::AppendItem(out, v); }
void AppendValue(std::string& out, double v) { AppendDouble(out, v); }

template <class T>
std::string ValueText(T v) {
  std::string out = " ";
  AppendValue(out, v);
  return out;
}

// The list form of vector elements; a single blank for none. Elements beyond the log text length are left
// out.
template <class T>
std::string ValuesText(std::span<const T> values) {
  std::string out = " ";
  for (const T v : values) {
    if (out.size() >= kLogTextLength) break;
    AppendValue(out, v);
  }
  return out;
}

bool EndedBySlash(const text::ListReader& reader) {
  return !reader.Rest().empty() && reader.Rest().front() == '/';
}

// One value read in free form. A null value, or a '/' before any value, leaves the preset and is no error
// (the list-directed read leaves the variable alone); no value at all is.
template <class T>
Status ParseScalar(std::string_view text, T& value) {
  text::ListReader reader(text);
  T read = value;
  switch (reader.Next(read)) {
    case text::ReadResult::Ok:
      value = read;
      return STATUS_OK;
    case text::ReadResult::End:
      return EndedBySlash(reader) ? STATUS_OK : STATUS_VALUE_UNREADABLE;
    case text::ReadResult::Unreadable:
      break;
  }
  return STATUS_VALUE_UNREADABLE;
}

template <class T>
Status ReadScalar(T& value, T preset, std::int32_t enterDataId, std::int32_t& flag,
                  const GetDataOptions& options, std::optional<T> defaultValue,
                  const VariantMessages& messages) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  value = preset;
  flag = 0;
  const ValueLine line = FindValue(*record, options, flag, messages);
  Status status = STATUS_OK;
  if (!line.found) {
    if (defaultValue) {
      value = *defaultValue;
    } else {
      NoteMissing(options);
    }
  } else {
    status = ParseScalar(line.value, value);
  }
  if (options.keyword)
    LogUse(options, defaultValue ? ValueText(*defaultValue) : std::string(kNoDefault), ValueText(value));
  return status;
}

// Words of a value text separated by blanks only (commas do not separate words here).
std::size_t CountWords(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t words = 1;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] != ' ' && text[i + 1] == ' ') ++words;
  return words;
}

template <class T>
Status ReadVector(std::span<T> values, T preset, std::int32_t enterDataId, std::int32_t& flag,
                  const GetDataOptions& options, std::optional<T> defaultValue,
                  const VariantMessages& messages, Status missingStatus) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  std::fill(values.begin(), values.end(), preset);
  flag = 0;
  const ValueLine line = FindValue(*record, options, flag, messages);
  const auto defaultText = [&] { return defaultValue ? ValueText(*defaultValue) : std::string(kNoDefault); };

  if (!line.found) {
    Status status = STATUS_OK;
    if (defaultValue) {
      std::fill(values.begin(), values.end(), *defaultValue);
    } else {
      NoteMissing(options);
      status = missingStatus;
    }
    if (options.keyword) LogUse(options, defaultText(), ValuesText(std::span<const T>(values)));
    return status;
  }

  const std::string_view text = text::Trim(line.value);
  const std::size_t words = CountWords(text);
  const std::size_t count = std::min(values.size(), words);
  text::ListReader reader(text);
  for (std::size_t k = 0; k < count; ++k) {
    const text::ReadResult result = reader.Next(values[k]);
    if (result == text::ReadResult::Ok) continue;
    if (result == text::ReadResult::End && EndedBySlash(reader)) break;  // the rest keep their presets
    return STATUS_UNFINISHED;
  }
  flag = static_cast<std::int32_t>(count);
  if (options.keyword) LogUse(options, defaultText(), ValuesText(std::span<const T>(values.first(count))));
  return words == values.size() ? STATUS_OK : STATUS_VALUE_UNREADABLE;
}

// An integer actually written in the text: a null value or a '/' gives none. Reading with two different
// presets tells a null value (which leaves either preset) from a written number.
bool ReadWrittenInteger(std::string_view text, std::int32_t& number) {
  std::int32_t a = 0;
  std::int32_t b = 1;
  if (text::ReadFirst(text, a) != text::ReadResult::Ok || text::ReadFirst(text, b) != text::ReadResult::Ok)
    return false;
  if (a != b) return false;
  number = a;
  return true;
}

std::string DateTimeText(const DateTime& v) {
  return console::ListText(v.year, v.month, v.day, v.hour, v.minute, v.second);
}

}  // namespace

std::int32_t ScanLine(std::string_view line, bool* foundDelimiter) {
  const KeywordLineSplit split = SplitKeywordLine(line);
  if (split.endsWithColon) {
    console::ListLine("Found : at the end of line.");
    console::ListLine("Line: ", line);
    StopWithMessage("Subroutine ScanLine; Module ModuleEnterData. ERR01.");
  }
  if (foundDelimiter != nullptr) *foundDelimiter = split.hasColon;
  return split.position;
}

std::string_view KeywordPart(std::string_view line, std::int32_t delimiterPos) {
  if (delimiterPos <= 1) return {};
  return line.substr(0, std::min(line.size(), static_cast<std::size_t>(delimiterPos - 1)));
}

std::string_view ValuePart(std::string_view line, std::int32_t delimiterPos) {
  if (delimiterPos <= 0) return line;
  return line.substr(std::min(line.size(), static_cast<std::size_t>(delimiterPos)));
}

std::int32_t BufferDelimiter(EnterDataRecord& record, std::int32_t n) {
  std::int32_t position = record.Buffer.delimiterPos(n);
  if (position == kUnset) {
    position = ScanLine(record.Buffer.line(n));
    record.Buffer.setDelimiterPos(n, position);
  }
  return position;
}

void LookForLineInBlock(EnterDataRecord& record, std::string_view keyword, LineRecord& line,
                        std::int32_t searchType, std::int32_t& flag, bool caseSensitive) {
  line = LineRecord{};
  flag = 0;
  std::int32_t first = kUnset;
  std::int32_t last = kUnset;
  switch (searchType) {
    case FromFile:
      first = 1;
      last = record.BufferLines();
      break;
    case FromBlock:
      first = record.BlockStart;
      last = record.BlockEnd;
      break;
    case FromBlockInBlock:
      first = record.InnerBlockStart;
      last = record.InnerBlockEnd;
      break;
    default:
      console::ListLine();
      console::ListLine("Error SearchType_ = 0. ");
      StopWithMessage("Subroutine LookForLineInBlock; Module ModuleEnterData. ERR01.");
  }
  if (last < first) return;
  first = std::max(first, 1);
  last = std::min(last, record.BufferLines());

  const std::string_view wanted = text::TrimRight(keyword);
  // Most keys are words: only the lines that can hold a word are looked at (a grid file's millions of value
  // lines are passed over), in the same order, so the first match and any stop are those of a full walk.
  const bool keyLinesOnly = LineBuffer::SearchesKeyLines(wanted);
  const auto next = [&](std::int32_t n) { return keyLinesOnly ? record.Buffer.NextKeyLine(n) : n; };
  for (std::int32_t n = next(first); n <= last; n = next(n + 1)) {
    const std::string_view text = record.Buffer.line(n);
    const std::int32_t p = BufferDelimiter(record, n);
    const std::string_view candidate = text::TrimRight(KeywordPart(text, p));
    if (candidate.size() != wanted.size()) continue;
    if (caseSensitive ? candidate != wanted : !EqualsFolded(candidate, wanted)) continue;
    if (text.find(':') == std::string_view::npos) {
      console::ListLine("Invalid delimiter between keyword and value.");
      console::ListLine("Line         = ", text);
      console::ListLine("Line Number  = ", n);
      console::ListLine("File         = ", text::Trim(record.FileName));
      StopWithMessage("Subroutine LookForLineInBlock; Module ModuleEnterData. ERR02.");
    }
    line = LineRecord{text, p, n};
    flag = 1;
    return;
  }
}

}  // namespace enter_data

using enter_data::Access;
using enter_data::EnterDataRecord;

KeywordLineSplit SplitKeywordLine(std::string_view line) noexcept {
  // One pass finds the first ":" and any blank before it: most lines are short, and every line of a walked
  // block is scanned.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t colon = kNone;
  std::size_t blank = kNone;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ':') {
      colon = i;
      break;
    }
    if (c == ' ' && blank == kNone) blank = i;
  }
  // The first blank of the 256 columns, counting the padding after the stored text.
  const auto firstBlank = [&]() -> std::int32_t {
    if (blank == kNone && colon != kNone) blank = line.find(' ', colon);
    if (blank != kNone) return static_cast<std::int32_t>(blank + 1);
    return line.size() < enter_data::kMaxLineLength ? static_cast<std::int32_t>(line.size() + 1) : 0;
  };

  KeywordLineSplit split;
  split.hasColon = colon != kNone;
  if (!split.hasColon) {
    split.position = firstBlank();
  } else if (colon + 1 < line.size() && (line[colon + 1] == '/' || line[colon + 1] == '\\')) {
    // A path such as C:/dir or C:\dir: its ":" is no delimiter, the first blank takes its place.
    split.pathColon = true;
    split.position = firstBlank();
  } else {
    split.position = static_cast<std::int32_t>(colon + 1);
    split.endsWithColon = colon + 1 == line.size();
  }
  split.keyword = enter_data::KeywordPart(line, split.position);
  split.value = enter_data::ValuePart(line, split.position);
  return split;
}

Status GetData(std::string& value, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::string_view> defaultValue) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  const std::size_t capacity = options.capacity;
  value.assign(enter_data::kStringPreset.substr(0, std::min(capacity, enter_data::kStringPreset.size())));
  flag = 0;
  const enter_data::ValueLine line =
      enter_data::FindValue(*record, options, flag, enter_data::kStringMessages);
  if (!line.found) {
    if (defaultValue) {
      value.assign(text::TrimRight(defaultValue->substr(0, std::min(capacity, defaultValue->size()))));
    } else {
      enter_data::NoteMissing(options);
    }
  } else {
    const std::string_view text = text::Trim(line.value);
    if (text.size() > capacity) StopWithMessage("GetData (ReadString_New); ModuleEnter_Data. ERR04.");
    value.assign(text);
  }
  if (options.keyword) enter_data::LogUse(options, defaultValue.value_or(enter_data::kNoDefault), value);
  return STATUS_OK;
}

Status GetData(std::int32_t& value, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::int32_t> defaultValue) {
  return enter_data::ReadScalar(value, enter_data::kIntegerPreset, enterDataId, flag, options, defaultValue,
                                enter_data::kIntegerMessages);
}

Status GetData(float& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<float> defaultValue) {
  return enter_data::ReadScalar(value, enter_data::kRealPreset, enterDataId, flag, options, defaultValue,
                                enter_data::kRealMessages);
}

Status GetData(double& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<double> defaultValue) {
  return enter_data::ReadScalar(value, enter_data::kDoublePreset, enterDataId, flag, options, defaultValue,
                                enter_data::kDoubleMessages);
}

Status GetData(bool& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<bool> defaultValue) {
  flag = 0;
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  const enter_data::ValueLine line =
      enter_data::FindValue(*record, options, flag, enter_data::kLogicalMessages);
  Status status = STATUS_OK;
  if (!line.found) {
    value = defaultValue.value_or(false);
    if (!defaultValue) enter_data::NoteMissing(options);
  } else {
    // Only a written 0 or 1 is a logical: anything that is no integer is reported instead of being taken as
    // true, so a mistyped switch cannot turn an option on.
    value = false;
    std::int32_t number = 0;
    if (!enter_data::ReadWrittenInteger(line.value, number)) {
      status = STATUS_VALUE_UNREADABLE;
    } else if (number == 1) {
      value = true;
    } else if (number != 0) {
      console::ListLine();
      console::ListLine("Value in front of a logical keyword must be 0 or 1.");
      console::ListLine("Keyword: ", options.keyword.value_or(std::string_view{}));
      StopWithMessage("Subroutine GetData (ReadLogical_New); module ModuleEnterData. ERR03.");
    }
  }
  if (options.keyword) {
    const std::string_view defaultText =
        !defaultValue ? enter_data::kNoDefault : (*defaultValue ? "TRUE" : "FALSE");
    enter_data::LogUse(options, defaultText, value ? "TRUE" : "FALSE");
  }
  return status;
}

Status GetData(DateTime& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<DateTime> defaultValue) {
  value = DateTime{};
  flag = 0;
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  const enter_data::ValueLine line = enter_data::FindValue(*record, options, flag, enter_data::kTimeMessages);
  Status status = STATUS_OK;
  if (!line.found) {
    if (defaultValue) {
      value = *defaultValue;
    } else {
      enter_data::NoteMissing(options);
    }
  } else {
    float c[6] = {enter_data::kRealPreset, enter_data::kRealPreset, enter_data::kRealPreset,
                  enter_data::kRealPreset, enter_data::kRealPreset, enter_data::kRealPreset};
    text::ListReader reader(line.value);
    for (float& component : c) {
      const text::ReadResult result = reader.Next(component);
      if (result == text::ReadResult::Ok) continue;
      if (result == text::ReadResult::End && enter_data::EndedBySlash(reader)) break;
      status = STATUS_VALUE_UNREADABLE;
      break;
    }
    if (status == STATUS_OK) SetDate(value, c[0], c[1], c[2], c[3], c[4], c[5]);
  }
  if (options.keyword) {
    const std::string defaultText =
        defaultValue ? enter_data::DateTimeText(*defaultValue) : std::string(enter_data::kNoDefault);
    enter_data::LogUse(options, defaultText, enter_data::DateTimeText(value), enter_data::kTimeLogTextLength);
  }
  return status;
}

Status GetData(std::span<std::int32_t> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::int32_t> defaultValue) {
  return enter_data::ReadVector(values, enter_data::kIntegerPreset, enterDataId, flag, options, defaultValue,
                                enter_data::kIntegerVectorMessages, STATUS_KEYWORD_MISSING);
}

Status GetData(std::span<float> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<float> defaultValue) {
  return enter_data::ReadVector(values, enter_data::kRealPreset, enterDataId, flag, options, defaultValue,
                                enter_data::kRealVectorMessages, STATUS_OK);
}

Status GetData(std::span<double> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<double> defaultValue) {
  return enter_data::ReadVector(values, enter_data::kDoublePreset, enterDataId, flag, options, defaultValue,
                                enter_data::kDoubleVectorMessages, STATUS_OK);
}

namespace enter_data {
namespace {

// The common value line of a grid file, a plain decimal ("1234.567", "-99.00000"), read straight with
// from_chars: the list-directed reader gives the same value for it (the magnitude read the same way, the sign
// applied after). False for anything else, which then goes through the full reader.
bool ReadPlainDecimal(std::string_view text, float& value) {
  const char* first = text.data();
  const char* const last = first + text.size();
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  if (first == last || last - first > 24) return false;
  bool point = false;
  for (const char* p = first; p != last; ++p) {
    if (*p == '.') {
      if (point) return false;
      point = true;
    } else if (*p < '0' || *p > '9') {
      return false;
    }
  }
  float magnitude = 0.0f;
  const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace
}  // namespace enter_data

Status GetLineReals(std::int32_t enterDataId, std::int32_t firstLine, std::span<float> values,
                    std::int64_t& firstUnreadable) {
  firstUnreadable = 0;
  Status state = STATUS_OK;
  const EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  const auto count = static_cast<std::int64_t>(values.size());
  std::atomic<std::int64_t> failed{count};
  // The lines are only read here, so chunks of them parse on several threads at once.
  platform::ParallelRanges(0, count - 1, std::int64_t{platform::ParallelThreads()} * 4, 16384,
                           [&](std::int64_t from, std::int64_t to) {
                             for (std::int64_t k = from; k <= to; ++k) {
                               const std::string_view line =
                                   record->Buffer.line(static_cast<std::int32_t>(firstLine + k));
                               float& value = values[static_cast<std::size_t>(k)];
                               if (enter_data::ReadPlainDecimal(line, value)) continue;
                               value = enter_data::kRealPreset;
                               if (enter_data::ParseScalar(line, value) == STATUS_OK) continue;
                               // The first line that fails, in file order, whichever chunk finds it.
                               std::int64_t seen = failed.load();
                               while (k < seen && !failed.compare_exchange_weak(seen, k)) {
                               }
                               return;
                             }
                           });
  firstUnreadable = failed.load();
  return STATUS_OK;
}

void GetSearchTypes(std::int32_t* fromFile, std::int32_t* fromBlock, std::int32_t* fromBlockInBlock) {
  if (fromFile != nullptr) *fromFile = FromFile;
  if (fromBlock != nullptr) *fromBlock = FromBlock;
  if (fromBlockInBlock != nullptr) *fromBlockInBlock = FromBlockInBlock;
}

}  // namespace tavro
