// Loading a keyword file into the line buffer, the accessors, the kill and the construction stops.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data_fixture.hpp"
#include "platform/file_units.hpp"
#include "support/capture.hpp"

namespace tavro {
namespace {

using test::ByKeyword;
using test::EnterDataTest;
using test::ExactRegex;

std::vector<std::string> StoredLines(std::int32_t id) {
  std::int32_t count = -1;
  EXPECT_EQ(GetBufferLineCount(id, count), STATUS_OK);
  std::vector<std::string> lines;
  for (std::int32_t n = 1; n <= count; ++n) {
    std::string text;
    EXPECT_EQ(GetBufferLine(id, n, text), STATUS_OK);
    lines.push_back(text);
  }
  return lines;
}

TEST_F(EnterDataTest, StoredLinesLoseLeadingBlanksThenTabsBecomeBlanks) {
  // Raw file lines and what the buffer keeps of them. A leading tab is turned into a blank only after the
  // leading blanks were removed, so it stays as a leading blank.
  const std::string content =
      "   INDENTED : 1\n"
      "\tTABBED : 2\n"
      "  \t MIXED : 3\n"
      "A\tB\tC\n"
      "TRAILING : 4      \n"
      "TAB_AT_END : 5\t\n"
      "\n"
      "      \n"
      "WINDOWS : 6\r\n"
      "LAST : 7";
  const std::int32_t id = Load(content);
  const std::vector<std::string> expected = {
      "INDENTED : 1", " TABBED : 2", "  MIXED : 3", "A B C", "TRAILING : 4", "TAB_AT_END : 5", "", "",
      "WINDOWS : 6",  "LAST : 7"};
  EXPECT_EQ(StoredLines(id), expected);
}

TEST_F(EnterDataTest, ManyMixedLinesAreStoredByTheSameRule) {
  // Thousands of generated lines of every shape (short and long, blanks and tabs on both sides, CR LF or LF,
  // the last without end-of-line), so that the fast path for short lines and the general path both meet
  // every neighbour they can have. Expected texts follow the rule: a CR ending the line goes, leading blanks
  // go, tabs become blanks, trailing blanks go.
  std::uint32_t state = 7u;
  auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  // The second half has neither tabs nor CRs inside lines: the shape of a grid file's data block.
  const std::string mixed = "  \t\tab1:.-\r";
  const std::string plain = "   19.-E";
  std::string content;
  std::vector<std::string> expected;
  for (int n = 0; n < 5000; ++n) {
    const std::string& alphabet = n < 2500 ? mixed : plain;
    std::string raw;
    const std::uint32_t length = next(4) == 0 ? next(60) : next(16);
    for (std::uint32_t k = 0; k < length; ++k)
      raw += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    const std::string ending = n == 4999 ? "" : (next(3) == 0 ? "\r\n" : "\n");
    std::string stored = raw + (ending == "\r\n" ? "\r" : "");
    if (!stored.empty() && stored.back() == '\r') stored.pop_back();
    stored.erase(0, std::min(stored.find_first_not_of(' '), stored.size()));
    for (char& c : stored)
      if (c == '\t') c = ' ';
    stored.erase(stored.find_last_not_of(' ') + 1);
    expected.push_back(stored);
    content += raw + ending;
  }
  const std::int32_t id = Load(content);
  EXPECT_EQ(StoredLines(id), expected);
}

TEST_F(EnterDataTest, LineNumbersOutsideTheBufferGiveAnEmptyText) {
  const std::int32_t id = Load("ONE : 1\n");
  std::string text = "stale";
  EXPECT_EQ(GetBufferLine(id, 0, text), STATUS_OK);
  EXPECT_EQ(text, "");
  EXPECT_EQ(GetBufferLine(id, 2, text), STATUS_OK);
  EXPECT_EQ(text, "");
}

TEST_F(EnterDataTest, LinesUpTo256SignificantCharactersLoad) {
  struct Case {
    const char* what;
    std::string line;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"256 characters", std::string(256, 'x'), std::string(256, 'x')},
      {"256 characters and trailing blanks", std::string(256, 'x') + "     ", std::string(256, 'x')},
      {"255 characters and a trailing tab", std::string(255, 'x') + "\t", std::string(255, 'x')},
      {"6 leading blanks and 250 characters", std::string(6, ' ') + std::string(250, 'x'),
       std::string(250, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t id = Load("FIRST : 1\n" + c.line + "\n");
    EXPECT_EQ(StoredLines(id), (std::vector<std::string>{"FIRST : 1", c.stored}));
  }
}

TEST_F(EnterDataTest, LongerLinesStopWithTheFourLineReport) {
  // Leading blanks and a trailing tab count toward the limit; the report names the 1-based line.
  struct Case {
    const char* what;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"257 characters", std::string(257, 'y')},
      {"10 leading blanks and 250 characters", std::string(10, ' ') + std::string(250, 'y')},
      {"256 characters and a trailing tab", std::string(256, 'y') + "\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_dir.Write("long.dat", "FIRST : 1\nSECOND : 2\n" + c.line + "   \nFOURTH : 4\n");
    const std::string expected = " Maximum of          256 characters is supported.\n String: " + c.line +
                                 "\n File  : long.dat\n Line  :            3\n"
                                 "ModuleEnterData - ConstructEnterData - ERR05\n";
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructEnterData(id, "  long.dat  ");
        },
        ExactRegex(expected));
    // The file was open when the stop came; it is closed on the way out.
    EXPECT_FALSE(platform::IsUnitOpen(9));
  }
}

// Some editors start a UTF-8 file with a byte-order mark: it is no part of the first keyword.
TEST_F(EnterDataTest, AByteOrderMarkAtTheStartIsSkipped) {
  const std::int32_t id = Load("\xEF\xBB\xBFIN_BATIM : in.dat\nOUT_BATIM : out.dat\n");
  std::string value;
  std::int32_t flag = 0;
  ASSERT_EQ(GetData(value, id, flag, ByKeyword("IN_BATIM")), STATUS_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value, "in.dat");
  std::string line;
  ASSERT_EQ(GetBufferLine(id, 1, line), STATUS_OK);
  EXPECT_EQ(line, "IN_BATIM : in.dat");

  // Only at the very start: elsewhere the bytes belong to the line.
  const std::int32_t other = Load(
      "A : 1\n\xEF\xBB\xBF"
      "B : 2\n",
      "other.dat");
  ASSERT_EQ(GetBufferLine(other, 2, line), STATUS_OK);
  EXPECT_EQ(line,
            "\xEF\xBB\xBF"
            "B : 2");
  const std::int32_t markOnly = Load("\xEF\xBB\xBF", "mark.dat");
  std::int32_t count = -1;
  ASSERT_EQ(GetBufferLineCount(markOnly, count), STATUS_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(EnterDataTest, EmptyFileLoadsWithoutLinesAndFindsNothing) {
  const std::int32_t id = Load("");
  std::int32_t count = -1;
  EXPECT_EQ(GetBufferLineCount(id, count), STATUS_OK);
  EXPECT_EQ(count, 0);
  std::string value;
  std::int32_t flag = -1;
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("ANY")), STATUS_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(value, "************");
}

TEST_F(EnterDataTest, MissingFileIsReportedThenStops) {
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructEnterData(id, " absent.dat ");
      },
      ExactRegex(" Data File does not exists : absent.dat\nModuleEnterData - ConstructEnterData - ERR02\n"));
}

