// Every program of the build (each tavro_add_module ... PROGRAM), run as the real binary in a fresh
// directory through the cases the shared command line answers the same way: --help, -h, --version, an
// unknown option, an option without its value, an argument too many, and "--" before names that start with
// "-". The expected texts come from each program's own declaration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"
// The headers of the programs and TAVRO_PROGRAM_TABLE, generated from the build's program list.
#include "programs.inc"

namespace tavro {
namespace {

struct ProgramEntry {
  const char* name;
  const app::Program& (*declaration)();
};

void PrintTo(const ProgramEntry& entry, std::ostream* os) { *os << entry.name; }

const ProgramEntry kPrograms[] = {TAVRO_PROGRAM_TABLE};

// The binary `program` with `args` in `dir`, standard input empty.
test::RunResult RunBinary(const std::string& program, const std::filesystem::path& dir,
                          const std::vector<std::string>& args) {
  return test::RunProgram(std::filesystem::path(TAVRO_BINARY_DIR) / "bin" / program, dir, args);
}

class EveryProgram : public testing::TestWithParam<ProgramEntry> {
 protected:
  const app::Program& Declaration() const { return GetParam().declaration(); }
  std::string Name() const { return GetParam().name; }
  // What a bad command line prints after its problem.
  std::string BadLineTail() const {
    return app::Synopsis(Declaration()) + "\n" + app::HelpHint(Declaration()) + "\n";
  }
  test::TempDir m_dir{false};
};

TEST_P(EveryProgram, DeclaresItselfUnderItsOwnName) {
  EXPECT_EQ(Declaration().name, Name());
  EXPECT_FALSE(Declaration().purpose.empty());
}

TEST_P(EveryProgram, HelpAndVersionPrintOnStandardOutputAndTouchNothing) {
  const struct {
    const char* option;
    std::string out;
  } cases[] = {
      {"--help", app::Usage(Declaration()) + "\n"},
      {"-h", app::Usage(Declaration()) + "\n"},
      {"--version", Name() + " (Tavro) " + std::string(app::ProjectVersion()) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const test::RunResult run = RunBinary(Name(), m_dir.path(), {c.option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(test::FileNames(m_dir.path()).empty());
  }
  EXPECT_EQ(app::Usage(Declaration()).rfind("Usage: " + Name() + " ", 0), 0u);
}

TEST_P(EveryProgram, ABadCommandLineExitsTwoWithItsProblemAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  std::vector<Case> cases = {{{"--no-such-option"}, "unknown option --no-such-option"},
                             {{"--help", "extra"}, "--help takes no other argument"}};
  // Every option with values, given last without them.
  for (const app::Option& option : Declaration().options) {
    if (option.values.empty()) continue;
    const auto count = std::count(option.values.begin(), option.values.end(), ' ') + 1;
    cases.push_back({{std::string(option.name)},
                     std::string(option.name) + (count == 1 ? " needs a value"
                                                            : " needs " + std::to_string(count) +
                                                                  " values: " + std::string(option.values))});
  }
  // One argument more than the program takes.
  std::vector<std::string> tooMany;
  for (std::size_t k = 0; k <= Declaration().positionals.size(); ++k)
    tooMany.push_back("a" + std::to_string(k));
  cases.push_back({tooMany, "one argument too many: " + tooMany.back()});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const test::RunResult run = RunBinary(Name(), m_dir.path(), c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Name() + ": " + c.problem + "\n" + BadLineTail());
    EXPECT_TRUE(test::FileNames(m_dir.path()).empty());
  }
}

// After "--", names that start with "-" are the program's files: here files that do not exist, so the run
// stops (exit 1, one line on standard error) instead of refusing an option, and creates none of them.
TEST_P(EveryProgram, DoubleDashEndsTheOptions) {
  std::vector<std::string> args = {"--"};
  for (const app::Positional& positional : Declaration().positionals)
    if (positional.required || args.size() == 1) args.push_back("-not-here-" + std::to_string(args.size()));
  const test::RunResult run = RunBinary(Name(), m_dir.path(), args);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.find(Name() + ": unknown option"), std::string::npos) << run.err;
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  for (std::size_t k = 1; k < args.size(); ++k) EXPECT_FALSE(std::filesystem::exists(m_dir / args[k]));
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramEntry>& entry) {
                           return std::string(entry.param.name);
                         });

}  // namespace
}  // namespace tavro
