// A large regular file is read by the worker threads in pieces, each reader counting its line ends, and the
// chunks are cut from those counts: the buffer must be the one a read on one thread gives, wherever the piece
// edges fall in the lines and whatever happens to the file while it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data/enter_data_fixture.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "platform/file_units.hpp"
#include "support/fresh_state.hpp"

namespace tavro {
namespace {

using test::EnterDataTest;
using test::ExactRegex;

// Thread counts of the parallel reads; one thread reads the file serially and gives the reference.
constexpr std::int32_t kThreadCounts[] = {2, 3, 7};

using Loaded = test::LoadedText;

Loaded LoadOn(std::int32_t threads, const std::string& name) {
  const test::ThreadCount threadCount(threads);
  std::int32_t id = 0;
  ConstructEnterData(id, name);
  const Loaded loaded = test::LoadedLines(id);
  EXPECT_EQ(KillEnterData(id), STATUS_OK);
  return loaded;
}

// The piece edges (file offsets where a piece other than the first starts) of a parallel read of `path`.
std::vector<std::size_t> PieceEdges(const std::string& path, std::size_t size, std::int32_t threads) {
  const test::ThreadCount threadCount(threads);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::vector<char> bytes(size + 1);
  std::vector<enter_data::ReadPiece> pieces;
  std::size_t readBytes = 0;
  EXPECT_TRUE(enter_data::ReadInPieces(fd, bytes.data(), size, pieces, readBytes));
  ::close(fd);
  EXPECT_EQ(readBytes, size);
  std::vector<std::size_t> edges;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    // The pieces cover the file once, in order, and each was read whole.
    EXPECT_EQ(pieces[p].from, p == 0 ? 0 : pieces[p - 1].to);
    EXPECT_EQ(pieces[p].got, pieces[p].to - pieces[p].from);
    if (p > 0) edges.push_back(pieces[p].from);
  }
  EXPECT_EQ(pieces.empty() ? 0 : pieces.back().to, size);
  return edges;
}

// Value lines of a grid file, 16 bytes each, cut to `size` bytes (the last line then has no line end).
std::string ValueLines(std::size_t size) {
  const std::string line = "   1234.567    \n";
  std::string content;
  content.reserve(size + line.size());
  while (content.size() < size) content += line;
  content.resize(size);
  return content;
}

TEST_F(EnterDataTest, PieceEdgesInsideEveryKindOfLineEndGiveTheSerialLines) {
  // Each edge gets one shape in turn: a CR LF pair cut between the pieces, a piece that ends exactly after a
  // line end, one that starts with a line end (an empty line), a key line starting at the edge, a long line
  // of blanks and tabs across it.
  const std::size_t size = (std::size_t{9} << 20) + 5;
  const std::string path = (m_dir / "edges.dat").string();
  for (const std::int32_t threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string content = ValueLines(size);
    m_dir.Write("edges.dat", content);
    const std::vector<std::size_t> edges = PieceEdges(path, size, threads);
    ASSERT_GE(edges.size(), std::size_t{3});
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const std::size_t at = edges[k];
      ASSERT_EQ(content[at - 1], '\n');  // value lines start on every 16th byte, and so do the edges
      switch (k % 5) {
        case 0:
          content[at - 1] = '\r';
          content[at] = '\n';
          break;
        case 1:
          break;
        case 2:
          content[at] = '\n';
          break;
        case 3:
          content.replace(at, 16, "KEY_WORD : 17  \n");
          break;
        default:
          content.replace(at - 100, 200, std::string(99, ' ') + "\t" + std::string(99, '\t') + "\n");
          break;
      }
    }
    m_dir.Write("edges.dat", content);
    const Loaded serial = LoadOn(1, "edges.dat");
    ASSERT_GT(serial.lines.size(), size / 17);
    EXPECT_TRUE(LoadOn(threads, "edges.dat") == serial);
  }
}

TEST_F(EnterDataTest, PiecesWithoutALineEndGiveTheSerialLines) {
  // Lines of blanks longer than a piece (they are stored empty): one in the middle, one ending the file
  // without a line end, and a file of one such line.
  const std::string blanks(std::size_t{3} << 20, ' ');
  const std::string middle = "A : 1\n" + blanks + "\nB : 2\n" + ValueLines(std::size_t{2} << 20) + "\n";
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"a long blank line in the middle", middle + "C : 3\n"},
      {"a long blank last line without a line end", middle + blanks + blanks},
      {"one blank line", blanks + blanks},
      {"one blank line and its CR LF", blanks + blanks + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_dir.Write("blank.dat", c.content);
    const Loaded serial = LoadOn(1, "blank.dat");
    for (const std::int32_t threads : kThreadCounts)
      EXPECT_TRUE(LoadOn(threads, "blank.dat") == serial) << threads;
  }
}

// The byte-order mark is dropped by moving the bytes, after the readers counted them where they were read.
// With a first line of 15 bytes every value line ends 1 byte past a multiple of 16, and so 1 byte into every
// piece: counts kept for the moved bytes would put that line end in the wrong chunk.
TEST_F(EnterDataTest, AByteOrderMarkBeforeALargeFileIsDroppedAsOnOneThread) {
  m_dir.Write("marked.dat", "\xEF\xBB\xBFIN_BATIM : abc\n" + ValueLines((std::size_t{5} << 20) + 7));
  const Loaded serial = LoadOn(1, "marked.dat");
  ASSERT_FALSE(serial.lines.empty());
  EXPECT_EQ(serial.lines.front(), "IN_BATIM : abc");
  for (const std::int32_t threads : kThreadCounts)
    EXPECT_TRUE(LoadOn(threads, "marked.dat") == serial) << threads;
}

