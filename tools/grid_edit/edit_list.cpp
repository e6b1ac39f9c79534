/*
 * Turns the text of an edit list, one cell per line as i j depth, into checked Edit records in
 * file order. ReadEditFile loads the whole file and hands it to ReadEditList, which cuts it into
 * lines; one EditListReader checks each line and remembers the cells seen so far. The first bad
 * line stops the run through Refuse with its line number, so a caller gets the complete list or
 * none of it.
 */
#include "tools/grid_edit/edit_list.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::grid_edit {

namespace {

constexpr std::string_view kModule = "TavroGridEdit";

std::string Number(std::int64_t value) { return std::to_string(value); }

// A line of the file as a message quotes it: without its end, cut when long.
std::string Quoted(std::string_view line) {
  constexpr std::size_t kLongest = 60;
  std::string text(1, '\'');
  if (line.size() > kLongest) {
    text.append(line.substr(0, kLongest)).append("...");
  } else {
    text.append(line);
  }
  text.push_back('\'');
  return text;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of `rest`, which then starts after it; empty at the end.
std::string_view NextWord(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && IsSeparator(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  // When only blanks are left, start equals end: the word is empty, rest becomes empty too, and
  // further calls keep returning an empty word. Line relies on this for short lines.
  const std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

// A number that fills the whole word; a leading "+" is allowed.
template <class T>
bool WholeNumber(std::string_view word, T& value) {
  // from_chars takes no leading plus, so one is dropped here. "+-5" keeps its plus and is refused,
  // as is "++5", which still has one after the drop.
  if (word.size() > 1 && word.front() == '+' && word[1] != '-') word.remove_prefix(1);
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value);
  // The test on ptr refuses "3.0" or "3x" for an integer, where the conversion stops early; a
  // value out of range is caught by ec.
  return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

class EditListReader {
 public:
  EditListReader(std::string_view fileName, const GridBounds& window)
      : m_fileName(fileName), m_window(window) {}

  void Line(std::string_view line, std::int64_t number, std::vector<Edit>& edits) {
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    // Braces evaluate their items from left to right, so the three calls take the words in the
    // order of the line.
    const std::string_view words[3] = {NextWord(rest), NextWord(rest), NextWord(rest)};
    const bool more = !NextWord(rest).empty();
    if (words[0].empty()) return;
    const std::string_view shown = TrimmedLine(line);
    if (words[2].empty() || more)
      Refuse(number, "a line holds i j depth (three values), not " + Quoted(shown), "ERR10");
    Edit edit;
    edit.line = number;
    if (!WholeNumber(words[0], edit.i) || !WholeNumber(words[1], edit.j))
      Refuse(number, "the row i and the column j must be whole numbers, not " + Quoted(shown), "ERR10");
    // from_chars reads "nan" and "inf" as numbers, so a finite value has to be asked for
    // separately.
    if (!WholeNumber(words[2], edit.depth) || !std::isfinite(edit.depth))
      Refuse(number, "the depth must be a number, not " + Quoted(std::string(words[2])), "ERR10");
    if (!IsWater(edit.depth) && edit.depth != kLand)
      Refuse(number,
             "the depth " + std::string(words[2]) + " is neither -99 (land) nor a water depth (above -55)",
             "ERR15");
    if (edit.i < m_window.ILB || edit.i > m_window.IUB || edit.j < m_window.JLB || edit.j > m_window.JUB)
      Refuse(number,
             "the cell " + text::CellText(edit.i, edit.j) + " lies outside the window (rows i " +
                 Number(m_window.ILB) + " to " + Number(m_window.IUB) + ", columns j " +
                 Number(m_window.JLB) + " to " + Number(m_window.JUB) + ")",
             "ERR20");
    // Packs the cell into one key with the row in the upper 32 bits: (2, 3) gives 2 * 4294967296 +
    // 3 = 8589934595. The column goes through an unsigned 32-bit type, since the sign bits of a
    // negative one would otherwise overwrite the row.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(edit.i)) << 32) |
                              static_cast<std::uint32_t>(edit.j);
    const auto [where, added] = m_lines.try_emplace(key, number);
    if (!added)
      Refuse(number,
             "the cell " + text::CellText(edit.i, edit.j) + " is edited again (first on line " +
                 Number(where->second) + ")",
             "ERR30");
    edits.push_back(edit);
  }

 private:
  static std::string_view TrimmedLine(std::string_view line) {
    while (!line.empty() && IsSeparator(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSeparator(line.back())) line.remove_suffix(1);
    return line;
  }

  [[noreturn]] void Refuse(std::int64_t line, const std::string& problem, std::string_view code) const {
    console::ListLine(std::string(m_fileName), ", line ", Number(line), ": ", problem);
    StopWithMessage("ReadEdits", kModule, code);
  }

  std::string_view m_fileName;
  GridBounds m_window;
  std::unordered_map<std::uint64_t, std::int64_t> m_lines;  // the line of each cell edited
};

}  // namespace

std::vector<Edit> ReadEditList(std::string_view text, std::string_view fileName, const GridBounds& window) {
  std::vector<Edit> edits;
  EditListReader reader(fileName, window);
  std::int64_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Numbering starts at 1 and counts blank lines too. When no newline is left, end is npos and
    // substr takes the rest, so a last line without a newline is still read.
    reader.Line(text.substr(0, end), ++number, edits);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return edits;
}

std::vector<Edit> ReadEditFile(const std::string& fileName, const GridBounds& window) {
  const auto refuse = [&fileName](int error) {
    console::ListLine("Cannot read the edit list ", fileName, ": ", std::strerror(error));
    StopWithMessage("ReadEdits", kModule, "ERR05");
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) refuse(errno);
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
  // apart; EIO is reported when errno is 0.
  if (std::ferror(file.get()) != 0) refuse(errno != 0 ? errno : EIO);
  return ReadEditList(text, fileName, window);
}

}  // namespace tavro::grid_edit
