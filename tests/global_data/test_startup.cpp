// Start-up banner and logs, error records, the used-keywords log, the stop convention.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

// The logs are opened by bare file name and then looked up as dir / name, so dir has to be the
// working directory while a test runs. A test calls Start, does its work, calls CloseLogs and then
// reads the files.
class StartupTest : public testing::Test {
 protected:
  // Starts up quietly and returns the banner.
  std::string Start() {
    // The capture lasts until the function returns, so the banner goes into the returned string
    // and stays out of the test's output.
    console::ConsoleCapture capture;
    StartupTavro("Test Program");
    return capture.text();
  }
  // Closes the logs so their content is on disk.
  void CloseLogs() { ResetGlobalDataForTesting(); }

  test::TempDir dir;
};

// The running program is the innermost run's while it runs, the outer one's again after it, also when the
// inner run stops; outside any run there is none.
TEST_F(StartupTest, TheRunningProgramIsTheInnermostRunsUntilItReturns) {
  EXPECT_EQ(RunningProgram(), "");
  std::vector<std::string> seen;
  // Keeps the inner run's stop message out of the test output.
  console::ConsoleCapture quiet;
  const int status = RunTavroProgram("Outer", [&] {
    seen.emplace_back(RunningProgram());
    // The inner function needs an explicit int return type: it ends in a stop and has no return
    // statement to deduce one from.
    const int inner = RunTavroProgram("Inner", [&]() -> int {
      seen.emplace_back(RunningProgram());
      StopWithMessage("Inner - Test - ERR01");
    });
    seen.emplace_back(RunningProgram());
    // The stop inside the inner run does not travel further as an exception. It comes back as
    // status 1, and handing that on makes the outer status 1 too.
    return inner;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"Outer", "Inner", "Outer"}));
  EXPECT_EQ(RunningProgram(), "");
}

TEST_F(StartupTest, BannerHasTwelveLinesEndingWithTheTitle) {
  const std::string banner = Start();
  const std::string rule = " -------------------------- TAVRO -------------------------\n";
  // rfind with position 0 can match just at the start of the text, so this tests for a prefix.
  EXPECT_EQ(banner.rfind(rule, 0), 0u);
  int lines = 0;
  for (char c : banner) lines += c == '\n';
  EXPECT_EQ(lines, 12);
  EXPECT_NE(banner.find(" Tavro project"), std::string::npos);
  const std::string tail = rule + "\n Constructing Test Program\n Please Wait...\n";
  // The lengths are subtracted unsigned, so this relies on the banner being at least as long as
  // the tail; substr throws if the start lies beyond the end.
  EXPECT_EQ(banner.substr(banner.size() - tail.size()), tail);

  // Empty lines after the first rule, around the author lines and after the second rule; the author and
  // notice lines are list-form text lines.
  std::vector<std::string> line;
  // Splits at each newline and drops the newline itself. Text after the last newline would not
  // become a line, which is why the newlines are counted separately above.
  for (std::size_t start = 0, end; (end = banner.find('\n', start)) != std::string::npos; start = end + 1)
    line.push_back(banner.substr(start, end - start));
  // Stops the test here if the count is off, because the checks below index lines up to 9.
  ASSERT_EQ(line.size(), 12u);
  for (const std::size_t empty : {1u, 4u, 5u, 9u}) EXPECT_EQ(line[empty], "") << empty;
  for (const std::size_t text : {2u, 3u, 6u, 7u}) {
    SCOPED_TRACE(line[text]);
    EXPECT_GT(line[text].size(), 1u);
    EXPECT_EQ(line[text][0], ' ');
    // List-form output starts with exactly one blank, so the second character must not be another
    // one.
    EXPECT_NE(line[text][1], ' ');
  }
  EXPECT_EQ(line[8] + "\n", rule);
}

