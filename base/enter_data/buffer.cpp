// The compact line buffer: the file's bytes are turned into the stored lines in place, in one pass.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "enter_data/internal/enter_data_internal.hpp"
#include "platform/memory.hpp"

namespace tavro::enter_data {
namespace {

std::size_t CountLines(const char* bytes, std::size_t size) {
  std::size_t ends = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // 16 bytes a step, since the count runs over the whole file before anything else can start: every matching
  // byte subtracts -1 from its byte counter, and the counters are summed before they can overflow.
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i counters = zero;
    for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, newline));
    }
    const __m128i sums = _mm_sad_epu8(counters, zero);  // two 16-bit sums, one per 8-byte half
    ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < size; ++i) ends += bytes[i] == '\n' ? 1 : 0;
  // A last line without end-of-line counts too.
  return ends + (bytes[size - 1] != '\n' ? 1 : 0);
}

#if defined(__SSE2__)
// The common short line, 16 bytes at a time: at most 15 characters and the LF, no tab and no CR, all 16 bytes
// inside the block. Stores the line at `write`, sets `length` to its stored length and moves `read` to the
// next line; false (nothing changed) leaves the line to the general loop.
bool StoreShortLine(const char*& read, const char* end, char* write, std::size_t& length) {
  constexpr std::ptrdiff_t kWidth = 16;
  if (end - read < kWidth) return false;
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
  const auto mask = [&chunk](char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
  };
  const unsigned newlines = mask('\n');
  if (newlines == 0) return false;
  const auto rawLength = static_cast<unsigned>(__builtin_ctz(newlines));
  const unsigned inLine = (1u << rawLength) - 1u;
  if (((mask('\t') | mask('\r')) & inLine) != 0) return false;
  const unsigned nonBlank = ~mask(' ') & inLine;
  const char* const next = read + rawLength + 1;
  length = 0;
  if (nonBlank != 0) {
    const auto first = static_cast<unsigned>(__builtin_ctz(nonBlank));
    length = static_cast<std::size_t>(32 - __builtin_clz(nonBlank)) - first;
    const char* const from = read + first;
    // A whole 16-byte store is safe when it only overwrites bytes that were read already; the bytes after the
    // line in it are overwritten by the next lines.
    if (write + kWidth <= next && end - from >= kWidth) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(write),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    } else {
      std::memmove(write, from, length);
    }
  }
  read = next;
  return true;
}
#endif

}  // namespace

bool LineBuffer::Adopt(char* bytes, std::size_t size, LongLine& longLine) {
  m_text.reset(bytes);
  m_textCapacity = size;
  m_lineCount = 0;
  m_offsets.reset();
  m_delimiterPos.reset();
  // A UTF-8 byte-order mark, which some editors put at the start of a text file, is no part of the first
  // line: kept, it would make the first keyword unreadable.
  if (size >= kByteOrderMark.size() && std::string_view(bytes, kByteOrderMark.size()) == kByteOrderMark) {
    size -= kByteOrderMark.size();
    std::memmove(bytes, bytes + kByteOrderMark.size(), size);
  }
  m_keyLines.clear();
  if (size == 0) return true;

  // Counting first lets the index be allocated once at its final size.
  const std::size_t lines = CountLines(bytes, size);
  if (lines > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("more lines than 32-bit line numbers can name");
  m_indexBytes = (lines + 1) * sizeof(std::uint64_t) + lines * sizeof(std::uint16_t);
  platform::CheckAllocation();
  m_offsets.reset(static_cast<std::uint64_t*>(std::malloc((lines + 1) * sizeof(std::uint64_t))));
  m_delimiterPos.reset(static_cast<std::uint16_t*>(std::calloc(lines, sizeof(std::uint16_t))));
  if (m_offsets == nullptr || m_delimiterPos == nullptr) throw std::bad_alloc();
  std::uint64_t* const offsets = m_offsets.get();

  // Every stored line is no longer than its raw line plus end-of-line, so the write position never passes the
  // read position and the raw text of the current line is still intact when it is checked. Most lines are
  // short (a grid file holds one value a line): those go 16 bytes at a time, the others byte by byte.
  const char* const end = bytes + size;
  const char* read = bytes;
  char* write = bytes;
  for (std::size_t i = 0; i < lines; ++i) {
    const char* const lineStart = read;
#if defined(__SSE2__)
    std::size_t shortLength = 0;
    if (StoreShortLine(read, end, write, shortLength)) {
      offsets[i] = static_cast<std::uint64_t>(write - bytes);
      NoteKeyLine(write, shortLength, i);
      write += shortLength;
      continue;
    }
#endif
    const char* significantEnd = read;  // after the last character that is not a blank
    while (read < end && *read != '\n') {
      if (*read != ' ') significantEnd = read + 1;
      ++read;
    }
    if (significantEnd == read && read > lineStart && read[-1] == '\r') {
      // CR LF: the CR belongs to the end of line, and blanks before it are trailing blanks.
      --significantEnd;
      while (significantEnd > lineStart && significantEnd[-1] == ' ') --significantEnd;
    }
    const auto significant = static_cast<std::size_t>(significantEnd - lineStart);
    if (significant > kMaxLineLength) {
      longLine.lineNumber = static_cast<std::int32_t>(i + 1);
      std::string_view shown(lineStart, std::min(significant, kMaxReportedLength));
      while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
      longLine.text = shown;
      return false;
    }

    const char* from = lineStart;
    while (from < significantEnd && *from == ' ') ++from;
    char* const stored = write;
    offsets[i] = static_cast<std::uint64_t>(stored - bytes);
    for (; from < significantEnd; ++from) *write++ = *from == '\t' ? ' ' : *from;
    // Tabs at the end became blanks: they are padding now.
    while (write > stored && write[-1] == ' ') --write;
    NoteKeyLine(stored, static_cast<std::size_t>(write - stored), i);
    read = read < end ? read + 1 : end;
  }
  const auto textSize = static_cast<std::size_t>(write - bytes);
  offsets[lines] = textSize;
  m_lineCount = static_cast<std::int32_t>(lines);

  // Give back what the removed blanks and line ends freed when that is worth it; shrinking a large block is
  // done in place by the allocator, so it costs no copy.
  if (textSize < size - size / 4) {
    const std::size_t kept = textSize > 0 ? textSize : 1;
    if (void* smaller = std::realloc(m_text.get(), kept)) {
      static_cast<void>(m_text.release());
      m_text.reset(static_cast<char*>(smaller));
      m_textCapacity = kept;
    }
  }
  return true;
}

std::size_t LineBuffer::memoryBytes() const {
  if (m_lineCount == 0) return m_textCapacity;
  const auto lines = static_cast<std::size_t>(m_lineCount);
  return m_textCapacity + (lines + 1) * sizeof(std::uint64_t) + lines * sizeof(std::uint16_t) +
         m_keyLines.capacity() * sizeof(std::int32_t);
}

void LineBuffer::NoteKeyLine(const char* text, std::size_t length, std::size_t index) {
  if (length == 0) return;
  if (!StartsNumber(text[0]) || text[length - 1] == ':')
    m_keyLines.push_back(static_cast<std::int32_t>(index + 1));
}

std::int32_t LineBuffer::NextKeyLine(std::int32_t n) const {
  const auto at = std::lower_bound(m_keyLines.begin(), m_keyLines.end(), n);
  return at == m_keyLines.end() ? std::numeric_limits<std::int32_t>::max() : *at;
}

}  // namespace tavro::enter_data
