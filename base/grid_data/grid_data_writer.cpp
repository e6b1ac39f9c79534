// Writing grid data files: the grid header, the coordinate block and one field, in the layout the reader of
// the grid and of the field takes back.
//
// A file is written whole or not at all. The lines go into a temporary file beside the target, which takes
// the target's name only once every line is written and the file is safely closed; any failure on the way
// removes the temporary file and leaves whatever the target was untouched. Only a device or a pipe, which
// has no content to keep and cannot be replaced, is written into directly.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/memory.hpp"
#include "platform/number_text.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

// The stop messages of the steps a writer goes through.
struct WriterMessages {
  std::string_view noUnit;     // no file unit to be had
  std::string_view exists;     // the target exists and may not be replaced
  std::string_view createNew;  // the new file cannot be created (Overwrite false)
  std::string_view replace;    // the file cannot be created or replaced (Overwrite true)
  std::string_view write;      // a write, or closing the file, failed
  std::string_view noMemory;   // the output buffer cannot be had
  bool openHint = false;       // print the "Error trying to open the output file" lines on a replace failure
};

constexpr WriterMessages kMessagesV1{"WriteGridData_v1 - ModuleGridData - ERR90",
                                     "WriteGridData_v1 - ModuleGridData - ERR100",
                                     "WriteGridData_v1 - ModuleGridData - ERR110",
                                     "WriteGridData_v1 - ModuleGridData - ERR120",
                                     "WriteGridData_v1 - ModuleGridData - ERR140",
                                     "WriteGridData_v1 - ModuleGridData - ERR95",
                                     false};

constexpr WriterMessages kMessagesV2{"WriteGridData_v2 - ModuleGridData - ERR10",
                                     "WriteGridData_v2 - ModuleGridData - ERR20",
                                     "WriteGridData_v2 - ModuleGridData - ERR30",
                                     "WriteGridData_v2 - ModuleGridData - ERR40",
                                     "WriteGridData_v2 - ModuleGridData - ERR50",
                                     "WriteGridData_v2 - ModuleGridData - ERR15",
                                     true};

constexpr WriterMessages kMessagesText{"WriteGridDataText - ModuleGridData - ERR10",
                                       "WriteGridDataText - ModuleGridData - ERR20",
                                       "WriteGridDataText - ModuleGridData - ERR30",
                                       "WriteGridDataText - ModuleGridData - ERR40",
                                       "WriteGridDataText - ModuleGridData - ERR50",
                                       "WriteGridDataText - ModuleGridData - ERR15",
                                       false};

// The header labels: 12 characters for the first writer, 24 (23 for the zone) for the second.
struct HeaderLabels {
  std::string_view ilbIub, jlbJub, coordTip, zone, origin, gridAngle, latitude, longitude, fillValue;
};

constexpr HeaderLabels kLabelsV1{
    "ILB_IUB    :", "JLB_JUB    :", "COORD_TIP  :", "ZONE       :", "ORIGIN     :",
    "GRID_ANGLE :", "LATITUDE   :", "LONGITUDE  :", "FILL_VALUE :"};

constexpr HeaderLabels kLabelsV2{
    "ILB_IUB                :", "JLB_JUB                :", "COORD_TIP              :",
    "ZONE                  :",  "ORIGIN                 :", "GRID_ANGLE             :",
    "LATITUDE               :", "LONGITUDE              :", "FILL_VALUE             :"};

// One output file under construction. Lines are formatted straight into a large buffer that goes to the file
// in big pieces; no line allocates.
class GridFileOutput {
 public:
  GridFileOutput(std::string_view fileName, bool overwrite, const WriterMessages& messages)
      : m_target(text::Trim(fileName)), m_overwrite(overwrite), m_messages(messages) {}
  // The same lines into `memory` (appended), with no file and no unit: opening and committing do nothing.
  GridFileOutput(platform::ByteBlock& memory, const WriterMessages& messages)
      : m_target("the grid data text in memory"),
        m_overwrite(true),
        m_messages(messages),
        m_memory(&memory) {}
  GridFileOutput(const GridFileOutput&) = delete;
  GridFileOutput& operator=(const GridFileOutput&) = delete;

  void TakeUnit() {
    if (m_memory != nullptr) return;
    if (UnitsManager(m_unit, OPEN_FILE) != STATUS_OK) StopWithMessage(m_messages.noUnit);
  }