TEST_F(StartupTest, ALogNameThatIsNoRegularFileIsSkippedWithoutWaiting) {
  // A FIFO nobody reads: opening it for writing would wait for a reader forever.
  ASSERT_EQ(mkfifo("Error_and_Messages_1.log", 0644), 0);
  // A directory under the keyword log's name has to be passed over in the same way as the FIFO.
  std::filesystem::create_directory("UsedKeyWords_1.dat");
  Start();
  CloseLogs();
  // Both logs took number 2, and the names under number 1 keep what was there before.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Error_and_Messages_2.log"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "UsedKeyWords_2.dat"));
}

// A symbolic link planted under a log's name, leading to a file, to nowhere or to a directory, is never
// followed: the file it leads to keeps its content, the console says why the log took the next number.
TEST_F(StartupTest, ALogNameThatIsASymbolicLinkIsLeftAloneWithAWarning) {
  // The link targets sit in a directory of their own, so anything written through a link would
  // show up there.
  const test::TempDir elsewhere(false);
  const auto victim = elsewhere.Write("precious.txt", "precious\n");
  std::filesystem::create_symlink(victim, "Error_and_Messages_1.log");
  // This target does not exist. An open that followed the link with permission to create would
  // make the file, which the check on not_there.txt below would reveal.
  std::filesystem::create_symlink(elsewhere / "not_there.txt", "Error_and_Messages_2.log");
  std::filesystem::create_directory_symlink(elsewhere.path(), "UsedKeyWords_1.dat");
  const std::string banner = Start();
  CloseLogs();
  EXPECT_EQ(test::ReadFile(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "not_there.txt"));
  EXPECT_EQ(test::FileNames(elsewhere.path()), std::vector<std::string>{"precious.txt"});
  // symlink_status looks at the name itself without following a link, so a regular file here means
  // the log was created under that very name. The two links move the message log to 3, while the
  // keyword log, with one link in its way, takes 2: each log counts for itself.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "Error_and_Messages_3.log")));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "UsedKeyWords_2.dat")));
  // The warnings follow the start banner, in the order in which the names were tried: the message
  // log's two first, then the keyword log's.
  const std::string tail =
      " Warning: Error_and_Messages_1.log is a symbolic link; it is left alone and the log takes the next "
      "number\n"
      " Warning: Error_and_Messages_2.log is a symbolic link; it is left alone and the log takes the next "
      "number\n"
      " Warning: UsedKeyWords_1.dat is a symbolic link; it is left alone and the log takes the next number\n";
  // Guards the unsigned subtraction in the next line.
  ASSERT_GE(banner.size(), tail.size());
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
  // The child inherits the open descriptor. An flock lock belongs to the open file description, so
  // it stays in force as long as the child keeps its copy, even after the parent has closed its
  // own.
  const pid_t child = fork();
  if (child == 0) {
    flock(other, LOCK_EX);
    // The child sleeps until it is killed below. Should pause return, _exit ends it without
    // running the test program's own exit handlers.
    pause();
    _exit(0);
  }
  ::close(other);
  // Give the child a moment to take its lock.
  for (int tries = 0; tries < 200; ++tries) {
    // A fresh open has its own file description, so its lock request competes with the child's as
    // another program's would. Testing through the inherited descriptor would share the child's
    // lock and prove nothing.
    const int probe = ::open("Error_and_Messages_1.log", O_WRONLY);
    // LOCK_NB makes the request fail at once if the lock is taken; without it the probe would wait
    // for the child, which never lets go.
    const bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    // The probe got in before the child did, so it gives the lock back and leaves the child free
    // to take it.
    if (!held) flock(probe, LOCK_UN);
    ::close(probe);
    if (held) break;
    // At 200 tries of 5 ms each, the sleeps add up to one second at most.
    usleep(5000);
  }
  Start();
  CloseLogs();
  // The child has to hold its lock until Start has chosen the log numbers, so it is killed no
  // earlier than here.
  kill(child, SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(dir / "Error_and_Messages_2.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "UsedKeyWords_1.dat"));
  // The lock on the message log pushes that log to number 2 and leaves the keyword log at 1.
  EXPECT_FALSE(std::filesystem::exists(dir / "UsedKeyWords_2.dat"));
}

TEST_F(StartupTest, RegistrationLinesGoToTheMessageLog) {
  Start();
  // Number 9 has a name in the module table, so the lines show HorizontalGrid and not a
  // placeholder such as Module9.
  constexpr std::int32_t kModule = 9;
  EnrolModule(kModule);
  EnrolNewInstance(kModule);
  EnrolNewInstance(kModule);
  CloseLogs();
  // The exact comparison also shows that the start itself writes nothing to this log.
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
    // Neither 7 nor 9 is a known class, so both are written as UNKNOW. The blanks around the
    // message are cut before the full stop is added.
    RecordError(7, 9, "   odd thing   ");
    // The last argument false keeps this record off the screen; it still goes to the log.
    RecordError(MAGNITUDE_WARNING, TYPE_KEYWORD, "Block not found", false);
    screen = capture.text();
  }
  CloseLogs();
  // In the log each class is padded to 10 characters and followed by a blank: UNKNOW gets five
  // blanks after it, WARNING four.
  EXPECT_EQ(test::ReadFile(dir / "Error_and_Messages_1.log"),
            "UNKNOW     UNKNOW     odd thing.\n"
            "WARNING    KEYWORD    Block not found.\n");
  // On screen the classes are not padded but separated by semicolons, with an empty line before
  // and after the message.
  EXPECT_EQ(screen, "\nUNKNOW; UNKNOW; odd thing.\n\n");
}

TEST_F(StartupTest, FatalRecordErrorClosesTheLogsAndStops) {
  Start();
  // A fatal record first prints its own message and then stops with a fixed sentence, so both
  // texts appear in this order.
  TAVRO_EXPECT_STOP({ RecordError(MAGNITUDE_FATAL, TYPE_INTERNAL, "Invalid Coordinates"); },
                    "^\nFATAL; INTERNAL; Invalid Coordinates.\n\nProgram stop anormaly. See Log file.\n$");
}

TEST_F(StartupTest, KeywordLogLineHasFixedFields) {
  Start();
  // The 1 becomes From File and the 3 in the next call From Block In Block. The flag gives the
  // last column, YES or NO with a blank so that both take three characters. Keyword and value are
  // trimmed before they are padded.
  LogKeywordUse("  FACTOR", 1, "TavroBatimFilter", "0.5000000", true, "   0.7500000    ");
  LogKeywordUse("A_VERY_LONG_KEYWORD_NAME_THAT_IS_CUT", 3, "Unknown Client", "Do not have", false, "x");
  CloseLogs();
  // The fields are 25 characters wide, except the value with 60. The second keyword is longer than
  // its field and is cut after 25 characters, at A_VERY_LONG_KEYWORD_NAME_, with no sign of the
  // cut.
  const std::string expected = " " + text::Field("FACTOR", 25) + " " + text::Field("TavroBatimFilter", 25) +
                               " " + text::Field("0.5000000", 25) + " " + text::Field("From File", 25) + " " +
                               text::Field("0.7500000", 60) + " YES\n" + " " + "A_VERY_LONG_KEYWORD_NAME_" +
                               " " + text::Field("Unknown Client", 25) + " " +
                               text::Field("Do not have", 25) + " " + text::Field("From Block In Block", 25) +
                               " " + text::Field("x", 60) + " NO \n";
  EXPECT_EQ(test::ReadFile(dir / "UsedKeyWords_1.dat"), expected);
}

TEST_F(StartupTest, MissingKeywordNoticeInTheMessageLog) {
  Start();
  LogMissingKeyword("IN_BATIM", "Grid File");
  CloseLogs();
  // The second argument is printed first, on a line of its own, and the keyword follows on the
  // next.
  EXPECT_EQ(test::ReadFile(dir / "Error_and_Messages_1.log"),
            "\n\nGrid File\nKeyword: IN_BATIM not found\n\n");
}

// No number can succeed in such a directory, so the search must tell a name that is taken from a
// place where nothing can be created, or it would go on counting.
TEST_F(StartupTest, ADirectoryWhereNoLogCanBeOpenedEndsTheSearchWithTheStepMessage) {
  // A working directory that was removed accepts no new file, even for root.
  TAVRO_EXPECT_STOP(
      {
        std::filesystem::create_directory("gone");
        std::filesystem::current_path("gone");
        std::filesystem::remove(dir / "gone");
        Start();
      },
      "^StartupTavro - GlobalData - ERR01\n$");
}

// A stop names its routine, module and code beside its message: given by the stop, or read from the
// message's two usual wordings (either order of routine and module); a sentence names none.
TEST(Stop, CarriesItsRoutineModuleAndCodeBesideTheMessage) {
  // The stop is built inside the table, so each row sets the constructor call beside the fields
  // expected from it. Empty fields mean the message names no routine, module or code.
  struct Case {
    Stop stop;
    std::string message, routine, module, code;
  };
  // clang-format off
  const Case cases[] = {
    {Stop("ReadOptions", "TavroBatimFilter", "ERR10"),
     "ReadOptions - TavroBatimFilter - ERR10", "ReadOptions", "TavroBatimFilter", "ERR10"},
    {Stop("Mercator", "HorizontalGrid", "ERR02", "Invalid type of coordinates - Mercator - HorizontalGrid - ERR02"),
     "Invalid type of coordinates - Mercator - HorizontalGrid - ERR02", "Mercator", "HorizontalGrid", "ERR02"},
    {Stop("ReadGridDataFile - ModuleGridData - ERR50"),
     "ReadGridDataFile - ModuleGridData - ERR50", "ReadGridDataFile", "ModuleGridData", "ERR50"},
    {Stop("StartupTavro - GlobalData - ERR01"),
     "StartupTavro - GlobalData - ERR01", "StartupTavro", "GlobalData", "ERR01"},
    {Stop("ModuleEnterData - LocateObjEnterData - ERR01"),
     "ModuleEnterData - LocateObjEnterData - ERR01", "LocateObjEnterData", "ModuleEnterData", "ERR01"},
    {Stop("HorizontalGrid - ConstructHorizontalGrid - ERR99"),
     "HorizontalGrid - ConstructHorizontalGrid - ERR99", "ConstructHorizontalGrid", "HorizontalGrid", "ERR99"},
    {Stop("Subroutine ScanLine; Module ModuleEnterData. ERR01."),
     "Subroutine ScanLine; Module ModuleEnterData. ERR01.", "ScanLine", "ModuleEnterData", "ERR01"},
    {Stop("GetData (ReadString_New); ModuleEnter_Data. ERR04."),
     "GetData (ReadString_New); ModuleEnter_Data. ERR04.", "GetData (ReadString_New)", "ModuleEnter_Data", "ERR04"},
    {Stop("Subroutine Mercator; module HorizontalGrid. ERR35"),
     "Subroutine Mercator; module HorizontalGrid. ERR35", "Mercator", "HorizontalGrid", "ERR35"},
    {Stop("Invalid DAY Input. Date_GregDay STOP."), "Invalid DAY Input. Date_GregDay STOP.", "", "", ""},
    {Stop("Error 01 ReadIntegerVector_New - ModuleEnter_Data"),
     "Error 01 ReadIntegerVector_New - ModuleEnter_Data", "", "", ""},
    {Stop(""), "", "", "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The message has to come back unchanged even when fields were read from it; parsing never
    // rewrites the text.
    EXPECT_EQ(c.stop.message(), c.message);
    EXPECT_STREQ(c.stop.what(), c.message.c_str());
    EXPECT_EQ(c.stop.routine(), c.routine);
    EXPECT_EQ(c.stop.module(), c.module);
    EXPECT_EQ(c.stop.code(), c.code);
  }
  EXPECT_TRUE(cases[2].stop.Is("ReadGridDataFile", "ModuleGridData", "ERR50"));
  // The code is compared as a whole: ERR5 is just the beginning of ERR50 and must not match.
  EXPECT_FALSE(cases[2].stop.Is("ReadGridDataFile", "ModuleGridData", "ERR5"));
}

// What a stop raised by its fields shows the user: the joined message alone, with nothing on the console.
TEST(Stop, RaisedByItsFieldsShowsTheJoinedMessage) {
  // The three fields are joined with " - " in the order routine, module, code, the wording that
  // can also be read back from a plain message.
  TAVRO_EXPECT_STOP(StopWithMessage("ReadOptions", "TavroBatimFilter", "ERR10"),
                    "^ReadOptions - TavroBatimFilter - ERR10\n$");
  // Stays false if nothing is thrown, so a StopWithMessage that returned would fail the check at
  // the end.
  bool named = false;
  try {
    StopWithMessage("WriteGridData_v1", "ModuleGridData", "ERR95");
  } catch (const Stop& stop) {
    named = stop.Is("WriteGridData_v1", "ModuleGridData", "ERR95");
  }
  EXPECT_TRUE(named);
}

// The closing banner, with the logs open as in a real run. Each case gives the run times and the lines
// between the "succefully terminated" block and the closing rule.
TEST_F(StartupTest, ShutdownPrintsTheClosingBannerAndExitsWithZero) {
  // The banner is compared character for character, so its spelling and its empty lines are part
  // of what is pinned.
  const std::string head =
      " -------------------------- TAVRO -------------------------\n"
      "\n"
      " Program Test Program   succefully terminated\n"
      "\n"
      "\n";
  const std::string tail = "\n ----------------------------------------------------------\n";
  struct Case {
    const char* what;
    float elapsed, cpu;
    // Both values must be present for the work-cycle lines; with one missing the whole block is
    // left out, as the fourth case shows.
    std::optional<float> workElapsed, workCpu;
    // Usage is CPU time * 100 / elapsed time: 60.25 * 100 / 120.5 = 50, and 6.66 * 100 / 2.93 =
    // 227.3038. Numbers take 14 characters with 4 decimals. 1.0e12 would need 18, so the field is
    // filled with asterisks, while its usage of 1.0e-10 percent prints as 0.0000.
    std::string times;
  };
  // clang-format off
  const Case cases[] = {
    // 4.07 * 100 / 0.74 is 550.0001 in 32-bit reals (550.0000 in 64-bit ones).
    {"totals only", 0.74f, 4.07f, std::nullopt, std::nullopt,
     " Total Elapsed Time     :         0.7400\n\n"
     " Total CPU time         :         4.0700\n\n"
     " CPU usage (%)          :       550.0001\n\n"},
    {"with the work cycle", 120.5f, 60.25f, 2.93f, 6.66f,
     " Total Elapsed Time     :       120.5000\n\n"
     " Total CPU time         :        60.2500\n\n"
     " CPU usage (%)          :        50.0000\n\n"
     " Workcycle Elapsed Time :         2.9300\n\n"
     " Workcycle CPU time     :         6.6600\n\n"
     " Workcycle CPU usage (%):       227.3038\n\n"},
    {"a work cycle of no time has no usage line, a run of no time a usage of 0", 0.0f, 1.5f, 0.0f, 1.0f,
     " Total Elapsed Time     :         0.0000\n\n"
     " Total CPU time         :         1.5000\n\n"
     " CPU usage (%)          :         0.0000\n\n"
     " Workcycle Elapsed Time :         0.0000\n\n"
     " Workcycle CPU time     :         1.0000\n\n"},
    {"one work-cycle value alone is not printed", 10.0f, 5.0f, 3.0f, std::nullopt,
     " Total Elapsed Time     :        10.0000\n\n"
     " Total CPU time         :         5.0000\n\n"
     " CPU usage (%)          :        50.0000\n\n"},
    {"too large for the field", 1.0e12f, 1.0f, std::nullopt, std::nullopt,
     " Total Elapsed Time     : **************\n\n"
     " Total CPU time         :         1.0000\n\n"
     " CPU usage (%)          :         0.0000\n\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts up again so that it shuts down with open logs. Start returns its own
    // banner, which is ignored here and does not end up in the text compared below.
    Start();
    std::string printed;
    {
      // The scope ends the capture before the comparison, so a failure report goes to the real
      // output.
      console::ConsoleCapture capture;
      ShutdownTavro("Test Program  ", c.elapsed, c.cpu, c.workElapsed, c.workCpu);
      printed = capture.text();
    }
    EXPECT_EQ(printed, head + c.times + tail);
  }
}

// A scratch directory for the files a test checks on disk after a stop.
std::filesystem::path SharedDir(pid_t process) {
  // The process number in the name keeps test programs running at the same time out of each
  // other's files.
  return std::filesystem::temp_directory_path() / ("tavro-stop-" + std::to_string(process));
}

// The directory is made before each test and removed after it, so the tests can reuse file names
// without finding old content.
class SharedDirTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(SharedDir(getpid())); }
  void TearDown() override {
    // The files a stopped test left open go before their directory does.
    test::ResetProcessState();
    std::filesystem::remove_all(SharedDir(getpid()));
  }
  // Takes a bare file name and looks it up in this process's directory, whatever the working
  // directory is by then.
  static std::string Read(std::string_view name) { return test::ReadFile(SharedDir(getpid()) / name); }
};

TEST_F(SharedDirTest, ReportedStopFlushesAndClosesOpenFiles) {
  platform::OpenUnit(20, (SharedDir(getpid()) / "out.txt").string(), platform::OpenMode::WriteReplace);
  // The line may still sit in a buffer when the stop is raised, so finding it on disk later
  // depends on the flush.
  platform::WriteUnitLine(20, "kept");
  try {
    StopWithMessage("stop");
    // Reached if no exception was thrown; without it the test would carry on as though the stop
    // had happened.
    ADD_FAILURE() << "StopWithMessage returned";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.message(), "stop");
    // Raising the stop is not enough: it is the report that flushes and closes the open units,
    // which the two checks below rely on.
    ReportStop(stop.message());
  }
  EXPECT_FALSE(platform::IsUnitOpen(20));
  EXPECT_EQ(Read("out.txt"), "kept\n");
}

