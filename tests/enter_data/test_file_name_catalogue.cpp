// The file-name catalogue "nomfich.dat": names looked up by keyword, or built from the root path, a date and
// an extension when the keyword is missing.
#include <gtest/gtest.h>

#include <string>

#include "enter_data/enter_data.hpp"
#include "enter_data_fixture.hpp"
#include "support/capture.hpp"
#include "support/dates.hpp"

namespace tavro {
namespace {

using test::EnterDataTest;
using test::ExactRegex;
using test::LogRow;

using test::D;

const DateTime kMarch14 = D(2006, 3, 14, 6, 0, 0);

using ReadFileNameTest = EnterDataTest;

TEST_F(ReadFileNameTest, CatalogueKeywordWinsOverABuiltName) {
  m_dir.Write("nomfich.dat", "ROOT        : /data/run/\nIN_BATIM    : C:\\grids\\bathymetry.dat   \n");
  std::string name;
  EXPECT_EQ(STATUS_OK, ReadFileName("IN_BATIM", name, "Grid File", &kMarch14, "dat"));
  EXPECT_EQ("C:\\grids\\bathymetry.dat", name);
  // The catalogue is released again: a second call loads it afresh, and the next instance gets ID 1.
  m_dir.Write("nomfich.dat", "IN_BATIM    : other.dat\n");
  EXPECT_EQ(STATUS_OK, ReadFileName("IN_BATIM", name));
  EXPECT_EQ("other.dat", name);
  EXPECT_EQ(Load("A : 1\n"), 1);
}

TEST_F(ReadFileNameTest, BuildsFromRootOrRaiz) {
  m_dir.Write("nomfich.dat", "ROOT : /data/run/\n");
  std::string name;
  EXPECT_EQ(STATUS_OK, ReadFileName("IN_GRID_DATA", name, "GridData File", &kMarch14, "hdf5"));
  EXPECT_EQ("/data/run/06031406.hdf5", name);

  // RAIZ stands in for a missing ROOT.
  m_dir.Write("nomfich.dat", "IN_BATIM : grid.dat\nRAIZ : results/\n");
  EXPECT_EQ(STATUS_OK, ReadFileName("IN_GRID_DATA", name, "GridData File", &kMarch14, "hdf5"));
  EXPECT_EQ("results/06031406.hdf5", name);
}

TEST_F(ReadFileNameTest, LookupsAreLoggedAndMissingKeywordsNoted) {
  StartLogs();
  m_dir.Write("nomfich.dat", "RAIZ : results/\n");
  std::string name;
  ASSERT_EQ(STATUS_OK, ReadFileName("IN_GRID_DATA", name, "GridData File", &kMarch14, "hdf5"));
  EXPECT_EQ("results/06031406.hdf5", name);

  // Every lookup of the catalogue is logged under "Unknown Client"; the two that found nothing and carried a
  // description leave a notice each.
  const std::string expected =
      LogRow("IN_GRID_DATA", "Unknown Client", "Do not have", "From File", "************", "YES") + "\n" +
      LogRow("ROOT", "Unknown Client", "Do not have", "From File", "************", "YES") + "\n" +
      LogRow("RAIZ", "Unknown Client", "Do not have", "From File", "results/", "YES") + "\n";
  EXPECT_EQ(KeywordLog(), expected);
  const std::string messages = MessageLog();
  EXPECT_NE(messages.find("\nGridData File\nKeyword: IN_GRID_DATA not found\n"), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("\nRoot path not found in nomfich.\nKeyword: ROOT not found\n"), std::string::npos)
      << messages;
  EXPECT_EQ(messages.find("Keyword: RAIZ not found"), std::string::npos) << messages;
}

TEST_F(ReadFileNameTest, MissingKeywordWithoutDateOrExtension) {
  m_dir.Write("nomfich.dat", "ROOT : /data/run/\n");
  std::string name = "previous";
  EXPECT_EQ(STATUS_KEYWORD_MISSING, ReadFileName("IN_BATIM", name, "Grid File"));
  EXPECT_EQ("************", name);
  name = "previous";
  EXPECT_EQ(STATUS_KEYWORD_MISSING, ReadFileName("IN_BATIM", name, std::nullopt, &kMarch14));
  EXPECT_EQ("************", name);
  name = "previous";
  EXPECT_EQ(STATUS_KEYWORD_MISSING, ReadFileName("IN_BATIM", name, std::nullopt, nullptr, "dat"));
  EXPECT_EQ("************", name);
}

TEST_F(ReadFileNameTest, NoRootToBuildFromStops) {
  m_dir.Write("nomfich.dat", "IN_BATIM : grid.dat\n");
  TAVRO_EXPECT_STOP(
      {
        std::string name;
        ReadFileName("IN_GRID_DATA", name, "GridData File", &kMarch14, "hdf5");
      },
      ExactRegex("\n Keyword ROOT not found in nomfich.dat\n"
                 "SUBROUTINE ReadFileName; Module ModuleEnterData. ERR01\n"));
}

TEST_F(ReadFileNameTest, AStopInTheMiddleLeavesNoCatalogueInstanceBehind) {
  // The stop above unwinds through ReadFileName while the catalogue is loaded: the instance goes with it, so
  // the next call loads the catalogue afresh instead of meeting a stale ID, and the next load gets ID 1.
  m_dir.Write("nomfich.dat", "IN_BATIM : grid.dat\n");
  std::string name;
  EXPECT_THROW(ReadFileName("IN_GRID_DATA", name, "GridData File", &kMarch14, "hdf5"), Stop);
  EXPECT_EQ(STATUS_OK, ReadFileName("IN_BATIM", name));
  EXPECT_EQ("grid.dat", name);
  EXPECT_EQ(Load("A : 1\n"), 1);
}

TEST_F(ReadFileNameTest, NoCatalogueStops) {
  TAVRO_EXPECT_STOP(
      {
        std::string name;
        ReadFileName("IN_BATIM", name);
      },
      ExactRegex(" Data File does not exists : nomfich.dat\nModuleEnterData - ConstructEnterData - ERR02\n"));
}

TEST(CreateName, DateDigits) {
  struct Case {
    DateTime time;
    const char* stamp;
  };
  // clang-format off
  const Case cases[] = {
    {D(2006, 3, 14, 6, 0, 0),        "06031406."},  // year, month, day, hour in two columns each
    {D(2006, 12, 31, 23, 59, 59.9f), "06123123."},  // minutes and seconds are not part of the name
    {D(1999, 1, 2, 6.9f),            "99010206."},  // components are cut, not rounded
    {D(2000, 1, 1, 0),               "00010100."},
    {D(99, 1, 1, 0),                 "99010100."},  // a two-digit year is kept as it is
    {D(100, 1, 1, 0),                "00010100."},  // does not fit two columns: its last two digits
    {D(2006, 1, -3, 0),              "06010300."},  // a negative component: the digits of its magnitude
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    std::string name;
    CreateName(name, 256, "out/", "srf", c.time);
    EXPECT_EQ(std::string("out/") + c.stamp + "srf", name);
  }
}

TEST(CreateName, TrailingBlanksOfRootAndExtensionAreDropped) {
  std::string name;
  CreateName(name, 128, "/data/   ", "dat   ", kMarch14);
  EXPECT_EQ("/data/06031406.dat", name);
  // A name that fills the field exactly fits.
  CreateName(name, 18, "/data/", "dat", kMarch14);
  EXPECT_EQ("/data/06031406.dat", name);
}

TEST(CreateName, RootTooLong) {
  const std::string root(120, 'r');
  const std::string expected =
      ExactRegex("\n Root too long. \nSUBROUTINE CreateName; Module ModuleEnterData. ERR01.\n");
  TAVRO_EXPECT_STOP(
      {
        std::string name;
        CreateName(name, 128, root, "dat", kMarch14);  // 120 + 9 + 3 > 128
      },
      expected);
  TAVRO_EXPECT_STOP(
      {
        std::string name;
        CreateName(name, 17, "/data/", "dat", kMarch14);  // one short of the 18 characters needed
      },
      expected);
}

}  // namespace
}  // namespace tavro
