// The command line of the real TavroBatimFilter binary: --help, --version, an options file named as the one
// argument, and what any other argument gets. Each run is made in a fresh directory that holds a complete
// run's inputs, so that a run that should touch no file would show it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "filter/filter_app.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using test::ReadFile;
using test::RunResult;
using test::TempDir;

constexpr const char* kGrid =
    "ILB_IUB    : 1 2\nJLB_JUB    : 1 2\nCOORD_TIP  : 5\nORIGIN     : 0 0\nGRID_ANGLE : 0\n"
    "LATITUDE   : 38\nLONGITUDE  : 24\nFILL_VALUE : -99\n"
    "<BeginXX>\n0\n100\n200\n<EndXX>\n<BeginYY>\n0\n100\n200\n<EndYY>\n"
    "<BeginGridData2D>\n10\n20\n30\n40\n<EndGridData2D>\n";
constexpr const char* kOptions = "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n";
constexpr const char* kPreviousOutput = "output of an earlier run\n";

// A single-quoted shell word.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunWithArguments(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string command = "cd " + Quoted(dir.string()) + " && " + Quoted(test::FilterBinary().string());
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const std::filesystem::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const std::filesystem::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
  command += " </dev/null >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
  const int raw = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

std::vector<std::string> Files(const std::filesystem::path& dir) { return test::FileNames(dir); }

// A directory ready for a run: Filter.dat, the input and an output of an earlier run.
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    m_dir.Write("Filter.dat", kOptions);
    m_dir.Write("in.dat", kGrid);
    m_dir.Write("out.dat", kPreviousOutput);
  }
  void ExpectNothingTouched() {
    EXPECT_EQ(Files(m_dir.path()), (std::vector<std::string>{"Filter.dat", "in.dat", "out.dat"}));
    EXPECT_EQ(ReadFile(m_dir / "out.dat"), kPreviousOutput);
  }
  TempDir m_dir{false};
};

TEST_F(CommandLine, HelpPrintsTheUsageAndTouchesNoFile) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const RunResult run = RunWithArguments(m_dir.path(), {option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, app::Usage(filter::CommandLine()) + "\n");
    EXPECT_EQ(run.err, "");
    ExpectNothingTouched();
  }
  // The usage names what a user needs: every keyword, the exit statuses, the logs.
  const std::string usage = app::Usage(filter::CommandLine());
  for (const char* word :
       {"IN_BATIM", "OUT_BATIM", "FILTER_RADIUS", "FACTOR", "SIGMA_SMOOTH", "SLOPE_PARAMETER", "H_MIN",
        "H_MAX", "Exit status", "Error_and_Messages_", "UsedKeyWords_", "TavroGridConvert"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

TEST_F(CommandLine, VersionPrintsOneLine) {
  const RunResult run = RunWithArguments(m_dir.path(), {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, app::VersionLine(filter::CommandLine()) + "\n");
  EXPECT_EQ(run.out.rfind("TavroBatimFilter (Tavro) ", 0), 0u);
  EXPECT_EQ(run.err, "");
  ExpectNothingTouched();
}

TEST_F(CommandLine, AnyOtherArgumentGetsTheUsageOnStandardErrorAndExitTwo) {
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-v"}, "unknown option -v"},
      {{"-"}, "unknown option -"},
      {{"a.dat", "b.dat"}, "one argument too many: b.dat"},
      {{"--", "a.dat", "b.dat"}, "one argument too many: b.dat"},
      {{"--help", "Filter.dat"}, "--help takes no other argument"},
      {{"--version", "-h"}, "--version takes no other argument"},
      {{"--version=2"}, "--version takes no value"},
      {{""}, "the argument OPTIONS_FILE is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const RunResult run = RunWithArguments(m_dir.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "TavroBatimFilter: " + std::string(c.problem) + "\n" +
                           app::Synopsis(filter::CommandLine()) + "\n" +
                           app::HelpHint(filter::CommandLine()) + "\n");
    ExpectNothingTouched();
  }
}

TEST_F(CommandLine, OneArgumentNamesTheOptionsFile) {
  // A run without argument on Filter.dat, then the same options under other names: the same console and the
  // same output.
  const RunResult plain = RunWithArguments(m_dir.path(), {});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string output = ReadFile(m_dir / "out.dat");
  ASSERT_NE(output, kPreviousOutput);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"other.dat"}, std::vector<std::string>{"--", "-odd.dat"}}) {
    SCOPED_TRACE(args.back());
    TempDir dir(false);
    dir.Write(args.back(), kOptions);
    dir.Write("in.dat", kGrid);
    const RunResult run = RunWithArguments(dir.path(), args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "out.dat"), output);
  }
  // A missing options file stops as a missing Filter.dat does, with its own name.
  const RunResult missing = RunWithArguments(m_dir.path(), {"nothere.dat"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "ModuleEnterData - ConstructEnterData - ERR02\n");
  EXPECT_NE(missing.out.find(" Data File does not exists : nothere.dat\n"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace tavro
