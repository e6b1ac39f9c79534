// Writing grid data files: the exact layout of both writers, the coordinate and data blocks, the refusals,
// the failures that must leave no trace, and round trips through the readers.
//
// The expected files under tests/data/grid_data/ were written by make_expected.f90 there, with the Fortran
// edit descriptors (A24, I12, 1PG15.7E2) the layout copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <type_traits>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "grid_data/grid_data.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/file_units.hpp"
#include "platform/memory.hpp"
#include "platform/number_text.hpp"
#include "platform/parallel.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace tavro {
namespace {

using test::Block2D;
using test::ValueLines;

// Gives the bytes of a reference file below the data directory that the TAVRO_TEST_DATA_DIR macro
// names at build time. Callers compare them with a whole written file, so a single blank or line
// end out of place fails the test.
std::string Expected(std::string_view name) {
  return test::ReadFile(std::filesystem::path(TAVRO_TEST_DATA_DIR) / "grid_data" / name);
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // The newline ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b", with
  // no empty line at the end. Text after the last newline is kept as a line: the count passed to
  // substr is then far too large, and substr cuts it at the end of the text.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The lines from `begin` to `end` (both marks included, as written with their list-form blank).
std::vector<std::string> Section(const std::string& text, std::string_view begin, std::string_view end) {
  const auto lines = Lines(text);
  // A mark must equal a whole line, blank included. The search for the end mark starts at the
  // begin mark, so an end mark standing earlier in the text does not count. If either one is
  // missing the result is empty, which lets callers test for an absent block with size() or
  // empty().
  const auto first = std::find(lines.begin(), lines.end(), std::string(" ") + std::string(begin));
  const auto last = std::find(first, lines.end(), std::string(" ") + std::string(end));
  if (first == lines.end() || last == lines.end()) return {};
  return {first, last + 1};
}

// The formatter's result bounds the string, so the buffer needs no terminating null. Expectations
// built with this helper check the order and the layout of lines; the digits themselves are pinned
// by the reference files and by the literal texts in some tests.
std::string Real15(float value) {
  char field[text::kRealFieldWidth];
  return std::string(field, text::FormatReal15(value, field));
}

// Pads on the left to 12 characters: 31 becomes ten blanks and "31". The longest 32-bit value,
// -2147483648, has 11 characters, so the width holds for any int, and 16 bytes leave room for the
// terminating null.
std::string Int12(int value) {
  char field[16];
  std::snprintf(field, sizeof field, "%12d", value);
  return field;
}

// While alive, files of this process may grow to `bytes` only (the soft limit; the hard one is kept so that
// the old limit can be put back), and a write past it fails with EFBIG, as on a full disk, rather than
// raising the signal that would end the process.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit goes down, so there is no moment at which a write past
  // the limit could still end the process. Both the old limit and the old handler are kept for the
  // destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    m_handler = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, m_previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse order: the limit is raised again while the signal is still
  // ignored. It also runs when an exception leaves the scope, so a stop thrown inside does not
  // leave the limit in force for later tests.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    signal(SIGXFSZ, m_handler);
  }
  // A copy would put the old limit and handler back a second time, at the end of its own life,
  // possibly in the middle of another limit's scope.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  // The limit and the handler as they were before the constructor ran; the hard limit in here is
  // also the one passed on with the lowered soft limit.
  rlimit m_previous{};
  void (*m_handler)(int) = SIG_DFL;
};

// The 2 x 3 metric grid of v1_metric_xxyy.dat.
constexpr std::string_view kMetricGrid =
    "ILB_IUB    : 1 2\n"
    "JLB_JUB    : 1 3\n"
    "COORD_TIP  : 5\n"
    "ORIGIN     : 100 200\n"
    "LATITUDE   : 38.5\n"
    "LONGITUDE  : -9.25\n"
    "<BeginXX>\n0\n10\n25\n45\n<EndXX>\n"
    "<BeginYY>\n0\n5\n12.5\n<EndYY>\n"
    "<BeginGridData2D>\n1\n2\n3\n4\n5\n6\n<EndGridData2D>\n";

// A 2 x 2 metric grid given by its nine corners (those of v1_corners.dat).
std::string CornerGrid() {
  std::string text =
      "ILB_IUB    : 1 2\nJLB_JUB    : 1 2\nCOORD_TIP  : 5\nORIGIN     : 0 0\nLATITUDE   : 40\nLONGITUDE  : "
      "2\n"
      "<CornersXY>\n";
  // Corner (i, j) lies at x = 10j + 0.5i and y = 7i + 0.25j, with j running fastest; corner (2, 3)
  // is at 31 and 14.75. Both coordinates depend on both indices, so the grid cannot be described
  // by one XX and one YY list, and swapped indices change the numbers.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      // std::to_chars, not snprintf: the tests run under a decimal-comma locale.
      char line[64];
      // The first number ends at or before line + 30, the blank takes one more place, and the
      // second number ends at or before line + 62. The newline therefore still lies inside the 64
      // bytes.
      char* end = std::to_chars(line, line + 30, 10.0 * j + 0.5 * i).ptr;
      *end++ = ' ';
      end = std::to_chars(end, line + 62, 7.0 * i + 0.25 * j).ptr;
      *end++ = '\n';
      text.append(line, end);
    }
  return text + "<\\CornersXY>\n" + Block2D(ValueLines({1, 2, 3, 4}));
}

// Common ground of the tests: a directory of their own and helpers to make a grid, a field and a
// list of files. The writers get bare names while results are read at dir / name, so the tests
// rely on that directory being the working directory as long as the fixture lives.
class GridDataWrite : public testing::Test {
 protected:
  // Writes the text as a file and has the grid module read it, returning the id that the first
  // writer takes. The file stays in the directory, which is why "grid.dat" appears in the expected
  // file lists of tests that build a grid.
  std::int32_t Grid(std::string_view content, std::string_view name = "grid.dat") {
    dir.Write(name, content);
    std::int32_t id = 0;
    ConstructHorizontalGrid(id, name);
    return id;
  }

  std::int32_t MetricGridId() { return Grid(kMetricGrid); }

  // The field of v1_metric_xxyy.dat over Size, with a halo that must never reach the file.
  static Array2D<float> MetricField() {
    // The cells are 1..2 by 1..3, and the bounds add one halo cell on each side, filled with 777
    // so that a halo value in the output is easy to see. The cell values include the fill value
    // -99, a fraction, and 12345678, which is too large for the fixed notation of a G15.7 field
    // and needs an exponent.
    Array2D<float> field(GridBounds{0, 3, 0, 4}, 777.0f);
    const float values[2][3] = {{1.5f, 2.25f, -99.0f}, {1000.0f, 0.125f, 12345678.0f}};
    for (std::int32_t i = 1; i <= 2; ++i)
      for (std::int32_t j = 1; j <= 3; ++j) field(i, j) = values[i - 1][j - 1];
    return field;
  }