  // Refuses an existing target when it may not be replaced, then opens the file the lines go into: the
  // atomic output's temporary file, or a device or a pipe written into directly. An output not committed (a
  // stop on the way) goes with its owner.
  void Open() {
    if (m_memory == nullptr && !m_overwrite && platform::FileExists(m_target)) ReportExistsAndStop();
    // Before any file exists: running out of memory then leaves none behind.
    AllocateOrStop(
        [this] {
          platform::CheckAllocation();
          m_buffer.resize(kBufferSize);
        },
        "the output buffer of " + m_target, kBufferSize, m_messages.noMemory);
    if (m_memory != nullptr) return;
    int error = 0;
    if (!m_output.Open(m_unit, m_target, error)) {
      ReportCannotWrite(error);
      StopWithMessage(m_overwrite || error == platform::kReadOnlyTarget ? m_messages.replace
                                                                        : m_messages.createNew);
    }
    m_direct = m_output.direct();
    m_stream = platform::UnitStream(m_unit);
  }

  // The two comment lines, through the keyword-line writer (they are keyword lines, without the list blank).
  void Comment(std::string_view keyword, std::string_view comment) {
    FlushBuffer();
    std::string value(comment);
    if (m_memory != nullptr) {
      Text(KeywordLineText(keyword, value));
      EndLine();
      return;
    }
    WriteKeywordLine(m_unit, keyword, value);
  }

  void Blank() { Put(' '); }
  void Text(std::string_view text) { Append(text.data(), text.size()); }
  void Int(std::int32_t value) {
    Reserve(text::kIntFieldWidth);
    m_used += text::FormatInt12(value, m_buffer.data() + m_used);
  }
  void Real(float value) {
    Reserve(text::kRealFieldWidth);
    m_used += text::FormatReal15(value, m_buffer.data() + m_used);
  }
  void EndLine() { Put('\n'); }
  // One blank, then the shortest text that reads back as the same number.
  template <class Real>
  void Shortest(Real value) {
    Reserve(33);
    m_buffer[m_used++] = ' ';
    m_used += text::FormatShortest(value, m_buffer.data() + m_used);
  }

  // `count` lines of exactly `width` bytes each, line k written by format(k, out) into out[0 .. width-1]
  // (its end of line included): the same bytes as one line after the other. Into a regular file, every
  // byte's place is known once the lines before the block are out, so the block is cut into pieces at fixed
  // file offsets, and each thread formats a piece and writes it at its place, then takes the next: the
  // copying into the file overlaps the formatting and runs on every core. Memory: one piece per thread.
  // Into a pipe or a device, batches formatted on several threads go out in order.
  template <class Format>
  void FixedWidthLines(std::int64_t count, std::size_t width, const Format& format) {
    FlushBuffer();
    if (count <= 0) return;
    const std::int64_t size = count * static_cast<std::int64_t>(width);
    if (m_memory != nullptr) {
      // Every line's place in memory is known: formatted there directly, on every core.
      const std::size_t start = m_memory->size();
      m_memory->Resize(start + static_cast<std::size_t>(size));
      char* const block = m_memory->data() + start;
      platform::ParallelRanges(0, count - 1, std::int64_t{platform::ParallelThreads()} * 4, 8192,
                               [&](std::int64_t from, std::int64_t to) {
                                 char* out = block + static_cast<std::size_t>(from) * width;
                                 for (std::int64_t k = from; k <= to; ++k, out += width) format(k, out);
                               });
      return;
    }
    platform::PositionedOutput positioned;
    int error = 0;
    if (!m_direct && positioned.Begin(m_unit, size, error)) {
      PositionedLines(positioned, count, width, format);
      if (!positioned.End(error)) FailWrite(error);
      return;
    }
    if (error != 0) FailWrite(error);
    constexpr std::int64_t kBatchLines = std::int64_t{1} << 20;
    std::vector<char> batch(static_cast<std::size_t>(std::min(count, kBatchLines)) * width);
    for (std::int64_t first = 0; first < count; first += kBatchLines) {
      const std::int64_t lines = std::min(kBatchLines, count - first);
      platform::ParallelRanges(0, lines - 1, std::int64_t{platform::ParallelThreads()} * 4, 8192,
                               [&](std::int64_t from, std::int64_t to) {
                                 char* out = batch.data() + static_cast<std::size_t>(from) * width;
                                 for (std::int64_t k = from; k <= to; ++k, out += width)
                                   format(first + k, out);
                               });
      WriteOut(batch.data(), static_cast<std::size_t>(lines) * width);
    }
  }

