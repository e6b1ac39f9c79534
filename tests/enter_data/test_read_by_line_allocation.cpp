// Reads by line number are how a grid file delivers its millions of values: none of them may touch the heap.
// Every allocation through operator new in this test program is counted.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "enter_data/enter_data.hpp"
#include "enter_data_fixture.hpp"
#include "support/allocation_counter.hpp"

namespace tavro {
namespace {

using test::ByLine;
using test::EnterDataTest;

TEST_F(EnterDataTest, ReadsByLineNumberAllocateNothing) {
  const std::int32_t id = Load(
      "<BeginGridData2D>\n"    // 1
      "   12.5    \n"          // 2
      "-7\n"                   // 3
      "1\n"                    // 4
      "2006 3 14 6 30 0\n"     // 5
      "1 2 3\n"                // 6
      "not a number at all\n"  // 7
      "<EndGridData2D>\n");    // 8
  std::int32_t client = 0;
  bool found = false;
  std::int32_t first = 0;
  std::int32_t last = 0;
  float real = 0.0f;
  double dble = 0.0;
  std::int32_t integer = 0;
  bool logical = false;
  DateTime time;
  std::array<float, 3> reals{};
  std::array<double, 3> dbles{};
  std::array<std::int32_t, 3> integers{};
  std::string text;
  text.reserve(256);  // the caller's field: a string read fills it in place
  std::int32_t flag = 0;
  const std::size_t before = test::AllocationCount();

  // The grid reader's walk: find the block, read its lines one by one, let the block go. Statuses are counted
  // rather than asserted inside the measured part, so that nothing but the reads runs there.
  int wrongStatuses = 0;
  const auto expect = [&wrongStatuses](Status got, Status wanted) { wrongStatuses += got == wanted ? 0 : 1; };
  expect(RestartBufferSearch(id), STATUS_OK);
  expect(LookForBlock(id, client, "<BeginGridData2D>", "<EndGridData2D>", found, &first, &last), STATUS_OK);
  for (int pass = 0; pass < 100; ++pass) {
    expect(GetData(real, id, flag, ByLine(2)), STATUS_OK);
    expect(GetData(dble, id, flag, ByLine(2)), STATUS_OK);
    expect(GetData(integer, id, flag, ByLine(3)), STATUS_OK);
    expect(GetData(logical, id, flag, ByLine(4)), STATUS_OK);
    expect(GetData(time, id, flag, ByLine(5)), STATUS_OK);
    expect(GetData(std::span<float>(reals), id, flag, ByLine(6)), STATUS_OK);
    expect(GetData(std::span<double>(dbles), id, flag, ByLine(6)), STATUS_OK);
    expect(GetData(std::span<std::int32_t>(integers), id, flag, ByLine(6)), STATUS_OK);
    expect(GetData(text, id, flag, ByLine(7)), STATUS_OK);
    expect(GetData(real, id, flag, ByLine(7)), STATUS_VALUE_UNREADABLE);  // a bad value is no exception
  }
  expect(Block_Unlock(id, client), STATUS_OK);
  const std::size_t allocations = test::AllocationCount() - before;

  EXPECT_EQ(wrongStatuses, 0);
  EXPECT_EQ(allocations, 0u);
  // The reads did read: a loop that skipped its work would allocate nothing too.
  EXPECT_TRUE(found);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 8);
  EXPECT_EQ(dble, 12.5);
  EXPECT_EQ(integer, -7);
  EXPECT_TRUE(logical);
  EXPECT_EQ(time, (DateTime{2006, 3, 14, 6, 30, 0}));
  EXPECT_EQ(integers, (std::array<std::int32_t, 3>{1, 2, 3}));
  EXPECT_EQ(text, "not a number at all");
}

}  // namespace
}  // namespace tavro
