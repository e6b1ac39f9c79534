// The writer of keyword lines: "KEYWORD<blanks>: value" with the colon in column 25, for files that this
// module reads back.
#include <cmath>
#include <string>

#include "enter_data/enter_data.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/number_text.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

constexpr std::size_t kKeywordField = 24;

std::string LineText(std::string_view keyword, std::string_view valueText) {
  const std::string_view key = text::Trim(keyword);
  const std::string_view value = text::Trim(valueText);
  std::string line;
  if (key.size() > kKeywordField) {
    // A keyword that does not fit its field still gives a readable line, in list form.
    line = console::ListText(key, " : ", value);
  } else {
    line = text::Field(key, kKeywordField);
    line += ": ";
    line += value;
  }
  return line;
}

void WriteLine(std::int32_t unit, std::string_view keyword, std::string_view valueText) {
  platform::WriteUnitLine(unit, LineText(keyword, valueText));
}

std::string Fixed(double value, int w, int d) {
  char field[64];
  return std::string(field, text::FormatFixed(value, w, d, field));
}

std::string IntField10(std::int32_t value) {
  char field[16];
  return std::string(field, text::FormatIntW(value, 10, field));
}

std::string IntText(std::int32_t value) { return std::string(text::Trim(IntField10(value))); }

}  // namespace

std::string KeywordRealText(float value) {
  // The narrowest fixed layout that keeps the significant digits of each magnitude; the bounds are 32-bit
  // constants, compared as the value is held.
  const float magnitude = std::fabs(value);
  const auto x = static_cast<double>(value);
  std::string text;
  if (value == -1.0f) {
    text = Fixed(x, 5, 2);  // "-1.000" would not fit the F5.3 of its magnitude
  } else if (magnitude >= 1000000.0f) {
    text = console::ListText(value);
  } else if (magnitude >= 100000.0f) {
    text = Fixed(x, 8, 0);
  } else if (magnitude >= 1000.0f) {
    text = Fixed(x, 8, 1);
  } else if (magnitude >= 100.0f) {
    text = Fixed(x, 7, 2);
  } else if (magnitude >= 10.0f) {
    text = Fixed(x, 6, 2);
  } else if (magnitude > 1.0f) {
    text = Fixed(x, 5, 2);
  } else if (magnitude >= 0.1f) {
    text = Fixed(x, 5, 3);
  } else if (magnitude >= 0.01f) {
    text = Fixed(x, 7, 3);
  } else {
    text = Fixed(x, 6, 3);
  }
  return std::string(text::Trim(text));
}

std::string KeywordLineText(std::string_view keyword, std::string& value) {
  if (text::Trim(value).empty()) value = "No data";
  return LineText(keyword, value);
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::string& value) {
  platform::WriteUnitLine(unit, KeywordLineText(keyword, value));
}

void WriteKeywordTextLine(std::int32_t unit, std::string_view text) {
  platform::WriteUnitLine(unit, text::TrimRight(text));
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, bool value) {
  WriteLine(unit, keyword, value ? "1" : "0");
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::int32_t value) {
  WriteLine(unit, keyword, IntText(value));
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::int32_t value1, std::int32_t value2) {
  // Both numbers in one 20-column text, so the second stays right-aligned in its 10 columns.
  WriteLine(unit, keyword, IntField10(value1) + IntField10(value2));
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, float value) {
  WriteLine(unit, keyword, KeywordRealText(value));
}

// Vectors: each element as its scalar member writes it, one blank between elements, all on one line.
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::span<const float> values) {
  std::string text;
  for (const float v : values) {
    if (!text.empty()) text += ' ';
    text += KeywordRealText(v);
  }
  WriteLine(unit, keyword, text);
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::span<const std::int32_t> values) {
  std::string text;
  for (const std::int32_t v : values) {
    if (!text.empty()) text += ' ';
    text += IntText(v);
  }
  WriteLine(unit, keyword, text);
}

void WriteKeywordLine(std::int32_t unit, std::string_view keyword, const DateTime& value) {
  std::string text = Fixed(static_cast<double>(value.year), 5, 0);
  for (const float component : {value.month, value.day, value.hour, value.minute, value.second}) {
    text += ' ';
    text += Fixed(static_cast<double>(component), 3, 0);
  }
  WriteLine(unit, keyword, text);
}

}  // namespace tavro