  // `count` lines of at most `maxWidth` bytes each, line k written by format(k, out) into out, which returns
  // its length (its end of line included): the same bytes as one line after the other, formatted in batches
  // on several threads and written in order.
  template <class Format>
  void VariableLines(std::int64_t count, std::size_t maxWidth, const Format& format) {
    FlushBuffer();
    if (count <= 0) return;
    constexpr std::int64_t kBatchLines = std::int64_t{1} << 18;
    const auto batchLines = static_cast<std::size_t>(std::min(count, kBatchLines));
    std::vector<char> batch(batchLines * maxWidth);
    // For each piece of a batch, by its first line: its last line, and where its text ends in the batch.
    std::vector<std::int64_t> lastLine(batchLines);
    std::vector<std::size_t> textEnd(batchLines);
    for (std::int64_t first = 0; first < count; first += kBatchLines) {
      const std::int64_t lines = std::min(kBatchLines, count - first);
      platform::ParallelRanges(0, lines - 1, std::int64_t{platform::ParallelThreads()} * 4, 4096,
                               [&](std::int64_t from, std::int64_t to) {
                                 char* out = batch.data() + static_cast<std::size_t>(from) * maxWidth;
                                 for (std::int64_t k = from; k <= to; ++k) out += format(first + k, out);
                                 lastLine[static_cast<std::size_t>(from)] = to;
                                 textEnd[static_cast<std::size_t>(from)] =
                                     static_cast<std::size_t>(out - batch.data());
                               });
      if (m_memory == nullptr) {
        for (std::int64_t from = 0; from < lines; from = lastLine[static_cast<std::size_t>(from)] + 1) {
          const std::size_t begin = static_cast<std::size_t>(from) * maxWidth;
          WriteOut(batch.data() + begin, textEnd[static_cast<std::size_t>(from)] - begin);
        }
        continue;
      }
      // Into memory: each piece is copied to its place by a thread of its own, so that the fresh pages of the
      // text are handed out on every core.
      std::vector<std::int64_t> firsts;
      std::vector<std::size_t> places;
      std::size_t place = m_memory->size();
      for (std::int64_t from = 0; from < lines; from = lastLine[static_cast<std::size_t>(from)] + 1) {
        firsts.push_back(from);
        places.push_back(place);
        place += textEnd[static_cast<std::size_t>(from)] - static_cast<std::size_t>(from) * maxWidth;
      }
      m_memory->Resize(place);
      char* const memory = m_memory->data();
      platform::ParallelFor(static_cast<std::int64_t>(firsts.size()), [&](std::int64_t p) {
        const auto from = static_cast<std::size_t>(firsts[static_cast<std::size_t>(p)]);
        const std::size_t begin = from * maxWidth;
        std::memcpy(memory + places[static_cast<std::size_t>(p)], batch.data() + begin,
                    textEnd[from] - begin);
      });
    }
  }

  // A list-form line holding one text (a mark line), and an empty line.
  void TextLine(std::string_view text) {
    Blank();
    Text(text);
    EndLine();
  }
  void EmptyLine() { EndLine(); }

  // Flushes, syncs and closes the temporary file, then gives it the target's name.
  void Commit() {
    FlushBuffer();
    if (m_memory != nullptr) return;
    int error = 0;
    if (!m_output.Finish(error)) {
      ReportWriteError(error);
      StopWithMessage(m_messages.write);
    }
    if (!m_output.Publish(m_overwrite, error)) {
      if (!m_overwrite && error == EEXIST) ReportExistsAndStop();
      ReportCannotWrite(error);
      StopWithMessage(m_overwrite ? m_messages.replace : m_messages.createNew);
    }
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  void Put(char c) {
    Reserve(1);
    m_buffer[m_used++] = c;
  }

  void Append(const char* data, std::size_t size) {
    if (size > kBufferSize) {
      FlushBuffer();
      WriteOut(data, size);
      return;
    }
    Reserve(size);
    std::memcpy(m_buffer.data() + m_used, data, size);
    m_used += size;
  }

  void Reserve(std::size_t size) {
    if (kBufferSize - m_used < size) FlushBuffer();
  }

  void FlushBuffer() {
    if (m_used == 0) return;
    WriteOut(m_buffer.data(), m_used);
    m_used = 0;
  }

  // The pieces of a block written at their offsets: the first runs up to the first aligned offset of the
  // file, every other one is kPieceBytes long (the last one shorter), so that all but the ends are whole
  // aligned blocks that can go straight to the disk.
  // 256 KiB: large enough for direct writes at full speed, small enough that the threads' slots (one each)
  // stay a few MiB.
  static constexpr std::int64_t kPieceBytes = std::int64_t{1} << 18;
  static_assert(kPieceBytes % platform::PositionedOutput::kAlignment == 0);

  template <class Format>
  void PositionedLines(const platform::PositionedOutput& output, std::int64_t count, std::size_t width,
                       const Format& format) {
    constexpr auto kAlign = static_cast<std::int64_t>(platform::PositionedOutput::kAlignment);
    const std::int64_t start = output.start();
    const std::int64_t end = start + count * static_cast<std::int64_t>(width);
    const std::int64_t aligned = std::min(end, (start + kAlign - 1) / kAlign * kAlign);
    const std::int64_t head = aligned > start ? 1 : 0;
    const std::int64_t pieces = head + (end - aligned + kPieceBytes - 1) / kPieceBytes;
    // File bytes from .. to of piece p.
    auto bounds = [&](std::int64_t p, std::int64_t& from, std::int64_t& to) {
      if (p < head) {
        from = start;
        to = aligned;
      } else {
        from = aligned + (p - head) * kPieceBytes;
        to = std::min(end, from + kPieceBytes);
      }
    };

    const std::int32_t tasks =
        static_cast<std::int32_t>(std::min<std::int64_t>(platform::ParallelThreads(), pieces));
    // One piece-sized slot per task, aligned for direct writes. Left uninitialised: each task's first piece
    // brings in its slot's fresh pages, on all threads at once (zeroing them here took the caller as long as
    // formatting the whole block on every thread).
    const std::unique_ptr<char[]> slots(new char[static_cast<std::size_t>(tasks * kPieceBytes + kAlign)]);
    char* const base =
        slots.get() +
        (kAlign - static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(slots.get()) % kAlign)) % kAlign;
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::int64_t errorOffset = end;
    int firstError = 0;
    platform::ParallelFor(
        tasks,
        [&](std::int64_t task) {
          char* const slot = base + task * kPieceBytes;
          for (;;) {
            const std::int64_t p = next.fetch_add(1, std::memory_order_relaxed);
            if (p >= pieces || failed.load(std::memory_order_relaxed)) return;
            std::int64_t from = 0;
            std::int64_t to = 0;
            bounds(p, from, to);
            FormatBytes(from - start, to - start, width, format, slot);
            int error = 0;
            if (!output.Write(slot, static_cast<std::size_t>(to - from), from, error)) {
              // The failure of the lowest offset is the one told, whatever the threads met first.
              const std::lock_guard<std::mutex> guard(errorLock);
              if (from < errorOffset) {
                errorOffset = from;
                firstError = error;
              }
              failed.store(true, std::memory_order_relaxed);
              return;
            }
          }
        },
        tasks);
    if (failed.load()) FailWrite(firstError);
  }

