// The options of the filter program: reading Filter.dat and the checks made before any grid is touched.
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
#include "support/temp_dir.hpp"

namespace tavro::filter {
namespace {

class ReadOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRegistryForTesting();
    console::ConsoleCapture quiet;
    StartupTavro("options test");
  }
  void TearDown() override { ResetGlobalDataForTesting(); }

  FilterOptions Read(std::string_view filterDat) {
    m_dir.Write(kOptionsFile, filterDat);
    console::ConsoleCapture capture;
    FilterOptions options = ReadOptions();
    m_console = capture.text();
    return options;
  }
  // The used-keywords log (closing the logs puts it on disk).
  std::string KeywordLog() {
    ResetGlobalDataForTesting();
    return test::ReadFile(m_dir / "UsedKeyWords_1.dat");
  }

  test::TempDir m_dir;
  std::string m_console;
};

TEST_F(ReadOptionsTest, ReadsEveryKeyword) {
  const FilterOptions options = Read(
      "IN_BATIM        : in grid.dat\n"
      "OUT_BATIM       : out.dat\n"
      "FILTER_RADIUS   : 3\n"
      "FACTOR          : 0.25\n"
      "SIGMA_SMOOTH    : 0\n"
      "SLOPE_PARAMETER : 0.1\n"
      "H_MIN           : 2.5\n"
      "H_MAX           : 4000\n");
  EXPECT_EQ(options.InBatim, "in grid.dat");
  EXPECT_EQ(options.OutBatim, "out.dat");
  EXPECT_EQ(options.FilterRadius, 3);
  EXPECT_EQ(options.Factor, 0.25f);
  EXPECT_FALSE(options.SigmaSmooth);
  EXPECT_EQ(options.SlopeParameter, 0.1f);
  EXPECT_EQ(options.HMin, 2.5f);
  EXPECT_EQ(options.HMax, 4000.0f);
  EXPECT_EQ(m_console, "\n Reading options...\n\n");
}

TEST_F(ReadOptionsTest, MissingKeywordsTakeTheirDefaults) {
  // Only the filter choice is given: the slope filter does not need the radius, so this file is valid.
  const FilterOptions options = Read("SIGMA_SMOOTH : 1\n");
  EXPECT_EQ(options.InBatim, "************");
  EXPECT_EQ(options.OutBatim, "************");
  EXPECT_EQ(options.FilterRadius, -999999);
  EXPECT_EQ(options.Factor, 0.5f);
  EXPECT_TRUE(options.SigmaSmooth);
  EXPECT_EQ(options.SlopeParameter, 0.2f);
  EXPECT_EQ(options.HMin, -1.0e9f);
  EXPECT_EQ(options.HMax, 1.0e9f);

  // One log line per keyword, in reading order, each naming the client.
  const std::string log = KeywordLog();
  std::size_t at = 0;
  for (const char* keyword : {"IN_BATIM", "OUT_BATIM", "FILTER_RADIUS", "FACTOR", "SIGMA_SMOOTH",
                              "SLOPE_PARAMETER", "H_MIN", "H_MAX"}) {
    SCOPED_TRACE(keyword);
    const std::size_t line = log.find(std::string(" ") + keyword + " ", at);
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find("TavroBatimFilter"), std::string::npos);
    at = log.find('\n', line);
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
}

TEST_F(ReadOptionsTest, FactorEndsAreAccepted) {
  EXPECT_EQ(Read("FILTER_RADIUS : 1\nFACTOR : 0\n").Factor, 0.0f);
  EXPECT_EQ(Read("FILTER_RADIUS : 1\nFACTOR : 1\n").Factor, 1.0f);
}

void ValidateWithConsoleOnStderr(const FilterOptions& options) { ValidateOptions(options); }

constexpr const char* kRadiusStop =
    "^ FILTER_RADIUS must be given for the radius filter as a whole number of cells, 0 or more\n"
    "ReadOptions - TavroBatimFilter - ERR45\n$";
constexpr const char* kSlopeStop =
    "^ SLOPE_PARAMETER must be a number of 0 or more for the slope filter\n"
    "ReadOptions - TavroBatimFilter - ERR85\n$";

TEST(ValidateOptions, RadiusFilterNeedsARadiusOfZeroOrMore) {
  FilterOptions options;
  for (const std::int32_t radius : {-999999, -1}) {
    SCOPED_TRACE(radius);
    options.FilterRadius = radius;
    TAVRO_EXPECT_STOP(ValidateWithConsoleOnStderr(options), kRadiusStop);
  }
  options.FilterRadius = 0;
  ValidateOptions(options);
  // The slope limit is not the radius filter's business.
  options.SlopeParameter = -5.0f;
  ValidateOptions(options);
}

TEST(ValidateOptions, SlopeFilterNeedsALimitOfZeroOrMore) {
  FilterOptions options;
  options.SigmaSmooth = true;
  for (const float limit : {-0.001f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(limit);
    options.SlopeParameter = limit;
    TAVRO_EXPECT_STOP(ValidateWithConsoleOnStderr(options), kSlopeStop);
  }
  // 0 is allowed, and the radius (absent here) is not the slope filter's business.
  options.SlopeParameter = 0.0f;
  options.FilterRadius = -999999;
  ValidateOptions(options);
}

}  // namespace
}  // namespace tavro::filter
