// Files written whole or not at all: what a run leaves in the directory while it writes, when it gives up
// and when it is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "platform/atomic_output.hpp"
#include "platform/file_units.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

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

// How a test output is begun: on a unit with an unnamed file, on a unit with a named file, by name (as a
// library that writes through names), and on a unit, then handed to such a library.
enum class Start { Unnamed, Named, ByName, Released };
constexpr Start kStarts[] = {Start::Unnamed, Start::Named, Start::ByName, Start::Released};

const char* StartText(Start start) {
  switch (start) {
    case Start::Unnamed:
      return "on a unit, unnamed where possible";
    case Start::Named:
      return "on a unit, named";
    case Start::ByName:
      return "by name";
    case Start::Released:
      return "on a unit, then by name";
  }
  return "";
}

// Begins `output` for `target` and writes "new\n" into it; false with `error` when the output is refused.
bool BeginAndWrite(AtomicOutput& output, Start start, const std::string& target, int& error) {
  UseNamedTemporaryFilesForTesting(start == Start::Named);
  if (start == Start::ByName) {
    if (!output.OpenNamed(target, error)) return false;
    std::FILE* file = std::fopen(output.temporaryName().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fputs("new\n", file) >= 0;
    return std::fclose(file) == 0 && written;
  }
  if (!output.Open(kUnit, target, error) || !WriteUnitLine(kUnit, "new")) return false;
  return start != Start::Released || output.ReleaseUnit(error);
}

// Without unnamed files, and for a library writing by name, the named temporary file is removed when the run
// is interrupted, terminated, hung up or passes a file size limit, and the process still ends by that
// signal.
TEST_F(AtomicOutputTest, ANamedTemporaryFileIsRemovedWhenASignalEndsTheProcess) {
  for (const Start start : {Start::Named, Start::ByName, Start::Released}) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
      SCOPED_TRACE(std::string(StartText(start)) + ", signal " + std::to_string(signalNumber));
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::signal(signalNumber, SIG_DFL);
        AtomicOutput output;
        int error = 0;
        if (!BeginAndWrite(output, start, (m_dir / "out.dat").string(), error) ||
            output.temporaryName().empty() || !std::filesystem::exists(output.temporaryName()))
          _exit(3);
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
}

// A signal the caller chose to ignore (nohup, trap '' INT) stays ignored while an output is open, and a
// handler the caller set stays in charge: the run goes on, and the output is still published.
TEST_F(AtomicOutputTest, AnIgnoredSignalOrTheCallersHandlerIsKept) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static volatile std::sig_atomic_t seen = 0;
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, [](int) { seen = 1; });
    AtomicOutput output;
    int error = 0;
    if (!BeginAndWrite(output, Start::ByName, (m_dir / "out.dat").string(), error)) _exit(3);
    raise(SIGHUP);
    raise(SIGTERM);
    struct sigaction hangUp {};
    sigaction(SIGHUP, nullptr, &hangUp);
    if (hangUp.sa_handler != SIG_IGN) _exit(5);
    if (seen != 1) _exit(6);
    if (!output.Commit(true, error)) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"out.dat"});
}

// Every way of writing puts the whole new file in place and nothing else, and the file keeps the mode of the
// one it replaces; a new file gets the mode the umask gives.
TEST_F(AtomicOutputTest, EveryWayOfWritingPublishesTheFileWithTheModeOfTheOneItReplaces) {
  const mode_t mask = umask(027);
  for (const Start start : kStarts) {
    SCOPED_TRACE(StartText(start));
    const std::string target = (m_dir / "out.dat").string();
    std::filesystem::remove(target);
    for (const mode_t mode : {mode_t{0604}, mode_t{0751}}) {
      m_dir.Write("out.dat", "old\n");
      ASSERT_EQ(chmod(target.c_str(), mode), 0);
      AtomicOutput output;
      int error = 0;
      ASSERT_TRUE(BeginAndWrite(output, start, target, error)) << error;
      ASSERT_TRUE(output.Commit(true, error)) << error;
      struct stat info {};
      ASSERT_EQ(stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      EXPECT_EQ(test::ReadFile(target), "new\n");
      EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"out.dat"});
    }
    std::filesystem::remove(target);
    AtomicOutput output;
    int error = 0;
    ASSERT_TRUE(BeginAndWrite(output, start, target, error)) << error;
    ASSERT_TRUE(output.Commit(false, error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t{0640});
  }
  umask(mask);
}

