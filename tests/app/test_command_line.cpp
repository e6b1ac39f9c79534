// The command-line skeleton on a declaration of its own: what each command line becomes (the values, the
// positional arguments, or the one-line problem), the generated usage, and what RunProgram answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"

namespace tavro::app {
namespace {

const Program& Sample() {
  static const Program program{
      .name = "TavroSample",
      .purpose = "a program of the tests",
      .about = "Does what the tests ask.",
      .positionals = {{.name = "IN", .help = "the input"},
                      {.name = "OUT", .help = "the output"},
                      {.name = "EXTRA", .help = "one more", .required = false}},
      .options = {{.name = "--flag", .values = {}, .help = "a flag"},
                  {.name = "--limit", .values = "L", .help = "a number"},
                  {.name = "--region", .values = "W E S N", .help = "a box"},
                  {.name = "--set", .values = "I J", .help = "a cell", .repeatable = true}},
      .notes = "Notes of the sample."};
  return program;
}

using Values = std::vector<std::string>;

TEST(CommandLineParse, WellFormedLinesGiveTheirValuesAndArguments) {
  const struct {
    Values args;
    Values positionals;
    std::optional<Values> limit;
    std::optional<Values> region;
    bool flag;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}, std::nullopt, std::nullopt, false},
      {{"a", "b", "c"}, {"a", "b", "c"}, std::nullopt, std::nullopt, false},
      {{"--flag", "a", "b"}, {"a", "b"}, std::nullopt, std::nullopt, true},
      // Options anywhere, a value whatever it looks like (a negative number), the "=" form.
      {{"a", "--limit", "-60", "b"}, {"a", "b"}, Values{"-60"}, std::nullopt, false},
      {{"a", "b", "--limit=0.5"}, {"a", "b"}, Values{"0.5"}, std::nullopt, false},
      {{"a", "b", "--limit="}, {"a", "b"}, Values{""}, std::nullopt, false},
      {{"--region", "-10", "10", "35", "60", "a", "b"},
       {"a", "b"},
       std::nullopt,
       Values{"-10", "10", "35", "60"},
       false},
      {{"--region=-10", "10", "35", "60", "a", "b"},
       {"a", "b"},
       std::nullopt,
       Values{"-10", "10", "35", "60"},
       false},
      // After "--" everything is an argument.
      {{"--", "-a", "--flag"}, {"-a", "--flag"}, std::nullopt, std::nullopt, false},
      {{"--flag", "--", "--help", "-"}, {"--help", "-"}, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedLine line = Parse(Sample(), c.args);
    ASSERT_EQ(line.action, ParsedLine::Action::Run) << line.problem;
    EXPECT_EQ(line.arguments.positionals(), c.positionals);
    EXPECT_EQ(line.arguments.Has("--flag"), c.flag);
    const Values* limit = line.arguments.Find("--limit");
    EXPECT_EQ(limit ? std::optional<Values>(*limit) : std::nullopt, c.limit);
    const Values* region = line.arguments.Find("--region");
    EXPECT_EQ(region ? std::optional<Values>(*region) : std::nullopt, c.region);
  }
}

TEST(CommandLineParse, RepeatableOptionsKeepEveryOccurrenceInOrder) {
  const ParsedLine line = Parse(Sample(), {"--set", "1", "2", "a", "--limit", "3", "--set=4", "5", "b"});
  ASSERT_EQ(line.action, ParsedLine::Action::Run) << line.problem;
  ASSERT_EQ(line.arguments.options().size(), 3u);
  EXPECT_EQ(line.arguments.options()[0].name, "--set");
  EXPECT_EQ(line.arguments.options()[0].values, (Values{"1", "2"}));
  EXPECT_EQ(line.arguments.options()[1].name, "--limit");
  EXPECT_EQ(line.arguments.options()[2].values, (Values{"4", "5"}));
  EXPECT_EQ(*line.arguments.Find("--set"), (Values{"4", "5"}));  // the last one
  EXPECT_EQ(line.arguments.Value("--limit"), "3");
  EXPECT_EQ(line.arguments.Value("--region"), std::nullopt);
}

TEST(CommandLineParse, HelpAndVersionStandAlone) {
  EXPECT_EQ(Parse(Sample(), {"--help"}).action, ParsedLine::Action::Help);
  EXPECT_EQ(Parse(Sample(), {"-h"}).action, ParsedLine::Action::Help);
  EXPECT_EQ(Parse(Sample(), {"--version"}).action, ParsedLine::Action::Version);
}

TEST(CommandLineParse, EveryMalformedLineNamesItsProblem) {
  const struct {
    Values args;
    const char* problem;
  } cases[] = {
      {{"a", "b", "--bogus"}, "unknown option --bogus"},
      {{"a", "b", "--bogus=1"}, "unknown option --bogus"},
      {{"-x", "a", "b"}, "unknown option -x"},
      {{"a", "b", "-"}, "unknown option -"},
      {{"a", "b", "--limit"}, "--limit needs a value"},
      {{"a", "b", "--region", "1", "2", "3"}, "--region needs 4 values: W E S N"},
      {{"a", "b", "--region=1"}, "--region needs 4 values: W E S N"},
      {{"a", "b", "--flag=yes"}, "--flag takes no value"},
      {{"a", "b", "--limit", "1", "--limit", "2"}, "--limit given twice"},
      {{"a", "b", "--flag", "--flag"}, "--flag given twice"},
      {{"--help", "a"}, "--help takes no other argument"},
      {{"a", "-h"}, "-h takes no other argument"},
      {{"--version", "--help"}, "--version takes no other argument"},
      {{"--help=1"}, "--help takes no value"},
      {{}, "missing the arguments IN and OUT"},
      {{"a"}, "missing the argument OUT"},
      {{"a", "b", "c", "d"}, "one argument too many: d"},
      {{"--", "a", "b", "c", "-d"}, "one argument too many: -d"},
      {{"", "b"}, "the argument IN is empty"},
      {{"a", "--", ""}, "the argument OUT is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedLine line = Parse(Sample(), c.args);
    EXPECT_EQ(line.action, ParsedLine::Action::UsageError);
    EXPECT_EQ(line.problem, c.problem);
  }
}

TEST(CommandLineUsage, ComesFromTheDeclaration) {
  const std::string usage = Usage(Sample());
  EXPECT_EQ(Synopsis(Sample()),
            "Usage: TavroSample [--flag] [--limit L] [--region W E S N] [--set I J]... [--]\n"
            "                   IN OUT [EXTRA]\n"
            "       TavroSample --help | -h | --version");
  EXPECT_EQ(usage.rfind(Synopsis(Sample()) + "\n\nDoes what the tests ask.\n\nArguments:\n", 0), 0u) << usage;
  for (const char* entry :
       {"\n  IN                      the input\n", "\n  EXTRA                   one more\n",
        "\nOptions:\n  --flag                  a flag\n", "\n  --region W E S N        a box\n",
        "\n  --set I J               a cell (may be given more than once)\n",
        "\n  -h, --help              print this text", "\n  --version               print the version",
        "\nNotes of the sample.\n\nExit status: 0 success"}) {
    EXPECT_NE(usage.find(entry), std::string::npos) << entry << "\n" << usage;
  }
  EXPECT_NE(usage.back(), '\n');
  EXPECT_EQ(VersionLine(Sample()), "TavroSample (Tavro) " + std::string(ProjectVersion()));
}

// What the real programs' Run returns and prints, in-process: each answer on its stream with its status, and
// the body run only for a well-formed line. A value the body refuses is a bad command line too.
TEST(CommandLineRun, AnswersOnTheRightStreamWithTheRightStatus) {
  int bodyRuns = 0;
  const auto body = [&bodyRuns](const Arguments& arguments) {
    ++bodyRuns;
    if (arguments.Value("--limit") == "bad") throw UsageError("--limit must be a number, not 'bad'");
    if (arguments.Value("--limit") == "stop") StopWithMessage("Body - TavroSample - ERR01");
    console::WriteLine("ran on " + arguments.positionals().front());
    return 0;
  };
  const std::string badLine = Synopsis(Sample()) + "\n" + HelpHint(Sample()) + "\n";
  const struct {
    Values args;
    int status;
    std::string out;
    std::string err;
    int bodyRuns;
  } cases[] = {
      {{"--help"}, 0, Usage(Sample()) + "\n", "", 0},
      {{"--version"}, 0, VersionLine(Sample()) + "\n", "", 0},
      {{"a", "--bogus"}, 2, "", "TavroSample: unknown option --bogus\n" + badLine, 0},
      {{"a", "b", "--limit", "bad"},
       2,
       "",
       "TavroSample: --limit must be a number, not 'bad'\n" + badLine,
       1},
      {{"a", "b", "--limit", "stop"}, 1, "", "Body - TavroSample - ERR01\n", 1},
      {{"a", "b"}, 0, "ran on a\n", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    bodyRuns = 0;
    const test::RunResult run = test::RunInProcess([&] { return RunProgram(Sample(), c.args, body); });
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(bodyRuns, c.bodyRuns);
  }
}

}  // namespace
}  // namespace tavro::app
