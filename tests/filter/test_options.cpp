// The options of the filter program: reading the options file, the line that explains every stop a bad
// options file causes, the warnings, and the checks made before any grid is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "filter/filter_options.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "support/temp_dir.hpp"

namespace tavro::filter {
namespace {

// ReadOptions prints this ahead of its other lines, so each console text expected below starts
// with it.
constexpr const char* kProgress = "\n Reading options...\n\n";
constexpr const char* kFiles = "IN_BATIM : in.dat\nOUT_BATIM : out.dat\n";

// Gives each test its own directory and a started program. Tests that expect options go through
// Read; tests that expect a stop call ReadOptions themselves, because Read would not get as far as
// storing the console text.
class ReadOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Takes up what the startup prints and drops it when SetUp ends, so it does not mix with the
    // text a test checks.
    console::ConsoleCapture quiet;
    StartupTavro("options test");
  }
  // Writes the text as an options file, reads it back through ReadOptions and leaves the console
  // output in m_console, where the next call replaces it.
  FilterOptions Read(std::string_view filterDat, std::string_view fileName = kOptionsFile) {
    m_dir.Write(fileName, filterDat);
    console::ConsoleCapture capture;
    // The bare name is passed on, not the path in m_dir, so this relies on relative names being
    // resolved in the temporary directory.
    FilterOptions options = ReadOptions(fileName);
    m_console = capture.text();
    return options;
  }
  // The logs (closing them puts them on disk).
  std::string KeywordLog() {
    // The reset has to come before the file is read, and it ends the logging: call this after the
    // last read of a test, or start the program again as the warnings test does.
    ResetGlobalDataForTesting();
    return test::ReadFile(m_dir / "UsedKeyWords_1.dat");
  }
  std::string MessageLog() {
    // Closes the logs just as KeywordLog does, so a test that goes on reading options afterwards
    // needs a new startup first.
    ResetGlobalDataForTesting();
    return test::ReadFile(m_dir / "Error_and_Messages_1.log");
  }

  test::TempDir m_dir;
  std::string m_console;
};

TEST_F(ReadOptionsTest, ReadsEveryKeyword) {
  // Factor, slope limit and window all differ from their defaults, so a keyword that was skipped
  // would show. SIGMA_SMOOTH : 0 equals its default; the value 1 is covered by the defaults test
  // below.
  const FilterOptions options = Read(
      "IN_BATIM        : in grid.dat\n"
      "OUT_BATIM       : out.dat\n"
      "FILTER_RADIUS   : 3\n"
      "FACTOR          : 0.25\n"
      "SIGMA_SMOOTH    : 0\n"
      "SLOPE_PARAMETER : 0.1\n"
      "H_MIN           : 2.5\n"
      "H_MAX           : 4000\n");
  // A blank inside a file name is kept; the value runs to the end of the line.
  EXPECT_EQ(options.InBatim, "in grid.dat");
  EXPECT_EQ(options.OutBatim, "out.dat");
  EXPECT_EQ(options.FilterRadius, 3);
  EXPECT_EQ(options.Factor, 0.25f);
  EXPECT_FALSE(options.SigmaSmooth);
  EXPECT_EQ(options.SlopeParameter, 0.1f);
  EXPECT_EQ(options.HMin, 2.5f);
  EXPECT_EQ(options.HMax, 4000.0f);
  // Nothing after the progress line: a valid file with known keywords gives no warning.
  EXPECT_EQ(m_console, kProgress);
}

TEST_F(ReadOptionsTest, TheOptionsFileCanHaveAnotherName) {
  const FilterOptions options = Read("IN_BATIM : a.dat\nOUT_BATIM : b.dat\nFILTER_RADIUS : 0\n", "other.dat");
  EXPECT_EQ(options.InBatim, "a.dat");
  // A radius of 0 is a value, not a missing one: an empty optional would not equal 0.
  EXPECT_EQ(options.FilterRadius, 0);
}

