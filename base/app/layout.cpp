/*
 * Splits text at blanks and refills it into lines; only ' ' counts as a blank, so a tab or newline
 * stays inside its word.
 */
#include "app/internal/layout.hpp"

namespace tavro::app::internal {

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', k);
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find(' ', start);
    words.emplace_back(text.substr(start, end - start));
    k = end == std::string_view::npos ? text.size() : end;
  }
  return words;
}

std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& word : Words(text)) {
    // The 1 is the blank before the word: at width 10, "abcd" and "efghi" just fit, as 4 + 1 + 5.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tavro::app::internal