  // Names everything that lies directly in the directory, so a temporary file left behind by a
  // writer shows up as an extra name. The set puts the names in order, since directory iteration
  // promises none.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  test::TempDir dir;
};

// The first comment text has blanks at both ends and the second is a lone "*"; the reference file
// fixes what becomes of them, along with the header, the XX and YY blocks and the values.
TEST_F(GridDataWrite, FirstWriterLayoutWithXXAndYYBlocks) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  WriteGridData_v1("out.dat", "  Bathymetry filtered by Tavro  ", "*", gridId, -99.0f, true, fields);
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), Expected("v1_metric_xxyy.dat"));
  // Every array of the grid was given back.
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));
}

TEST_F(GridDataWrite, FirstWriterLayoutWithACornerBlock) {
  const std::int32_t gridId = Grid(CornerGrid());
  {
    // The corners as read are the metric corners of this grid (no origin, no angle).
    const Array2D<float>* x = nullptr;
    const Array2D<float>* y = nullptr;
    HorizontalGridArrays request;
    request.ConnectionX = &x;
    request.ConnectionY = &y;
    ASSERT_EQ(GetHorizontalGrid(gridId, request), STATUS_OK);
    // Corner (2, 3) has x = 10 * 3 + 0.5 * 2 = 31, and corner (3, 1) has y = 7 * 3 + 0.25 * 1 =
    // 21.25. Both are exact in binary, so plain equality is right here.
    EXPECT_EQ((*x)(2, 3), 30.0f + 1.0f);
    EXPECT_EQ((*y)(3, 1), 21.25f);
    // Every array obtained from the grid has to be given back, one call for each. Otherwise the
    // reader count at the end of the test would not be zero, and it would no longer tell whether
    // the writer returned its own.
    UngetHorizontalGrid2D(gridId, x);
    UngetHorizontalGrid2D(gridId, y);
  }
  // An integer field this time: cells hold 11, 12, 21 and 22, and the halo holds -5, which must
  // not appear in the file.
  Array2D<std::int32_t> field(GridBounds{0, 3, 0, 3}, -5);
  for (std::int32_t i = 1; i <= 2; ++i)
    for (std::int32_t j = 1; j <= 2; ++j) field(i, j) = 10 * i + j;
  GridDataFields fields;
  fields.int2D = &field;
  WriteGridData_v1("out.dat", "Corner grid", "written back", gridId, -99.0f, true, fields);
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), Expected("v1_corners.dat"));
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
}

// One cell has four corners. The expected lines are built from the grid's own longitude and
// latitude arrays, with j running fastest, and must hold longitude first.
TEST_F(GridDataWrite, SimpleGeographicCornersAreWrittenAsLongitudeThenLatitude) {
  const std::int32_t gridId = Grid(
      "ILB_IUB : 1 1\nJLB_JUB : 1 1\nCOORD_TIP : 4\nORIGIN : 0 0\nLATITUDE : 38\nLONGITUDE : -9\n"
      "<CornersXY>\n-9.0 38.0\n-8.9 38.0\n-9.0 38.1\n-8.9 38.1\n<\\CornersXY>\n" +
      Block2D(ValueLines({20})));
  const Array2D<float>* latitude = nullptr;
  const Array2D<float>* longitude = nullptr;
  ASSERT_EQ(GetGridGeographic(gridId, nullptr, nullptr, &latitude, &longitude), STATUS_OK);
  Array2D<float> field(GridBounds{0, 2, 0, 2}, 20.0f);
  GridDataFields fields;
  fields.real2D = &field;
  WriteGridData_v1("out.dat", "", "", gridId, -99.0f, true, fields);
  const auto corners = Section(test::ReadFile(dir / "out.dat"), "<CornersXY>", "<\\CornersXY>");
  // Four corner lines and the two marks. The assertion stops the test here if the block is
  // missing, because the lines are indexed next; index 0 is the begin mark, so counting starts at
  // 1.
  ASSERT_EQ(corners.size(), 6u);
  std::size_t line = 1;
  for (std::int32_t i = 1; i <= 2; ++i)
    for (std::int32_t j = 1; j <= 2; ++j)
      EXPECT_EQ(corners[line++], " " + Real15((*longitude)(i, j)) + Real15((*latitude)(i, j)));
  // Checked against the numbers of the input as well: the loop above takes its expectation from
  // the grid, so it would agree with the file even if the grid itself had the two coordinates
  // mixed up.
  EXPECT_EQ(corners[1], " " + Real15(-9.0f) + Real15(38.0f));
  UngetHorizontalGrid2D(gridId, latitude);
  UngetHorizontalGrid2D(gridId, longitude);
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
}