  // Bytes from .. to (offsets within the block) of the lines, into out: whole lines formatted in place, a
  // line cut by either end formatted aside and the part inside copied.
  template <class Format>
  static void FormatBytes(std::int64_t from, std::int64_t to, std::size_t width, const Format& format,
                          char* out) {
    const auto w = static_cast<std::int64_t>(width);
    char line[64];
    std::int64_t k = from / w;
    std::int64_t at = from;
    if (at % w != 0) {
      format(k, line);
      const std::int64_t take = std::min(to, (k + 1) * w) - at;
      std::memcpy(out, line + at % w, static_cast<std::size_t>(take));
      out += take;
      at += take;
      ++k;
    }
    for (; at + w <= to; at += w, out += w, ++k) format(k, out);
    if (at < to) {
      format(k, line);
      std::memcpy(out, line, static_cast<std::size_t>(to - at));
    }
  }

  [[noreturn]] void FailWrite(int error) {
    ReportWriteError(error != 0 ? error : EIO);
    StopWithMessage(m_messages.write);
  }

  void WriteOut(const char* data, std::size_t size) {
    if (m_memory != nullptr) {
      // Running out of memory throws std::bad_alloc: the caller that asked for the text says what it was for.
      m_memory->Append(std::string_view(data, size));
      return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, m_stream) != size || std::ferror(m_stream) != 0) {
      ReportWriteError(errno != 0 ? errno : EIO);
      StopWithMessage(m_messages.write);
    }
  }

  void ReportWriteError(int error) {
    console::ListLine("Error writing ", m_target, ": ", std::strerror(error));
  }

  [[noreturn]] void ReportExistsAndStop() {
    console::ListLine("Cannot write Grid Data. File Exists already!");
    console::ListLine(m_target);
    StopWithMessage(m_messages.exists);
  }

  void ReportOpenHint() {
    if (m_overwrite && m_messages.openHint) {
      console::ListLine("Error trying to open the output file: ", m_target);
      console::ListLine("Please check if the path is correct.");
    }
  }

  void ReportCannotWrite(int error) {
    ReportOpenHint();
    console::ListLine(platform::CannotWriteText(m_target, error));
  }

  std::string m_target;  // the name as given, without leading or trailing blanks (for the messages)
  bool m_overwrite;
  const WriterMessages& m_messages;
  std::int32_t m_unit = 0;
  platform::AtomicOutput m_output;
  bool m_direct = false;  // written into a device or a pipe
  std::FILE* m_stream = nullptr;
  std::vector<char> m_buffer;
  std::size_t m_used = 0;
  platform::ByteBlock* m_memory = nullptr;  // the text in memory, when the lines go there
};

