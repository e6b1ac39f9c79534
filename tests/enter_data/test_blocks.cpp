// Block walks: successive blocks, blocks inside blocks, the client number that serialises walkers, and the
// block bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data_fixture.hpp"
#include "platform/random.hpp"
#include "support/capture.hpp"

namespace tavro {
namespace {

using test::ByKeyword;
using test::ByLine;
using test::EnterDataTest;
using test::ExactRegex;

// What one LookForBlock call gave.
struct Walk {
  Status status;
  bool found;
  std::int32_t first;
  std::int32_t last;
};

// The line numbers count even when found is false, so an expected walk also pins what a failed
// search leaves in its outputs.
bool operator==(const Walk& a, const Walk& b) {
  return a.status == b.status && a.found == b.found && a.first == b.first && a.last == b.last;
}
// GoogleTest picks this operator up when an EXPECT_EQ on two walks fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Walk& w) {
  return out << "{status " << w.status << ", found " << w.found << ", lines " << w.first << ".." << w.last
             << "}";
}

// One step of a walk at the outer level. The first call writes the walker's number into `client`,
// and the same variable must be passed to the later calls and to Block_Unlock.
Walk Next(std::int32_t id, std::int32_t& client, std::string_view begin = "<begin>",
          std::string_view end = "<end>") {
  // The zeros are neither a line number nor kNone, so outputs the call left untouched show up in
  // the comparison.
  Walk walk{STATUS_OK, false, 0, 0};
  walk.status = LookForBlock(id, client, begin, end, walk.found, &walk.first, &walk.last);
  return walk;
}

// The same step one level down: the search stays within the block that the last Next made current,
// and `client` must already hold the walk.
Walk NextInner(std::int32_t id, std::int32_t& client, std::string_view begin, std::string_view end) {
  Walk walk{STATUS_OK, false, 0, 0};
  walk.status = LookForBlockInBlock(id, client, begin, end, walk.found, &walk.first, &walk.last);
  return walk;
}

// The third level, searched within the block that the last NextInner made current.
Walk NextInnermost(std::int32_t id, std::int32_t& client, std::string_view begin, std::string_view end) {
  Walk walk{STATUS_OK, false, 0, 0};
  walk.status = LookForBlockInBlockInBlock(id, client, begin, end, walk.found, &walk.first, &walk.last);
  return walk;
}

// What the line outputs hold when no such line is known. A keyword read that finds nothing gives
// the same number.
constexpr std::int32_t kNone = -999999;

// Adds a file with two like-marked blocks and a read of A, whose value tells which block is
// current.
class BlockTest : public EnterDataTest {
 protected:
  // Two blocks with the same marks (lines 2..4 and 5..7), the second indented (marks are stored without
  // their leading blanks).
  std::int32_t LoadTwoBlocks() {
    // HEADER and TAIL lie outside both blocks, so the bounds of the whole file, 1..8, differ from
    // those of either block.
    return Load(
        "HEADER : 0\n"
        "<begin>\n"
        "A : 1\n"
        "<end>\n"
        "   <begin>   \n"
        "A : 2\n"
        "   <end>\n"
        "TAIL : 3\n");
  }