// Builds the expected block for each kind of field and writes each one through the first writer.
// Cell values spell out their indices, 100i + 10j + k in three dimensions, so a wrong loop order
// shows directly in the numbers.
TEST_F(GridDataWrite, EveryKindOfFieldGoesInRowOrder) {
  const std::int32_t gridId = MetricGridId();
  Array3D<std::int32_t> ints;
  ints.Allocate(GridBounds{0, 3, 0, 4}, 1, 2, -1);
  Array3D<float> reals;
  reals.Allocate(GridBounds{0, 3, 0, 4}, 1, 2, -1.0f);
  Array2D<std::int32_t> ints2D(GridBounds{0, 3, 0, 4}, -1);
  std::vector<std::string> expected3D = {" <BeginGridData3D>"};
  std::vector<std::string> expected3DReal = {" <BeginGridData3D>"};
  std::vector<std::string> expected2D = {" <BeginGridData2D>"};
  for (std::int32_t i = 1; i <= 2; ++i)
    for (std::int32_t j = 1; j <= 3; ++j) {
      ints2D(i, j) = 10 * i + j;
      expected2D.push_back(" " + Int12(10 * i + j));
      // Layers run fastest, then columns, then rows: the file must hold 111, 112, 121, 122 and so
      // on up to 232. The arrays are filled in that same order, so the expected lines can be
      // appended in passing.
      for (std::int32_t k = 1; k <= 2; ++k) {
        ints(i, j, k) = 100 * i + 10 * j + k;
        reals(i, j, k) = static_cast<float>(100 * i + 10 * j + k) + 0.5f;
        expected3D.push_back(" " + Int12(100 * i + 10 * j + k));
      }
    }
  // Spelled out by hand rather than made with Real15, so that the digits and the four trailing
  // blanks of the fixed notation are tested without help from the formatter. Each text is 15
  // characters wide.
  for (const char* value : {"   111.5000    ", "   112.5000    ", "   121.5000    ", "   122.5000    ",
                            "   131.5000    ", "   132.5000    ", "   211.5000    ", "   212.5000    ",
                            "   221.5000    ", "   222.5000    ", "   231.5000    ", "   232.5000    "})
    expected3DReal.push_back(std::string(" ") + value);
  expected3D.push_back(" <EndGridData3D>");
  expected3DReal.push_back(" <EndGridData3D>");
  expected2D.push_back(" <EndGridData2D>");

  struct Case {
    const char* name;
    GridDataFields fields;
    std::vector<std::string> expected;
    std::string_view begin, end;
  };
  const Array2D<float> real2D = MetricField();
  GridDataFields int2DFields;
  int2DFields.int2D = &ints2D;
  GridDataFields int3DFields;
  int3DFields.int3D = &ints;
  int3DFields.KLB = 1;
  int3DFields.KUB = 2;
  GridDataFields real3DFields;
  real3DFields.real3D = &reals;
  real3DFields.KLB = 1;
  real3DFields.KUB = 2;
  GridDataFields both;  // an integer 2D field comes before a 3D one
  both.int2D = &ints2D;
  both.real3D = &reals;
  both.KLB = 1;
  both.KUB = 2;
  const std::vector<Case> cases = {
      {"2D integers", int2DFields, expected2D, "<BeginGridData2D>", "<EndGridData2D>"},
      {"3D integers", int3DFields, expected3D, "<BeginGridData3D>", "<EndGridData3D>"},
      {"3D reals", real3DFields, expected3DReal, "<BeginGridData3D>", "<EndGridData3D>"},
      {"2D before 3D", both, expected2D, "<BeginGridData2D>", "<EndGridData2D>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, c.fields);
    const std::string text = test::ReadFile(dir / "out.dat");
    EXPECT_EQ(Section(text, c.begin, c.end), c.expected);
    // The end mark must also be the last line of the file. In the case with both fields set this
    // proves that the 3D field was not written after the 2D one.
    EXPECT_EQ(Lines(text).back(), std::string(" ") + std::string(c.end));
  }
}

// Each case reads a grid of one coordinate type and looks at two choices of the first writer:
// whether a zone line follows the type, and whether coordinates go out as XX and YY or as corners.
// Three of the inputs give zone 31, yet UTM must write 31, the military grid 29, and the metric
// grid no zone line at all.
TEST_F(GridDataWrite, TheCoordinateTypeDecidesTheZoneLineAndTheCoordinateBlock) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::string keys;      // COORD_TIP and what goes with it
    std::string zoneLine;  // empty: no zone line
    bool corners;          // a corner block of the metric corners instead of XX and YY
  };
  const std::vector<Case> cases = {
      {"UTM", 2, "COORD_TIP : 2\nZONE : 31\nORIGIN : 500000 4300000\n", " ZONE       :" + Int12(31), false},
      {"Portuguese military grid", 3, "COORD_TIP : 3\nZONE : 31\nORIGIN : 100000 200000\n",
       " ZONE       :" + Int12(29), false},
      {"metric", 5, "COORD_TIP : 5\nZONE : 31\nORIGIN : 0 0\n", "", false},
      {"circular", 6, "COORD_TIP : 6\nORIGIN : 100 0\n", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes and reads a file of the same name, so the process state is reset first and
    // nothing of the previous case's grid can carry over.
    test::ResetProcessState();
    const std::int32_t gridId = Grid("ILB_IUB : 1 2\nJLB_JUB : 1 2\n" + c.keys +
                                     "LATITUDE : 38\nLONGITUDE : -9\n<BeginXX>\n0\n10\n20\n<EndXX>\n"
                                     "<BeginYY>\n0\n30\n60\n<EndYY>\n" +
                                     Block2D(ValueLines({1, 2, 3, 4})));
    Array2D<float> field(GridBounds{0, 3, 0, 3}, 1.0f);
    GridDataFields fields;
    fields.real2D = &field;
    WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields);
    const std::string text = test::ReadFile(dir / "out.dat");
    const auto lines = Lines(text);
    // rfind with position 0 can match only at the start of the line, so this finds the line that
    // begins with " ZONE " and not one that merely contains the word.
    const auto zone = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind(" ZONE ", 0) == 0; });
    if (c.zoneLine.empty()) {
      EXPECT_EQ(zone, lines.end());
    } else {
      ASSERT_NE(zone, lines.end());
      EXPECT_EQ(*zone, c.zoneLine);
      EXPECT_EQ(*(zone - 1), " COORD_TIP  :" + Int12(c.type));  // right after the type
    }
    // Two cells in a direction have three edges, and with the two marks that makes five lines.
    // Zero means that the block is absent.
    EXPECT_EQ(Section(text, "<BeginXX>", "<EndXX>").size(), c.corners ? 0u : 5u);
    EXPECT_EQ(Section(text, "<BeginYY>", "<EndYY>").size(), c.corners ? 0u : 5u);
    const auto corners = Section(text, "<CornersXY>", "<\\CornersXY>");
    if (!c.corners) {
      EXPECT_TRUE(corners.empty());
      continue;
    }
    const Array2D<float>* x = nullptr;
    const Array2D<float>* y = nullptr;
    HorizontalGridArrays request;
    request.ConnectionX = &x;
    request.ConnectionY = &y;
    ASSERT_EQ(GetHorizontalGrid(gridId, request), STATUS_OK);
    // Three by three corners and two marks. The block is compared with the corners that the grid
    // gives out, x before y.
    ASSERT_EQ(corners.size(), 11u);
    std::size_t line = 1;
    for (std::int32_t i = 1; i <= 3; ++i)
      for (std::int32_t j = 1; j <= 3; ++j)
        EXPECT_EQ(corners[line++], " " + Real15((*x)(i, j)) + Real15((*y)(i, j))) << i << "," << j;
    EXPECT_NE((*y)(3, 3), 0.0f);  // the corners are the converted ones, not the radii and angles
    UngetHorizontalGrid2D(gridId, x);
    UngetHorizontalGrid2D(gridId, y);
  }
}

