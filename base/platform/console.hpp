// The console: progress lines on standard output, stop messages on standard error.
//
// Two line forms are used by every module:
//  - list form: one leading blank, then the items back to back; a text item unchanged (trailing blanks kept),
//    a 32-bit integer right-aligned in 12 characters, a 32-bit real in the 15-character 1PG15.7E2 field;
//    a list line with no items is an empty line;
//  - formatted form: the caller lays out the whole line itself (no implicit leading blank).
// Control bytes in a line (an escape sequence from an input file's text) are shown as \xNN, never sent raw.
// Tests can divert standard output into a string with ConsoleCapture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/number_text.hpp"

namespace tavro::console {

// Appends one list-form item to `line`.
inline void AppendItem(std::string& line, std::string_view text) { line.append(text); }
inline void AppendItem(std::string& line, const char* text) { line.append(text); }
inline void AppendItem(std::string& line, const std::string& text) { line.append(text); }
inline void AppendItem(std::string& line, std::int32_t value) {
  char field[text::kIntFieldWidth];
  line.append(field, text::FormatInt12(value, field));
}
inline void AppendItem(std::string& line, float value) {
  char field[text::kRealFieldWidth];
  line.append(field, text::FormatReal15(value, field));
}
// 64-bit reals have no list-form field of their own here; convert explicitly at the call site.
void AppendItem(std::string& line, double value) = delete;

// The text of a list-form line: a blank, then the items.
template <class... Items>
std::string ListText(const Items&... items) {
  std::string line;
  if constexpr (sizeof...(items) > 0) {
    line.push_back(' ');
    (AppendItem(line, items), ...);
  }
  return line;
}

// Writes a line (formatted form) on standard output.
void WriteLine(std::string_view line);

// Writes a list-form line on standard output.
template <class... Items>
void ListLine(const Items&... items) {
  WriteLine(ListText(items...));
}

// Writes a line on standard error and flushes it (stop messages).
void WriteErrorLine(std::string_view line);

// Flushes standard output.
void Flush();

// Flushes standard output and tells whether everything written to it so far went out: false, with `error`
// (an errno value), when standard output cannot be written (a full device such as /dev/full, a closed
// pipe).
bool Flush(int& error);

// While alive, standard-output lines go into `sink` instead of the terminal.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  std::string* m_previous;
};

}  // namespace tavro::console