TEST_F(ReadOptionsTest, MissingKeywordsTakeTheirDefaults) {
  // The slope filter does not need the radius, so this file is valid.
  const FilterOptions options = Read("SIGMA_SMOOTH : 1\nOUT_BATIM : out.dat\n");
  EXPECT_EQ(options.InBatim, "************");  // the reader's preset: the grid construction then fails on it
  EXPECT_FALSE(options.FilterRadius.has_value());
  EXPECT_EQ(options.Factor, 0.5f);
  EXPECT_TRUE(options.SigmaSmooth);
  EXPECT_EQ(options.SlopeParameter, 0.2f);
  EXPECT_EQ(options.HMin, -1.0e9f);
  EXPECT_EQ(options.HMax, 1.0e9f);

  // One log line per keyword, in reading order, each naming the client.
  const std::string log = KeywordLog();
  // Moves to the end of each line found, so the next keyword has to come later in the log. This is
  // what enforces the reading order.
  std::size_t at = 0;
  for (const char* keyword : {"IN_BATIM", "OUT_BATIM", "FILTER_RADIUS", "FACTOR", "SIGMA_SMOOTH",
                              "SLOPE_PARAMETER", "H_MIN", "H_MAX"}) {
    SCOPED_TRACE(keyword);
    // The blanks on both sides make the search match a whole word, not a part of a longer one.
    const std::size_t line = log.find(std::string(" ") + keyword + " ", at);
    // ASSERT, because substr would throw if it were given npos as its start.
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find("TavroBatimFilter"), std::string::npos);
    at = log.find('\n', line);
  }
  // Eight keywords, eight lines: a further keyword that reaches this log, or one logged twice,
  // fails here.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
}

TEST_F(ReadOptionsTest, FactorEndsAreAccepted) {
  // Both ends of the range belong to it. The table below has the other side: a factor of 1.5 stops
  // with ERR60.
  EXPECT_EQ(Read(std::string(kFiles) + "FILTER_RADIUS : 1\nFACTOR : 0\n").Factor, 0.0f);
  EXPECT_EQ(Read(std::string(kFiles) + "FILTER_RADIUS : 1\nFACTOR : 1\n").Factor, 1.0f);
}

