// The property catalogue: its fixed entries, the name and number lookups, the particulate set and the
// location codes of gridded fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "global_data/property_catalogue.hpp"
#include "support/capture.hpp"

namespace tavro {
namespace {

// Positions are pinned as well as contents, so an entry inserted or moved in the middle shifts the
// later spot checks and fails here. Index 285 is the last of the 286 entries.
TEST(PropertyCatalogue, EntriesInCatalogueOrder) {
  const auto catalogue = PropertyCatalogue();
  // An assertion rather than an expectation: the spot checks below index the list up to 285 and
  // must not run on a shorter one.
  ASSERT_EQ(286u, catalogue.size());
  struct Position {
    std::size_t index;
    std::int32_t number;
    std::string_view name;
  };
  // Spot checks along the list, including both ends and the entries whose numbers break the running order.
  const Position positions[] = {{0, 1, "temperature"},
                                {2, 0, "density"},
                                {16, 5030, "semi-labile dissolved organic carbon"},
                                {59, 78, "T90"},
                                {104, 99, "velocity W"},
                                {163, 607, "wind modulos"},
                                {176, 2008, "pH"},
                                {179, 2011, "algae_1"},
                                {244, 3004, "D50"},
                                {284, 9104, "cohesive sediment coarse"},
                                {285, -9999999, "No name"}};
  for (const Position& p : positions) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ(p.number, catalogue[p.index].number);
    EXPECT_EQ(p.name, catalogue[p.index].name);
  }
  // Every entry is found by its name, and its number names it back.
  for (const PropertyEntry& entry : catalogue) {
    SCOPED_TRACE(entry.name);
    // The round trip needs names and numbers to be unique. If two entries shared a number,
    // PropertyNameOf could give just one name for it, and the comparison would fail for the other
    // entry.
    EXPECT_EQ(entry.number, GetPropertyIDNumber(entry.name));
    std::string name;
    PropertyNameOf(entry.number, name);
    // PropertyNameOf fills the name with trailing blanks up to PropertyNameLength. The padding
    // here is an unsigned difference, so a catalogue name must not be longer than that length.
    EXPECT_EQ(std::string(entry.name) + std::string(PropertyNameLength - entry.name.size(), ' '), name);
  }
}

TEST(PropertyCatalogue, NameLookups) {
  EXPECT_EQ(2, GetPropertyIDNumber("salinity"));
  EXPECT_EQ(2, GetPropertyIDNumber("salinity      "));  // trailing blanks do not count
  EXPECT_EQ(0, GetPropertyIDNumber("density"));
  EXPECT_EQ(-9999999, GetPropertyIDNumber("No name"));

  // The 123 is a marker: a successful lookup must overwrite it with 26, and a failed one must
  // leave it as it was.
  std::int32_t number = 123;
  EXPECT_TRUE(IsKnownPropertyName("dissolved oxygen percent saturation ", &number));
  EXPECT_EQ(26, number);
  EXPECT_TRUE(IsKnownPropertyName("velocity U"));
  number = 123;
  // Near misses: case counts, leading blanks count, a shortened name does not match, and a tab is
  // not a trailing blank.
  for (const char* unknown : {"Salinity", " salinity", "velocity u", "salinit", "", "temperature\t"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(IsKnownPropertyName(unknown, &number));
    EXPECT_EQ(123, number);  // left alone
  }

  // An unknown number does not stop, unlike an unknown name given to GetPropertyIDNumber. The
  // caller's text stays untouched and is not padded either.
  std::string name = "passed in";
  PropertyNameOf(12345, name);
  EXPECT_EQ("passed in", name);
}

TEST(PropertyCatalogue, UnknownNameStops) {
  TAVRO_EXPECT_STOP({ GetPropertyIDNumber("Salinity"); },
                    "^ Unknown property\nGetPropertyIDNumber - ModuleGlobalData - ERR01\n$");
}

TEST(PropertyCatalogue, DuplicatesStopTheCheck) {
  const PropertyEntry unique[] = {{1, "a"}, {2, "b"}, {3, "c"}};
  CheckPropertyListUnique(unique);  // returns

  // The repeated name stands first and last, so comparing neighbours alone would miss it. A
  // repeated number below stops with the same message.
  const PropertyEntry sameName[] = {{1, "a"}, {2, "b"}, {3, "a"}};
  TAVRO_EXPECT_STOP(CheckPropertyListUnique(sameName), "^ConstructPropList - GlobalData, ERR01\n$");
  const PropertyEntry sameNumber[] = {{1, "a"}, {2, "b"}, {2, "c"}};
  TAVRO_EXPECT_STOP(CheckPropertyListUnique(sameNumber), "^ConstructPropList - GlobalData, ERR01\n$");
}

TEST(PropertyCatalogue, ParticulateSetIsExactlyThe56Numbers) {
  // The 21 numbers listed here plus runs of 8, 10 and 17 make 56. The size check after the loops
  // fails if a run overlaps the list, since a set drops duplicates.
  std::set<std::int32_t> expected = {3,   11,  12,  13,   23,   53,   57,   59,   66,   67,  101,
                                     106, 107, 804, 2001, 2002, 2005, 2041, 9102, 9103, 9104};
  for (std::int32_t n = 69; n <= 76; ++n) expected.insert(n);
  for (std::int32_t n = 2011; n <= 2020; ++n) expected.insert(n);
  for (std::int32_t n = 5001; n <= 5017; ++n) expected.insert(n);
  ASSERT_EQ(56u, expected.size());

  EXPECT_FALSE(IsParticulateProperty(4));     // zooplankton
  EXPECT_TRUE(IsParticulateProperty(5017));   // flagellates chlorophyll
  EXPECT_FALSE(IsParticulateProperty(5018));  // microzooplankton carbon

  // Over every catalogue number and the whole range the numbers live in.
  std::set<std::int32_t> candidates;
  // The catalogue numbers are added separately because -9999999 lies outside the range of the next
  // loop.
  for (const PropertyEntry& entry : PropertyCatalogue()) candidates.insert(entry.number);
  for (std::int32_t n = -10; n <= 10000; ++n) candidates.insert(n);
  for (const std::int32_t n : candidates) EXPECT_EQ(expected.count(n) == 1, IsParticulateProperty(n)) << n;
}

TEST(PropertyCatalogue, TranslateTypeZUV) {
  // Either case is accepted and trailing blanks are ignored.
  const std::pair<const char*, std::int32_t> cases[] = {{"Z", TypeZ}, {"z", TypeZ},   {"U", TypeU},
                                                        {"u", TypeU}, {"V  ", TypeV}, {"v", TypeV}};
  for (const auto& [code, expected] : cases) EXPECT_EQ(expected, TranslateTypeZUV(code)) << code;
  // The numeric values are pinned as well, so reordering the constants fails here even though the
  // translation would still agree with itself.
  EXPECT_EQ(1, TypeZ);
  EXPECT_EQ(2, TypeU);
  EXPECT_EQ(3, TypeV);
}

TEST(PropertyCatalogue, InvalidTypeZUVStops) {
  // A leading blank, a second letter and an empty code each stop: the whole code has to match, not
  // just its first letter.
  for (const char* code : {"W", " U", "ZU", ""}) {
    SCOPED_TRACE(code);
    TAVRO_EXPECT_STOP({ TranslateTypeZUV(code); },
                      "^ Invalid type ZUV\nTranslateTypeZUV - ModuleGlobalData - ERR01\n$");
  }
}

}  // namespace
}  // namespace tavro