  // A keyword that is not found still returns STATUS_OK, so a miss shows only in the value:
  // -999999 in place of the initial 0.
  std::int32_t ValueOfA(std::int32_t id, std::int32_t searchType = FromBlock) {
    std::int32_t value = 0;
    std::int32_t flag = 0;
    EXPECT_EQ(GetData(value, id, flag, ByKeyword("A", searchType)), STATUS_OK);
    return value;
  }
};

TEST_F(BlockTest, ConsecutiveBlocksThenNoneThenTheFirstAgain) {
  const std::int32_t id = LoadTwoBlocks();
  std::int32_t client = 0;
  EXPECT_EQ(Next(id, client), (Walk{STATUS_OK, true, 2, 4}));
  EXPECT_EQ(ValueOfA(id), 1);
  EXPECT_EQ(Next(id, client), (Walk{STATUS_OK, true, 5, 7}));
  EXPECT_EQ(ValueOfA(id), 2);
  // No begin mark left: the outputs are the last block's lines, then the level is reset.
  EXPECT_EQ(Next(id, client), (Walk{STATUS_OK, false, 5, 7}));
  EXPECT_EQ(ValueOfA(id), -999999);  // no block current: nothing to search
  // The failed walk put the search back at the top of the file, so the first block comes again
  // without a restart.
  EXPECT_EQ(Next(id, client), (Walk{STATUS_OK, true, 2, 4}));
  EXPECT_EQ(Block_Unlock(id, client), STATUS_OK);
}

TEST_F(BlockTest, ABeginMarkWithoutItsEndIsNoBlock) {
  struct Case {
    const char* what;
    const char* content;
    Walk walk;
  };
  const std::vector<Case> cases = {
      {"end missing", "X : 1\n<begin>\nA : 1\n", {STATUS_OK, false, 2, kNone}},
      {"second begin first", "<begin>\nA : 1\n<begin>\n<end>\n", {STATUS_OK, false, 1, kNone}},
      {"marks in another case", "<Begin>\nA : 1\n<END>\n", {STATUS_OK, false, kNone, kNone}},
      {"mark after a tab", "\t<begin>\nA : 1\n<end>\n", {STATUS_OK, false, kNone, kNone}},
      {"empty file", "", {STATUS_OK, false, kNone, kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t id = Load(c.content);
    std::int32_t client = 0;
    EXPECT_EQ(Next(id, client), c.walk);
    // A walk that found nothing has still taken the client lock, so it must be released too.
    EXPECT_EQ(Block_Unlock(id, client), STATUS_OK);
  }
}

TEST_F(BlockTest, MarksMayCarryAValueAfterAColon) {
  const std::int32_t id = Load("<begin> : extra\nA : 5\n<end>\n");
  std::int32_t client = 0;
  // Blanks around the mark passed in are ignored, and the stored line matches by its text before
  // the colon.
  EXPECT_EQ(Next(id, client, "  <begin>  ", "<end>"), (Walk{STATUS_OK, true, 1, 3}));
  EXPECT_EQ(ValueOfA(id), 5);
}

TEST_F(BlockTest, ASecondClientWaitsThenContinuesAfterTheFirst) {
  const std::int32_t id = LoadTwoBlocks();
  std::int32_t first = 0;
  EXPECT_EQ(Next(id, first), (Walk{STATUS_OK, true, 2, 4}));

  std::int32_t second = 0;
  // Values the call would not produce here, to show that a refused walker gets nothing written to
  // its outputs.
  bool found = true;
  std::int32_t line = 123;
  EXPECT_EQ(LookForBlock(id, second, "<begin>", "<end>", found, &line), STATUS_BLOCK_TAKEN);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(line, 123);
  // At the inner level a client that does not hold the walk gets STATUS_UNFINISHED, not
  // STATUS_BLOCK_TAKEN.
  EXPECT_EQ(NextInner(id, second, "<a>", "</a>").status, STATUS_UNFINISHED);

  EXPECT_EQ(Block_Unlock(id, first), STATUS_OK);
  EXPECT_EQ(Block_Unlock(id, first), STATUS_BLOCK_NOT_HELD);
  // Without a restart the new walker resumes after the first walker's block.
  EXPECT_EQ(Next(id, second), (Walk{STATUS_OK, true, 5, 7}));
  EXPECT_GE(second, 0);
  EXPECT_LE(second, 99999);
  // The restart needs no client number and works while the second walker holds the lock.
  EXPECT_EQ(RestartBufferSearch(id), STATUS_OK);
  EXPECT_EQ(Next(id, second), (Walk{STATUS_OK, true, 2, 4}));
}

TEST_F(BlockTest, ClientNumbersComeFromTheSeededGenerator) {
  platform::SeedRandom(1, 1);
  // The number is the draw scaled by 100000 and cut to an integer: 0.5 would give 50000. Seeding
  // again repeats the draw for LookForBlock, so nothing in between, the load included, may take
  // one.
  const auto expected = static_cast<std::int32_t>(static_cast<double>(platform::UniformRandom()) * 100000.0);
  platform::SeedRandom(1, 1);
  const std::int32_t id = LoadTwoBlocks();
  std::int32_t client = 0;
  Next(id, client);
  EXPECT_EQ(client, expected);
}

TEST_F(BlockTest, BlocksInsideBlocks) {
  const std::int32_t id = Load(
      "<grid>\n"     // 1
      "A : outer\n"  // 2
      "<row>\n"      // 3
      "A : 1\n"      // 4
      "<cell>\n"     // 5
      "A : 11\n"     // 6
      "</cell>\n"    // 7
      "<cell>\n"     // 8
      "</cell>\n"    // 9
      "</row>\n"     // 10
      "<row>\n"      // 11
      "A : 2\n"      // 12
      "</row>\n"     // 13
      "</grid>\n"    // 14
      "<row>\n"      // 15: outside the outer block
      "A : 3\n"      // 16
      "</row>\n");   // 17
  std::int32_t client = 0;
  // Before any outer block the inner range is empty.
  EXPECT_EQ(Next(id, client, "<nothing>", "</nothing>"), (Walk{STATUS_OK, false, kNone, kNone}));
  // The failed outer walk made this client the holder, which is why the status is STATUS_OK here
  // and not STATUS_UNFINISHED.
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>"), (Walk{STATUS_OK, false, kNone, kNone}));

  EXPECT_EQ(Next(id, client, "<grid>", "</grid>"), (Walk{STATUS_OK, true, 1, 14}));
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>"), (Walk{STATUS_OK, true, 3, 10}));
  std::string text;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(text, id, flag, ByKeyword("A", FromBlockInBlock)), STATUS_OK);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(NextInnermost(id, client, "<cell>", "</cell>"), (Walk{STATUS_OK, true, 5, 7}));
  EXPECT_EQ(NextInnermost(id, client, "<cell>", "</cell>"), (Walk{STATUS_OK, true, 8, 9}));
  EXPECT_EQ(NextInnermost(id, client, "<cell>", "</cell>"), (Walk{STATUS_OK, false, 8, 9}));

  EXPECT_EQ(NextInner(id, client, "<row>", "</row>"), (Walk{STATUS_OK, true, 11, 13}));
  EXPECT_EQ(GetData(text, id, flag, ByKeyword("A", FromBlockInBlock)), STATUS_OK);
  EXPECT_EQ(text, "2");
  // The row after the outer block is not inside it.
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>"), (Walk{STATUS_OK, false, 11, 13}));

  // A restart of the inner level starts again at the top of the outer block.
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>").first, 3);
  EXPECT_EQ(RestartBlockSearch(id, client + 1), STATUS_CLIENT_MISMATCH);
  EXPECT_EQ(RestartBlockSearch(id, client), STATUS_OK);
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>").first, 3);
  // Without a client number the restart skips the check of the holder.
  EXPECT_EQ(RestartBlockSearch(id), STATUS_OK);
  EXPECT_EQ(NextInner(id, client, "<row>", "</row>").first, 3);

  // The outer keyword search sees the whole outer block, marks included; the first A wins.
  EXPECT_EQ(GetData(text, id, flag, ByKeyword("A", FromBlock)), STATUS_OK);
  EXPECT_EQ(text, "outer");
  EXPECT_EQ(Block_Unlock(id, client), STATUS_OK);
  EXPECT_EQ(RestartBlockSearch(id, client), STATUS_BLOCK_NOT_HELD);
}

TEST_F(BlockTest, DataLinesAreReadByLineNumber) {
  const std::int32_t id = Load(
      "FILL_VALUE : -99\n"
      "<BeginGridData2D>\n"
      "   1.5    \n"
      "-2.25e1\n"
      "\t3\n"
      "<EndGridData2D>\n");
  std::int32_t client = 0;
  ASSERT_EQ(Next(id, client, "<BeginGridData2D>", "<EndGridData2D>"), (Walk{STATUS_OK, true, 2, 6}));
  std::vector<float> values;
  for (std::int32_t line = 3; line <= 5; ++line) {
    float value = 0.0f;
    std::int32_t flag = 0;
    EXPECT_EQ(GetData(value, id, flag, ByLine(line)), STATUS_OK);
    EXPECT_EQ(flag, 1);
    values.push_back(value);
  }
  // All three values are exact in binary floating point, so they can be compared for equality;
  // blanks, a tab and an exponent are accepted.
  EXPECT_EQ(values, (std::vector<float>{1.5f, -22.5f, 3.0f}));
}

TEST_F(BlockTest, BlockSizeByTheHolder) {
  const std::int32_t id = LoadTwoBlocks();
  std::int32_t client = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
  // With no walk under way, nobody holds the block and the call returns a status; a wrong number
  // during a walk stops the program instead.
  EXPECT_EQ(GetBlockSize(id, client, start, end), STATUS_BLOCK_NOT_HELD);
  Next(id, client);
  EXPECT_EQ(GetBlockSize(id, client, start, end), STATUS_OK);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(GetBlockSize(id, client, start, end, FromFile), STATUS_OK);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 8);
  // No inner block has been walked, which is not an error: both bounds are kNone.
  EXPECT_EQ(GetBlockSize(id, client, start, end, FromBlockInBlock), STATUS_OK);
  EXPECT_EQ(start, kNone);
  EXPECT_EQ(end, kNone);
  // A marker value, to show that the unknown search type 9 leaves the outputs alone.
  start = 55;
  EXPECT_EQ(GetBlockSize(id, client, start, end, 9), STATUS_UNFINISHED);
  EXPECT_EQ(start, 55);
  EXPECT_EQ(GetBlockSize(0, client, start, end), STATUS_NOT_CONSTRUCTED);
}

TEST_F(BlockTest, WrongClientNumbersStop) {
  const std::int32_t id = LoadTwoBlocks();
  std::int32_t client = 0;
  Next(id, client);
  // One more than the holder's number, so it differs whatever the generator drew.
  const std::int32_t other = client + 1;
  TAVRO_EXPECT_STOP(
      { Block_Unlock(id, other); },
      ExactRegex("\n Client ID mismatch.\nSubroutine Block_Unlock; module ModuleEnterData. ERR01.\n"));
  TAVRO_EXPECT_STOP(
      {
        std::int32_t start = 0;
        std::int32_t end = 0;
        GetBlockSize(id, other, start, end);
      },
      ExactRegex("\n Client ID mismatch.\nSubroutine GetBlockSize; module ModuleEnterData. ERR01.\n"));
}

TEST_F(BlockTest, ABrokenLineInsideTheWalkStops) {
  // The colon has no value after it. The walk scans the lines it passes on its way to the end
  // mark, so the error stops it although the line is no mark.
  const std::int32_t id = Load("<begin>\nBROKEN :\n<end>\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t client = 0;
        Next(id, client);
      },
      ExactRegex(" Found : at the end of line.\n Line: BROKEN :\nSubroutine ScanLine; Module "
                 "ModuleEnterData. ERR01.\n"));
}

TEST_F(BlockTest, StatesOtherThanLiveAreReported) {
  std::int32_t client = 0;
  bool found = false;
  EXPECT_EQ(LookForBlock(0, client, "<begin>", "<end>", found), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(LookForBlockInBlock(0, client, "<begin>", "<end>", found), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(Block_Unlock(0, client), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(RestartBufferSearch(0), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(RestartBlockSearch(0, client), STATUS_NOT_CONSTRUCTED);

  // A read-locked instance is not restarted.
  const std::int32_t id = LoadTwoBlocks();
  // Walks to the first block before locking, so that a restart, had it worked, would show in the
  // next walk.
  Next(id, client);
  Read_LockInstance(module::EnterData, id);
  EXPECT_EQ(RestartBufferSearch(id), STATUS_READ_LOCKED);
  EXPECT_EQ(RestartBlockSearch(id), STATUS_READ_LOCKED);
  EXPECT_EQ(Next(id, client), (Walk{STATUS_OK, true, 5, 7}));
  Read_Unlock(module::EnterData, id, "test");
  EXPECT_EQ(RestartBufferSearch(id), STATUS_OK);
}

}  // namespace
}  // namespace tavro
