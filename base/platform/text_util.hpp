// Small text helpers for the blank-padded, Fortran-style texts the modules exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/number_text.hpp"

namespace tavro::text {

// Without trailing blanks (0x20 only; tabs are significant where the file formats say so).
inline std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Without leading blanks.
inline std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

inline std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// `s` cut or blank-padded to exactly `width` characters (a fixed-length text field).
inline std::string Field(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Plain decimal text of an integer, no blanks.
inline std::string IntText(long long value) { return std::to_string(value); }

// A cell's indices as messages name it: "(i, j)". Built by appending: GCC 12 at -O3 reports a false
// -Wrestrict on "(" + std::string.
inline std::string CellText(std::int32_t i, std::int32_t j) {
  std::string text(1, '(');
  text.append(std::to_string(i)).append(", ").append(std::to_string(j)).push_back(')');
  return text;
}

// FormatShortest (number_text.hpp) as a string, for messages: the shortest text that reads back as `value`.
inline std::string ShortestText(double value, char exponentLetter = 'E') {
  char buffer[32];
  return std::string(buffer, FormatShortest(value, buffer, exponentLetter));
}
inline std::string ShortestText(float value, char exponentLetter = 'E') {
  char buffer[32];
  return std::string(buffer, FormatShortest(value, buffer, exponentLetter));
}

}  // namespace tavro::text