// Only regular files are read. A FIFO would hold the open until some process writes into it, and a device
// such as /dev/zero never ends: each stops at once, with a line saying what the name is.
TEST_F(EnterDataTest, NamesThatAreNotRegularFilesStopWithTheReason) {
  std::filesystem::create_directory(m_dir / "folder");
  ASSERT_EQ(mkfifo((m_dir / "pipe").c_str(), 0644), 0);
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"folder", " Data File is a directory, not a file : folder\n"},
      {"pipe", " Data File is not a regular file (a pipe, device or socket) : pipe\n"},
      {"/dev/zero", " Data File is not a regular file (a pipe, device or socket) : /dev/zero\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructEnterData(id, c.name);
        },
        ExactRegex(std::string(c.line) + "ModuleEnterData - ConstructEnterData - ERR02\n"));
  }
}

TEST_F(EnterDataTest, UnknownFileFormStops) {
  m_dir.Write("data.dat", "A : 1\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        ConstructEnterData(id, "data.dat", 3);
      },
      ExactRegex("ModuleEnterData - ConstructEnterData - ERR06\n"));
}

TEST_F(EnterDataTest, UnformattedFormLoadsTheSameLines) {
  m_dir.Write("data.dat", "  A : 1\nB : 2");
  std::int32_t id = 0;
  ConstructEnterData(id, "data.dat", 2);
  EXPECT_EQ(StoredLines(id), (std::vector<std::string>{"A : 1", "B : 2"}));
}