// A name that is not a plain file: a symbolic link is followed, and a device or a pipe, which a renamed file
// would replace, is written into (a pipe only while some process reads it).
TEST_F(GridDataWrite, ALinkIsFollowedAndAPipeIsWrittenInto) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  WriteGridData_v1("plain.dat", "a", "b", gridId, -99.0f, true, fields);
  const std::string expected = test::ReadFile(dir / "plain.dat");

  dir.Write("real.dat", "old content\n");
  // The link's target is relative, so it is resolved in the directory where the link lies.
  std::filesystem::create_symlink("real.dat", dir / "link.dat");
  WriteGridData_v1("link.dat", "a", "b", gridId, -99.0f, true, fields);
  // Writing by rename onto the link's own name would put a plain file in its place. The link must
  // still be a link, and the new bytes must be found in the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dat"));
  EXPECT_EQ(test::ReadFile(dir / "real.dat"), expected);

  // The reader is open before the writer comes, and the file fits in the pipe's buffer: nobody waits.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  // With O_NONBLOCK, opening a pipe for reading returns at once although no writer exists yet. A
  // blocking open would wait here forever, since the writer runs later in this same thread.
  const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteGridData_v1("pipe", "a", "b", gridId, -99.0f, true, fields);
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
  std::string received;
  char chunk[4096];
  ssize_t count = 0;
  // Once the writer has closed its end and the buffer is drained, read returns 0 and the loop
  // ends. An error such as "nothing there yet" ends it too, so a writer that failed to close
  // cannot hang the test.
  while ((count = read(reader, chunk, sizeof chunk)) > 0)
    received.append(chunk, static_cast<std::size_t>(count));
  // Closed before the last part of the test, which needs the pipe to be without a reader.
  close(reader);
  EXPECT_EQ(received, expected);
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "plain.dat", "real.dat", "link.dat", "pipe"}));

  // With nobody reading the pipe, the open would wait for a reader forever: it fails at once instead.
  TAVRO_EXPECT_STOP({ WriteGridData_v1("pipe", "a", "b", gridId, -99.0f, true, fields); },
                    "^ Cannot write pipe: it is a pipe that no process has open for reading\n"
                    "WriteGridData_v1 - ModuleGridData - ERR120\n$");
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "plain.dat", "real.dat", "link.dat", "pipe"}));
}

// The text writer: the first writer's header (12-character labels, ORIGIN 0 0, GRID_ANGLE 0), then every
// coordinate and value in its shortest exact text; a description that does not match its window is refused.
TEST_F(GridDataWrite, TextWriterKeepsEveryDigit) {
  const double xx[] = {0.1, 1.0 / 3.0, 0.5, 2.0};
  const double yy[] = {-90.0, 1e-7, 90.0};
  // 16777217 is 2^24 + 1, which a float cannot hold: the constant is already 16777216, and that is
  // what the file must show. Likewise 0.1f must come out as 0.1, the shortest text that reads back
  // as the same float, and not with the digits of its exact value.
  const float values[] = {1.5f, 0.1f, -99.0f, 16777217.0f, 3.4e38f, 2.0f};
  GridDataText grid;
  // Two rows and three columns ask for four XX values, three YY values and six cell values, which
  // is what the arrays above hold.
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  grid.CoordinateType = 4;
  grid.Latitude = 0.0f;
  grid.Longitude = 1.05f;
  grid.XX = xx;
  grid.YY = yy;
  grid.values = values;
  WriteGridDataText("out.dat", "first", "second", grid, -99.0f, true);
  // Header numbers keep the fixed 15-character form, so the longitude appears as 1.050000, while
  // the blocks use the shortest text. One third, a double, therefore takes sixteen digits there.
  EXPECT_EQ(test::ReadFile(dir / "out.dat"),
            "COMENT1                 : first\n"
            "COMENT2                 : second\n"
            "\n\n"
            " ILB_IUB    :           1           2\n"
            " JLB_JUB    :           1           3\n"
            " COORD_TIP  :           4\n"
            " ORIGIN     :   0.000000       0.000000    \n"
            " GRID_ANGLE :   0.000000    \n"
            " LATITUDE   :   0.000000    \n"
            " LONGITUDE  :   1.050000    \n"
            " FILL_VALUE :  -99.00000    \n"
            "\n\n"
            " <BeginXX>\n 0.1\n 0.3333333333333333\n 0.5\n 2\n <EndXX>\n"
            " <BeginYY>\n -90\n 1E-07\n 90\n <EndYY>\n"
            " <BeginGridData2D>\n 1.5\n 0.1\n -99\n 16777216\n 3.4E+38\n 2\n <EndGridData2D>\n");

  // The window of 2 by 3 cells has (2 + 1) * (3 + 1) = 12 corners, and only four are given. XX and
  // YY are emptied so that the corners are the one coordinate description left to judge.
  const double corners[] = {0.0, 1.0, 2.0, 3.0};
  GridDataText wrong = grid;
  wrong.XX = {};
  wrong.YY = {};
  wrong.CornerX = corners;
  wrong.CornerY = corners;
  TAVRO_EXPECT_STOP(
      WriteGridDataText("bad.dat", "a", "b", wrong, -99.0f, true),
      test::ExactRegex(" WriteGridDataText (rows 1..2, columns 1..3): the corners do not match the "
                       "corner nodes\nWriteGridDataText - ModuleGridData - ERR45\n"));
  // The refusal left no "bad.dat". There is no "grid.dat" either, because the text writer takes
  // its description directly and the test needs no grid in the module.
  EXPECT_EQ(Files(), (std::set<std::string>{"out.dat"}));
}

// The second writer gets all of the grid from a GridDescription instead of an id, so no grid file
// is involved. The integer field goes in as the last argument, after a null real field, and the
// second comment is all blanks; the reference file shows the result.
TEST_F(GridDataWrite, SecondWriterLayout) {
  Array1D<float> xx(1, 4, -1.0f);  // longer than needed: only JLB..JUB+1 is written
  Array1D<float> yy(1, 3, -1.0f);
  for (std::int32_t n = 1; n <= 3; ++n) {
    xx(n) = 100.0f * static_cast<float>(n - 1);
    yy(n) = 200.0f * static_cast<float>(n - 1);
  }
  Array2D<std::int32_t> field(GridBounds{0, 3, 0, 3}, -7);
  for (std::int32_t i = 1; i <= 2; ++i)
    for (std::int32_t j = 1; j <= 2; ++j) field(i, j) = 10 * i + j;
  GridDescription grid;
  grid.XX = &xx;
  grid.YY = &yy;
  grid.WorkSize = GridBounds{1, 2, 1, 2};
  grid.CoordinateType = 2;
  grid.OriginX = 500000.0f;
  grid.OriginY = 4000000.0f;
  grid.Zone = 31;
  grid.Latitude = 36.0f;
  grid.Longitude = 3.0f;
  WriteGridData_v2("out.dat", "Second writer", "   ", grid, -99.0f, true, nullptr, &field);
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), Expected("v2_utm_int.dat"));
}

