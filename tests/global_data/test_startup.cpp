// Start-up banner and logs, error records, the used-keywords log, the stop convention.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

class StartupTest : public testing::Test {
 protected:
  void SetUp() override { ResetRegistryForTesting(); }
  void TearDown() override { ResetGlobalDataForTesting(); }

  // Starts up quietly and returns the banner.
  std::string Start() {
    console::ConsoleCapture capture;
    StartupTavro("Test Program");
    return capture.text();
  }
  // Closes the logs so their content is on disk.
  void CloseLogs() { ResetGlobalDataForTesting(); }

  test::TempDir dir;
};

TEST_F(StartupTest, BannerHasTwelveLinesEndingWithTheTitle) {
  const std::string banner = Start();
  const std::string rule = " -------------------------- TAVRO -------------------------\n";
  EXPECT_EQ(banner.rfind(rule, 0), 0u);
  int lines = 0;
  for (char c : banner) lines += c == '\n';
  EXPECT_EQ(lines, 12);
  EXPECT_NE(banner.find(" Tavro project"), std::string::npos);
  const std::string tail = rule + "\n Constructing Test Program\n Please Wait...\n";
  EXPECT_EQ(banner.substr(banner.size() - tail.size()), tail);
}

TEST_F(StartupTest, FirstRunInAnEmptyDirectoryUsesNumberOne) {
  Start();
  CloseLogs();
  EXPECT_TRUE(std::filesystem::exists(dir / "Error_and_Messages_1.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "UsedKeyWords_1.dat"));
}

TEST_F(StartupTest, ALogHeldByAnotherProgramIsSkipped) {
  // Another running program holds the first message log (it keeps its lock while it runs).
  const int other = ::open("Error_and_Messages_1.log", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(other, 0);
  const pid_t child = fork();
  if (child == 0) {
    flock(other, LOCK_EX);
    pause();
    _exit(0);
  }
  ::close(other);
  // Give the child a moment to take its lock.
  for (int tries = 0; tries < 200; ++tries) {
    const int probe = ::open("Error_and_Messages_1.log", O_WRONLY);
    const bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (!held) flock(probe, LOCK_UN);
    ::close(probe);
    if (held) break;
    usleep(5000);
  }
  Start();
  CloseLogs();
  kill(child, SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(dir / "Error_and_Messages_2.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "UsedKeyWords_1.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "UsedKeyWords_2.dat"));
}

TEST_F(StartupTest, RegistrationLinesGoToTheMessageLog) {
  Start();
  constexpr std::int32_t kModule = 9;
  EnrolModule(kModule);
  EnrolNewInstance(kModule);
  EnrolNewInstance(kModule);
  CloseLogs();
  EXPECT_EQ(test::ReadFile(dir / "Error_and_Messages_1.log"),
            " Registered Module  : HorizontalGrid\n"
            " Registered Instance: HorizontalGrid\n"
            " Instance ID        :            1\n"
            " Registered Instance: HorizontalGrid\n"
            " Instance ID        :            2\n");
}

TEST_F(StartupTest, RecordErrorWritesPaddedClassesAndTheTrimmedMessage) {
  Start();
  std::string screen;
  {
    console::ConsoleCapture capture;
    RecordError(7, 9, "   odd thing   ");
    RecordError(MAGNITUDE_WARNING, TYPE_KEYWORD, "Block not found", false);
    screen = capture.text();
  }
  CloseLogs();
  EXPECT_EQ(test::ReadFile(dir / "Error_and_Messages_1.log"),
            "UNKNOW     UNKNOW     odd thing.\n"
            "WARNING    KEYWORD    Block not found.\n");
  EXPECT_EQ(screen, "\nUNKNOW; UNKNOW; odd thing.\n\n");
}

TEST_F(StartupTest, FatalRecordErrorClosesTheLogsAndStops) {
  Start();
  EXPECT_EXIT(
      {
        test::MergeStdoutIntoStderr();
        RecordError(MAGNITUDE_FATAL, TYPE_INTERNAL, "Invalid Coordinates");
      },
      testing::ExitedWithCode(1), "^\nFATAL; INTERNAL; Invalid Coordinates.\n\nProgram stop anormaly. See Log file.\n$");
}

TEST_F(StartupTest, KeywordLogLineHasFixedFields) {
  Start();
  LogKeywordUse("  FACTOR", 1, "TavroBatimFilter", "0.5000000", true, "   0.7500000    ");
  LogKeywordUse("A_VERY_LONG_KEYWORD_NAME_THAT_IS_CUT", 3, "Unknown Client", "Do not have", false, "x");
  CloseLogs();
  const std::string expected =
      " " + text::Field("FACTOR", 25) + " " + text::Field("TavroBatimFilter", 25) + " " +
      text::Field("0.5000000", 25) + " " + text::Field("From File", 25) + " " + text::Field("0.7500000", 60) +
      " YES\n" + " " + "A_VERY_LONG_KEYWORD_NAME_" + " " + text::Field("Unknown Client", 25) + " " +
      text::Field("Do not have", 25) + " " + text::Field("From Block In Block", 25) + " " + text::Field("x", 60) +
      " NO \n";
  EXPECT_EQ(test::ReadFile(dir / "UsedKeyWords_1.dat"), expected);
}

TEST_F(StartupTest, MissingKeywordNoticeInTheMessageLog) {
  Start();
  EXPECT_EQ(LogMissingKeyword("IN_BATIM", "Grid File"), STATUS_OK);
  CloseLogs();
  EXPECT_EQ(test::ReadFile(dir / "Error_and_Messages_1.log"), "\n\nGrid File\nKeyword: IN_BATIM not found\n\n");
}

TEST_F(StartupTest, ADirectoryWhereNoLogCanBeOpenedEndsTheSearchWithTheStepMessage) {
  // A working directory that was removed accepts no new file, even for root.
  EXPECT_EXIT(
      {
        std::filesystem::create_directory("gone");
        std::filesystem::current_path("gone");
        std::filesystem::remove(dir / "gone");
        Start();
      },
      testing::ExitedWithCode(1), "^StartupTavro - GlobalData - ERR01\n$");
}

TEST(StopDeathTest, StopWritesOnlyTheMessageOnStandardErrorAndExitsWithOne) {
  EXPECT_EXIT(StopWithMessage("ReadOptions - TavroBatimFilter - ERR10"), testing::ExitedWithCode(1),
              "^ReadOptions - TavroBatimFilter - ERR10\n$");
}

TEST(StopDeathTest, StopFlushesOpenFiles) {
  test::TempDir dir;
  ASSERT_TRUE(platform::OpenUnit(20, "out.txt", platform::OpenMode::WriteReplace));
  ASSERT_TRUE(platform::WriteUnitLine(20, "kept"));
  EXPECT_EXIT(StopWithMessage("stop"), testing::ExitedWithCode(1), "^stop\n$");
  platform::CloseUnit(20);
  EXPECT_EQ(test::ReadFile(dir / "out.txt"), "kept\n");
}

}  // namespace
}  // namespace tavro