// Every stop a bad options file causes: the console after the progress line (each line that says what is
// wrong, where and what is allowed) and the stop message, which is the one the program always had.
TEST_F(ReadOptionsTest, EveryStopOfABadOptionsFileIsExplained) {
  // The cases run from values that cannot be read, through stops of the keyword reader, to checks
  // of the whole set. The last case has four problems: all four are explained, in the order of the
  // checks, and the stop belongs to the first, ERR35 for the missing output. Changing the order of
  // the checks therefore changes which stop the user sees.
  const struct {
    const char* name;
    // A std::string, because two cases hold a NUL byte: as a plain C string their text would end
    // there and the rest of the file would be lost. The message shows the byte as \x00.
    std::string filterDat;
    // Where the keyword reader itself stops, its own lines come first and the explaining line
    // follows. The values are quoted with single blanks around the colon, however the file spaced
    // them: "FILTER_RADIUS   :   abc" is shown as "FILTER_RADIUS : abc".
    std::string console;
    // Stops of the keyword reader keep its own wording, "Subroutine ...", and the others name
    // ReadOptions and an ERR number. One number can serve several problems: ERR45 covers both a
    // missing and a negative radius.
    const char* stop;
  } cases[] = {
      // Values the keyword reader cannot read.
      {"radius not whole", std::string(kFiles) + "FILTER_RADIUS : 2.5\n",
       " Filter.dat, line 3: FILTER_RADIUS : 2.5 is not a whole number; allowed: a whole number of cells, 0 "
       "or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR40"},
      {"radius a word", std::string(kFiles) + "FILTER_RADIUS   :   abc\n",
       " Filter.dat, line 3: FILTER_RADIUS : abc is not a whole number; allowed: a whole number of cells, 0 "
       "or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR40"},
      {"radius beyond 32 bits", std::string(kFiles) + "FILTER_RADIUS : 99999999999\n",
       " Filter.dat, line 3: FILTER_RADIUS : 99999999999 is too large; allowed: a whole number of cells, 0 "
       "or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR40"},
      {"factor a word", std::string(kFiles) + "FACTOR : half\n",
       " Filter.dat, line 3: FACTOR : half is not a number; allowed: a number from 0 to 1\n",
       "ReadOptions - TavroBatimFilter - ERR50"},
      {"switch a word", "SIGMA_SMOOTH : yes\n",
       " Filter.dat, line 1: SIGMA_SMOOTH : yes is not 0 or 1; allowed: 0 (radius filter) or 1 (slope "
       "filter)\n",
       "ReadOptions - TavroBatimFilter - ERR70"},
      {"slope limit a word", std::string(kFiles) + "SLOPE_PARAMETER : abc\n",
       " Filter.dat, line 3: SLOPE_PARAMETER : abc is not a number; allowed: a number, 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR80"},
      {"H_MIN a word", std::string(kFiles) + "H_MIN : abc\n",
       " Filter.dat, line 3: H_MIN : abc is not a number; allowed: a depth below H_MAX, in the units of the "
       "input file\n",
       "ReadOptions - TavroBatimFilter - ERR90"},
      {"H_MAX a word", std::string(kFiles) + "H_MAX : deep\n",
       " Filter.dat, line 3: H_MAX : deep is not a number; allowed: a depth above H_MIN, in the units of the "
       "input file\n",
       "ReadOptions - TavroBatimFilter - ERR100"},
      // Stops of the keyword reader itself: its lines, then where and what is allowed.
      {"switch 2", "SIGMA_SMOOTH : 2\n",
       "\n Value in front of a logical keyword must be 0 or 1.\n Keyword: SIGMA_SMOOTH\n"
       " Filter.dat, line 1: SIGMA_SMOOTH : 2 is not 0 or 1; allowed: 0 (radius filter) or 1 (slope "
       "filter)\n",
       "Subroutine GetData (ReadLogical_New); module ModuleEnterData. ERR03."},
      {"no colon", std::string(kFiles) + "FILTER_RADIUS 2\n",
       " Invalid delimiter between keyword and value.\n Line         = FILTER_RADIUS 2\n"
       " Line Number  =            3\n File         = Filter.dat\n"
       " Filter.dat, line 3: FILTER_RADIUS has no colon before its value; allowed: FILTER_RADIUS : a whole "
       "number of cells, 0 or more\n",
       "Subroutine LookForLineInBlock; Module ModuleEnterData. ERR02."},
      {"a line ending with its colon", "IN_BATIM : in.dat\nH_MAX :\nOUT_BATIM : out.dat\n",
       " Found : at the end of line.\n Line: H_MAX :\n"
       " Filter.dat, line 2: a line ends with its colon; allowed: KEYWORD : value, with a value after the "
       "colon\n",
       "Subroutine ScanLine; Module ModuleEnterData. ERR01."},
      // The checks of the whole set.
      {"a NUL byte in the input name",
       std::string("IN_BATIM : in.dat") + '\0' + "junk\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n",
       " Filter.dat, line 1: IN_BATIM : in.dat\\x00junk holds a NUL byte; a file name cannot hold one\n",
       "ReadOptions - TavroBatimFilter - ERR20"},
      {"a NUL byte in the output name",
       std::string("IN_BATIM : in.dat\nOUT_BATIM : out.dat") + '\0' + "\nFILTER_RADIUS : 1\n",
       " Filter.dat, line 2: OUT_BATIM : out.dat\\x00 holds a NUL byte; a file name cannot hold one\n",
       "ReadOptions - TavroBatimFilter - ERR30"},
      {"no output", "IN_BATIM : in.dat\nFILTER_RADIUS : 1\n",
       " Filter.dat: OUT_BATIM is missing; give the name of the output grid data file\n",
       "ReadOptions - TavroBatimFilter - ERR35"},
      {"no radius", std::string(kFiles),
       " Filter.dat: FILTER_RADIUS is missing; the radius filter needs a whole number of cells, 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR45"},
      {"negative radius", std::string(kFiles) + "FILTER_RADIUS : -1\n",
       " Filter.dat, line 3: FILTER_RADIUS : -1 is negative; the radius filter needs a whole number of "
       "cells, 0 "
       "or more\n",
       "ReadOptions - TavroBatimFilter - ERR45"},
      {"factor out of range", std::string(kFiles) + "FILTER_RADIUS : 1\nFACTOR : 1.5\n",
       " Factor must be defined between 0 and 1\n", "ReadOptions - TavroBatimFilter - ERR60"},
      {"negative slope limit", std::string(kFiles) + "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : -0.5\n",
       " Filter.dat, line 4: SLOPE_PARAMETER : -0.5 is below 0; the slope filter needs a number, 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR85"},
      {"slope limit NaN", std::string(kFiles) + "SIGMA_SMOOTH : 1\nSLOPE_PARAMETER : NaN\n",
       " Filter.dat, line 4: SLOPE_PARAMETER : NaN is not a number; the slope filter needs a number, 0 or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR85"},
      {"empty window", std::string(kFiles) + "FILTER_RADIUS : 1\nH_MIN : 10\nH_MAX : 10\n",
       " Filter.dat, lines 4 and 5: H_MIN : 10 is not below H_MAX : 10; the depth window needs H_MIN below "
       "H_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR105"},
      {"H_MIN above the default H_MAX", std::string(kFiles) + "SIGMA_SMOOTH : 1\nH_MIN : 2e9\n",
       " Filter.dat, line 4: H_MIN : 2e9 is not below H_MAX (default 1e+09); the depth window needs H_MIN "
       "below H_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR105"},
      {"H_MAX NaN", std::string(kFiles) + "FILTER_RADIUS : 1\nH_MAX : NaN\n",
       " Filter.dat, line 4: H_MAX : NaN is not a number; the depth window needs two numbers with H_MIN "
       "below "
       "H_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR105"},
      {"every problem at once, the first one stops", "FACTOR : 2\nH_MIN : 5\nH_MAX : 1\n",
       " Filter.dat: OUT_BATIM is missing; give the name of the output grid data file\n"
       " Filter.dat: FILTER_RADIUS is missing; the radius filter needs a whole number of cells, 0 or more\n"
       " Factor must be defined between 0 and 1\n"
       " Filter.dat, lines 2 and 3: H_MIN : 5 is not below H_MAX : 1; the depth window needs H_MIN below "
       "H_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so nothing of the previous case is left in it.
    m_dir.Write(kOptionsFile, c.filterDat);
    // Calls ReadOptions without Read, whose capture would take the console text away from this
    // comparison.
    TAVRO_EXPECT_STOP(ReadOptions(), test::ExactRegex(kProgress + c.console + c.stop + "\n"));
  }
}

TEST_F(ReadOptionsTest, TheLineNamesTheFileThatWasRead) {
  // The file has no OUT_BATIM either, yet just the radius is reported: a value that cannot be read
  // stops before the checks of the whole set.
  m_dir.Write("other.dat", "FILTER_RADIUS : 2.5\n");
  TAVRO_EXPECT_STOP(
      ReadOptions("other.dat"),
      test::ExactRegex(std::string(kProgress) +
                       " other.dat, line 1: FILTER_RADIUS : 2.5 is not a whole number; allowed: a "
                       "whole number of cells, 0 or more\n"
                       "ReadOptions - TavroBatimFilter - ERR40\n"));
}

// Warnings change no option: each is a console line starting with "Warning:" and the same line in the
// message log.
TEST_F(ReadOptionsTest, WarningsNameWhatWillSurpriseTheUser) {
  const std::string radius = std::string(kFiles) + "FILTER_RADIUS : 1\n";
  const struct {
    const char* name;
    std::string filterDat;
    // Empty when the case must give no warning.
    std::string warnings;
  } cases[] = {
      {"a misspelt keyword", radius + "SIGMA_SMOTH : 1\n",
       " Warning: Filter.dat, line 4: SIGMA_SMOTH is not an option of TavroBatimFilter and is ignored (did "
       "you "
       "mean SIGMA_SMOOTH?)\n"},
      {"a keyword in lower case", radius + "h_max : 100\n",
       " Warning: Filter.dat, line 4: h_max is not an option of TavroBatimFilter and is ignored (keywords "
       "are "
       "case-sensitive: H_MAX)\n"},
      {"a word far from every keyword", "COMMENT : radius run\n" + radius,
       " Warning: Filter.dat, line 1: COMMENT is not an option of TavroBatimFilter and is ignored\n"},
      {"lines that are no WORD : value line", radius + "a comment: with blanks\nC:/path/file\nplain text\n",
       ""},
      {"a keyword given twice: the first line is used", radius + "FILTER_RADIUS : 4\n",
       " Warning: Filter.dat, line 4: FILTER_RADIUS is given again and ignored; line 3 is used\n"},
      {"the same file in and out", "IN_BATIM : grid.dat\nOUT_BATIM :  grid.dat\nFILTER_RADIUS : 1\n",
       " Warning: IN_BATIM and OUT_BATIM name the same file, grid.dat: the input will be replaced by the "
       "output\n"},
      {"the same file by two names", "IN_BATIM : grid.dat\nOUT_BATIM : ./grid.dat\nFILTER_RADIUS : 1\n",
       " Warning: IN_BATIM and OUT_BATIM name the same file, grid.dat: the input will be replaced by the "
       "output\n"},
  };
  // Puts a real file behind the names of the two same-file cases before the loop starts; grid.dat
  // and ./grid.dat then lead to one existing file.
  m_dir.Write("grid.dat", "exists\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetProcessState();  // a fresh message log for each case
    // The framework runs SetUp once per test, not per case, and the reset above has undone that
    // startup, so it is repeated by hand.
    SetUp();
    Read(c.filterDat);
    EXPECT_EQ(m_console, kProgress + c.warnings);
    // Has to follow the check of m_console and the read, since it closes the log; the next case
    // then starts from the reset at the top of the loop.
    const std::string log = MessageLog();
    // This is the check that counts for a case without warnings: searching for an empty text, as
    // the next line then does, succeeds in any log.
    EXPECT_EQ(log.find(" Warning:") != std::string::npos, !c.warnings.empty()) << log;
    EXPECT_NE(log.find(c.warnings), std::string::npos) << log;
  }
}

// The checks of a whole option set without a file: the lines then name the default options file.
void ValidateWithConsoleOnStderr(const FilterOptions& options) { ValidateOptions(options); }

// The smallest set that passes the checks for the radius filter. The input name is left unset,
// because the checks do not ask for it.
FilterOptions RadiusOptions() {
  FilterOptions options;
  options.OutBatim = "out.dat";
  options.FilterRadius = 1;
  return options;
}

constexpr const char* kRadiusStop =
    "^ Filter.dat: FILTER_RADIUS is negative; the radius filter needs a whole number of cells, 0 or more\n"
    "ReadOptions - TavroBatimFilter - ERR45\n$";
// The same form for the slope filter: file name and keyword, but neither a line nor the value.
constexpr const char* kSlopeStop =
    "^ Filter.dat: SLOPE_PARAMETER is below 0; the slope filter needs a number, 0 or more\n"
    "ReadOptions - TavroBatimFilter - ERR85\n$";

TEST(ValidateOptions, RadiusFilterNeedsARadiusOfZeroOrMore) {
  FilterOptions options = RadiusOptions();
  // -1 is the negative whole number nearest to the limit, and -999999 lies far beyond it; both
  // must give the same stop.
  for (const std::int32_t radius : {-999999, -1}) {
    SCOPED_TRACE(radius);
    options.FilterRadius = radius;
    TAVRO_EXPECT_STOP(ValidateWithConsoleOnStderr(options), kRadiusStop);
  }
  // 0 is the smallest radius allowed. The call has no result to compare: the test passes this
  // point if ValidateOptions returns instead of stopping.
  options.FilterRadius = 0;
  ValidateOptions(options);
  // The slope limit is not the radius filter's business.
  options.SlopeParameter = -5.0f;
  // The limit of -5 would stop the slope filter with ERR85, but SigmaSmooth is off here, so it is
  // not looked at.
  ValidateOptions(options);
}

TEST(ValidateOptions, SlopeFilterNeedsALimitOfZeroOrMore) {
  FilterOptions options = RadiusOptions();
  options.SigmaSmooth = true;
  // -0.001 lies just below the limit, so a check that rounded or allowed a tolerance would be
  // noticed.
  for (const float limit : {-0.001f, -1.0f}) {
    SCOPED_TRACE(limit);
    options.SlopeParameter = limit;
    TAVRO_EXPECT_STOP(ValidateWithConsoleOnStderr(options), kSlopeStop);
  }
  // 0 is allowed, and the radius (absent here) is not the slope filter's business.
  options.SlopeParameter = 0.0f;
  // Takes away the radius set by RadiusOptions, so the call below shows that the slope filter runs
  // its checks without one.
  options.FilterRadius.reset();
  ValidateOptions(options);
}

TEST(CheckOptions, TheDepthWindowMustBeOpen) {
  // Comparisons with NaN are false, so a check written as "stop if hMin >= hMax" would let NaN
  // through. The rule has to be "valid if hMin < hMax", which also turns away equal ends such as 1
  // and 1.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An infinite window is still open, since -inf < inf, and must pass.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float hMin, hMax;
    bool valid;
  } cases[] = {
      {0, 1, true},    {-inf, inf, true}, {1, 1, false},     {2, 1, false},
      {nan, 1, false}, {0, nan, false},   {nan, nan, false},
  };
  // The window applies to both filters, so each case runs with the switch off and on.
  for (const bool slope : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.hMin << " " << c.hMax << (slope ? " slope" : " radius"));
      FilterOptions options = RadiusOptions();
      options.SigmaSmooth = slope;
      options.HMin = c.hMin;
      options.HMax = c.hMax;
      // CheckOptions returns the problems as a list instead of stopping, so they can be counted
      // and compared in the test process itself.
      const std::vector<OptionProblem> problems = CheckOptions(options);
      // One problem per window, even when both ends are NaN. ASSERT also guards the access to
      // problems[0] below.
      ASSERT_EQ(problems.size(), c.valid ? 0u : 1u);
      if (!c.valid) {
        EXPECT_EQ(problems[0].stopMessage, "ReadOptions - TavroBatimFilter - ERR105");
      }
    }
  }
}

TEST(CheckOptions, TheDefaultsNeedOnlyAnOutputAndForTheRadiusFilterARadius) {
  FilterOptions options;
  std::vector<OptionProblem> problems = CheckOptions(options);
  // The slope switch is off by default, so the untouched options count as a radius run: the
  // missing output comes first, then the missing radius.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].stopMessage, "ReadOptions - TavroBatimFilter - ERR35");
  EXPECT_EQ(problems[1].stopMessage, "ReadOptions - TavroBatimFilter - ERR45");
  // Switching to the slope filter removes the need for a radius, and the output name on the next
  // line settles the other problem; the list is then empty although FilterRadius is still unset.
  options.SigmaSmooth = true;
  options.OutBatim = "out.dat";
  EXPECT_TRUE(CheckOptions(options).empty());
  // A name of nothing but blanks counts as missing and gives the same ERR35 as an empty one.
  options.OutBatim = "   ";
  problems = CheckOptions(options);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].stopMessage, "ReadOptions - TavroBatimFilter - ERR35");
}

}  // namespace
}  // namespace tavro::filter