TEST_F(GridDataWrite, SecondWriterWritesOnlyTheCoordinateBlocksItIsGiven) {
  Array2D<float> x(GridBounds{0, 2, 0, 2}, 0.0f);
  Array2D<float> y(GridBounds{0, 2, 0, 2}, 0.0f);
  // A single corner differs from zero, at row 1 and column 2. It must appear as the second line of
  // the block and in the first column, which fixes both the order of the corners and x before y.
  x(1, 2) = 5.0f;
  Array2D<float> field(GridBounds{0, 2, 0, 2}, 3.0f);
  GridDescription grid;
  grid.ConnectionX = &x;
  grid.ConnectionY = &y;
  grid.WorkSize = GridBounds{1, 1, 1, 1};
  WriteGridData_v2("out.dat", "c", "d", grid, -99.0f, true, &field);
  const auto lines = Lines(test::ReadFile(dir / "out.dat"));
  const auto corner = std::find(lines.begin(), lines.end(), " <CornersXY>");
  ASSERT_NE(corner, lines.end());
  const std::vector<std::string> expected = {"",
                                             "",
                                             " <CornersXY>",
                                             " " + Real15(0.0f) + Real15(0.0f),
                                             " " + Real15(5.0f) + Real15(0.0f),
                                             " " + Real15(0.0f) + Real15(0.0f),
                                             " " + Real15(0.0f) + Real15(0.0f),
                                             " <\\CornersXY>",
                                             "",
                                             " <BeginGridData2D>",
                                             " " + Real15(3.0f),
                                             " <EndGridData2D>"};
  // Starts two lines before the corner block to include the blank lines that separate it from the
  // header, and runs to the end of the file, so nothing unexpected can stand between or after the
  // blocks.
  EXPECT_EQ(std::vector<std::string>(corner - 2, lines.end()), expected);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), " <BeginXX>"), lines.end());
}

// The second writer gets the same zone, 31, for types 1 to 7. Only type 2 writes it as given; type
// 3 writes 29, as in the first writer, and the others write no zone line. The label is padded
// wider here than in the first writer's header.
TEST_F(GridDataWrite, OnlyProjectedGridsWithAZoneCarryTheZoneLine) {
  Array2D<float> field(GridBounds{0, 2, 0, 2}, 1.0f);
  for (std::int32_t type = 1; type <= 7; ++type) {
    SCOPED_TRACE(type);
    GridDescription grid;
    grid.WorkSize = GridBounds{1, 1, 1, 1};
    grid.CoordinateType = type;
    grid.Zone = 31;
    WriteGridData_v2("out.dat", "c", "d", grid, -99.0f, true, &field);
    const auto lines = Lines(test::ReadFile(dir / "out.dat"));
    const auto zone = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind(" ZONE ", 0) == 0; });
    if (type == 2)
      EXPECT_EQ(*zone, " ZONE                  :" + Int12(31));
    else if (type == 3)
      EXPECT_EQ(*zone, " ZONE                  :" + Int12(29));
    else
      EXPECT_EQ(zone, lines.end());
  }
}

TEST_F(GridDataWrite, WithoutOverwriteAnExistingFileIsLeftAlone) {
  const std::int32_t gridId = MetricGridId();
  dir.Write("out.dat", "old content\n");
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  // The name is passed with a blank at each end, yet the existing out.dat must be found and the
  // message must show the name without them. The one blank before it in the message is the
  // list-form blank of the line.
  TAVRO_EXPECT_STOP(
      { WriteGridData_v1(" out.dat ", "a", "b", gridId, -99.0f, false, fields); },
      "^ Cannot write Grid Data. File Exists already!\n out.dat\nWriteGridData_v1 - ModuleGridData - "
      "ERR100\n$");
  TAVRO_EXPECT_STOP(
      { WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, false, &field); },
      "^ Cannot write Grid Data. File Exists already!\n out.dat\nWriteGridData_v2 - ModuleGridData - "
      "ERR20\n$");
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), "old content\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));

  // A new name is written, and with Overwrite an existing file is replaced.
  WriteGridData_v1("new.dat", "a", "b", gridId, -99.0f, false, fields);
  WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields);
  // The replaced file must equal one written under a fresh name, so nothing of the old content is
  // left in it.
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), test::ReadFile(dir / "new.dat"));
}

// Each writer reports a failed open under its own number, and the number also depends on the
// overwrite flag: 120 or 110 for the first writer, 40 or 30 for the second. The second writer puts
// two more lines before the reason when overwriting.
TEST_F(GridDataWrite, AnUnwritablePlaceStopsAndLeavesNothingBehind) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  std::filesystem::create_directory(dir / "taken");  // a directory where the file should go
  TAVRO_EXPECT_STOP(
      { WriteGridData_v1("missing/out.dat", "a", "b", gridId, -99.0f, true, fields); },
      "^ Cannot write missing/out.dat: No such file or directory\nWriteGridData_v1 - ModuleGridData - "
      "ERR120\n$");
  TAVRO_EXPECT_STOP(WriteGridData_v1("missing/out.dat", "a", "b", gridId, -99.0f, false, fields),
                    "^ Cannot write missing/out.dat: No such file or directory\n"
                    "WriteGridData_v1 - ModuleGridData - ERR110\n$");
  TAVRO_EXPECT_STOP(
      { WriteGridData_v2("missing/out.dat", "a", "b", grid, -99.0f, true, &field); },
      "^ Error trying to open the output file: missing/out.dat\n Please check if the path is correct.\n"
      " Cannot write missing/out.dat: No such file or directory\nWriteGridData_v2 - ModuleGridData - "
      "ERR40\n$");
  TAVRO_EXPECT_STOP(WriteGridData_v2("missing/out.dat", "a", "b", grid, -99.0f, false, &field),
                    "^ Cannot write missing/out.dat: No such file or directory\n"
                    "WriteGridData_v2 - ModuleGridData - ERR30\n$");
  // Everything is written before the last step fails here: the finished file cannot take the name.
  TAVRO_EXPECT_STOP({ WriteGridData_v1("taken", "a", "b", gridId, -99.0f, true, fields); },
                    "^ Cannot write taken: Is a directory\nWriteGridData_v1 - ModuleGridData - ERR120\n$");
  // No temporary file may be left beside the target, and the next check makes sure that none ended
  // up inside the directory that has the target's name.
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "taken"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
}

// No memory for the output buffer: a stop before any file exists.
TEST_F(GridDataWrite, NoMemoryForTheOutputBufferStopsBeforeAnyFileExists) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  // Set only after the grid and the field exist, so that their own allocations cannot be the one
  // that fails. It is set again before the second writer and switched off with 0 before the
  // remaining checks.
  platform::FailAllocationForTesting(1);
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields),
                    test::ExactRegex(" Not enough memory for the output buffer of out.dat: 1048576 bytes\n"
                                     "WriteGridData_v1 - ModuleGridData - ERR95\n"));
  platform::FailAllocationForTesting(1);
  TAVRO_EXPECT_STOP(WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &field),
                    test::ExactRegex(" Not enough memory for the output buffer of out.dat: 1048576 bytes\n"
                                     "WriteGridData_v2 - ModuleGridData - ERR15\n"));
  platform::FailAllocationForTesting(0);
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat"}));
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
}

