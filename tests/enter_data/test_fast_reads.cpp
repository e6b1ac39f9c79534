// The fast paths of keyword files give what the plain ones give: keyword and block searches that pass value
// lines over, the bulk read of value lines, and a second load of a file that takes over the first one's
// lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data/enter_data_fixture.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "platform/parallel.hpp"
#include "support/fresh_state.hpp"

namespace tavro {
namespace {

using test::ByKeyword;
using test::EnterDataTest;
using test::ExactRegex;

// A header, a block of value lines, keys after it.
std::string GridLikeFile(std::string_view inValues = "") {
  std::string text = "ILB_IUB : 1 4\n<BeginGridData2D>\n";
  for (int k = 0; k < 200; ++k) text += "   " + std::to_string(1000 + k) + ".5    \n";
  text += inValues;
  text += "<EndGridData2D>\nAFTER : 7\n3D_KEY : 8\n";
  return text;
}

TEST_F(EnterDataTest, KeywordsAfterValueLinesAreFoundAsByAFullWalk) {
  const std::int32_t id = Load(GridLikeFile());
  std::int32_t value = 0;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("AFTER")), STATUS_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(value, 7);
  // A key that starts with a digit could equal a value line: such a search walks every line.
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("3D_KEY")), STATUS_OK);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("MISSING")), STATUS_OK);
  EXPECT_EQ(flag, 0);
  std::int32_t client = 0;
  bool found = false;
  std::int32_t first = 0;
  std::int32_t last = 0;
  EXPECT_EQ(LookForBlock(id, client, "<BeginGridData2D>", "<EndGridData2D>", found, &first, &last),
            STATUS_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 203);
}

TEST_F(EnterDataTest, AValueLineEndingInAColonStillStopsTheSearchesThatPassIt) {
  const std::int32_t id = Load(GridLikeFile("1234.5:\n"));
  TAVRO_EXPECT_STOP(
      {
        std::int32_t value = 0;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("AFTER"));
      },
      ExactRegex(" Found : at the end of line.\n Line: 1234.5:\nSubroutine ScanLine; Module ModuleEnterData. "
                 "ERR01.\n"));
}

TEST_F(EnterDataTest, AKeyEqualToAValueLineFindsItAndStopsOnTheMissingDelimiter) {
  const std::int32_t id = Load(GridLikeFile());
  TAVRO_EXPECT_STOP(
      {
        std::int32_t value = 0;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("1003.5"));
      },
      ExactRegex(" Invalid delimiter between keyword and value.\n Line         = 1003.5\n Line Number  = "
                 "           6\n File         = data.dat\nSubroutine LookForLineInBlock; Module "
                 "ModuleEnterData. ERR02.\n"));
}