// The grid header and the values a header line needs.
struct Header {
  GridBounds workSize;
  std::int32_t coordinateType = kIntFill;
  std::int32_t zone = kIntFill;
  float originX = kRealFill;
  float originY = kRealFill;
  float gridAngle = kRealFill;
  float latitude = kRealFill;
  float longitude = kRealFill;
  float fillValue = kRealFill;
};

// Comment lines, header keys and the empty lines around them.
void WriteHeader(GridFileOutput& out, std::string_view comment1, std::string_view comment2,
                 const Header& header, const HeaderLabels& labels) {
  out.Comment("COMENT1", comment1);
  out.Comment("COMENT2", comment2);
  out.EmptyLine();
  out.EmptyLine();

  out.Blank();
  out.Text(labels.ilbIub);
  out.Int(header.workSize.ILB);
  out.Int(header.workSize.IUB);
  out.EndLine();
  out.Blank();
  out.Text(labels.jlbJub);
  out.Int(header.workSize.JLB);
  out.Int(header.workSize.JUB);
  out.EndLine();
  out.Blank();
  out.Text(labels.coordTip);
  out.Int(header.coordinateType);
  out.EndLine();

  // Only projected grids with a zone carry the key; the Portuguese military grid always lies in the fixed
  // zone.
  std::int32_t utm = 0;
  std::int32_t portugueseMilitary = 0;
  std::int32_t fixedZone = 0;
  GetCoordTypeCodes(nullptr, &utm, &portugueseMilitary, nullptr, nullptr, nullptr, nullptr, &fixedZone);
  if (header.coordinateType == utm || header.coordinateType == portugueseMilitary) {
    out.Blank();
    out.Text(labels.zone);
    out.Int(header.coordinateType == utm ? header.zone : fixedZone);
    out.EndLine();
  }

  auto realLine = [&out](std::string_view label, float value) {
    out.Blank();
    out.Text(label);
    out.Real(value);
    out.EndLine();
  };
  out.Blank();
  out.Text(labels.origin);
  out.Real(header.originX);
  out.Real(header.originY);
  out.EndLine();
  realLine(labels.gridAngle, header.gridAngle);
  realLine(labels.latitude, header.latitude);
  realLine(labels.longitude, header.longitude);
  realLine(labels.fillValue, header.fillValue);
  out.EmptyLine();
  out.EmptyLine();
}

// One real per line.
void WriteValueLine(GridFileOutput& out, float value) {
  out.Blank();
  out.Real(value);
  out.EndLine();
}

void WriteValueLine(GridFileOutput& out, std::int32_t value) {
  out.Blank();
  out.Int(value);
  out.EndLine();
}

void WriteXX(GridFileOutput& out, const Array1D<float>& xx, const GridBounds& w) {
  out.TextLine("<BeginXX>");
  for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) WriteValueLine(out, xx(j));
  out.TextLine("<EndXX>");
}

void WriteYY(GridFileOutput& out, const Array1D<float>& yy, const GridBounds& w) {
  out.TextLine("<BeginYY>");
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) WriteValueLine(out, yy(i));
  out.TextLine("<EndYY>");
}

// Corner nodes row by row, two reals per node.
void WriteCorners(GridFileOutput& out, const Array2D<float>& x, const Array2D<float>& y,
                  const GridBounds& w) {
  out.TextLine("<CornersXY>");
  for (std::int32_t i = w.ILB; i <= w.IUB + 1; ++i) {
    for (std::int32_t j = w.JLB; j <= w.JUB + 1; ++j) {
      out.Blank();
      out.Real(x(i, j));
      out.Real(y(i, j));
      out.EndLine();
    }
  }
  out.TextLine("<\\CornersXY>");
}

template <class T>
void WriteField2D(GridFileOutput& out, const Array2D<T>& field, const GridBounds& w) {
  out.TextLine("<BeginGridData2D>");
  // Every value line has the same width (WriteValueLine: a blank, the field, the end of line), so the lines
  // are formatted in parallel into their places.
  constexpr bool kReal = std::is_same_v<T, float>;
  constexpr std::size_t kField = kReal ? text::kRealFieldWidth : text::kIntFieldWidth;
  const std::int64_t columns = std::int64_t{w.JUB} - w.JLB + 1;
  const std::int64_t rows = std::int64_t{w.IUB} - w.ILB + 1;
  if (rows > 0 && columns > 0) {
    out.FixedWidthLines(rows * columns, kField + 2, [&](std::int64_t k, char* line) {
      const T value = field(static_cast<std::int32_t>(w.ILB + k / columns),
                            static_cast<std::int32_t>(w.JLB + k % columns));
      line[0] = ' ';
      if constexpr (kReal) {
        text::FormatReal15(value, line + 1);
      } else {
        text::FormatInt12(value, line + 1);
      }
      line[kField + 1] = '\n';
    });
  }
  out.TextLine("<EndGridData2D>");
}

