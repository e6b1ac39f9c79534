// Small grid data files for the grid data and horizontal map tests, written as a user would write them.
#pragma once

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

// Header of a metric grid (COORD_TIP 5) of rows 1..rows by columns 1..columns, with XX and YY blocks of
// 10 m spacing.
inline std::string MetricGrid(int rows, int columns) {
  std::string text = "ILB_IUB    : 1 " + std::to_string(rows) + "\nJLB_JUB    : 1 " +
                     std::to_string(columns) +
                     "\nCOORD_TIP  : 5\nORIGIN     : 0 0\nLATITUDE   : 38\nLONGITUDE  : -9\n<BeginXX>\n";
  for (int j = 0; j <= columns; ++j) text += std::to_string(10 * j) + "\n";
  text += "<EndXX>\n<BeginYY>\n";
  for (int i = 0; i <= rows; ++i) text += std::to_string(10 * i) + "\n";
  text += "<EndYY>\n";
  return text;
}

// A block holding one line per entry.
inline std::string Block(std::string_view begin, const std::vector<std::string>& lines,
                         std::string_view end) {
  std::string text(begin);
  text += "\n";
  for (const auto& line : lines) text += line + "\n";
  text += end;
  text += "\n";
  return text;
}

inline std::string Block2D(const std::vector<std::string>& lines) {
  return Block("<BeginGridData2D>", lines, "<EndGridData2D>");
}

// One value per line.
inline std::vector<std::string> ValueLines(std::initializer_list<double> values) {
  std::vector<std::string> lines;
  for (double v : values) {
    char text[32];  // std::to_chars: the tests run under a decimal-comma locale, which snprintf would follow
    lines.emplace_back(text, std::to_chars(text, text + sizeof text, v).ptr);
  }
  return lines;
}

// 1-based number of the first line of `text` that starts with `mark`; 0 when there is none.
inline int LineOf(std::string_view text, std::string_view mark) {
  int line = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.substr(start, mark.size()) == mark) return line;
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++line;
  }
  return 0;
}

}  // namespace tavro::test