// Renaming the new file over a read-only one would ignore its mode: it is refused, and stays as it was.
TEST_F(GridDataWrite, AReadOnlyTargetIsRefusedAndKept) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  const auto target = dir.Write("out.dat", "kept\n");
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  // The refusal cannot be left to the system: a rename asks only for rights on the directory, and
  // root may open a read-only file anyway. The writer has to look at the mode itself, hence its
  // own message instead of "Permission denied".
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields),
                    test::ExactRegex(" Cannot write out.dat: it is read-only\n"
                                     "WriteGridData_v1 - ModuleGridData - ERR120\n"));
  TAVRO_EXPECT_STOP(WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &field),
                    test::ExactRegex(" Error trying to open the output file: out.dat\n"
                                     " Please check if the path is correct.\n"
                                     " Cannot write out.dat: it is read-only\n"
                                     "WriteGridData_v2 - ModuleGridData - ERR40\n"));
  EXPECT_EQ(test::ReadFile(target), "kept\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));
}

// Permissions do not bind root: the write runs as an ordinary user, so that the check runs under CI as root
// too.
TEST_F(GridDataWrite, AReadOnlyDirectoryStops) {
  const std::int32_t gridId = MetricGridId();
  const Array2D<float> field = MetricField();
  GridDataFields fields;
  fields.real2D = &field;
  std::filesystem::create_directory(dir / "locked");
  const std::string seen = test::AsUnprivilegedUser(dir.path(), [&] {
    // Without write permission no file can be created in the directory. Execute permission stays,
    // so the path can still be followed and the failure comes from creating the file and not from
    // looking it up.
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The stop's text is returned as the result of the callback, and the comparison is made
    // outside, after the part that runs as the other user is over.
    return test::StopText(
        [&] { WriteGridData_v1("locked/out.dat", "a", "b", gridId, -99.0f, true, fields); });
  });
  EXPECT_EQ(seen,
            " Cannot write locked/out.dat: Permission denied\nWriteGridData_v1 - ModuleGridData - ERR120\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locked"));
}

TEST_F(GridDataWrite, AWriteThatFailsMidwayLeavesTheOldFileIntact) {
  // 60 x 60 cells are about 60 kB of value lines; the writer may write only 8 kB.
  std::string content = test::MetricGrid(60, 60);
  std::vector<std::string> values(3600, "1");
  const std::int32_t gridId = Grid(content + Block2D(values));
  Array2D<float> field(GridBounds{0, 61, 0, 61}, 12.5f);
  GridDataFields fields;
  fields.real2D = &field;
  dir.Write("out.dat", "old content\n");
  TAVRO_EXPECT_STOP(
      {
        const FileSizeLimit limit(8192);
        WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields);
      },
      "^ Error writing out.dat: File too large\nWriteGridData_v1 - ModuleGridData - ERR140\n$");
  EXPECT_EQ(test::ReadFile(dir / "out.dat"), "old content\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));
}

// Large data blocks go into the file in pieces that threads format and write at their offsets; the file must
// be the same bytes on any thread count, with the lines cut by the pieces' ends whole, and the last piece
// short. Values of both notations, of odd-sized grids, so that no piece ends on a line end by luck.
float BlockValue(std::int32_t i, std::int32_t j) {
  // The largest indices used, 613 and 731, give about 81 million, far below the 32-bit limit. Cell
  // (1, 1) gives n = 112648, which neither 97 nor 89 divides, so its value is 32648 * 0.125 - 99 =
  // 3982.
  const std::int32_t n = i * 7919 + j * 104729;
  if (n % 97 == 0) return 1.0e9f + static_cast<float>(n % 1000);  // exponent form
  // Runs from -0.0123 to -1.23, so it gives negative numbers on both sides of 0.1, below which the
  // G form changes to an exponent.
  if (n % 89 == 0) return -0.0123f * static_cast<float>(n % 100 + 1);
  // Multiples of one eighth from -99 to 4900.875, which a float holds exactly.
  return static_cast<float>(n % 40000) * 0.125f - 99.0f;
}

// The data block as one value line after the other, built value by value.
template <class T>
std::string ExpectedBlock(const Array2D<T>& field, const GridBounds& w) {
  std::string text = " <BeginGridData2D>\n";
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
      // A real line is a blank, 15 characters and a newline, 17 bytes in all; an integer line has
      // 14. The fixed width is what lets the offset of a line in the file be worked out from its
      // number.
      if constexpr (std::is_same_v<T, float>)
        text += " " + Real15(field(i, j)) + "\n";
      else
        text += " " + Int12(field(i, j)) + "\n";
    }
  return text + " <EndGridData2D>\n";
}

// From the data block's begin mark to the end of the file.
std::string DataBlock(const std::string& text) {
  const std::size_t at = text.find(" <BeginGridData2D>\n");
  // A missing mark gives an empty text, so the comparison fails as an ordinary test failure;
  // substr at npos would throw instead.
  return at == std::string::npos ? std::string() : text.substr(at);
}

TEST_F(GridDataWrite, LargeBlocksAreTheSameBytesOnAnyThreadCount) {
  struct Case {
    const char* name;
    GridBounds work;
    bool real;
  };
  // 448,103 lines of 17 bytes (7.6 MB: about thirty pieces, the last one short) and 194,889 of 14 bytes.
  const std::vector<Case> cases = {{"reals", GridBounds{1, 613, 1, 731}, true},
                                   {"integers", GridBounds{-3, 497, 2, 390}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GridBounds& w = c.work;
    // One halo cell on each side, filled with 777. The integer case has rows from -3 to 497, so a
    // writer that took rows to start at 1 would fail.
    const GridBounds size{w.ILB - 1, w.IUB + 1, w.JLB - 1, w.JUB + 1};
    Array2D<float> reals(size, 777.0f);
    Array2D<std::int32_t> ints(size, 777);
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
      for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
        reals(i, j) = BlockValue(i, j);
        // The remainder lies in 0..2000002, so the values run from -1000000 to 1000002 and have
        // both signs and many widths. Cell (1, 2) gives 217377 - 1000000 = -782623.
        ints(i, j) =
            static_cast<std::int32_t>((std::int64_t{i} * 7919 + std::int64_t{j} * 104729) % 2000003) -
            1000000;
      }
    Array1D<float> xx(w.JLB, w.JUB + 1, 0.0f);
    GridDescription grid;
    grid.XX = &xx;  // a block before the data, so that the data starts at no particular offset
    grid.WorkSize = w;
    grid.CoordinateType = 5;
    std::string first;
    for (const std::int32_t threads : {1, 2, 7}) {
      SCOPED_TRACE(threads);
      {
        // Holds the thread count for the write alone; it goes out of scope before the file is read
        // and compared.
        const test::ThreadCount threadCount(threads);
        if (c.real)
          WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &reals);
        else
          WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, nullptr, &ints);
      }
      const std::string text = test::ReadFile(dir / "out.dat");
      if (first.empty()) {
        first = text;
        // The one-thread file is checked against the block built line by line, and the files from
        // 2 and 7 threads are then checked against it as a whole, header included. EXPECT_TRUE on
        // == is used because a failing EXPECT_EQ would print megabytes of text.
        EXPECT_TRUE(DataBlock(text) == (c.real ? ExpectedBlock(reals, w) : ExpectedBlock(ints, w)));
      } else {
        EXPECT_TRUE(text == first);
      }
    }
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"out.dat"}));
}