template <class T>
void WriteField3D(GridFileOutput& out, const Array3D<T>& field, const GridBounds& w, std::int32_t klb,
                  std::int32_t kub) {
  out.TextLine("<BeginGridData3D>");
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t k = klb; k <= kub; ++k) WriteValueLine(out, field(i, j, k));
  out.TextLine("<EndGridData3D>");
}

// Whether an array reaches over the cells (or nodes) ILB..iub by JLB..jub.
template <class T>
bool Covers(const Array2D<T>& a, const GridBounds& w, std::int32_t iub, std::int32_t jub) {
  return a.allocated() && a.Contains(w.ILB, w.JLB) && a.Contains(iub, jub);
}

template <class T>
bool Covers(const Array3D<T>& a, const GridBounds& w, std::int32_t klb, std::int32_t kub) {
  if (!a.allocated() || !a.Contains(w.ILB, w.JLB, a.klb()) || !a.Contains(w.IUB, w.JUB, a.klb()))
    return false;
  return klb > kub || (klb >= a.klb() && kub <= a.kub());
}

bool Covers(const Array1D<float>& a, std::int32_t lb, std::int32_t ub) {
  return a.allocated() && a.lb() <= lb && a.ub() >= ub;
}

std::string WindowText(const GridBounds& w) {
  return "rows " + text::IntText(w.ILB) + ".." + text::IntText(w.IUB) + ", columns " + text::IntText(w.JLB) +
         ".." + text::IntText(w.JUB);
}

}  // namespace

