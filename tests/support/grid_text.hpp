// The text of grid data files for the tests, built key by key and block by block, as a user would write them.
// One builder for every suite: the grid, grid data, map, filter and end-to-end tests all write their files
// with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

// Shortest text that reads back as the same value; independent of the process locale (the tests run under a
// decimal-comma locale, which snprintf would follow).
inline std::string NumberText(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
inline std::string NumberText(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The numbers of a block of a grid data file: every number of every line between the marks `begin` and
// `end` (as "<BeginGridData2D>" and "<EndGridData2D>"), empty when either mark is missing. A text that is not
// a number fails the test.
inline std::vector<double> BlockNumbers(const std::string& text, std::string_view begin,
                                        std::string_view end) {
  std::vector<double> values;
  const std::size_t first = text.find(begin);
  const std::size_t last = text.find(end, first);
  if (first == std::string::npos || last == std::string::npos) return values;
  const char* p = text.data() + first + begin.size();
  const char* stop = text.data() + last;
  while (p < stop) {
    while (p < stop && (*p == ' ' || *p == '\n')) ++p;
    if (p >= stop) break;
    double v = 0.0;
    const auto result = std::from_chars(p, stop, v);
    if (result.ec != std::errc()) {
      ADD_FAILURE() << "not a number in " << begin << ": "
                    << std::string(p, std::min<std::size_t>(20, static_cast<std::size_t>(stop - p)));
      break;
    }
    p = result.ptr;
    values.push_back(v);
  }
  return values;
}

// One value per line.
template <class T>
std::vector<std::string> ValueLines(const std::vector<T>& values) {
  std::vector<std::string> lines;
  for (const T v : values) lines.push_back(NumberText(v));
  return lines;
}
inline std::vector<std::string> ValueLines(std::initializer_list<double> values) {
  return ValueLines(std::vector<double>(values));
}

class GridFile {
 public:
  GridFile& Key(std::string_view key, std::string_view value) {
    m_text.append(key).append(" : ").append(value).push_back('\n');
    return *this;
  }
  template <class Lines>
  GridFile& Block(std::string_view begin, std::string_view end, const Lines& lines) {
    m_text.append(begin).push_back('\n');
    for (std::string_view line : lines) m_text.append(line).push_back('\n');
    m_text.append(end).push_back('\n');
    return *this;
  }
  GridFile& Block(std::string_view begin, std::string_view end,
                  std::initializer_list<std::string_view> lines) {
    return Block<std::initializer_list<std::string_view>>(begin, end, lines);
  }
  GridFile& XX(std::initializer_list<std::string_view> values) {
    return Block("<BeginXX>", "<EndXX>", values);
  }
  GridFile& YY(std::initializer_list<std::string_view> values) {
    return Block("<BeginYY>", "<EndYY>", values);
  }
  GridFile& Corners(std::initializer_list<std::string_view> lines) {
    return Block("<CornersXY>", "<\\CornersXY>", lines);
  }
  // The data block of a 2D field, one line per entry.
  GridFile& Data2D(const std::vector<std::string>& lines) {
    return Block("<BeginGridData2D>", "<EndGridData2D>", lines);
  }
  // Any text, for blocks built in a loop or deliberately broken.
  GridFile& Raw(std::string_view text) {
    m_text.append(text);
    return *this;
  }
  const std::string& text() const { return m_text; }
  operator const std::string&() const { return m_text; }
  operator std::string_view() const { return m_text; }

 private:
  std::string m_text;
};

// A file's text followed or preceded by more text, as the suites build their files.
inline std::string operator+(const GridFile& file, std::string_view more) {
  return file.text() + std::string(more);
}
inline std::string operator+(const GridFile& file, const std::string& more) { return file.text() + more; }
inline std::string operator+(const GridFile& file, const char* more) { return file.text() + more; }
inline std::string operator+(const std::string& text, const GridFile& file) { return text + file.text(); }

// Header keys of a grid of rows ilb..iub and columns jlb..jub with the given COORD_TIP and ORIGIN.
inline GridFile Header(std::string_view rows, std::string_view columns, std::string_view coordTip,
                       std::string_view origin = "0 0") {
  GridFile file;
  file.Key("ILB_IUB", rows).Key("JLB_JUB", columns).Key("COORD_TIP", coordTip).Key("ORIGIN", origin);
  return file;
}

// A metric grid (COORD_TIP 5) of rows 1..rows by columns 1..columns, with LATITUDE, LONGITUDE and XX and YY
// blocks of `spacing` m; no data block.
inline GridFile MetricGrid(int rows, int columns, double spacing = 10.0) {
  GridFile file = Header("1 " + std::to_string(rows), "1 " + std::to_string(columns), "5");
  file.Key("LATITUDE", "38").Key("LONGITUDE", "-9");
  std::vector<std::string> xx;
  for (int j = 0; j <= columns; ++j) xx.push_back(NumberText(spacing * j));
  std::vector<std::string> yy;
  for (int i = 0; i <= rows; ++i) yy.push_back(NumberText(spacing * i));
  return file.Block("<BeginXX>", "<EndXX>", xx).Block("<BeginYY>", "<EndYY>", yy);
}

// A metric grid of rows x columns with its depths (row-major, row i = 1 first) as a one-value-per-line block.
inline GridFile MetricGridWithDepths(int rows, int columns, const std::vector<float>& depths,
                                     double spacing = 10.0) {
  return MetricGrid(rows, columns, spacing).Data2D(ValueLines(depths));
}

// A block holding one line per entry.
inline std::string Block(std::string_view begin, const std::vector<std::string>& lines,
                         std::string_view end) {
  return GridFile().Block(begin, end, lines).text();
}
inline std::string Block2D(const std::vector<std::string>& lines) {
  return Block("<BeginGridData2D>", lines, "<EndGridData2D>");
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