TEST_F(SharedDirTest, FatalRecordErrorLeavesBothLogsCompleteOnDisk) {
  // The working directory is process-wide state. It is put back before TearDown deletes the shared
  // directory, so the tests that follow do not start in a directory that is gone.
  const auto previous = std::filesystem::current_path();
  // StartupTavro opens its logs by bare name, so this is what places them where Read looks.
  std::filesystem::current_path(SharedDir(getpid()));
  TAVRO_EXPECT_STOP(
      {
        StartupTavro("Test Program");
        LogKeywordUse("FACTOR", 1, "Test", "0.5", true, "0.75");
        RecordError(MAGNITUDE_FATAL, TYPE_INTERNAL, "LocateCell - HorizontalGrid - ERR01");
      },
      "\nFATAL; INTERNAL; LocateCell - HorizontalGrid - ERR01\\.\n\nProgram stop anormaly\\. See Log "
      "file\\.\n$");
  std::filesystem::current_path(previous);
  // CloseLogs is not called in this test, so the complete line shows that the fatal stop itself
  // closed the log.
  EXPECT_EQ(Read("Error_and_Messages_1.log"), "FATAL      INTERNAL   LocateCell - HorizontalGrid - ERR01.\n");
  // The beginning of the line is enough here, since the test of the keyword log line pins the full
  // layout.
  EXPECT_EQ(Read("UsedKeyWords_1.dat").substr(0, 7), " FACTOR");
}

}  // namespace
}  // namespace tavro
