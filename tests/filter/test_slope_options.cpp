// The options of the slope modes, the slope table and the clipping: what they read, and the line and stop of
// every value they refuse, before any grid is touched.
#include <gtest/gtest.h>

#include <string>

#include "filter/filter_options.hpp"
#include "filter/options_file_test.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro::filter {
namespace {

using test_support::kProgress;
// Three lines, so that the keywords of a case start on line 4.
constexpr const char* kSlope = "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nSIGMA_SMOOTH : 1\n";

// The tests take Read, m_console and m_dir from the base, and GoogleTest builds a new fixture
// object for each test, so member state does not pass from one test to the next.
class SlopeOptionsTest : public test_support::OptionsFileTest {
 protected:
  SlopeOptionsTest() : OptionsFileTest("slope options test") {}
};

// Reads two files: one that sets every slope and clip keyword away from its default, and one that
// leaves most of them out, so that a keyword read but not stored shows up as a wrong field.
TEST_F(SlopeOptionsTest, ReadsEveryModeTheTableAndTheClip) {
  // The blank line between the two table rows is deliberate: the table must still come out with
  // two entries, so an empty line inside it is neither a row nor an error.
  const FilterOptions options = Read(std::string(kSlope) +
                                     "SLOPE_SCOPE : WHOLE_GRID\n"
                                     "SLOPE_METHOD : DEEPEN\n"
                                     "SLOPE_VOLUME : AREA\n"
                                     "DEPTH_CLIP_MIN : 5\n"
                                     "DEPTH_CLIP_MAX : 6000\n"
                                     "<BeginSlopeTable>\n"
                                     "  10   0.3\n"
                                     "\n"
                                     "  1000 0.2\n"
                                     "<EndSlopeTable>\n");
  const SlopeModes& m = options.Modes;
  EXPECT_EQ(m.scope, SlopeScope::WholeGrid);
  EXPECT_EQ(m.method, SlopeMethod::Deepen);
  EXPECT_EQ(m.volume, SlopeVolume::Area);
  // 5 and 6000 have exact float forms, so plain equality is enough for the clip bounds.
  EXPECT_EQ(m.clipMin, 5.0f);
  EXPECT_EQ(m.clipMax, 6000.0f);
  // This has to be an ASSERT: it leaves the test when the size is wrong, while an EXPECT would go
  // on to index table[1] past the end of a shorter table.
  ASSERT_EQ(m.table.size(), 2u);
  EXPECT_EQ(m.table[1].depth, 1000.0f);
  EXPECT_EQ(m.table[1].limit, 0.2f);
  // None of them is taken for a mistyped option.
  EXPECT_EQ(m_console, kProgress);

  // With SLOPE_VOLUME, the table and the clip left out, the volume falls back to Cells, the table
  // is empty and Clips() is false. Nothing of the first file may carry over, since that one set
  // AREA, two rows and both bounds.
  const FilterOptions shoal = Read(std::string(kSlope) + "SLOPE_SCOPE : WHOLE_GRID\nSLOPE_METHOD : SHOAL\n");
  EXPECT_EQ(shoal.Modes.method, SlopeMethod::Shoal);
  EXPECT_EQ(shoal.Modes.volume, SlopeVolume::Cells);
  EXPECT_TRUE(shoal.Modes.table.empty());
  EXPECT_FALSE(shoal.Modes.Clips());
}

// SLOPE_VOLUME : AREA passes here without a SLOPE_SCOPE line, because the method is LP; with
// DEEPEN the same pair of lines stops with ERR125 in the table of refused values below.
TEST_F(SlopeOptionsTest, ReadsTheLinearProgramAndItsBounds) {
  const FilterOptions options = Read(std::string(kSlope) +
                                     "SLOPE_METHOD : LP\nLP_SIGN : SHOAL\nLP_MAX_CHANGE : 12.5\n"
                                     "LP_KEEP_VOLUME : 1\nSLOPE_VOLUME : AREA\n");
  const SlopeModes& m = options.Modes;
  EXPECT_EQ(m.method, SlopeMethod::Lp);
  EXPECT_EQ(m.volume, SlopeVolume::Area);
  EXPECT_EQ(m.lp.sign, LpSign::Shoal);
  EXPECT_EQ(m.lp.maxChange, 12.5);
  EXPECT_TRUE(m.lp.keepVolume);
  // SLOPE_METHOD LP needs no SLOPE_SCOPE line: it limits every pair of water cells.
  EXPECT_EQ(m_console, kProgress);
  const FilterOptions plain = Read(std::string(kSlope) + "SLOPE_METHOD : LP\n");
  EXPECT_EQ(plain.Modes.lp.sign, LpSign::Any);
  // A missing LP_MAX_CHANGE has to stay an empty optional and not become 0: 0 is a value the
  // option accepts, and it would mean that no depth may change.
  EXPECT_FALSE(plain.Modes.lp.maxChange.has_value());
  EXPECT_FALSE(plain.Modes.lp.keepVolume);
}

TEST_F(SlopeOptionsTest, ATableAndASlopeParameterWarn) {
  Read(std::string(kSlope) + "SLOPE_PARAMETER : 0.1\n<BeginSlopeTable>\n100 0.2\n<EndSlopeTable>\n");
  // The whole console text is compared, so a second warning or a changed progress line fails the
  // test as well.
  EXPECT_EQ(m_console,
            std::string(kProgress) +
                " Warning: Filter.dat, line 4: SLOPE_PARAMETER : 0.1 is not used: the slope table gives "
                "every pair its limit\n");
}

TEST_F(SlopeOptionsTest, RefusedValuesNameTheLineAndWhatIsAllowed) {
  const struct {
    const char* name;
    // A std::string and not a char pointer, so that kSlope + c.lines in the loop joins text; two
    // char pointers cannot be added.
    std::string lines;  // after kSlope
    // Everything printed between the progress text and the stop, each message with its own
    // newline. Two messages before one stop, as in the DEEPEN with AREA case, show that the reader
    // reports both lines before it ends.
    std::string console;
    // Given without a newline, which the loop adds. Several cases share a stop, such as ERR150 for
    // the five table faults, so the console text is what tells them apart.
    const char* stop;
  } cases[] = {
      {"unknown scope", "SLOPE_SCOPE : WHOLEGRID\n",
       " Filter.dat, line 4: SLOPE_SCOPE : WHOLEGRID is not known; allowed: LIMITER or WHOLE_GRID\n",
       "ReadOptions - TavroBatimFilter - ERR120"},
      {"unknown method", "SLOPE_METHOD : deepen\n",
       " Filter.dat, line 4: SLOPE_METHOD : deepen is not known; allowed: PAIRWISE, DEEPEN, SHOAL or LP\n",
       "ReadOptions - TavroBatimFilter - ERR130"},
      {"unknown volume", "SLOPE_SCOPE : WHOLE_GRID\nSLOPE_VOLUME : VOLUME\n",
       " Filter.dat, line 5: SLOPE_VOLUME : VOLUME is not known; allowed: CELLS or AREA\n",
       "ReadOptions - TavroBatimFilter - ERR140"},
      {"deepen on the limiter's pairs", "SLOPE_METHOD : DEEPEN\nSLOPE_VOLUME : AREA\n",
       " Filter.dat, line 4: SLOPE_METHOD : DEEPEN works on every pair of the grid; add SLOPE_SCOPE : "
       "WHOLE_GRID\n"
       " Filter.dat, line 5: SLOPE_VOLUME : AREA works on every pair of the grid; add SLOPE_SCOPE : "
       "WHOLE_GRID\n",
       "ReadOptions - TavroBatimFilter - ERR125"},
      {"whole grid with a limit of 1", "SLOPE_SCOPE : WHOLE_GRID\nSLOPE_PARAMETER : 1\n",
       " Filter.dat, line 5: SLOPE_PARAMETER : 1 is not below 1; the whole-grid slope filter needs a limit "
       "from 0 up to, not including, 1\n",
       "ReadOptions - TavroBatimFilter - ERR86"},
      {"unknown LP sign", "SLOPE_METHOD : LP\nLP_SIGN : UP\n",
       " Filter.dat, line 5: LP_SIGN : UP is not known; allowed: ANY, DEEPEN or SHOAL\n",
       "ReadOptions - TavroBatimFilter - ERR200"},
      {"LP on the limiter's pairs", "SLOPE_SCOPE : LIMITER\nSLOPE_METHOD : LP\n",
       " Filter.dat, line 4: SLOPE_SCOPE : LIMITER does not go with SLOPE_METHOD : LP, which works on every "
       "pair of the grid; leave SLOPE_SCOPE out or give WHOLE_GRID\n",
       "ReadOptions - TavroBatimFilter - ERR125"},
      {"LP keywords without LP", "SLOPE_SCOPE : WHOLE_GRID\nLP_SIGN : DEEPEN\nLP_KEEP_VOLUME : 1\n",
       " Filter.dat, line 5: LP_SIGN : DEEPEN works only with SLOPE_METHOD : LP\n"
       " Filter.dat, line 6: LP_KEEP_VOLUME : 1 works only with SLOPE_METHOD : LP\n",
       "ReadOptions - TavroBatimFilter - ERR215"},
      {"negative LP change", "SLOPE_METHOD : LP\nLP_MAX_CHANGE : -1\n",
       " Filter.dat, line 5: LP_MAX_CHANGE : -1 is not a change of 0 or more\n",
       "ReadOptions - TavroBatimFilter - ERR205"},
      {"LP keep volume of 2", "SLOPE_METHOD : LP\nLP_KEEP_VOLUME : 2\n",
       " Filter.dat, line 5: LP_KEEP_VOLUME : 2 is not 0 or 1; allowed: 0 or 1\n",
       "ReadOptions - TavroBatimFilter - ERR210"},
      {"LP with a limit of 1", "SLOPE_METHOD : LP\nSLOPE_PARAMETER : 1\n",
       " Filter.dat, line 5: SLOPE_PARAMETER : 1 is not below 1; the whole-grid slope filter needs a limit "
       "from 0 up to, not including, 1\n",
       "ReadOptions - TavroBatimFilter - ERR86"},
      {"clip minimum at 0", "DEPTH_CLIP_MIN : 0\n",
       " Filter.dat, line 4: DEPTH_CLIP_MIN : 0 is not above 0; the clip keeps water cells wet, with a depth "
       "above 0\n",
       "ReadOptions - TavroBatimFilter - ERR175"},
      {"clip minimum above the maximum", "DEPTH_CLIP_MIN : 50\nDEPTH_CLIP_MAX : 10\n",
       " Filter.dat, line 4: DEPTH_CLIP_MIN : 50 is not below line 5: DEPTH_CLIP_MAX : 10; the clip needs "
       "DEPTH_CLIP_MIN below DEPTH_CLIP_MAX\n",
       "ReadOptions - TavroBatimFilter - ERR175"},
      {"clip maximum not a number", "DEPTH_CLIP_MAX : deep\n",
       " Filter.dat, line 4: DEPTH_CLIP_MAX : deep cannot be read; allowed: a depth above DEPTH_CLIP_MIN, in "
       "the "
       "units of the input file\n",
       "ReadOptions - TavroBatimFilter - ERR170"},
      {"table line of one number", "<BeginSlopeTable>\n100\n<EndSlopeTable>\n",
       " Filter.dat, line 5: slope table line \"100\" is not two numbers; allowed: a depth and its limit, as "
       "\"100  0.2\"\n",
       "ReadOptions - TavroBatimFilter - ERR150"},
      {"table limit of 1", "<BeginSlopeTable>\n100 1\n<EndSlopeTable>\n",
       " Filter.dat, line 5: slope table line \"100 1\": the limit 1 is not between 0 and 1 (both "
       "excluded)\n",
       "ReadOptions - TavroBatimFilter - ERR150"},
      {"table depths not increasing", "<BeginSlopeTable>\n100 0.2\n100 0.1\n<EndSlopeTable>\n",
       " Filter.dat, line 6: slope table line \"100 0.1\": the depth 100 is not above the line before (100); "
       "allowed: depths increasing down the table\n",
       "ReadOptions - TavroBatimFilter - ERR150"},
      {"table without its end", "<BeginSlopeTable>\n100 0.2\n",
       " Filter.dat, line 4: the slope table has no <EndSlopeTable>\n",
       "ReadOptions - TavroBatimFilter - ERR150"},
      {"empty table", "<BeginSlopeTable>\n<EndSlopeTable>\n",
       " Filter.dat, line 5: the slope table is empty; allowed: lines of \"depth  limit\"\n",
       "ReadOptions - TavroBatimFilter - ERR150"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written here, not through Read, because the call to ReadOptions has to sit
    // inside the stop check on the next line.
    m_dir.Write(kOptionsFile, kSlope + c.lines);
    // The messages hold characters with a meaning in regular expressions, such as the dots in
    // Filter.dat and the brackets in "(100)", so the expected text goes through ExactRegex. The
    // order is fixed too: progress, messages, then the stop.
    TAVRO_EXPECT_STOP(ReadOptions(), test::ExactRegex(kProgress + c.console + c.stop + "\n"));
  }
}

// The file is spelled out and not built on kSlope, because kSlope asks for SIGMA_SMOOTH where this
// case needs FILTER_RADIUS.
TEST_F(SlopeOptionsTest, TheRadiusFilterClipsButIgnoresTheSlopeModes) {
  // DEEPEN without WHOLE_GRID is no problem for the radius filter, which never uses it; the clip applies.
  const FilterOptions options = Read(
      "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\nSLOPE_METHOD : DEEPEN\nDEPTH_CLIP_MIN : "
      "3\n");
  EXPECT_EQ(options.Modes.clipMin, 3.0f);
  // The unused SLOPE_METHOD must not even give a warning: the console holds the progress text
  // alone.
  EXPECT_EQ(m_console, kProgress);
}

}  // namespace
}  // namespace tavro::filter
