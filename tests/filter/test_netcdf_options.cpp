// The netCDF keywords of the options file: what they read (64-bit numbers, the region block on one line or
// several), how OUT_BATIM's format is chosen, and the line and stop of every value they refuse.
#include <gtest/gtest.h>

#include <string>

#include "filter/filter_options.hpp"
#include "filter/netcdf_options.hpp"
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
constexpr const char* kRadius = "IN_BATIM : in.nc\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n";

// Read, m_dir and m_console, which the tests below use, come from the base fixture; this class
// adds nothing but the name it hands to the base constructor.
class NetcdfOptionsTest : public test_support::OptionsFileTest {
 protected:
  NetcdfOptionsTest() : OptionsFileTest("netCDF options test") {}
};

TEST_F(NetcdfOptionsTest, ReadsEveryKeywordAndTheRegion) {
  // The four region numbers are split over two lines, the first pair parted by a blank and the
  // second by a comma, so the reader has to gather them across lines and accept both separators.
  const FilterOptions options = Read(std::string(kRadius) +
                                     "IN_VARIABLE : elevation\n"
                                     "IN_POSITIVE : up\n"
                                     "IN_LAND_DEPTH : 0.1\n"
                                     "IN_MIN_DEPTH : 2.5\n"
                                     "<BeginRegion>\n"
                                     "  350 10.000000000000002\n"
                                     "  35, 60\n"
                                     "<EndRegion>\n");
  const NetcdfKeywords& nc = options.Netcdf;
  EXPECT_EQ(nc.variable, "elevation");
  // positiveDown is optional, so this holds just when a value was read and it is false; an absent
  // value would not equal false. The lower-case "up" also shows that the value's case does not
  // matter.
  EXPECT_EQ(nc.positiveDown, false);
  // The numbers keep their 64 bits, as the converter's options do.
  EXPECT_EQ(nc.landDepth, 0.1);
  // 2.5 is exact in 32 bits too, so it would not reveal a narrowed number; the 0.1 above and the
  // 10.000000000000002 below would.
  EXPECT_EQ(nc.minDepth, 2.5);
  // ASSERT, not EXPECT, because the next lines dereference the optional.
  ASSERT_TRUE(nc.region);
  // The order is W E S N. W = 350 with E = 10 is accepted although W is the larger: such a region
  // runs eastwards through 0.
  EXPECT_EQ((*nc.region)[0], 350.0);
  // This is the next 64-bit number above 10; rounded to 32 bits it would become 10 and fail here.
  EXPECT_EQ((*nc.region)[1], 10.000000000000002);
  EXPECT_EQ((*nc.region)[3], 60.0);
  EXPECT_EQ(nc.firstInputKeyword, "Filter.dat, line 4: IN_VARIABLE : elevation");
  // None of them is taken for a mistyped option.
  EXPECT_EQ(m_console, kProgress);

  const FilterOptions none = Read(kRadius);
  // The || tests whether a value is present, not what it is: a positiveDown holding false would
  // count as set and fail.
  EXPECT_FALSE(none.Netcdf.variable || none.Netcdf.positiveDown || none.Netcdf.minDepth ||
               none.Netcdf.region);
  // Unlike its neighbours, landDepth has a plain default, so an absent keyword cannot be told from
  // IN_LAND_DEPTH : 0.
  EXPECT_EQ(none.Netcdf.landDepth, 0.0);
  EXPECT_TRUE(none.Netcdf.firstInputKeyword.empty());
}

