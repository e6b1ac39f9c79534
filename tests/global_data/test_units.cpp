// The file-unit manager: free units from 9 up, closing and its warnings, a wrong request code.
#include <gtest/gtest.h>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

// Checks UnitsManager, which finds or closes numbered file units, and the platform calls beneath
// it that open, read, write and close files on those units. A request for a unit only looks up the
// lowest free number from 9; platform::OpenUnit is what takes it, so the two calls go in pairs.
// Which units are open is state shared by the whole process, and the manager's tests close what
// they open so that the next one finds unit 9 free again.
TEST(UnitsManager, HandsOutTheFirstFreeUnitFromNine) {
  test::TempDir dir;
  std::int32_t unit = 0;
  ASSERT_EQ(UnitsManager(unit, OPEN_FILE), STATUS_OK);
  EXPECT_EQ(unit, 9);
  std::int32_t again = 0;
  UnitsManager(again, OPEN_FILE);
  EXPECT_EQ(again, 9) << "a unit is not reserved until a file is opened on it";
  ASSERT_TRUE(platform::OpenUnit(unit, "a.txt", platform::OpenMode::WriteReplace));
  std::int32_t next = 0;
  UnitsManager(next, OPEN_FILE);
  EXPECT_EQ(next, 10);
  EXPECT_EQ(UnitsManager(unit, CLOSE_FILE), STATUS_OK);
  UnitsManager(next, OPEN_FILE);
  // Closing 9 makes it the lowest free number again, so it is preferred to 10.
  EXPECT_EQ(next, 9);
}

TEST(UnitsManager, ClosingTwiceWarnsAndReportsCloseFailed) {
  test::TempDir dir;
  std::int32_t unit = 0;
  UnitsManager(unit, OPEN_FILE);
  ASSERT_TRUE(platform::OpenUnit(unit, "a.txt", platform::OpenMode::WriteReplace));
  console::ConsoleCapture capture;
  EXPECT_EQ(UnitsManager(unit, CLOSE_FILE), STATUS_OK);
  // The first close prints nothing, so the text compared below comes from the second close alone.
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(UnitsManager(unit, CLOSE_FILE), STATUS_CLOSE_FAILED);
  EXPECT_EQ(capture.text(),
            "\n Error closing file unit            9\n The unit is already closed.\n"
            " UnitsManager - ModuleGlobalData - WRN02\n");
}

TEST(UnitsManager, AFailedCloseWarnsAndFreesTheUnit) {
  // Every write to /dev/full fails once the buffer is flushed, that is, at the close.
  std::int32_t unit = 0;
  UnitsManager(unit, OPEN_FILE);
  ASSERT_TRUE(platform::OpenUnit(unit, "/dev/full", platform::OpenMode::WriteReplace));
  // The write still succeeds because the line only reaches the buffer; the loss shows up at the
  // close.
  ASSERT_TRUE(platform::WriteUnitLine(unit, "lost"));
  console::ConsoleCapture capture;
  EXPECT_EQ(UnitsManager(unit, CLOSE_FILE), STATUS_CLOSE_FAILED);
  EXPECT_EQ(capture.text(),
            "\n Error closing file unit            9\n UnitsManager - ModuleGlobalData - WRN01\n");
  // A failed close must still release the unit, or its number would stay taken for the rest of the
  // run.
  EXPECT_FALSE(platform::IsUnitOpen(unit));
}

TEST(UnitsManager, AnotherRequestCodeStops) {
  std::int32_t unit = 0;
  TAVRO_EXPECT_STOP(
      { UnitsManager(unit, 2); },
      "^\n OPENCLOSE must be 0 or 1.\n OPENCLOSE is            2\nUnitsManager - ModuleGlobalData - "
      "ERR01\n$");
}

TEST(FileUnits, StandardUnitsAreAlwaysOpenAndNewFilesRefuseToReplace) {
  test::TempDir dir;
  EXPECT_TRUE(platform::IsUnitOpen(0));
  EXPECT_TRUE(platform::IsUnitOpen(5));
  EXPECT_TRUE(platform::IsUnitOpen(6));
  EXPECT_FALSE(platform::IsUnitOpen(9));
  dir.Write("old.txt", "old\n");
  EXPECT_FALSE(platform::OpenUnit(11, "old.txt", platform::OpenMode::WriteNew));
  // A refused WriteNew must leave the old contents untouched.
  EXPECT_EQ(test::ReadFile(dir / "old.txt"), "old\n");
  EXPECT_FALSE(platform::OpenUnit(11, "missing.txt", platform::OpenMode::ReadExisting));
  EXPECT_FALSE(platform::OpenUnit(11, ".", platform::OpenMode::ReadExisting)) << "a directory is not a file";
  ASSERT_TRUE(platform::OpenUnit(11, "old.txt", platform::OpenMode::ReadExisting));
  std::string line;
  EXPECT_TRUE(platform::ReadUnitLine(11, line));
  EXPECT_EQ(line, "old");
  EXPECT_FALSE(platform::ReadUnitLine(11, line));
  EXPECT_TRUE(platform::CloseUnit(11));
  EXPECT_FALSE(platform::CloseUnit(11));
}

TEST(FileUnits, LinesKeepEveryByteButTheirEnd) {
  test::TempDir dir;
  // A NUL inside a line, a Windows line end, an empty line, a line longer than any read chunk, no final end.
  const std::string longLine(10000, 'x');
  // The length 8 is given because the literal holds a NUL, at which a plain conversion to
  // std::string would stop.
  dir.Write("odd.txt", std::string("a\0b\nc\r\n\n", 8) + longLine + "\nlast");
  ASSERT_TRUE(platform::OpenUnit(11, "odd.txt", platform::OpenMode::ReadExisting));
  std::string line;
  const std::string expected[] = {std::string("a\0b", 3), "c", "", longLine, "last"};
  for (const std::string& want : expected) {
    ASSERT_TRUE(platform::ReadUnitLine(11, line));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(platform::ReadUnitLine(11, line));
  // A read past the end also clears the line, so no caller can take "last" for a new one.
  EXPECT_EQ(line, "");
  EXPECT_TRUE(platform::CloseUnit(11));
}

}  // namespace
}  // namespace tavro