namespace {

void WriteV1(GridFileOutput& out, std::string_view comment1, std::string_view comment2,
             std::int32_t horizontalGridId, float fillValue, const GridDataFields& fields) {
  Header header;
  header.fillValue = fillValue;
  if (GetGridOrigin(horizontalGridId, header.originX, header.originY) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR10");
  if (GetGridAngle(horizontalGridId, header.gridAngle) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR20");
  if (GetGridZone(horizontalGridId, header.zone) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR30");
  if (GetReferenceLatLon(horizontalGridId, &header.latitude, &header.longitude) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR40");
  if (GetGridCoordType(horizontalGridId, header.coordinateType) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR50");

  // The grid's arrays, borrowed under read locks: a stop while the file is written gives them back on the way
  // out, the normal end gives them back one by one with its messages.
  struct Borrowed {
    std::int32_t gridId;
    const Array2D<float>* connectionX = nullptr;
    const Array2D<float>* connectionY = nullptr;
    const Array1D<float>* xx = nullptr;
    const Array1D<float>* yy = nullptr;
    const Array2D<float>* cornerLatitude = nullptr;
    const Array2D<float>* cornerLongitude = nullptr;
    ~Borrowed() {
      try {
        for (const Array1D<float>** a : {&xx, &yy})
          if (*a != nullptr) UngetHorizontalGrid1D(gridId, *a);
        for (const Array2D<float>** a : {&connectionX, &connectionY, &cornerLatitude, &cornerLongitude})
          if (*a != nullptr) UngetHorizontalGrid2D(gridId, *a);
      } catch (...) {  // the grid is gone already: nothing left to give back
      }
    }
  } borrowed{horizontalGridId};
  const Array2D<float>*& connectionX = borrowed.connectionX;
  const Array2D<float>*& connectionY = borrowed.connectionY;
  const Array1D<float>*& xx = borrowed.xx;
  const Array1D<float>*& yy = borrowed.yy;
  // A grid given by its corners is written by its corners, any other by XX and YY: only the arrays the file
  // takes are asked for, so that a grid that makes its node arrays on demand need not make them here. (A
  // failure to tell stops below, after the output is opened, as before.)
  bool distorted = false;
  static_cast<void>(GetGridDistortion(horizontalGridId, distorted));
  HorizontalGridArrays request;
  if (distorted) {
    request.ConnectionX = &connectionX;
    request.ConnectionY = &connectionY;
  }
  request.XX = &xx;
  request.YY = &yy;
  if (GetHorizontalGrid(horizontalGridId, request) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR60");
  const Array2D<float>*& cornerLatitude = borrowed.cornerLatitude;
  const Array2D<float>*& cornerLongitude = borrowed.cornerLongitude;
  if (GetGridGeographic(horizontalGridId, nullptr, nullptr, distorted ? &cornerLatitude : nullptr,
                        distorted ? &cornerLongitude : nullptr) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR70");
  if (GetHorizontalGridSize(horizontalGridId, nullptr, &header.workSize) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR80");
  const GridBounds& w = header.workSize;

  out.TakeUnit();
  out.Open();
  WriteHeader(out, comment1, comment2, header, kLabelsV1);

  bool isDistorted = false;
  if (GetGridDistortion(horizontalGridId, isDistorted) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR130");
  if (isDistorted) {
    std::int32_t simpleGeographic = 0;
    GetCoordTypeCodes(nullptr, nullptr, nullptr, &simpleGeographic);
    if (header.coordinateType == simpleGeographic)
      WriteCorners(out, *cornerLongitude, *cornerLatitude, w);
    else
      WriteCorners(out, *connectionX, *connectionY, w);
  } else {
    WriteXX(out, *xx, w);
    WriteYY(out, *yy, w);
  }

  const bool is3D = fields.real2D == nullptr && fields.int2D == nullptr &&
                    (fields.int3D != nullptr || fields.real3D != nullptr);
  if (is3D && !(fields.KLB && fields.KUB)) StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR135");
  // A call without any field, or with one that does not reach over the work window, has nothing sound to
  // write.
  bool covered = false;
  if (fields.real2D != nullptr)
    covered = Covers(*fields.real2D, w, w.IUB, w.JUB);
  else if (fields.int2D != nullptr)
    covered = Covers(*fields.int2D, w, w.IUB, w.JUB);
  else if (fields.int3D != nullptr)
    covered = Covers(*fields.int3D, w, *fields.KLB, *fields.KUB);
  else if (fields.real3D != nullptr)
    covered = Covers(*fields.real3D, w, *fields.KLB, *fields.KUB);
  if (!covered) {
    console::ListLine("WriteGridData_v1 needs a field over the work window of the grid (", WindowText(w),
                      ")");
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR136");
  }

  if (fields.real2D != nullptr)
    WriteField2D(out, *fields.real2D, w);
  else if (fields.int2D != nullptr)
    WriteField2D(out, *fields.int2D, w);
  else if (fields.int3D != nullptr)
    WriteField3D(out, *fields.int3D, w, *fields.KLB, *fields.KUB);
  else
    WriteField3D(out, *fields.real3D, w, *fields.KLB, *fields.KUB);

  out.Commit();

  if (UngetHorizontalGrid1D(horizontalGridId, xx) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR150");
  if (UngetHorizontalGrid1D(horizontalGridId, yy) != STATUS_OK)
    StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR160");
  if (distorted) {
    if (UngetHorizontalGrid2D(horizontalGridId, connectionX) != STATUS_OK)
      StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR170");
    if (UngetHorizontalGrid2D(horizontalGridId, connectionY) != STATUS_OK)
      StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR180");
    if (UngetHorizontalGrid2D(horizontalGridId, cornerLatitude) != STATUS_OK)
      StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR190");
    if (UngetHorizontalGrid2D(horizontalGridId, cornerLongitude) != STATUS_OK)
      StopWithMessage("WriteGridData_v1 - ModuleGridData - ERR200");
  }
}

}  // namespace

void WriteGridData_v1(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                      std::int32_t horizontalGridId, float fillValue, bool overwrite,
                      const GridDataFields& fields) {
  GridFileOutput out(fileName, overwrite, kMessagesV1);
  WriteV1(out, comment1, comment2, horizontalGridId, fillValue, fields);
}

platform::ByteBlock GridData_v1InMemory(std::string_view comment1, std::string_view comment2,
                                        std::int32_t horizontalGridId, float fillValue,
                                        const GridDataFields& fields) {
  platform::ByteBlock text;
  GridFileOutput out(text, kMessagesV1);
  WriteV1(out, comment1, comment2, horizontalGridId, fillValue, fields);
  return text;
}

void WriteGridData_v2(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                      const GridDescription& grid, float fillValue, bool overwrite,
                      const Array2D<float>* real2D, const Array2D<std::int32_t>* int2D) {
  Header header;
  header.workSize = grid.WorkSize;
  header.coordinateType = grid.CoordinateType;
  header.zone = grid.Zone;
  header.originX = grid.OriginX;
  header.originY = grid.OriginY;
  header.gridAngle = grid.GridAngle;
  header.latitude = grid.Latitude;
  header.longitude = grid.Longitude;
  header.fillValue = fillValue;
  const GridBounds& w = header.workSize;

  GridFileOutput out(fileName, overwrite, kMessagesV2);
  out.TakeUnit();
  out.Open();

  // The arrays come from the caller: each must reach over what its block writes.
  const bool cornersGiven = grid.ConnectionX != nullptr && grid.ConnectionY != nullptr;
  std::string problem;
  if (grid.XX != nullptr && !Covers(*grid.XX, w.JLB, w.JUB + 1))
    problem = "XX does not cover the node columns";
  if (grid.YY != nullptr && !Covers(*grid.YY, w.ILB, w.IUB + 1)) problem = "YY does not cover the node rows";
  if (cornersGiven && !(Covers(*grid.ConnectionX, w, w.IUB + 1, w.JUB + 1) &&
                        Covers(*grid.ConnectionY, w, w.IUB + 1, w.JUB + 1)))
    problem = "the corner arrays do not cover the corner nodes";
  if (real2D != nullptr ? !Covers(*real2D, w, w.IUB, w.JUB)
                        : (int2D == nullptr || !Covers(*int2D, w, w.IUB, w.JUB)))
    problem = "it needs a 2D field over the work window";
  if (!problem.empty()) {
    console::ListLine("WriteGridData_v2 (", WindowText(w), "): ", problem);
    StopWithMessage("WriteGridData_v2 - ModuleGridData - ERR45");
  }

  WriteHeader(out, comment1, comment2, header, kLabelsV2);
  if (grid.XX != nullptr) WriteXX(out, *grid.XX, w);
  if (grid.YY != nullptr) WriteYY(out, *grid.YY, w);
  if (cornersGiven) WriteCorners(out, *grid.ConnectionX, *grid.ConnectionY, w);
  out.EmptyLine();
  if (real2D != nullptr)
    WriteField2D(out, *real2D, w);
  else
    WriteField2D(out, *int2D, w);

  out.Commit();
}

namespace {

void WriteText(GridFileOutput& out, std::string_view comment1, std::string_view comment2,
               const GridDataText& grid, float fillValue) {
  Header header;
  header.workSize = grid.WorkSize;
  header.coordinateType = grid.CoordinateType;
  header.zone = grid.Zone;
  header.originX = 0.0f;
  header.originY = 0.0f;
  header.gridAngle = 0.0f;
  header.latitude = grid.Latitude;
  header.longitude = grid.Longitude;
  header.fillValue = fillValue;
  const GridBounds& w = header.workSize;
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{w.IUB} - w.ILB + 1));
  const auto cols = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{w.JUB} - w.JLB + 1));

  out.TakeUnit();
  out.Open();
  const bool corners = !grid.CornerX.empty() || !grid.CornerY.empty();
  std::string problem;
  if (rows == 0 || cols == 0) problem = "the work window holds no cell";
  if (corners &&
      (grid.CornerX.size() != (rows + 1) * (cols + 1) || grid.CornerY.size() != grid.CornerX.size()))
    problem = "the corners do not match the corner nodes";
  if (!corners && (grid.XX.size() != cols + 1 || grid.YY.size() != rows + 1))
    problem = "XX and YY do not match the node columns and rows";
  if (grid.values.size() != rows * cols) problem = "the field does not match the work window";
  if (!problem.empty()) {
    console::ListLine("WriteGridDataText (", WindowText(w), "): ", problem);
    StopWithMessage("WriteGridDataText - ModuleGridData - ERR45");
  }

  WriteHeader(out, comment1, comment2, header, kLabelsV1);
  if (corners) {
    out.TextLine("<CornersXY>");
    for (std::size_t k = 0; k < grid.CornerX.size(); ++k) {
      out.Shortest(grid.CornerX[k]);
      out.Shortest(grid.CornerY[k]);
      out.EndLine();
    }
    out.TextLine("<\\CornersXY>");
  } else {
    out.TextLine("<BeginXX>");
    for (const double x : grid.XX) {
      out.Shortest(x);
      out.EndLine();
    }
    out.TextLine("<EndXX>");
    out.TextLine("<BeginYY>");
    for (const double y : grid.YY) {
      out.Shortest(y);
      out.EndLine();
    }
    out.TextLine("<EndYY>");
  }
  out.TextLine("<BeginGridData2D>");
  // A blank, the shortest text (at most 32 characters), the end of line: the lines Shortest and EndLine give.
  out.VariableLines(static_cast<std::int64_t>(grid.values.size()), 34, [&](std::int64_t k, char* line) {
    line[0] = ' ';
    const std::size_t length = text::FormatShortest(grid.values[static_cast<std::size_t>(k)], line + 1);
    line[length + 1] = '\n';
    return length + 2;
  });
  out.TextLine("<EndGridData2D>");
  out.Commit();
}

}  // namespace

Status WriteGridDataText(std::string_view fileName, std::string_view comment1, std::string_view comment2,
                         const GridDataText& grid, float fillValue, bool overwrite) {
  GridFileOutput out(fileName, overwrite, kMessagesText);
  WriteText(out, comment1, comment2, grid, fillValue);
  return STATUS_OK;
}

platform::ByteBlock GridDataTextInMemory(std::string_view comment1, std::string_view comment2,
                                         const GridDataText& grid, float fillValue) {
  platform::ByteBlock text;
  GridFileOutput out(text, kMessagesText);
  WriteText(out, comment1, comment2, grid, fillValue);
  return text;
}

}  // namespace tavro
