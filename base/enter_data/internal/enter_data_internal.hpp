// Private parts of the keyword data file module: the compact line buffer, the instance record, the line
// scanner and the keyword search shared by values, blocks and the output-instant reader. Never included from
// outside base/enter_data/ except by its tests and benchmark.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "global_data/fill_values.hpp"
#include "global_data/status.hpp"

namespace tavro::enter_data {

// The "not set" value of line numbers, delimiter positions and the block client number.
inline constexpr std::int32_t kUnset = kIntFill;

// Significant characters a line may carry (column 1 up to its last non-blank).
inline constexpr std::size_t kMaxLineLength = 256;

// A raw line longer than this is cut before it is shown in the too-long report, as a 10000-character read
// buffer would cut it.
inline constexpr std::size_t kMaxReportedLength = 10000;

// A piece of a regular file read by one worker thread (ReadInPieces): file bytes [from, to), of which `got`
// were read (fewer when the file ended early or a read failed), and the LF bytes among them.
struct ReadPiece {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t got = 0;
  std::size_t lineEnds = 0;
  bool failed = false;
};

// Reads a regular file of `size` bytes (as its size was taken) from `fd` into bytes[0 .. size), which has
// room for size + 1, in pieces on the worker threads, each reader counting the line ends of its piece; the
// descriptor's offset is left alone. Reads nothing, and leaves `pieces` empty, when the file is split on one
// thread anyway (below the size of the parallel split, or one thread). Otherwise `readBytes` is what a read
// from the start up to the end of file got in order: `size` with `pieces` kept when the file is whole; with
// `pieces` empty, less when the file ended early (shrank while it was read), or size + 1 when a byte lay
// beyond the size (it grew), the rest then to be read from there as it is now. False (with `pieces` empty)
// when a read failed before such an end.
bool ReadInPieces(int fd, char* bytes, std::size_t size, std::vector<ReadPiece>& pieces,
                  std::size_t& readBytes);

// Tests: the positional read ReadInPieces calls instead of pread (nullptr: pread again), so that a file can
// be changed or a read fail at a chosen point.
using PositionalRead = ssize_t (*)(int fd, void* into, std::size_t count, off_t offset);
void SetPositionalReadForTesting(PositionalRead read);

// The loaded file. All stored lines sit back to back in one text block, without end-of-line characters and
// without trailing blanks (access pads with blanks where a fixed 256-column line is meant); a line index
// gives where each starts. Memory is the stored text plus 10 bytes a line (an 8-byte start offset and a
// 2-byte delimiter position), whatever the line lengths, so a grid file of ten million short value lines
// costs less than its own size instead of 256 bytes a line.
// The UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class LineBuffer {
 public:
  LineBuffer() = default;

  // Where Adopt found a line with more than 256 significant characters.
  struct LongLine {
    std::int32_t lineNumber = 0;  // 1-based
    std::string_view text;        // the raw line without trailing blanks, cut at 10000 characters
  };

  // Takes over `bytes` (a malloc'ed block of `size` file bytes) and turns it in place into the stored lines:
  // lines end at LF (a CR before it is dropped; a last line without LF counts), leading blanks are removed,
  // then every tab becomes a blank. Returns false at the first line with more than 256 significant characters
  // (leading blanks and tabs count, trailing blanks do not), with `longLine` pointing into the raw text; the
  // buffer then keeps the bytes only until it is destroyed. Throws std::bad_alloc when the index cannot be
  // allocated, std::length_error beyond 2^31 - 1 lines.
  // A UTF-8 byte-order mark at the start of the bytes is dropped first.
  bool Adopt(char* bytes, std::size_t size, LongLine& longLine);
  // The same for bytes that ReadInPieces read whole, the readers' line counts saving a pass over the bytes.
  bool Adopt(char* bytes, std::size_t size, const std::vector<ReadPiece>& pieces, LongLine& longLine);

  // The bytes the line index of the last Adopt asked for (for the message when they cannot be had).
  std::uint64_t indexBytes() const { return m_indexBytes; }

  std::int32_t lineCount() const { return m_lineCount; }

  // Stored line n (1..lineCount) without trailing blanks; empty outside that range.
  std::string_view line(std::int32_t n) const {
    if (n < 1 || n > m_lineCount) return {};
    const auto i = static_cast<std::size_t>(n - 1);
    return {m_text.get() + m_offsets.get()[i],
            static_cast<std::size_t>(m_offsets.get()[i + 1] - m_offsets.get()[i])};
  }

  // DelimiterPos of line n (1..lineCount): kUnset until a scan of the buffer line stores it (0..257).
  std::int32_t delimiterPos(std::int32_t n) const {
    const std::uint16_t stored = m_delimiterPos.get()[n - 1];
    return stored == 0 ? kUnset : stored - 1;
  }
  void setDelimiterPos(std::int32_t n, std::int32_t position) {
    m_delimiterPos.get()[n - 1] = static_cast<std::uint16_t>(position + 1);
  }

  // Heap bytes held: stored text, line index, delimiter positions and the key-line list.
  std::size_t memoryBytes() const;