TEST_F(EnterDataTest, ConstructingOnALiveIdStops) {
  std::int32_t id = Load("A : 1\n");
  ASSERT_GT(id, 0);
  TAVRO_EXPECT_STOP(ConstructEnterData(id, "data.dat"),
                    ExactRegex("ModuleEnterData - ConstructEnterData - ERR99\n"));
}

TEST_F(EnterDataTest, AnIdThatNoInstanceCarriesStopsInLocate) {
  Load("A : 1\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t count = 0;
        GetBufferLineCount(77, count);
      },
      ExactRegex("ModuleEnterData - LocateObjEnterData - ERR01\n"));
}

TEST_F(EnterDataTest, KillOfIdZeroReportsNotConstructed) {
  std::int32_t id = 0;
  EXPECT_EQ(KillEnterData(id), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(id, 0);
  std::int32_t count = 5;
  EXPECT_EQ(GetBufferLineCount(0, count), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(count, 5);
}

TEST_F(EnterDataTest, KillFreesTheIdForTheNextConstruction) {
  std::int32_t first = Load("A : 1\n", "one.dat");
  std::int32_t second = Load("A : 2\n", "two.dat");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(KillEnterData(first), STATUS_OK);
  EXPECT_EQ(first, 0);
  std::int32_t third = Load("A : 3\n", "three.dat");
  EXPECT_EQ(third, 1);

  // The lookups reach the right instance after the kill (the located instance is not reused by mistake).
  std::int32_t value = 0;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, second, flag, ByKeyword("A")), STATUS_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(GetData(value, third, flag, ByKeyword("A")), STATUS_OK);
  EXPECT_EQ(value, 3);
}

TEST_F(EnterDataTest, KillWithAnotherUserKeepsTheInstance) {
  std::int32_t id = Load("A : 1\n");
  AssociateInstance(module::EnterData, id);
  const std::int32_t kept = id;
  EXPECT_EQ(KillEnterData(id), STATUS_UNFINISHED);
  EXPECT_EQ(id, kept);
  std::int32_t count = 0;
  EXPECT_EQ(GetBufferLineCount(id, count), STATUS_OK);
  EXPECT_EQ(KillEnterData(id), STATUS_OK);
  EXPECT_EQ(id, 0);
}

TEST_F(EnterDataTest, TheBufferOutlivesTheFile) {
  const std::int32_t id = Load("NAME : kept\n");
  std::filesystem::remove(m_dir / "data.dat");
  std::string value;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("NAME")), STATUS_OK);
  EXPECT_EQ(value, "kept");
  std::string name;
  EXPECT_EQ(GetEnterDataFileName(id, name), STATUS_OK);
  EXPECT_EQ(name, "data.dat");
}

}  // namespace
}  // namespace tavro
