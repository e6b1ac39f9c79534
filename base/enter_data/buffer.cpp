// The compact line buffer: the file's bytes are turned into the stored lines in place, in one pass; a large
// regular file is read into it by the worker threads, each counting the line ends of what it read.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "enter_data/internal/enter_data_internal.hpp"
#include "platform/memory.hpp"
#include "platform/parallel.hpp"

namespace tavro::enter_data {
namespace {

// The LF bytes among bytes[0 .. size).
std::size_t CountLineEnds(const char* bytes, std::size_t size) {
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
  return ends;
}

// The lines of bytes[0 .. size), size > 0: a last line without end-of-line counts too.
std::size_t CountLines(const char* bytes, std::size_t size) {
  return CountLineEnds(bytes, size) + (bytes[size - 1] != '\n' ? 1 : 0);
}

// Below this size a file is split into lines in one go, and read on one thread: waking the workers would cost
// more than it saves.
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;

// The chunks a file of `size` bytes is split (and read) in: two per thread, so that a thread slowed by other
// work on the machine holds up little, and none under 1 MiB; 1 below kParallelBytes or on one thread.
std::size_t ChunkCount(std::size_t size) {
  const std::int32_t threads = platform::ParallelThreads();
  if (size < kParallelBytes || threads <= 1) return 1;
  return std::min<std::size_t>(static_cast<std::size_t>(threads) * 2, size / (kParallelBytes / 4));
}

PositionalRead g_positionalRead = nullptr;  // nullptr: pread itself

// pread, or the test's stand-in; retried when a signal interrupts it.
ssize_t ReadAt(int fd, char* into, std::size_t count, std::size_t offset) {
  for (;;) {
    const ssize_t got = g_positionalRead != nullptr
                            ? g_positionalRead(fd, into, count, static_cast<off_t>(offset))
                            : ::pread(fd, into, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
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

// Line `index` (0-based), stored as text[0 .. length), is a key line (see LineBuffer::keyLines): its text
// starts with a character no number starts with, or it ends with ":".
void NoteKeyLine(const char* text, std::size_t length, std::size_t index,
                 std::vector<std::int32_t>& keyLines) {
  if (length == 0) return;
  const char c = text[0];
  const bool startsNumber = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  if (!startsNumber || text[length - 1] == ':') keyLines.push_back(static_cast<std::int32_t>(index + 1));
}

// Stores the lines firstIndex .. endIndex-1, whose raw text is bytes[from .. to), in place from bytes + from
// on: offsets[i] gets where line i starts (from the start of `bytes`), storedEnd where the stored text ends,
// keyLines the key lines (1-based). Every stored line is no longer than its raw line plus end-of-line, so the
// write position never passes the read position and the raw text of the current line is still intact when it
// is checked; nothing outside bytes[from .. to) is read or written. Most lines are short (a grid file holds
// one value a line): those go 16 bytes at a time, the others byte by byte. False at the first line with more
// than 256 significant characters, with `longLine` pointing into its raw text.
bool StoreLines(char* bytes, std::size_t from, std::size_t to, std::size_t firstIndex, std::size_t endIndex,
                std::uint64_t* offsets, std::size_t& storedEnd, std::vector<std::int32_t>& keyLines,
                LineBuffer::LongLine& longLine) {
  const char* const end = bytes + to;
  const char* read = bytes + from;
  char* write = bytes + from;
  for (std::size_t i = firstIndex; i < endIndex; ++i) {
    const char* const lineStart = read;
#if defined(__SSE2__)
    std::size_t shortLength = 0;
    if (StoreShortLine(read, end, write, shortLength)) {
      offsets[i] = static_cast<std::uint64_t>(write - bytes);
      NoteKeyLine(write, shortLength, i, keyLines);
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

    const char* text = lineStart;
    while (text < significantEnd && *text == ' ') ++text;
    char* const stored = write;
    offsets[i] = static_cast<std::uint64_t>(stored - bytes);
    for (; text < significantEnd; ++text) *write++ = *text == '\t' ? ' ' : *text;
    // Tabs at the end became blanks: they are padding now.
    while (write > stored && write[-1] == ' ') --write;
    NoteKeyLine(stored, static_cast<std::size_t>(write - stored), i, keyLines);
    read = read < end ? read + 1 : end;
  }
  storedEnd = static_cast<std::size_t>(write - bytes);
  return true;
}

// Where each chunk of the bytes starts (chunks + 1 entries: each chunk at a line start, then the size) and
// the index of its first line (chunks + 1 entries, the last the line count).
struct ChunkLayout {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> firstLine;
};

// The layout found in the bytes alone: near-equal parts, each moved on to the next line start, their lines
// counted in parallel.
ChunkLayout LayoutOfBytes(const char* bytes, std::size_t size) {
  const std::size_t chunks = ChunkCount(size);
  ChunkLayout layout;
  layout.starts.assign(chunks + 1, size);
  layout.starts[0] = 0;
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t guess = std::max(layout.starts[c - 1], size / chunks * c);
    const void* newline = std::memchr(bytes + guess, '\n', size - guess);
    layout.starts[c] =
        newline == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(newline) - bytes) + 1;
  }
  layout.firstLine.assign(chunks + 1, 0);
  if (chunks == 1) {
    layout.firstLine[1] = CountLines(bytes, size);
    return layout;
  }
  std::vector<std::size_t> counts(chunks, 0);
  platform::ParallelFor(static_cast<std::int64_t>(chunks), [&](std::int64_t k) {
    const auto c = static_cast<std::size_t>(k);
    const std::size_t length = layout.starts[c + 1] - layout.starts[c];
    counts[c] = length == 0 ? 0 : CountLines(bytes + layout.starts[c], length);
  });
  for (std::size_t c = 0; c < chunks; ++c) layout.firstLine[c + 1] = layout.firstLine[c] + counts[c];
  return layout;
}

// The layout of bytes read by ReadInPieces, from the line ends its readers counted: chunk c starts after the
// first line end in piece c, or where chunk c + 1 starts when the piece holds none (inside a very long line),
// so only those first line ends are looked for here, each within its own piece.
ChunkLayout LayoutOfPieces(const char* bytes, std::size_t size, const std::vector<ReadPiece>& pieces) {
  const std::size_t chunks = pieces.size();
  ChunkLayout layout;
  layout.starts.assign(chunks + 1, size);
  layout.firstLine.assign(chunks + 1, 0);
  std::size_t lineEnds = 0;
  for (const ReadPiece& piece : pieces) lineEnds += piece.lineEnds;
  layout.firstLine[chunks] = lineEnds + (bytes[size - 1] != '\n' ? 1 : 0);
  std::size_t before = lineEnds;  // line ends before piece c
  for (std::size_t c = chunks - 1; c > 0; --c) {
    const ReadPiece& piece = pieces[c];
    before -= piece.lineEnds;
    if (piece.lineEnds == 0) {
      layout.starts[c] = layout.starts[c + 1];
      layout.firstLine[c] = layout.firstLine[c + 1];
      continue;
    }
    const void* newline = std::memchr(bytes + piece.from, '\n', piece.to - piece.from);
    layout.starts[c] = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes) + 1;
    layout.firstLine[c] = before + 1;
  }
  layout.starts[0] = 0;
  return layout;
}

}  // namespace

void SetPositionalReadForTesting(PositionalRead read) { g_positionalRead = read; }

bool ReadInPieces(int fd, char* bytes, std::size_t size, std::vector<ReadPiece>& pieces,
                  std::size_t& readBytes) {
  readBytes = 0;
  pieces.clear();
  const std::size_t count = ChunkCount(size);
  if (count <= 1) return true;
  // Pieces start on page boundaries of the file, so that no page of the page cache is copied by two threads.
  constexpr std::size_t kPageBytes = 4096;
  pieces.assign(count, ReadPiece{});
  for (std::size_t p = 1; p < count; ++p) pieces[p].from = size / count * p / kPageBytes * kPageBytes;
  for (std::size_t p = 0; p + 1 < count; ++p) pieces[p].to = pieces[p + 1].from;
  pieces[count - 1].to = size;
  // Each reader copies its piece in steps that stay in its core's cache, where the line ends are counted
  // before the bytes go out to memory; the fresh pages of the block are touched by the thread that fills
  // them.
  constexpr std::size_t kStepBytes = std::size_t{256} << 10;
  platform::ParallelFor(static_cast<std::int64_t>(count), [&](std::int64_t k) {
    ReadPiece& piece = pieces[static_cast<std::size_t>(k)];
    std::size_t at = piece.from;
    while (at < piece.to) {
      const ssize_t got = ReadAt(fd, bytes + at, std::min(piece.to - at, kStepBytes), at);
      if (got < 0) piece.failed = true;
      if (got <= 0) break;
      piece.lineEnds += CountLineEnds(bytes + at, static_cast<std::size_t>(got));
      at += static_cast<std::size_t>(got);
    }
    piece.got = at - piece.from;
  });
  // In file order, as one read from start to end meets them: the first failure or early end decides.
  for (const ReadPiece& piece : pieces) {
    readBytes += piece.got;
    if (piece.failed || piece.got < piece.to - piece.from) {
      const bool failed = piece.failed;
      pieces.clear();
      return !failed;
    }
  }
  // The byte after the last: a file that grew since its size was taken has more, which ends the pieces too.
  const ssize_t more = ReadAt(fd, bytes + size, 1, size);
  if (more != 0) pieces.clear();
  if (more < 0) return false;
  readBytes += static_cast<std::size_t>(more);
  return true;
}

bool LineBuffer::Adopt(char* bytes, std::size_t size, LongLine& longLine) {
  return Adopt(bytes, size, {}, longLine);
}

bool LineBuffer::Adopt(char* bytes, std::size_t size, const std::vector<ReadPiece>& pieces,
                       LongLine& longLine) {
  m_text.reset(bytes);
  m_textCapacity = size;
  m_lineCount = 0;
  m_offsets.reset();
  m_delimiterPos.reset();
  // A UTF-8 byte-order mark, which some editors put at the start of a text file, is no part of the first
  // line: kept, it would make the first keyword unreadable.
  bool moved = false;
  if (size >= kByteOrderMark.size() && std::string_view(bytes, kByteOrderMark.size()) == kByteOrderMark) {
    size -= kByteOrderMark.size();
    std::memmove(bytes, bytes + kByteOrderMark.size(), size);
    moved = true;
  }
  m_keyLines.clear();
  if (size == 0) return true;

  // Large files are split at line ends into chunks that are stored in parallel, each in its own place, then
  // moved together in order; small ones, or one thread, in one go. Either way the same lines, index and key
  // lines result, and the first line that is too long in file order is the one reported. The line ends the
  // readers counted give the chunks at once, unless the bytes moved since.
  const ChunkLayout layout =
      pieces.empty() || moved ? LayoutOfBytes(bytes, size) : LayoutOfPieces(bytes, size, pieces);
  const std::vector<std::size_t>& starts = layout.starts;
  const std::vector<std::size_t>& firstLine = layout.firstLine;
  const std::size_t chunks = starts.size() - 1;
  const std::size_t lines = firstLine[chunks];

  // Counting first lets the index be allocated once at its final size.
  if (lines > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("more lines than 32-bit line numbers can name");
  m_indexBytes = (lines + 1) * sizeof(std::uint64_t) + lines * sizeof(std::uint16_t);
  platform::CheckAllocation();
  m_offsets.reset(static_cast<std::uint64_t*>(std::malloc((lines + 1) * sizeof(std::uint64_t))));
  m_delimiterPos.reset(static_cast<std::uint16_t*>(std::calloc(lines, sizeof(std::uint16_t))));
  if (m_offsets == nullptr || m_delimiterPos == nullptr) throw std::bad_alloc();
  std::uint64_t* const offsets = m_offsets.get();

  struct ChunkResult {
    std::size_t storedEnd = 0;  // where the chunk's stored text ends
    std::vector<std::int32_t> keyLines;
    bool fits = true;
    LongLine longLine;
  };
  std::vector<ChunkResult> results(chunks);
  const auto storeChunk = [&](std::int64_t k) {
    const auto c = static_cast<std::size_t>(k);
    ChunkResult& r = results[c];
    r.fits = StoreLines(bytes, starts[c], starts[c + 1], firstLine[c], firstLine[c + 1], offsets, r.storedEnd,
                        r.keyLines, r.longLine);
  };
  if (chunks == 1) {
    storeChunk(0);
  } else {
    platform::ParallelFor(static_cast<std::int64_t>(chunks), storeChunk);
  }
  for (ChunkResult& r : results) {
    if (!r.fits) {
      longLine = r.longLine;
      return false;
    }
  }
  // The chunks' stored text back to back, in order. Each moves left, to where the chunks before it end; moves
  // run side by side once no chunk whose text is still to move lies under the new place of any of them, so
  // they go in a few rounds (the first chunk not moved yet can always go) and the bytes are those of moving
  // the chunks one after the other.
  std::vector<std::size_t> target(chunks + 1, 0);  // where each chunk's stored text goes
  std::vector<std::size_t> length(chunks, 0);
  for (std::size_t c = 0; c < chunks; ++c) {
    length[c] = results[c].storedEnd - starts[c];
    target[c + 1] = target[c] + length[c];
  }
  std::vector<char> waiting(chunks, 0);
  // A chunk of empty lines moves no byte, but its lines' starts still move.
  for (std::size_t c = 0; c < chunks; ++c) waiting[c] = target[c] != starts[c] ? 1 : 0;
  const auto overlaps = [&](std::size_t e, std::size_t c) {
    return target[e] < starts[c] + length[c] && starts[c] < target[e] + length[e];
  };
  std::vector<std::size_t> round;
  for (;;) {
    round.clear();
    for (std::size_t e = 0; e < chunks; ++e) {
      if (waiting[e] == 0) continue;
      bool clear = true;
      for (std::size_t c = 0; c < chunks && clear; ++c) clear = c == e || waiting[c] == 0 || !overlaps(e, c);
      if (clear) round.push_back(e);
    }
    if (round.empty()) break;
    platform::ParallelFor(static_cast<std::int64_t>(round.size()), [&](std::int64_t k) {
      const std::size_t c = round[static_cast<std::size_t>(k)];
      std::memmove(bytes + target[c], bytes + starts[c], length[c]);
      const std::size_t shift = starts[c] - target[c];
      for (std::size_t i = firstLine[c]; i < firstLine[c + 1]; ++i) offsets[i] -= shift;
    });
    for (const std::size_t c : round) waiting[c] = 0;
  }
  for (ChunkResult& r : results) m_keyLines.insert(m_keyLines.end(), r.keyLines.begin(), r.keyLines.end());
  const std::size_t textSize = target[chunks];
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

std::int32_t LineBuffer::NextKeyLine(std::int32_t n) const {
  const auto at = std::lower_bound(m_keyLines.begin(), m_keyLines.end(), n);
  return at == m_keyLines.end() ? std::numeric_limits<std::int32_t>::max() : *at;
}

}  // namespace tavro::enter_data