// Replacing a file of another user (as root may) keeps its owner, as writing into it would.
TEST_F(AtomicOutputTest, AReplacedFileKeepsItsOwnerWhereTheProcessMayGiveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string target = (m_dir / "out.dat").string();
  m_dir.Write("out.dat", "old\n");
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  for (const Start start : kStarts) {
    SCOPED_TRACE(StartText(start));
    AtomicOutput output;
    int error = 0;
    ASSERT_TRUE(BeginAndWrite(output, start, target, error)) << error;
    ASSERT_TRUE(output.Commit(true, error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_t{65534});
    EXPECT_EQ(info.st_gid, gid_t{65534});
  }
}

// An existing output its owner made read-only is refused, whichever way it is written, with the line every
// program prints; it stays as it was and nothing else appears. Run as an ordinary user, since permissions do
// not bind root.
TEST_F(AtomicOutputTest, AReadOnlyTargetIsRefusedAndKept) {
  m_dir.Write("out.dat", "old\n");
  ASSERT_EQ(chmod((m_dir / "out.dat").c_str(), 0444), 0);
  const std::string seen = test::AsUnprivilegedUser(m_dir.path(), [&] {
    std::string text;
    for (const Start start : kStarts) {
      AtomicOutput output;
      int error = 0;
      const bool begun = BeginAndWrite(output, start, (m_dir / "out.dat").string(), error);
      text +=
          std::string(StartText(start)) + ": " + (begun ? "begun" : CannotWriteText("out.dat", error)) + "\n";
    }
    return text;
  });
  EXPECT_EQ(seen,
            "on a unit, unnamed where possible: Cannot write out.dat: it is read-only\n"
            "on a unit, named: Cannot write out.dat: it is read-only\n"
            "by name: Cannot write out.dat: it is read-only\n"
            "on a unit, then by name: Cannot write out.dat: it is read-only\n");
  EXPECT_EQ(test::ReadFile(m_dir / "out.dat"), "old\n");
  EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"out.dat"});
}

// A directory the user may not write into refuses every temporary file, and stays empty.
TEST_F(AtomicOutputTest, AReadOnlyDirectoryRefusesTheOutput) {
  std::filesystem::create_directory(m_dir / "locked");
  const std::string seen = test::AsUnprivilegedUser(m_dir.path(), [&] {
    chmod((m_dir / "locked").c_str(), 0555);
    std::string text;
    for (const Start start : kStarts) {
      AtomicOutput output;
      int error = 0;
      const bool begun = BeginAndWrite(output, start, (m_dir / "locked/out.dat").string(), error);
      text += begun ? "begun\n" : CannotWriteText("locked/out.dat", error) + "\n";
    }
    chmod((m_dir / "locked").c_str(), 0755);
    return text;
  });
  const std::string line = "Cannot write locked/out.dat: Permission denied\n";
  EXPECT_EQ(seen, line + line + line + line);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir / "locked"));
}

// A device is written into in place (renaming over it would replace it by a plain file); a directory and a
// name the system would cut at a NUL byte are refused before anything is made.
TEST_F(AtomicOutputTest, DevicesAreWrittenInPlaceDirectoriesAndCutNamesRefused) {
  for (const Start start : kStarts) {
    SCOPED_TRACE(StartText(start));
    AtomicOutput output;
    int error = 0;
    ASSERT_TRUE(BeginAndWrite(output, start, "/dev/null", error)) << error;
    EXPECT_TRUE(output.direct());
    EXPECT_TRUE(output.Commit(true, error)) << error;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
  std::filesystem::create_directory(m_dir / "taken");
  const std::string cut = (m_dir / "in.dat").string() + std::string(1, '\0') + "junk";
  for (const Start start : kStarts) {
    SCOPED_TRACE(StartText(start));
    AtomicOutput directory;
    int error = 0;
    EXPECT_FALSE(BeginAndWrite(directory, start, (m_dir / "taken").string(), error));
    EXPECT_EQ(error, EISDIR);
    AtomicOutput named;
    EXPECT_FALSE(BeginAndWrite(named, start, cut, error));
    EXPECT_EQ(error, EINVAL);
  }
  EXPECT_EQ(Names(m_dir.path()), std::set<std::string>{"taken"});
}

// Under a file size limit the write that passes it fails (EFBIG) instead of the signal killing the process
// without a word, once the program asked for it; a signal handler the caller set is left alone.
TEST(FileSizeSignal, IsIgnoredUnlessTheCallerHandlesIt) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends with _exit, which runs no destructor: the checks run in a function of their own so that
    // its scratch directory is removed before the child ends.
    const auto checks = []() -> int {
      std::signal(SIGXFSZ, SIG_DFL);
      IgnoreFileSizeSignal();
      struct sigaction action {};
      sigaction(SIGXFSZ, nullptr, &action);
      if (action.sa_handler != SIG_IGN) return 3;
      const test::TempDir dir(false);
      const rlimit limit{4096, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
      const int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(8192, 'x');
      if (write(fd, block.data(), block.size()) != 4096) return 5;
      if (write(fd, block.data(), block.size()) >= 0 || errno != EFBIG) return 6;
      close(fd);
      const auto handler = [](int) {};
      std::signal(SIGXFSZ, handler);
      IgnoreFileSizeSignal();
      sigaction(SIGXFSZ, nullptr, &action);
      return action.sa_handler == handler ? 0 : 7;
    };
    _exit(checks());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
