// Text layout shared by the usage and the manual page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app::internal {

// The blank-separated words of `text`.
std::vector<std::string> Words(std::string_view text);

// `text` as lines of at most `width` characters, broken at blanks (a longer word gets a line of its own).
std::vector<std::string> Wrap(std::string_view text, std::size_t width);

// Calls `write` with each line of `text` (split at '\n'; a final newline ends the last line, it does not
// start an empty one).
template <class Write>
void ForEachLine(std::string_view text, const Write& write) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    write(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

}  // namespace tavro::app::internal
