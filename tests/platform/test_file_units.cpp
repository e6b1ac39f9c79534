// Files written whole or not at all: what a run leaves in the directory while it writes, when it gives up
// and when it is killed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "platform/file_units.hpp"
#include "support/temp_dir.hpp"

namespace tavro::platform {
namespace {

constexpr int kUnit = 40;

std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class AtomicOutputTest : public testing::Test {
 protected:
  void TearDown() override {
    UseNamedTemporaryFilesForTesting(false);
    CloseAllUnits();
  }
  test::TempDir m_dir{false};
};

// Where the file system has unnamed temporary files, nothing of the output is visible before it is complete:
// a run killed halfway, by any signal, leaves no file behind.
TEST_F(AtomicOutputTest, WhileWritingTheDirectoryHoldsNoTemporaryFile) {
  const std::string target = (m_dir / "out.dat").string();
  AtomicOutput output;
  int error = 0;
  ASSERT_TRUE(output.Open(kUnit, target, error)) << error;
  if (!output.unnamed()) GTEST_SKIP() << "no O_TMPFILE on the file system of " << m_dir.path();
  ASSERT_TRUE(WriteUnitLine(kUnit, "a line"));
  EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{});
  ASSERT_TRUE(output.Finish(error)) << error;
  ASSERT_TRUE(output.Publish(false, error)) << error;
  EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"out.dat"});
  EXPECT_EQ(test::ReadFile(target), "a line\n");
}

TEST_F(AtomicOutputTest, ReplacesOrRefusesAnExistingTarget) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    UseNamedTemporaryFilesForTesting(named);
    const std::string target = m_dir.Write("out.dat", "old\n").string();
    int error = 0;
    {
      AtomicOutput output;
      ASSERT_TRUE(output.Open(kUnit, target, error));
      ASSERT_TRUE(WriteUnitLine(kUnit, "new"));
      ASSERT_TRUE(output.Finish(error));
      EXPECT_FALSE(output.Publish(false, error));
      EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(test::ReadFile(target), "old\n");
    {
      AtomicOutput output;
      ASSERT_TRUE(output.Open(kUnit, target, error));
      ASSERT_TRUE(WriteUnitLine(kUnit, "new"));
      ASSERT_TRUE(output.Finish(error));
      EXPECT_TRUE(output.Publish(true, error)) << error;
    }
    EXPECT_EQ(test::ReadFile(target), "new\n");
    EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"out.dat"});
  }
}

// An output that is never committed (its writer stopped) goes away with its owner, unit and file.
TEST_F(AtomicOutputTest, AnOutputNotCommittedLeavesNothing) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
    UseNamedTemporaryFilesForTesting(named);
    {
      AtomicOutput output;
      int error = 0;
      ASSERT_TRUE(output.Open(kUnit, (m_dir / "out.dat").string(), error));
      EXPECT_EQ(output.unnamed(), output.temporaryName().empty());
      ASSERT_TRUE(WriteUnitLine(kUnit, "half"));
    }
    EXPECT_FALSE(IsUnitOpen(kUnit));
    EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{});
  }
}

// Without unnamed files, the named temporary file is removed when the run is interrupted, terminated or
// hung up, and the process still ends by that signal.
TEST_F(AtomicOutputTest, ANamedTemporaryFileIsRemovedOnInterruptTerminateAndHangUp) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      UseNamedTemporaryFilesForTesting(true);
      AtomicOutput output;
      int error = 0;
      if (!output.Open(kUnit, (m_dir / "out.dat").string(), error) || output.temporaryName().empty() ||
          !std::filesystem::exists(output.temporaryName()))
        _exit(3);
      WriteUnitLine(kUnit, "half");
      raise(signalNumber);
      _exit(4);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{});
  }
}

TEST(ReadOnlyFile, TellsAFileWithoutWritePermission) {
  const test::TempDir dir(false);
  const auto file = dir.Write("out.dat", "x\n");
  EXPECT_FALSE(IsReadOnlyFile(file.string()));
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_TRUE(IsReadOnlyFile(file.string()));
  EXPECT_FALSE(IsReadOnlyFile((dir / "missing.dat").string()));
  EXPECT_FALSE(IsReadOnlyFile("/dev/null"));
}

}  // namespace
}  // namespace tavro::platform