// The first writer takes the same path: a grid of 300 x 250 cells gives a block of several pieces.
TEST_F(GridDataWrite, FirstWriterLargeBlockIsTheSameBytesOnAnyThreadCount) {
  // 300 by 250 cells make 75,000 lines of 17 bytes, about 1.3 MB. The grid is read once and used
  // for every thread count, so the reader count at the end covers all the calls.
  const std::int32_t gridId = Grid(test::MetricGrid(300, 250).text());
  const GridBounds w{1, 300, 1, 250};
  Array2D<float> field(GridBounds{0, 301, 0, 251}, 777.0f);
  for (std::int32_t i = w.ILB; i <= w.IUB; ++i)
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j) field(i, j) = BlockValue(i, j);
  GridDataFields fields;
  fields.real2D = &field;
  std::string first;
  for (const std::int32_t threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    {
      const test::ThreadCount threadCount(threads);
      WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields);
    }
    const std::string text = test::ReadFile(dir / "out.dat");
    if (first.empty()) {
      first = text;
      EXPECT_TRUE(DataBlock(text) == ExpectedBlock(field, w));
    } else {
      EXPECT_TRUE(text == first);
    }
    // Made in memory: the same bytes, and no file.
    const test::ThreadCount threadCount(threads);
    // The in-memory form takes neither a file name nor an overwrite flag, and must give the file's
    // bytes from header to end mark under the same thread count.
    EXPECT_TRUE(GridData_v1InMemory("a", "b", gridId, -99.0f, fields).view() == first);
  }
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));
}

// The text writer's value block is formatted in batches on several threads: lines of every width (1 to 15
// characters), over more than one batch, give the bytes of one line after the other, in a file or in
// memory, whatever the thread count.
TEST_F(GridDataWrite, TextWriterLargeBlockIsTheSameBytesOnAnyThreadCount) {
  const GridBounds w{1, 700, 1, 431};  // 301,700 values: more than one batch of lines
  std::vector<float> values(static_cast<std::size_t>(700 * 431));
  // Five kinds of value take turns: the fill value, whole numbers, sevenths with many digits, tiny
  // negatives, and large numbers moved one step towards zero so that their shortest text is long.
  // The largest is about 9e35, well inside the range of a float.
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int shape = static_cast<int>(k % 5);
    const auto n = static_cast<float>(k);
    values[k] = shape == 0   ? -99.0f
                : shape == 1 ? n
                : shape == 2 ? n / 7.0f
                : shape == 3 ? -n * 1e-9f
                             : std::nextafter(n * 3.0e30f, 0.0f);
  }
  // One more than the 431 columns and the 700 rows, since the lists hold cell edges. The steps of
  // 0.1 and 0.3 are not exact in binary, so many of these texts need all their digits.
  std::vector<double> xx(432), yy(701);
  for (std::size_t k = 0; k < xx.size(); ++k) xx[k] = 0.1 * static_cast<double>(k);
  for (std::size_t k = 0; k < yy.size(); ++k) yy[k] = -0.3 * static_cast<double>(k);
  GridDataText grid;
  grid.WorkSize = w;
  grid.XX = xx;
  grid.YY = yy;
  grid.values = values;
  std::string block = " <BeginGridData2D>\n";
  for (const float v : values) {
    char text[40];
    block += ' ';
    block.append(text, text::FormatShortest(v, text));
    block += '\n';
  }
  block += " <EndGridData2D>\n";
  std::string first;
  for (const std::int32_t threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    const test::ThreadCount threadCount(threads);
    WriteGridDataText("out.dat", "a", "b", grid, -99.0f, true);
    const std::string text = test::ReadFile(dir / "out.dat");
    if (first.empty()) {
      first = text;
      // Guards the subtraction on the next line: with a text shorter than the block the unsigned
      // difference would wrap round to a huge position, and compare would throw.
      ASSERT_GT(text.size(), block.size());
      EXPECT_TRUE(text.compare(text.size() - block.size(), block.size(), block) == 0);
    } else {
      EXPECT_TRUE(text == first);
    }
    EXPECT_TRUE(GridDataTextInMemory("a", "b", grid, -99.0f).view() == first);
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"out.dat"}));
}

// A piece that cannot be written (a full disk, a file size limit reached inside the block) stops with the
// write message, on one thread or many, and leaves the old file as it was and no temporary file.
TEST_F(GridDataWrite, ALargeBlockThatCannotBeWrittenLeavesTheOldFileIntact) {
  const std::int32_t gridId = Grid(test::MetricGrid(300, 250).text());
  Array2D<float> field(GridBounds{0, 301, 0, 251}, 12.5f);
  GridDataFields fields;
  fields.real2D = &field;
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 300, 1, 250};
  dir.Write("out.dat", "old content\n");
  for (const std::int32_t threads : {1, 7}) {
    SCOPED_TRACE(threads);
    const test::ThreadCount threadCount(threads);
    // Stays in force for both writers and is lifted with the empty name below, before the second
    // kind of failure is set up.
    platform::FailWritesForTesting("out.dat");
    TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, fields),
                      test::ExactRegex(" Error writing out.dat: No space left on device\n"
                                       "WriteGridData_v1 - ModuleGridData - ERR140\n"));
    TAVRO_EXPECT_STOP(WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &field),
                      test::ExactRegex(" Error writing out.dat: No space left on device\n"
                                       "WriteGridData_v2 - ModuleGridData - ERR50\n"));
    platform::FailWritesForTesting("");
    // 1.3 MB of value lines; the file may reach 600 kB only.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, SIG_IGN);
    // 600,000 bytes are reached after some 35,000 of the 75,000 value lines, so the failure falls
    // inside the data block and not in the header.
    const rlimit limit{600000, previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The text is caught first and compared only after the old limit is back, so neither the
    // checks nor the next round of the loop runs under the lowered limit.
    const std::string stop =
        test::StopText([&] { WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &field); });
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(stop, " Error writing out.dat: File too large\nWriteGridData_v2 - ModuleGridData - ERR50\n");
    EXPECT_EQ(test::ReadFile(dir / "out.dat"), "old content\n");
    EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat", "out.dat"}));
  }
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
}

