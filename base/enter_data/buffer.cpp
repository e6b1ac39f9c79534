// The compact line buffer: the file's bytes are turned into the stored lines in place, in one pass.
#include <algorithm>
#include <cstring>

#include "enter_data/internal/enter_data_internal.hpp"

namespace tavro::enter_data {
namespace {

std::size_t CountLines(const char* bytes, std::size_t size) {
  std::size_t count = 0;
  const char* p = bytes;
  const char* end = bytes + size;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    ++count;
    if (nl == nullptr) break;  // a last line without end-of-line
    p = static_cast<const char*>(nl) + 1;
  }
  return count;
}

}  // namespace

bool LineBuffer::Adopt(char* bytes, std::size_t size, LongLine& longLine) {
  m_text.reset(bytes);
  m_textCapacity = size;
  m_lineCount = 0;
  m_offsets.clear();
  m_delimiterPos.clear();
  if (size == 0) return true;

  // Counting first lets the index be allocated once at its final size.
  const std::size_t lines = CountLines(bytes, size);
  m_offsets.resize(lines + 1);

  // Every stored line is no longer than its raw line plus end-of-line, so the write position never passes the
  // read position and the raw text of the current line is still intact when it is checked.
  std::size_t write = 0;
  std::size_t read = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const void* nl = std::memchr(bytes + read, '\n', size - read);
    const std::size_t lineEnd =
        nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes) : size;
    std::size_t rawEnd = lineEnd;
    if (rawEnd > read && bytes[rawEnd - 1] == '\r') --rawEnd;

    std::size_t significantEnd = rawEnd;
    while (significantEnd > read && bytes[significantEnd - 1] == ' ') --significantEnd;
    const std::size_t significant = significantEnd - read;
    if (significant > kMaxLineLength) {
      longLine.lineNumber = static_cast<std::int32_t>(i + 1);
      longLine.text = std::string_view(bytes + read, std::min(significant, kMaxReportedLength));
      return false;
    }

    std::size_t from = read;
    while (from < significantEnd && bytes[from] == ' ') ++from;
    m_offsets[i] = write;
    for (; from < significantEnd; ++from) {
      const char c = bytes[from];
      bytes[write++] = c == '\t' ? ' ' : c;
    }
    // Tabs at the end became blanks: they are padding now.
    while (write > m_offsets[i] && bytes[write - 1] == ' ') --write;
    read = lineEnd + 1;
  }
  m_offsets[lines] = write;
  m_lineCount = static_cast<std::int32_t>(lines);
  m_delimiterPos.assign(lines, kUnset);

  // Give back what the removed blanks and line ends freed when that is worth it; shrinking a large block is
  // done in place by the allocator, so it costs no copy.
  if (write < size - size / 4) {
    if (void* smaller = std::realloc(m_text.get(), write > 0 ? write : 1)) {
      static_cast<void>(m_text.release());
      m_text.reset(static_cast<char*>(smaller));
      m_textCapacity = write > 0 ? write : 1;
    }
  }
  return true;
}

std::size_t LineBuffer::memoryBytes() const {
  return m_textCapacity + m_offsets.capacity() * sizeof(std::uint64_t) +
         m_delimiterPos.capacity() * sizeof(std::int32_t);
}

}  // namespace tavro::enter_data