TEST_F(NetcdfOptionsTest, TheOutputFormatFollowsOutFormatElseTheName) {
  // Without OUT_FORMAT the last extension decides, in either case of letters: OUT.NC is netCDF,
  // out.nc.dat is not. With OUT_FORMAT the name no longer counts, in both directions.
  const struct {
    const char* lines;
    bool netcdf;
  } cases[] = {
      {"OUT_BATIM : out.dat\n", false},
      {"OUT_BATIM : out.nc\n", true},
      {"OUT_BATIM : OUT.NC\n", true},
      {"OUT_BATIM : out.nc.dat\n", false},
      {"OUT_BATIM : out.grd\nOUT_FORMAT : NETCDF\n", true},
      {"OUT_BATIM : out.nc\nOUT_FORMAT : GRID_DATA\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(WritesNetcdf(Read(std::string("IN_BATIM : in.nc\nFILTER_RADIUS : 1\n") + c.lines)), c.netcdf);
  }
}

TEST_F(NetcdfOptionsTest, RefusedValuesNameTheLineAndWhatIsAllowed) {
  const struct {
    const char* name;
    std::string lines;  // after kRadius
    std::string console;
    const char* stop;
  } cases[] = {
      {"unknown sign", "IN_POSITIVE : sideways\n",
       " Filter.dat, line 4: IN_POSITIVE : sideways is not known; allowed: DOWN (the values are depths) or "
       "UP "
       "(elevations)\n",
       "ReadOptions - TavroBatimFilter - ERR181"},
      {"land depth below the land rule", "IN_LAND_DEPTH : -60\n",
       " Filter.dat, line 4: IN_LAND_DEPTH : -60 is below -55: the filter counts depths of -55 and less as "
       "land anyway\n",
       "ReadOptions - TavroBatimFilter - ERR182"},
      {"land depth not a number", "IN_LAND_DEPTH : shallow\n",
       " Filter.dat, line 4: IN_LAND_DEPTH : shallow is not a number; allowed: a depth in metres, -55 or "
       "more\n",
       "ReadOptions - TavroBatimFilter - ERR180"},
      {"minimum depth beyond 32 bits", "IN_MIN_DEPTH : 1e300\n",
       " Filter.dat, line 4: IN_MIN_DEPTH : 1e300 is beyond the 32-bit depths a grid holds (3.4E+38)\n",
       "ReadOptions - TavroBatimFilter - ERR183"},
      {"region with S above N", "<BeginRegion>\n-10 10 60 35\n<EndRegion>\n",
       " Filter.dat: <BeginRegion> W E S N needs S < N and E other than W (E west of W crosses the "
       "antimeridian)\n",
       "ReadOptions - TavroBatimFilter - ERR184"},
      {"region of three numbers", "<BeginRegion>\n-10 10 35\n<EndRegion>\n",
       " Filter.dat, line 4: the region block holds 3 numbers; allowed: four, W E S N, in the grid's own "
       "coordinates\n",
       "ReadOptions - TavroBatimFilter - ERR184"},
      {"region of words", "<BeginRegion>\nwest east south north\n<EndRegion>\n",
       " Filter.dat, line 5: region line \"west east south north\" is not numbers; allowed: W E S N, in the "
       "grid's own coordinates\n",
       "ReadOptions - TavroBatimFilter - ERR184"},
      {"region without its end", "<BeginRegion>\n-10 10 35 60\n",
       " Filter.dat, line 4: the region block has no <EndRegion>\n",
       "ReadOptions - TavroBatimFilter - ERR184"},
      {"two regions", "<BeginRegion>\n-10 10 35 60\n<EndRegion>\n<BeginRegion>\n0 1 2 3\n<EndRegion>\n",
       " Filter.dat, line 7: a second region block; allowed: one <BeginRegion> block\n",
       "ReadOptions - TavroBatimFilter - ERR184"},
      {"unknown output format", "OUT_FORMAT : GEOTIFF\n",
       " Filter.dat, line 4: OUT_FORMAT : GEOTIFF is not known; allowed: NETCDF or GRID_DATA\n",
       "ReadOptions - TavroBatimFilter - ERR186"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_dir.Write(kOptionsFile, kRadius + c.lines);
    // The expected text joins progress line, explanation and stop in that order, so a missing,
    // extra or late line fails the case.
    TAVRO_EXPECT_STOP(ReadOptions(), test::ExactRegex(kProgress + c.console + c.stop + "\n"));
  }
}

}  // namespace
}  // namespace tavro::filter