TEST_F(GridDataWrite, ArgumentsThatCannotBeWrittenStop) {
  const std::int32_t gridId = MetricGridId();
  Array3D<float> reals;
  reals.Allocate(GridBounds{0, 3, 0, 4}, 1, 2, 0.0f);
  // Sets KLB but leaves KUB as it was, so the 3D field has no complete range of layers. It must be
  // refused with its own number, 135, before the check that gives 136.
  GridDataFields noLayers;
  noLayers.real3D = &reals;
  noLayers.KLB = 1;
  // Covers only cell (1, 1) while the grid has cells 1..2 by 1..3. Writing from it would read
  // outside the array, so both writers must refuse it.
  Array2D<float> small(GridBounds{1, 1, 1, 1}, 0.0f);
  GridDataFields tooSmall;
  tooSmall.real2D = &small;
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, noLayers),
                    "^WriteGridData_v1 - ModuleGridData - ERR135\n$");
  // Without a leading ^ the pattern leaves open which message lines come before the closing one;
  // the patterns that begin with ^ also demand that no other line precedes it.
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, GridDataFields{}),
                    "WriteGridData_v1 - ModuleGridData - ERR136\n$");
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", gridId, -99.0f, true, tooSmall),
                    "WriteGridData_v1 - ModuleGridData - ERR136\n$");
  // The stops came after the grid's arrays were borrowed: each gave them back on the way out.
  EXPECT_EQ(CountReaders(module::HorizontalGrid, gridId), 0);
  GridDescription grid;
  grid.WorkSize = GridBounds{1, 2, 1, 3};
  TAVRO_EXPECT_STOP(WriteGridData_v2("out.dat", "a", "b", grid, -99.0f, true, &small),
                    "WriteGridData_v2 - ModuleGridData - ERR45\n$");
  // An id of 0 belongs to no grid, so the call must stop at the grid lookup with 10, although the
  // field passed along would be refused as well.
  std::int32_t none = 0;
  TAVRO_EXPECT_STOP(WriteGridData_v1("out.dat", "a", "b", none, -99.0f, true, tooSmall),
                    "^WriteGridData_v1 - ModuleGridData - ERR10\n$");
  EXPECT_EQ(Files(), (std::set<std::string>{"grid.dat"}));
}

// Round trips: what the first writer writes, the grid and grid data readers take back unchanged.
struct RoundTripCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // as GoogleTest requires.
  const char* name;
  std::string grid;
};

// Takes over the directory and the Grid helper of the plain fixture and adds the parameter, here
// the text of a grid file.
class GridDataRoundTrip : public GridDataWrite, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(GridDataRoundTrip, WrittenFileReadsBackTheSame) {
  const std::int32_t gridId = Grid(GetParam().grid);
  GridBounds size;
  GridBounds work;
  ASSERT_EQ(GetHorizontalGridSize(gridId, &size, &work), STATUS_OK);
  Array2D<float> field(size, -99.0f);
  for (std::int32_t i = work.ILB; i <= work.IUB; ++i)
    for (std::int32_t j = work.JLB; j <= work.JUB; ++j)
      field(i, j) = static_cast<float>(i) * 0.5f - 0.25f * static_cast<float>(j);
  GridDataFields fields;
  fields.real2D = &field;
  WriteGridData_v1("back.dat", "round", "trip", gridId, -99.0f, true, fields);

  std::int32_t backGridId = 0;
  // The written file is read twice, first as a grid and then as grid data on that grid. The order
  // matters because the data reader needs the id of the new grid.
  ConstructHorizontalGrid(backGridId, "back.dat");
  std::int32_t dataId = 0;
  GridDataOptions options;
  options.fileName = "back.dat";
  ConstructGridData(dataId, backGridId, options);

  GridBounds backWork;
  ASSERT_EQ(GetHorizontalGridSize(backGridId, nullptr, &backWork), STATUS_OK);
  EXPECT_EQ(backWork, work);
  std::int32_t type = 0;
  std::int32_t backType = 0;
  GetGridCoordType(gridId, type);
  GetGridCoordType(backGridId, backType);
  EXPECT_EQ(backType, type);
  float x0 = 0, y0 = 0, bx0 = 0, by0 = 0;
  GetGridOrigin(gridId, x0, y0);
  GetGridOrigin(backGridId, bx0, by0);
  EXPECT_EQ(bx0, x0);
  EXPECT_EQ(by0, y0);
  bool distorted = false;
  bool backDistorted = false;
  GetGridDistortion(gridId, distorted);
  GetGridDistortion(backGridId, backDistorted);
  EXPECT_EQ(backDistorted, distorted);

  // Copies the corners before giving the arrays back, so the copies stay usable without holding a
  // reader on either grid. It returns nothing because ASSERT_EQ leaves the function with a bare
  // return, which compiles only in a void function.
  auto corners = [](std::int32_t id, Array2D<float>& x, Array2D<float>& y) {
    const Array2D<float>* px = nullptr;
    const Array2D<float>* py = nullptr;
    HorizontalGridArrays request;
    request.ConnectionX = &px;
    request.ConnectionY = &py;
    ASSERT_EQ(GetHorizontalGrid(id, request), STATUS_OK);
    x = *px;
    y = *py;
    UngetHorizontalGrid2D(id, px);
    UngetHorizontalGrid2D(id, py);
  };
  Array2D<float> x, y, bx, by;
  corners(gridId, x, y);
  corners(backGridId, bx, by);
  // Corners go one row and one column beyond the cells, hence the + 1 in both loops.
  for (std::int32_t i = work.ILB; i <= work.IUB + 1; ++i)
    for (std::int32_t j = work.JLB; j <= work.JUB + 1; ++j) {
      // EXPECT_FLOAT_EQ allows four units in the last place: coordinates pass through decimal
      // text, and the reader may compute corners anew from them, so the last bits can differ.
      EXPECT_FLOAT_EQ(bx(i, j), x(i, j)) << i << "," << j;
      EXPECT_FLOAT_EQ(by(i, j), y(i, j)) << i << "," << j;
    }

  const Array2D<float>* back = nullptr;
  ASSERT_EQ(GetGridData(dataId, back), STATUS_OK);
  for (std::int32_t i = work.ILB; i <= work.IUB; ++i)
    for (std::int32_t j = work.JLB; j <= work.JUB; ++j)
      EXPECT_EQ((*back)(i, j), field(i, j)) << i << "," << j;
  UngetGridData(dataId, back);
}

// Three ways to describe a grid: edge lists, constant spacing with an origin and an angle, and
// single corners. The lambda at the end names each test after its case instead of its number.
INSTANTIATE_TEST_SUITE_P(
    Grids, GridDataRoundTrip,
    testing::Values(
        RoundTripCase{"XXAndYYBlocks", std::string(kMetricGrid)},
        RoundTripCase{
            "ConstantSpacing",
            "ILB_IUB : 1 3\nJLB_JUB : 1 4\nCOORD_TIP : 5\nORIGIN : 1000 -500\nGRID_ANGLE : 30\n"
            "LATITUDE : 45\nLONGITUDE : 1\nCONSTANT_SPACING_X : 1\nDX : 25\nCONSTANT_SPACING_Y : 1\n"
            "DY : 12.5\n" +
                Block2D(ValueLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))},
        RoundTripCase{"CornerBlock", CornerGrid()}),
    [](const testing::TestParamInfo<RoundTripCase>& c) { return c.param.name; });

}  // namespace
}  // namespace tavro
