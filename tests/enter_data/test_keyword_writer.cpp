// The keyword-line writer: its layout, the rendering of each member, and that the module reads its lines
// back.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data_fixture.hpp"
#include "platform/file_units.hpp"

namespace tavro {
namespace {

using test::ByKeyword;
using test::EnterDataTest;

// keyword_real_text.txt holds "value|text" lines written by gfortran (make_keyword_text.f90 beside it): the
// value read as a 32-bit real and written with the edit descriptor its magnitude selects.
TEST(KeywordRealTextTest, MatchesTheFortranLayoutTable) {
  std::ifstream table(std::string(TAVRO_TEST_DATA_DIR) + "/enter_data/keyword_real_text.txt");
  ASSERT_TRUE(table.good());
  std::string row;
  int rows = 0;
  while (std::getline(table, row)) {
    const std::size_t bar = row.find('|');
    ASSERT_NE(bar, std::string::npos) << row;
    const std::string input = row.substr(0, bar);
    // The test main sets a decimal-comma locale: the table's numbers are read in the classic one.
    std::istringstream in(input);
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> value;
    EXPECT_EQ(KeywordRealText(value), row.substr(bar + 1)) << "value " << input;
    ++rows;
  }
  EXPECT_GT(rows, 30);
}

class KeywordWriterTest : public EnterDataTest {
 protected:
  void SetUp() override {
    EnterDataTest::SetUp();
    ASSERT_TRUE(platform::OpenUnit(kUnit, (m_dir / "out.dat").string(), platform::OpenMode::WriteReplace));
  }
  std::vector<std::string> Written() {
    platform::CloseUnit(kUnit);
    std::istringstream in(test::ReadFile(m_dir / "out.dat"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static constexpr std::int32_t kUnit = 40;
};

TEST_F(KeywordWriterTest, EveryMemberInTheKeywordLayout) {
  std::string comment = "  Bathymetry filtered by Tavro  ";
  std::string blank = "   ";
  WriteKeywordLine(kUnit, "COMENT1", comment);
  WriteKeywordLine(kUnit, "COMENT2", blank);
  WriteKeywordTextLine(kUnit, "<BeginGridData2D>    ");
  WriteKeywordLine(kUnit, "  WATER", true);
  WriteKeywordLine(kUnit, "LAND", false);
  WriteKeywordLine(kUnit, "COUNT", -42);
  WriteKeywordLine(kUnit, "ILB_IUB", 1, 120);
  WriteKeywordLine(kUnit, "RADIUS", 3.14159f);
  const std::array<float, 3> reals = {1.5f, 250000.0f, -1.0f};
  WriteKeywordLine(kUnit, "REALS", std::span<const float>(reals));
  const std::array<std::int32_t, 3> integers = {7, -8, 9};
  WriteKeywordLine(kUnit, "INTEGERS", std::span<const std::int32_t>(integers));
  WriteKeywordLine(kUnit, "START", DateTime{2006, 3, 14, 6, 30, 15.5f});
  WriteKeywordLine(kUnit, "A_KEYWORD_LONGER_THAN_24_COLUMNS", 5);

  // Numbers in the expected lines come from gfortran: I10 and 2I10 trimmed, F5.0 and F3.0 for the date.
  const std::vector<std::string> expected = {
      "COMENT1                 : Bathymetry filtered by Tavro",
      "COMENT2                 : No data",
      "<BeginGridData2D>",
      "WATER                   : 1",
      "LAND                    : 0",
      "COUNT                   : -42",
      "ILB_IUB                 : 1       120",
      "RADIUS                  : 3.14",
      "REALS                   : 1.50 250000. -1.00",
      "INTEGERS                : 7 -8 9",
      "START                   : 2006.  3. 14.  6. 30. 16.",
      " A_KEYWORD_LONGER_THAN_24_COLUMNS : 5",
  };
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(blank, "No data");  // the caller's string is replaced too
  EXPECT_EQ(comment, "  Bathymetry filtered by Tavro  ");
}

TEST_F(KeywordWriterTest, WrittenLinesReadBack) {
  std::string name = "C:\\grids\\bathy.dat";
  WriteKeywordLine(kUnit, "IN_BATIM", name);
  WriteKeywordLine(kUnit, "ILB_IUB", 1, 120);
  WriteKeywordLine(kUnit, "WEIGHT", 0.25f);
  WriteKeywordLine(kUnit, "SMOOTH", true);
  WriteKeywordLine(kUnit, "START", DateTime{2006, 3, 14, 6, 30, 0});
  Written();

  std::int32_t id = 0;
  ConstructEnterData(id, "out.dat");
  std::int32_t flag = 0;
  std::string text;
  EXPECT_EQ(GetData(text, id, flag, ByKeyword("IN_BATIM")), STATUS_OK);
  EXPECT_EQ(text, name);
  std::array<std::int32_t, 2> bounds{};
  EXPECT_EQ(GetData(std::span<std::int32_t>(bounds), id, flag, ByKeyword("ILB_IUB")), STATUS_OK);
  EXPECT_EQ(bounds, (std::array<std::int32_t, 2>{1, 120}));
  float weight = 0.0f;
  EXPECT_EQ(GetData(weight, id, flag, ByKeyword("WEIGHT")), STATUS_OK);
  EXPECT_EQ(weight, 0.25f);
  bool smooth = false;
  EXPECT_EQ(GetData(smooth, id, flag, ByKeyword("SMOOTH")), STATUS_OK);
  EXPECT_TRUE(smooth);
  DateTime start;
  EXPECT_EQ(GetData(start, id, flag, ByKeyword("START")), STATUS_OK);
  EXPECT_EQ(start, (DateTime{2006, 3, 14, 6, 30, 0}));
}

}  // namespace
}  // namespace tavro