TEST_F(EnterDataTest, BulkLineReadsGiveWhatReadsByLineGive) {
  const std::vector<std::string> lines = {"1234.567",
                                          "-99.00000",
                                          "0.000000",
                                          "-0.0",
                                          ".5",
                                          "5.",
                                          "1.5e3",
                                          "2,5",
                                          "3*2.0",
                                          "1d2",
                                          "+4",
                                          "7 8",
                                          "99999999999999999999999999999999999999999999.0",
                                          "0.00000000000000000000000000000000000000000000001",
                                          "1.0000000596046447753906250000000001",
                                          "/",
                                          ",5",
                                          "16777217",
                                          "3.4028235677973366e38"};
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += "abc\n";
  const std::int32_t id = Load(text);
  const auto count = static_cast<std::int32_t>(lines.size());
  std::vector<float> bulk(lines.size());
  std::int64_t firstUnreadable = -1;
  ASSERT_EQ(GetLineReals(id, 1, bulk, firstUnreadable), STATUS_OK);
  EXPECT_EQ(firstUnreadable, count);
  for (std::int32_t n = 1; n <= count; ++n) {
    GetDataOptions options;
    options.bufferLineNumber = n;
    float single = 0.0f;
    std::int32_t flag = 0;
    EXPECT_EQ(GetData(single, id, flag, options), STATUS_OK) << lines[static_cast<std::size_t>(n - 1)];
    const float got = bulk[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(std::memcmp(&single, &got, sizeof single), 0) << lines[static_cast<std::size_t>(n - 1)];
  }
  // The last line holds no number: a read by line refuses it, and so does the bulk read.
  std::vector<float> withWord(lines.size() + 1);
  EXPECT_EQ(GetLineReals(id, 1, withWord, firstUnreadable), STATUS_OK);
  EXPECT_EQ(firstUnreadable, count);
}

TEST_F(EnterDataTest, BulkLineReadsNameTheFirstUnreadableLineWhateverTheThreads) {
  std::string text;
  for (int n = 0; n < 100000; ++n) text += n == 30000 ? "x1\n" : n == 80000 ? "deep\n" : "12.5\n";
  const std::int32_t id = Load(text);
  std::vector<float> values(100000);
  for (const std::int32_t threads : {1, 2, 7}) {
    const test::ThreadCount threadCount(threads);
    std::int64_t firstUnreadable = -1;
    EXPECT_EQ(GetLineReals(id, 1, values, firstUnreadable), STATUS_OK);
    EXPECT_EQ(firstUnreadable, 30000) << threads << " threads";
  }
}

TEST_F(EnterDataTest, ASharedBufferGoesToTheNextLoadOfTheSameUnchangedFile) {
  std::int32_t id = Load("A : 1\nB : 2\n");
  const std::size_t bytes = enter_data::BufferMemoryBytes(id);
  ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  ConstructEnterData(id, "data.dat");
  std::int32_t lines = 0;
  EXPECT_EQ(GetBufferLineCount(id, lines), STATUS_OK);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(enter_data::BufferMemoryBytes(id), bytes);
  std::string line;
  EXPECT_EQ(GetBufferLine(id, 2, line), STATUS_OK);
  EXPECT_EQ(line, "B : 2");

  // Changed in between: the next load reads the file again.
  ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  m_dir.Write("data.dat", "A : 1\nB : 2\nC : 3\n");
  ConstructEnterData(id, "data.dat");
  EXPECT_EQ(GetBufferLineCount(id, lines), STATUS_OK);
  EXPECT_EQ(lines, 3);

  // Another file in between: the shared lines are dropped, the other file is read.
  ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  std::int32_t other = Load("OTHER : 1\n", "other.dat");
  EXPECT_EQ(GetBufferLine(other, 1, line), STATUS_OK);
  EXPECT_EQ(line, "OTHER : 1");
}

platform::ByteBlock Block(std::string_view bytes) {
  platform::ByteBlock block;
  block.Append(bytes);
  return block;
}

// A memory text loads as a file of the same bytes would (the same lines, key lines included), takes the lines
// a kill handed on, hides a file of its name and an older text of its name while it lives, and is gone with
// its object: the name then leads to the file again, or to nothing.
TEST_F(EnterDataTest, AMemoryTextLoadsAsAFileOfTheSameBytes) {
  const std::string bytes = GridLikeFile() + "  \tTAB : 1\r\nLAST : 2";
  const std::int32_t fromFile = Load(bytes, "same.dat");
  std::vector<std::string> fileLines;
  std::int32_t count = 0;
  ASSERT_EQ(GetBufferLineCount(fromFile, count), STATUS_OK);
  for (std::int32_t n = 1; n <= count; ++n) {
    std::string line;
    ASSERT_EQ(GetBufferLine(fromFile, n, line), STATUS_OK);
    fileLines.push_back(line);
  }
  m_dir.Write("held.dat", "ON DISK : 1\n");
  {
    const MemoryText older("held.dat", Block("OLDER : 1\n"));
    const MemoryText held("  held.dat ", Block(bytes));
    EXPECT_EQ(held.name(), "held.dat");
    EXPECT_TRUE(DataFileExists("held.dat"));
    ASSERT_TRUE(FindMemoryText("held.dat"));
    EXPECT_EQ(*FindMemoryText(" held.dat"), bytes);
    std::int32_t id = 0;
    ConstructEnterData(id, "held.dat");
    std::vector<std::string> heldLines;
    ASSERT_EQ(GetBufferLineCount(id, count), STATUS_OK);
    for (std::int32_t n = 1; n <= count; ++n) {
      std::string line;
      ASSERT_EQ(GetBufferLine(id, n, line), STATUS_OK);
      heldLines.push_back(line);
    }
    EXPECT_EQ(heldLines, fileLines);
    std::int32_t value = 0;
    std::int32_t flag = 0;
    EXPECT_EQ(GetData(value, id, flag, ByKeyword("AFTER")), STATUS_OK);
    EXPECT_EQ(value, 7);

    // Handed on: the next load of the name takes the same lines without a copy of the bytes.
    const std::size_t memory = enter_data::BufferMemoryBytes(id);
    ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
    ASSERT_EQ(KillEnterData(id), STATUS_OK);
    ConstructEnterData(id, "held.dat");
    EXPECT_EQ(enter_data::BufferMemoryBytes(id), memory);
    EXPECT_EQ(GetData(value, id, flag, ByKeyword("LAST")), STATUS_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(KillEnterData(id), STATUS_OK);
  }
  EXPECT_FALSE(FindMemoryText("held.dat"));
  std::int32_t id = 0;
  ConstructEnterData(id, "held.dat");
  std::string line;
  ASSERT_EQ(GetBufferLine(id, 1, line), STATUS_OK);
  EXPECT_EQ(line, "ON DISK : 1");
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  { const MemoryText gone("nowhere.dat", Block("A : 1\n")); }
  EXPECT_FALSE(DataFileExists("nowhere.dat"));
  TAVRO_EXPECT_STOP(
      {
        std::int32_t none = 0;
        ConstructEnterData(none, "nowhere.dat");
      },
      ExactRegex(" Data File does not exists : nowhere.dat\nModuleEnterData - ConstructEnterData - ERR02\n"));
}

// A memory text read once: the first load takes the bytes (none are left to find), the lines it hands on can
// be read without a load and go to the next load, and a load that finds none stops as for a file that is
// gone.
TEST_F(EnterDataTest, AMemoryTextReadOnceGoesFromLoadToLoad) {
  // A name longer than the 256 characters a record keeps of it is handed on whole.
  const std::string longName = std::string(300, 'n') + ".dat";
  {
    const MemoryText held(longName, Block("A : 1\n"), true);
    std::int32_t id = 0;
    ConstructEnterData(id, longName);
    ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
    ASSERT_EQ(KillEnterData(id), STATUS_OK);
    EXPECT_EQ(HandedOnLineCount(longName), 1);
    ConstructEnterData(id, longName);
    ASSERT_EQ(KillEnterData(id), STATUS_OK);
  }
  const MemoryText held("once.dat", Block("  A : 1\n\tB : 2  \n"), true);
  std::int32_t id = 0;
  ConstructEnterData(id, "once.dat");
  EXPECT_FALSE(FindMemoryText("once.dat"));
  EXPECT_TRUE(IsMemoryText("once.dat"));
  EXPECT_EQ(HandedOnLineCount("once.dat"), 0);
  ASSERT_EQ(ShareBufferWithNextLoad(id), STATUS_OK);
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  ASSERT_EQ(HandedOnLineCount("once.dat"), 2);
  EXPECT_EQ(HandedOnLine("once.dat", 1), "A : 1");
  EXPECT_EQ(HandedOnLine("once.dat", 2), " B : 2");  // leading blanks go first, then tabs become blanks
  EXPECT_EQ(HandedOnLine("once.dat", 3), "");
  EXPECT_EQ(HandedOnLineCount("other.dat"), 0);
  ConstructEnterData(id, "once.dat");
  std::int32_t value = 0;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("A")), STATUS_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(KillEnterData(id), STATUS_OK);
  TAVRO_EXPECT_STOP(
      {
        std::int32_t again = 0;
        ConstructEnterData(again, "once.dat");
      },
      ExactRegex(" Data File does not exists : once.dat\nModuleEnterData - ConstructEnterData - ERR02\n"));
}

TEST_F(EnterDataTest, LargeFilesStoredInParallelChunksGiveTheSameLines) {
  // Over 4 MB of lines of every shape (blanks and tabs on both sides, CR LF or LF, keys and values), so that
  // chunk edges fall on every kind of line; loaded on one thread and on several.
  std::uint32_t state = 11u;
  auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const std::string alphabet = "  \t\tab1:.-\r19E";
  std::string content;
  while (content.size() < (std::size_t{9} << 19)) {
    const std::uint32_t length = next(4) == 0 ? next(60) : next(16);
    for (std::uint32_t k = 0; k < length; ++k)
      content += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    content += next(3) == 0 ? "\r\n" : "\n";
  }
  content += "LAST : no end of line";
  m_dir.Write("big.dat", content);
  test::LoadedText one;
  test::LoadedText many;
  for (const std::int32_t threads : {1, 7}) {
    const test::ThreadCount threadCount(threads);
    std::int32_t id = 0;
    ConstructEnterData(id, "big.dat");
    (threads == 1 ? one : many) = test::LoadedLines(id);
    ASSERT_EQ(KillEnterData(id), STATUS_OK);
  }
  EXPECT_GT(one.lines.size(), std::size_t{300000});
  EXPECT_TRUE(one.lines == many.lines);
  EXPECT_TRUE(one.keyLines == many.keyLines);
}

TEST_F(EnterDataTest, TheFirstLongLineOfALargeFileIsReportedWhateverTheChunks) {
  std::string content;
  for (int k = 0; k < 300000; ++k) content += "   1234.567    \n";
  content += std::string(300, 'a') + "\n";  // line 300001
  for (int k = 0; k < 300000; ++k) content += "   1234.567    \n";
  content += std::string(280, 'b') + "\n";
  m_dir.Write("long.dat", content);
  const std::string expected =
      " Maximum of          256 characters is supported.\n String: " + std::string(300, 'a') +
      "\n File  : long.dat\n Line  :       300001\n"
      "ModuleEnterData - ConstructEnterData - ERR05\n";
  for (const std::int32_t threads : {1, 7}) {
    const test::ThreadCount threadCount(threads);
    TAVRO_EXPECT_STOP(
        {
          std::int32_t id = 0;
          ConstructEnterData(id, "long.dat");
        },
        ExactRegex(expected));
  }
}

}  // namespace
}  // namespace tavro