  // Whether a search for `key` (a keyword or a block mark, trailing blanks removed) can use keyLines(): when
  // it starts with a character no number starts with. A line whose text starts with a digit, a sign or a
  // point (a value line of a grid file) has a keyword part, and a first word, starting with that character,
  // so it cannot match such a key, letter case folded or not; an empty line matches only an empty key.
  static bool SearchesKeyLines(std::string_view key) { return !key.empty() && !StartsNumber(key.front()); }

  // The lines (1-based, increasing) a search for such a key must look at: every line whose text starts with
  // another character, and every line that ends with ":" (the line scanner stops the program on those, so a
  // search meets the stop where a walk over every line would). Found while the lines are stored.
  const std::vector<std::int32_t>& keyLines() const { return m_keyLines; }

  // The first key line at or after line n, or INT32_MAX.
  std::int32_t NextKeyLine(std::int32_t n) const;

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeDeleter> m_text;
  std::size_t m_textCapacity = 0;
  std::int32_t m_lineCount = 0;
  std::uint64_t m_indexBytes = 0;
  // lineCount + 1 entries: the start of each line, then the end of the text.
  std::unique_ptr<std::uint64_t, FreeDeleter> m_offsets;
  // Position + 1, so that the zero-filled block means "not scanned yet": large zeroed blocks come from the
  // system without being written, and only scanned lines ever touch their entry.
  std::unique_ptr<std::uint16_t, FreeDeleter> m_delimiterPos;
  std::vector<std::int32_t> m_keyLines;

  static bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
};

// One loaded file (an EnterDataInstance). Line numbers are 1-based; kUnset means "no block of that level".
struct EnterDataRecord {
  std::int32_t InstanceID = 0;
  std::int32_t BlockStart = kUnset;
  std::int32_t BlockEnd = kUnset;
  std::int32_t InnerBlockStart = kUnset;
  std::int32_t InnerBlockEnd = kUnset;
  std::int32_t InnermostBlockStart = kUnset;
  std::int32_t InnermostBlockEnd = kUnset;
  LineBuffer Buffer;
  bool BlockLocked = false;
  std::int32_t BlockClientID = kUnset;
  std::int32_t Unit = 0;
  std::string FileName;  // as the client passed it (at most 256 characters)
  std::string
      LoadName;  // the whole name loaded, blanks around it removed: what a kill hands the lines on under

  // Which file the buffer holds (device, inode, size, modification and change times, from the open stream),
  // and whether the kill hands the buffer to the next load of that same file (ShareBufferWithNextLoad).
  struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
    bool known = false;
    bool memory = false;  // a memory text (MemoryText), told apart by its serial number in `inode`
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };
  FileIdentity Identity;
  bool ShareOnKill = false;

  std::int32_t BufferLines() const { return Buffer.lineCount(); }
};

// The live record of `id`, made the module's current instance; nullptr with `state` set when the ID is 0 or
// negative. A positive ID that no instance carries stops with the locate message. The last located record is
// kept, so repeated calls on one instance (a grid file read line by line) cost no list walk.
EnterDataRecord* Access(std::int32_t id, Status& state);

// The line scanner. Returns DelimiterPos of `line` (stored text without trailing blanks; columns beyond it
// are blanks): the first ":", or the first blank when the line has no ":" (then *foundDelimiter is false) or
// when the ":" is followed by "/" or "\". 0 when that blank would lie beyond column 256. A line whose last
// non-blank character is the ":" stops the program.
std::int32_t ScanLine(std::string_view line, bool* foundDelimiter = nullptr);

// Keyword part (columns 1..DelimiterPos-1) and value part (columns DelimiterPos+1..) of a scanned line.
std::string_view KeywordPart(std::string_view line, std::int32_t delimiterPos);
std::string_view ValuePart(std::string_view line, std::int32_t delimiterPos);

// DelimiterPos of buffer line n, scanning the line on first use and keeping the result in the buffer (the
// scan depends on the text only, and a line that would stop the program never gets a stored position).
std::int32_t BufferDelimiter(EnterDataRecord& record, std::int32_t n);

// A line found by a keyword search: the stored text and its delimiter position.
struct LineRecord {
  std::string_view text;
  std::int32_t delimiterPos = kUnset;
  std::int32_t lineNumber = 0;
};

// The first line of the search type's range whose keyword part equals `keyword` (trailing blanks ignored on
// both; case-blind for A-Z when caseSensitive is false). flag = 1 when found, else 0. A matching line without
// ":" stops with the invalid-delimiter report; a search type other than 1, 2, 3 stops.
void LookForLineInBlock(EnterDataRecord& record, std::string_view keyword, LineRecord& line,
                        std::int32_t searchType, std::int32_t& flag, bool caseSensitive = true);

// The core of ReadOutputInstants, for a live instance and valid begin/end times.
void OutPutTimeInternal(std::int32_t enterDataId, const DateTime& beginTime, const DateTime& endTime,
                        std::string_view keyword, std::int32_t searchType, std::vector<DateTime>& outputTimes,
                        bool& outputsOn, std::int32_t& outputCount);

// Heap bytes of a loaded instance's buffer (benchmarks); 0 for an ID that is not live.
std::size_t BufferMemoryBytes(std::int32_t enterDataId);

}  // namespace tavro::enter_data