TEST_F(EnterDataTest, AFileOfOneHugeLineStopsAsOnOneThread) {
  m_dir.Write("huge.dat", std::string(std::size_t{6} << 20, 'x'));
  const std::string expected = " Maximum of          256 characters is supported.\n String: " +
                               std::string(enter_data::kMaxReportedLength, 'x') +
                               "\n File  : huge.dat\n Line  :            1\n"
                               "ModuleEnterData - ConstructEnterData - ERR05\n";
  for (const std::int32_t threads : {1, 2, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const test::ThreadCount threadCount(threads);
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructEnterData(id, "huge.dat");
        },
        ExactRegex(expected));
    EXPECT_FALSE(platform::IsUnitOpen(9));
  }
}

// What the stand-in for pread does to the file, once, at the first read of a load (every reader waits until
// it is done, so the whole load sees the changed file), or to each read: a file cut at `length` for the
// reader that meets that offset only (the others read before the cut, the reads after the pieces once the
// file is whole again), reads that fail past `length`.
enum class Change { Truncate, Append, FewBytesAndInterrupted, CutForOneReader, FailPastOffset };
struct PlannedChange {
  Change change = Change::Truncate;
  std::size_t length = 0;  // the size to cut to; the offset past which reads fail
  std::string path;
  std::string appended;
  std::once_flag once;
};
PlannedChange* g_change = nullptr;

ssize_t ChangingRead(int fd, void* into, std::size_t count, off_t offset) {
  PlannedChange& planned = *g_change;
  std::call_once(planned.once, [&planned] {
    if (planned.change == Change::Truncate) {
      EXPECT_EQ(::truncate(planned.path.c_str(), static_cast<off_t>(planned.length)), 0);
    } else if (planned.change == Change::Append) {
      const int out = ::open(planned.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(::write(out, planned.appended.data(), planned.appended.size()),
                static_cast<ssize_t>(planned.appended.size()));
      ::close(out);
    }
  });
  if (planned.change == Change::FewBytesAndInterrupted) {
    // Every other call is interrupted by a signal, the others get at most 1000 bytes.
    thread_local bool interrupt = false;
    interrupt = !interrupt;
    if (interrupt) {
      errno = EINTR;
      return -1;
    }
    count = std::min<std::size_t>(count, 1000);
  }
  if (planned.change == Change::CutForOneReader) {
    const auto from = static_cast<std::size_t>(offset);
    if (from == planned.length) return 0;
    if (from < planned.length && from + count > planned.length) count = planned.length - from;
  }
  if (planned.change == Change::FailPastOffset && static_cast<std::size_t>(offset) + count > planned.length) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, into, count, offset);
}

class ChangingReads : public EnterDataTest {
 protected:
  void TearDown() override {
    enter_data::SetPositionalReadForTesting(nullptr);
    g_change = nullptr;
  }
};

TEST_F(ChangingReads, AFileChangedWhileItIsReadGivesWhatASerialReadOfTheChangedFileGives) {
  // Mixed lines (keys, CR LF, blanks, tabs) over several pieces; the expected buffer is a serial load of
  // what the file holds once changed.
  std::string content;
  for (int k = 0; content.size() < (std::size_t{6} << 20); ++k)
    content += k % 7 == 0 ? "KEY_" + std::to_string(k) + " : " + std::to_string(k) + "\r\n"
                          : "  \t" + std::to_string(k % 1000) + ".25   \n";
  const std::size_t cut = (std::size_t{7} << 19) + 3;  // inside a line, inside a piece
  const struct {
    const char* what;
    Change change;
    std::size_t length;
    std::string appended;
    std::string expected;  // the file's content that a serial load reads
  } cases[] = {
      {"cut shorter", Change::Truncate, cut, "", content.substr(0, cut)},
      {"cut to nothing", Change::Truncate, 0, "", ""},
      {"grown", Change::Append, 0, "TAIL : 9\nno line end", content + "TAIL : 9\nno line end"},
      {"read a little at a time, interrupted", Change::FewBytesAndInterrupted, 0, "", content},
      {"cut for one reader, whole again after", Change::CutForOneReader, cut, "", content},
  };
  const std::string path = (m_dir / "changing.dat").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_dir.Write("expected.dat", c.expected);
    const Loaded serial = LoadOn(1, "expected.dat");
    for (const std::int32_t threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      m_dir.Write("changing.dat", content);
      PlannedChange planned;
      planned.change = c.change;
      planned.length = c.length;
      planned.path = path;
      planned.appended = c.appended;
      g_change = &planned;
      enter_data::SetPositionalReadForTesting(ChangingRead);
      const Loaded parallel = LoadOn(threads, "changing.dat");
      enter_data::SetPositionalReadForTesting(nullptr);
      EXPECT_EQ(parallel.lines.size(), serial.lines.size());
      EXPECT_TRUE(parallel == serial);
    }
  }
}

TEST_F(ChangingReads, AFailedReadStopsAndClosesTheFile) {
  // A read that fails in the last piece, or only in the look past the end for bytes the file gained.
  const std::size_t size = std::size_t{5} << 20;
  m_dir.Write("failing.dat", ValueLines(size));
  for (const std::size_t failPast : {size - 1000, size}) {
    SCOPED_TRACE(failPast);
    PlannedChange planned;
    planned.change = Change::FailPastOffset;
    planned.length = failPast;
    g_change = &planned;
    enter_data::SetPositionalReadForTesting(ChangingRead);
    const test::ThreadCount threadCount(7);
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructEnterData(id, "failing.dat");
        },
        ExactRegex("ModuleEnterData - ConstructEnterData - ERR02\n"));
    EXPECT_FALSE(platform::IsUnitOpen(9));
  }
}

}  // namespace
}  // namespace tavro
