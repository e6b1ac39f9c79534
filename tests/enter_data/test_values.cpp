// Keyword values: the line scanner, the keyword search, every GetData variant, the used-keywords log and the
// output instants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "enter_data_fixture.hpp"
#include "support/capture.hpp"
#include "support/fresh_state.hpp"

namespace tavro {
namespace {

using test::ByKeyword;
using test::ByLine;
using test::EnterDataTest;
using test::ExactRegex;
using test::LogRow;

// The stop's output is matched in the order it is printed: the console lines first, then the
// message. Callers give the console lines with their own line ends and the message without one,
// because the closing line end is added here.
std::string StopExpected(std::string_view consoleLines, std::string_view message) {
  return ExactRegex(std::string(consoleLines) + std::string(message) + "\n");
}

// Positions count columns from 1, so the colon of "KEY : value" is at 5, and 0 means that no
// delimiter was found. Without a colon the first blank takes its place, and a short line counts as
// padded: "NOCOLON" has 7 characters, so its blank is at 8. The flag tells a colon from such a
// blank, yet a drive path's colon sets it to true as well.
TEST(ScanLineTest, DelimiterPositions) {
  struct Case {
    std::string line;
    std::int32_t position;
    bool found;
  };
  const std::vector<Case> cases = {
      {"KEY : value", 5, true},
      {"KEY:value", 4, true},
      {"IN_FILE : C:\\data\\bathy.dat", 9, true},  // only the first ":" counts
      {"C:\\data\\bathy.dat rest", 18, true},      // ":\" is no delimiter: the first blank takes its place
      {"C:/data/bathy.dat", 18, true},             // no blank: the padding blank after the text
      {"NOCOLON value", 8, false},
      {"NOCOLON", 8, false},
      {"", 1, false},
      {" TABBED : 1", 9, true},
      {std::string(256, 'z'), 0, false},  // no blank anywhere in the 256 columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starting from the opposite of the expected answer makes a scan that never writes the flag
    // fail.
    bool found = !c.found;
    EXPECT_EQ(enter_data::ScanLine(c.line, &found), c.position);
    EXPECT_EQ(found, c.found);
  }
}

// A colon in the last place leaves no value to read, so the scan stops the program instead of
// returning position 5. The offending line is echoed for the user to find it.
TEST(ScanLineTest, ColonAtTheEndOfTheLineStops) {
  TAVRO_EXPECT_STOP({ enter_data::ScanLine("KEY :"); },
                    StopExpected(" Found : at the end of line.\n Line: KEY :\n",
                                 "Subroutine ScanLine; Module ModuleEnterData. ERR01."));
}

// The split behind ScanLine, as the filter's options scanner uses it to say where a value came from: the
// same delimiter, the keyword and value parts, and what kind of colon the line holds. It never stops.
TEST(SplitKeywordLineTest, PartsAndColonKindsOfEachLineShape) {
  // The delimiter belongs to neither part, and the blanks around it stay: "KEY : value" gives "KEY
  // " and " value". A caller that wants bare words has to trim them itself.
  struct Case {
    std::string line;
    std::int32_t position;
    std::string keyword;
    std::string value;
    // The three flags are independent facts about the line. pathColon comes with hasColon, since a
    // drive path does hold a colon, while endsWithColon stays false for "C:/" because the slash
    // follows the colon.
    bool hasColon, pathColon, endsWithColon;
  };
  const std::vector<Case> cases = {
      {"KEY : value", 5, "KEY ", " value", true, false, false},
      {"KEY:a:b", 4, "KEY", "a:b", true, false, false},  // only the first ":" delimits
      {"IN_FILE : C:\\data\\bathy.dat", 9, "IN_FILE ", " C:\\data\\bathy.dat", true, false, false},
      {"C:\\data\\bathy.dat rest", 18, "C:\\data\\bathy.dat", "rest", true, true, false},
      {"C:/data/bathy.dat", 18, "C:/data/bathy.dat", "", true, true, false},
      {"NOCOLON value", 8, "NOCOLON", "value", false, false, false},
      {"KEY :", 5, "KEY ", "", true, false, true},  // the reader stops on it; the split does not
      {"C:/", 4, "C:/", "", true, true, false},     // a path's colon does not end the line
      {"", 1, "", "", false, false, false},
      {std::string(256, 'z'), 0, "", std::string(256, 'z'), false, false,
       false},  // the whole line is the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const KeywordLineSplit split = SplitKeywordLine(c.line);
    EXPECT_EQ(split.position, c.position);
    // ScanLine must agree with the split on the position wherever it returns at all. A line ending
    // in its colon is left out, as ScanLine would throw a stop there and end the test.
    if (!c.endsWithColon) {
      EXPECT_EQ(enter_data::ScanLine(c.line), c.position);
    }
    EXPECT_EQ(split.keyword, c.keyword);
    EXPECT_EQ(split.value, c.value);
    EXPECT_EQ(split.hasColon, c.hasColon);
    EXPECT_EQ(split.pathColon, c.pathColon);
    EXPECT_EQ(split.endsWithColon, c.endsWithColon);
  }
}

// Keeps one loaded buffer for the keyword table below. Its lines hold the shapes a search can
// confuse: a repeated keyword, blanks inside a keyword, colons inside values, a path in the
// keyword's place and a leading tab.
class KeywordSearchTest : public EnterDataTest {
 protected:
  void SetUp() override {
    EnterDataTest::SetUp();
    m_id = Load(
        "DUP            : first\n"
        "DUP            : second\n"
        "MixedCase      : mixed\n"
        "INNER BLANK KEY   :   value with  blanks   \n"
        "IN_FILE        : C:\\data\\bathy.dat\n"
        "OUT_FILE:D:/results/out.dat\n"
        "C:/tools/run.exe  argument\n"
        "\tTABBED       : hidden\n"
        "URL            : http://host/path\n"
        "A[B            : bracket\n");
  }
  // 0 is not the ID of a live instance, so a read made before the load would return
  // STATUS_NOT_CONSTRUCTED instead of reaching another buffer.
  std::int32_t m_id = 0;
};

// A keyword that is not found is no error for a string: the status is still STATUS_OK, the value
// becomes twelve asterisks and only the flag, 0 instead of 1, tells the caller.
TEST_F(KeywordSearchTest, StringValuesByKeyword) {
  struct Case {
    const char* keyword;
    bool caseSensitive;
    const char* value;
    std::int32_t flag;
  };
  const std::vector<Case> cases = {
      {"DUP", true, "first", 1},     // the first occurrence wins
      {"DUP   ", true, "first", 1},  // trailing blanks of the searched keyword are ignored
      {"MIXEDCASE", false, "mixed", 1},
      {"MIXEDCASE", true, "************", 0},
      {"mixedcase", false, "mixed", 1},
      {"INNER BLANK KEY", true, "value with  blanks", 1},
      {"IN_FILE", true, "C:\\data\\bathy.dat", 1},  // a drive path after the delimiter is read whole
      {"OUT_FILE", true, "D:/results/out.dat", 1},
      {"C:/tools/run.exe", true, "argument", 1},  // a path at the start stays the first word
      {"URL", true, "http://host/path", 1},
      {"TABBED", true, "************", 0},  // stored with a leading blank
      {" TABBED", true, "hidden", 1},       // leading blanks of the keyword are not removed
      {"ABSENT", true, "************", 0},
      {"a[b", false, "bracket", 1},
      {"a{b", false, "************", 0},  // only A-Z fold: "[" is not the capital of "{"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    GetDataOptions options = ByKeyword(c.keyword);
    options.caseSensitive = c.caseSensitive;
    // Neither "stale" nor the flag's -1 is a possible result in this table, so a read that leaves
    // its outputs untouched cannot pass for a keyword that was missing.
    std::string value = "stale";
    std::int32_t flag = -1;
    EXPECT_EQ(GetData(value, m_id, flag, options), STATUS_OK);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST_F(EnterDataTest, ABrokenLineStopsEvenBeforeTheSearchedKeyword) {
  const std::int32_t id = Load("A : 1\nBROKEN :\nTARGET : 2\n");
  // A search that ends before the broken line never sees it.
  std::int32_t first = 0;
  std::int32_t firstFlag = 0;
  EXPECT_EQ(GetData(first, id, firstFlag, ByKeyword("A")), STATUS_OK);
  EXPECT_EQ(first, 1);
  TAVRO_EXPECT_STOP(
      {
        std::int32_t value = 0;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("TARGET"));
      },
      StopExpected(" Found : at the end of line.\n Line: BROKEN :\n",
                   "Subroutine ScanLine; Module ModuleEnterData. ERR01."));
}

// The delimiter is checked only once the keyword matches. Here the first blank ends the word
// "NOCOLON", which equals the searched keyword, and then the absent colon stops the program. Lines
// without a colon that do not match are passed over, like the lone "word" in the Logicals test.
TEST_F(EnterDataTest, AKeywordLineWithoutColonStops) {
  const std::int32_t id = Load("A : 1\nNOCOLON 42\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t value = 0;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("NOCOLON"));
      },
      StopExpected(" Invalid delimiter between keyword and value.\n Line         = NOCOLON 42\n"
                   " Line Number  =            2\n File         = data.dat\n",
                   "Subroutine LookForLineInBlock; Module ModuleEnterData. ERR02."));
}

// The valid codes are 1 to 3, as SearchTypesCodes checks, so 4 is the first one past them. It
// stops the program even though keyword "A" is in the file.
TEST_F(EnterDataTest, AnUnknownSearchTypeStops) {
  const std::int32_t id = Load("A : 1\n");
  TAVRO_EXPECT_STOP(
      {
        std::int32_t value = 0;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("A", 4));
      },
      StopExpected("\n Error SearchType_ = 0. \n",
                   "Subroutine LookForLineInBlock; Module ModuleEnterData. ERR01."));
}

// A read needs exactly one way to find its line. Which error comes out depends on how many were
// given: ERR01 for none, ERR02 for two, whatever type of value is read.
TEST_F(EnterDataTest, NeitherOrBothOfKeywordAndLineNumberStop) {
  const std::int32_t id = Load("A : 1\n");
  struct Case {
    const char* variant;
    // Hides the value type of each GetData variant behind one signature, so that a single loop can
    // drive them all with the same options. The lambdas hold the instance ID by reference, which
    // is fine as the table does not outlive it.
    std::function<void(const GetDataOptions&)> read;
    const char* neither;
    const char* both;
  };
  const std::vector<Case> cases = {
      {"string",
       [&](const GetDataOptions& o) {
         std::string v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "GetData (ReadString_New); ModuleEnter_Data. ERR01.",
       "GetData (ReadString_New); ModuleEnter_Data. ERR02."},
      {"integer",
       [&](const GetDataOptions& o) {
         std::int32_t v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "GetData (ReadInteger_New); ModuleEnter_Data. ERR01.",
       "GetData (ReadInteger_New); ModuleEnter_Data. ERR02."},
      {"logical",
       [&](const GetDataOptions& o) {
         bool v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "GetData (ReadLogical_New); ModuleEnter_Data. ERR01.",
       "GetData (ReadLogical_New); ModuleEnter_Data. ERR02."},
      {"real",
       [&](const GetDataOptions& o) {
         float v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "GetData (ReadReal_New); ModuleEnter_Data. ERR01.",
       "GetData (ReadReal_New); ModuleEnter_Data. ERR02."},
      {"double",
       [&](const GetDataOptions& o) {
         double v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "GetData (ReadDble_New); ModuleEnter_Data. ERR01.",
       "GetData (ReadDble_New); ModuleEnter_Data. ERR02."},
      {"time",
       [&](const GetDataOptions& o) {
         DateTime v;
         std::int32_t f;
         GetData(v, id, f, o);
       },
       "Subroutine GetData (ReadTime); module ModuleEnterData. ERR01.",
       "Subroutine GetData (ReadTime); module ModuleEnterData. ERR02."},
      {"integer vector",
       [&](const GetDataOptions& o) {
         std::array<std::int32_t, 2> v;
         std::int32_t f;
         GetData(std::span<std::int32_t>(v), id, f, o);
       },
       "Error 01 ReadIntegerVector_New - ModuleEnter_Data",
       "Error 02 ReadIntegerVector_New - ModuleEnter_Data"},
      {"real vector",
       [&](const GetDataOptions& o) {
         std::array<float, 2> v;
         std::int32_t f;
         GetData(std::span<float>(v), id, f, o);
       },
       "Error 01 ReadRealVector_New - ModuleEnter_Data", "Error 02 ReadRealVector_New - ModuleEnter_Data"},
      {"double vector",
       [&](const GetDataOptions& o) {
         std::array<double, 2> v;
         std::int32_t f;
         GetData(std::span<double>(v), id, f, o);
       },
       "Error 01 ReadDbleVector_New - ModuleEnter_Data", "Error 02 ReadDbleVector_New - ModuleEnter_Data"},
  };
  GetDataOptions both = ByKeyword("A");
  both.bufferLineNumber = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    // Default options hold neither a keyword nor a line number, which makes them the "neither"
    // case without further setting.
    TAVRO_EXPECT_STOP(c.read(GetDataOptions{}), StopExpected("", c.neither));
    TAVRO_EXPECT_STOP(c.read(both), StopExpected("", c.both));
    // Whatever a variant's wording, its stop's code tells the two apart.
    for (const auto& [options, code] : {std::pair{GetDataOptions{}, "ERR01"}, std::pair{both, "ERR02"}}) {
      // Stays empty when nothing is thrown, so a read that returns normally fails the comparison
      // below instead of passing unnoticed.
      std::string got;
      try {
        c.read(options);
      } catch (const Stop& stop) {
        got = stop.code();
      }
      EXPECT_EQ(got, code);
    }
  }
}

// Follows one rule through the scalar types: the variable first gets its preset or the caller's
// default, and a readable value then replaces it. The flag reports whether the line was found and
// the status whether its text could be read, so a caller needs both.
TEST_F(EnterDataTest, ScalarNumbers) {
  const std::int32_t id = Load(
      "COUNT   : 42 and more\n"
      "WORD    : abc\n"
      "DECIMAL : 2.5\n"
      "REAL    : 1.5d3, 7\n"
      "NULL    : , 5\n"
      "SLASH   : / 5\n"
      "   -17.25   \n");

  std::int32_t flag = -1;
  std::int32_t integer = 0;
  EXPECT_EQ(GetData(integer, id, flag, ByKeyword("COUNT")), STATUS_OK);
  // Only the first item of the value is read, so the words after 42 do no harm.
  EXPECT_EQ(integer, 42);
  EXPECT_EQ(flag, 1);
  // An integer read does not cut 2.5 to 2: a decimal is as unreadable as a word. The flag is still
  // 1 because the keyword was found, and the value falls back to the preset instead of keeping the
  // 42 read before.
  for (const char* keyword : {"WORD", "DECIMAL"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(GetData(integer, id, flag, ByKeyword(keyword)), STATUS_VALUE_UNREADABLE);
    EXPECT_EQ(integer, -999999);
    EXPECT_EQ(flag, 1);
  }
  // A null value and a slash leave the preset, as a free-form read leaves its variable.
  EXPECT_EQ(GetData(integer, id, flag, ByKeyword("NULL")), STATUS_OK);
  EXPECT_EQ(integer, -999999);
  EXPECT_EQ(GetData(integer, id, flag, ByKeyword("SLASH")), STATUS_OK);
  EXPECT_EQ(integer, -999999);
  EXPECT_EQ(GetData(integer, id, flag, ByKeyword("MISSING")), STATUS_OK);
  EXPECT_EQ(integer, -999999);
  EXPECT_EQ(flag, 0);
  // The caller's default takes the place of the preset, but the flag remains 0, so the caller can
  // still tell a default of 12 from a 12 in the file.
  EXPECT_EQ(GetData(integer, id, flag, ByKeyword("MISSING"), 12), STATUS_OK);
  EXPECT_EQ(integer, 12);

  float real = 0.0f;
  EXPECT_EQ(GetData(real, id, flag, ByKeyword("REAL")), STATUS_OK);
  // The Fortran exponent letter d is accepted and the comma ends the item: "1.5d3, 7" gives 1.5 x
  // 1000 = 1500, and the 7 is never reached.
  EXPECT_EQ(real, 1500.0f);
  // A read by line number takes the whole line as the value, with no keyword split off, so a bare
  // number between blanks is enough.
  EXPECT_EQ(GetData(real, id, flag, ByLine(7)), STATUS_OK);
  EXPECT_EQ(real, -17.25f);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(GetData(real, id, flag, ByKeyword("WORD")), STATUS_VALUE_UNREADABLE);
  EXPECT_EQ(real, -9.9e15f);
  EXPECT_EQ(GetData(real, id, flag, ByLine(1)), STATUS_VALUE_UNREADABLE);  // the keyword is part of the value
  // The buffer has 7 lines. A line number past its end comes back as an unreadable value and does
  // not stop the program.
  EXPECT_EQ(GetData(real, id, flag, ByLine(99)), STATUS_VALUE_UNREADABLE);

  double dble = 0.0;
  EXPECT_EQ(GetData(dble, id, flag, ByKeyword("MISSING")), STATUS_OK);
  // The double preset is the 32-bit real -9.9e15 widened to 64 bits, not the double nearest to
  // -9.9e15. Code that tests for the preset has to compare with this widened value, which is
  // 524730368 away from -9.9e15.
  EXPECT_EQ(dble, -9899999475269632.0);
  EXPECT_EQ(GetData(dble, id, flag, ByKeyword("DECIMAL")), STATUS_OK);
  EXPECT_EQ(dble, 2.5);
  EXPECT_EQ(GetData(dble, id, flag, ByKeyword("MISSING"), 0.125), STATUS_OK);
  EXPECT_EQ(dble, 0.125);
}

// The variants differ in what they touch before they look at the instance. The string read leaves
// both value and flag, the logical read clears the flag only, and the time read resets value and
// flag together.
TEST_F(EnterDataTest, NotLiveInstancesAreReportedAndValuesLeftAlone) {
  std::string text = "kept";
  std::int32_t flag = 7;
  EXPECT_EQ(GetData(text, 0, flag, ByKeyword("A")), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(flag, 7);
  bool logical = true;
  EXPECT_EQ(GetData(logical, 0, flag, ByKeyword("A")), STATUS_NOT_CONSTRUCTED);
  EXPECT_TRUE(logical);
  EXPECT_EQ(flag, 0);  // the logical and time variants clear the flag first
  DateTime time{2006, 1, 1, 0, 0, 0};
  // The logical read has just cleared the flag. A nonzero value is put back so that the clearing
  // done by the time read can be seen.
  flag = 7;
  EXPECT_EQ(GetData(time, 0, flag, ByKeyword("A")), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(time, DateTime{});
  EXPECT_EQ(flag, 0);
}

// The number decides: 0 is false, 1 is true, and words after it are ignored. Text that is no
// number gives false with STATUS_VALUE_UNREADABLE, while a number other than those two is taken as
// a mistake in the file and stops the program.
TEST_F(EnterDataTest, Logicals) {
  const std::int32_t id = Load(
      "ON    : 1\n"
      "OFF   : 0 trailing words\n"
      "WORD  : yes\n"
      "TWO   : 2\n"
      "word\n");
  struct Case {
    GetDataOptions options;
    std::optional<bool> defaultValue;
    bool value;
    std::int32_t flag;
    Status status;
  };
  const std::vector<Case> cases = {
      {ByKeyword("ON"), std::nullopt, true, 1, STATUS_OK},
      {ByKeyword("OFF"), true, false, 1, STATUS_OK},
      {ByKeyword("WORD"), std::nullopt, false, 1, STATUS_VALUE_UNREADABLE},  // no longer read as true
      {ByLine(5), std::nullopt, false, 1, STATUS_VALUE_UNREADABLE},
      {ByKeyword("MISSING"), std::nullopt, false, 0, STATUS_OK},
      {ByKeyword("MISSING"), true, true, 0, STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.keyword.value_or("by line"));
    // The opposite of the expected value goes in, so that each row proves the read wrote its
    // result, including the false of a missing keyword without a default.
    bool value = !c.value;
    std::int32_t flag = -1;
    EXPECT_EQ(GetData(value, id, flag, c.options, c.defaultValue), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(flag, c.flag);
  }
  // 2 is readable as a number, so it gets past the check that returns STATUS_VALUE_UNREADABLE for
  // "yes" and fails the one for 0 or 1.
  TAVRO_EXPECT_STOP(
      {
        bool value = false;
        std::int32_t flag = 0;
        GetData(value, id, flag, ByKeyword("TWO"));
      },
      StopExpected("\n Value in front of a logical keyword must be 0 or 1.\n Keyword: TWO\n",
                   "Subroutine GetData (ReadLogical_New); module ModuleEnterData. ERR03."));
}

// The capacity plays the part of a fixed-length field. Trailing blanks do not count against it:
// "abcdef   " is 9 characters in the file but needs only 6.
TEST_F(EnterDataTest, StringLengthAgainstTheCallersField) {
  const std::int32_t id = Load("NAME : abcdef   \n");
  GetDataOptions options = ByKeyword("NAME");
  std::string value;
  std::int32_t flag = 0;
  options.capacity = 6;
  EXPECT_EQ(GetData(value, id, flag, options), STATUS_OK);
  EXPECT_EQ(value, "abcdef");

  // The preset and a default are cut to the field; the default loses its trailing blanks.
  options.keyword = "MISSING";
  // One less than the 6 characters of "abcdef". The twelve asterisks of the preset are cut to five
  // here, and "longer default" to "longe", both with STATUS_OK.
  options.capacity = 5;
  EXPECT_EQ(GetData(value, id, flag, options), STATUS_OK);
  EXPECT_EQ(value, "*****");
  EXPECT_EQ(GetData(value, id, flag, options, std::string_view("ab   ")), STATUS_OK);
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(GetData(value, id, flag, options, std::string_view("longer default")), STATUS_OK);
  EXPECT_EQ(value, "longe");

  options.keyword = "NAME";
  // A value that comes from the file is never shortened to fit: six characters for a field of five
  // stop the program. Cutting it quietly, as is done with a default, could turn a file name into
  // another one.
  TAVRO_EXPECT_STOP(GetData(value, id, flag, options),
                    StopExpected("", "GetData (ReadString_New); ModuleEnter_Data. ERR04."));
}

// The line is not split at its colon, so keyword and delimiter are part of the result. Only the
// blanks at the two ends go.
TEST_F(EnterDataTest, StringByLineNumberIsTheWholeLine) {
  const std::int32_t id = Load("  KEY : value : more  \n");
  std::string value;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, id, flag, ByLine(1)), STATUS_OK);
  EXPECT_EQ(value, "KEY : value : more");
  EXPECT_EQ(flag, 1);
}

// A date needs six readable numbers, and the seconds may have a fraction. Anything less counts as
// unreadable as a whole.
TEST_F(EnterDataTest, DateTimes) {
  const std::int32_t id = Load(
      "START : 2006 3 14 6 30 15.5\n"
      "BAD   : 2006 3 x 6 30 0\n"
      "SHORT : 2006 3 14\n");
  DateTime value;
  std::int32_t flag = 0;
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("START")), STATUS_OK);
  EXPECT_EQ(value, (DateTime{2006, 3, 14, 6, 30, 15.5f}));
  EXPECT_EQ(flag, 1);
  for (const char* keyword : {"BAD", "SHORT"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(GetData(value, id, flag, ByKeyword(keyword)), STATUS_VALUE_UNREADABLE);
    // The date is cleared rather than left half read: 2006 and 3 can be read from BAD before the
    // "x", yet neither they nor the START date of the previous read remain.
    EXPECT_EQ(value, DateTime{});
  }
  const DateTime fallback{2000, 1, 1, 0, 0, 0};
  EXPECT_EQ(GetData(value, id, flag, ByKeyword("MISSING"), fallback), STATUS_OK);
  EXPECT_EQ(value, fallback);
  EXPECT_EQ(flag, 0);
}

// Two counts have to agree. The words, separated by blanks, are compared with the size of the
// span, and the values come from a list read in which commas separate too. A wrong word count
// gives STATUS_VALUE_UNREADABLE but keeps the values read so far, while a list read that fails or
// runs out gives STATUS_UNFINISHED with flag 1.
TEST_F(EnterDataTest, VectorsFollowTheWordCount) {
  struct Case {
    const char* value;
    std::int32_t flag;
    Status status;
    std::array<float, 3> values;
  };
  constexpr float kPreset = -9.9e15f;
  // "1 , 2" shows the difference between the counts: the lone comma makes a third word, so the
  // word check passes for a span of 3, but the list read finds only the values 1 and 2 and runs
  // out. "1,2,3" is the reverse, three values in one word, and only the first is stored.
  const std::vector<Case> cases = {
      {"1 2 3", 3, STATUS_OK, {1, 2, 3}},
      {"1 2 3 4", 3, STATUS_VALUE_UNREADABLE, {1, 2, 3}},            // too many words
      {"1 2", 2, STATUS_VALUE_UNREADABLE, {1, 2, kPreset}},          // too few
      {"1,2,3", 1, STATUS_VALUE_UNREADABLE, {1, kPreset, kPreset}},  // one word: commas do not count
      {"1, 2, 3", 3, STATUS_OK, {1, 2, 3}},
      {"1 x 3", 1, STATUS_UNFINISHED, {1, kPreset, kPreset}},  // a read error ends the read
      {"1 , 2", 1, STATUS_UNFINISHED, {1, 2, kPreset}},        // three words, two values
      {"1 2 /", 3, STATUS_OK, {1, 2, kPreset}},                // a slash ends the list without error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row loads its own file, so the state left by the previous row's instance is cleared
    // first.
    test::ResetProcessState();
    const std::int32_t id = Load(std::string("V : ") + c.value + "\n" + c.value + "\n");
    for (const GetDataOptions& options : {ByKeyword("V"), ByLine(2)}) {
      // Zero is not the preset, so the elements expected as -9.9e15 show that the read filled the
      // whole span before storing any value.
      std::array<float, 3> values{};
      std::int32_t flag = -1;
      EXPECT_EQ(GetData(std::span<float>(values), id, flag, options), c.status);
      EXPECT_EQ(flag, c.flag);
      EXPECT_EQ(values, c.values);
    }
  }
}

// The status of a missing vector depends on its type: integers return STATUS_KEYWORD_MISSING,
// reals and doubles STATUS_OK. A caller that reads reals has to look at the flag to notice that
// nothing was found.
TEST_F(EnterDataTest, MissingVectors) {
  const std::int32_t id = Load("OTHER : 1\n");
  std::int32_t flag = -1;
  std::array<std::int32_t, 2> integers{};
  EXPECT_EQ(GetData(std::span<std::int32_t>(integers), id, flag, ByKeyword("MISSING")),
            STATUS_KEYWORD_MISSING);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(integers, (std::array<std::int32_t, 2>{-999999, -999999}));
  // A single default fills the whole vector, and it also turns the integer status into STATUS_OK.
  EXPECT_EQ(GetData(std::span<std::int32_t>(integers), id, flag, ByKeyword("MISSING"), 4), STATUS_OK);
  EXPECT_EQ(integers, (std::array<std::int32_t, 2>{4, 4}));

  std::array<float, 2> reals{};
  EXPECT_EQ(GetData(std::span<float>(reals), id, flag, ByKeyword("MISSING")), STATUS_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(reals, (std::array<float, 2>{-9.9e15f, -9.9e15f}));
  std::array<double, 2> doubles{};
  EXPECT_EQ(GetData(std::span<double>(doubles), id, flag, ByKeyword("MISSING")), STATUS_OK);
  EXPECT_EQ(doubles, (std::array<double, 2>{-9899999475269632.0, -9899999475269632.0}));
  EXPECT_EQ(GetData(std::span<double>(doubles), id, flag, ByKeyword("MISSING"), 0.5), STATUS_OK);
  EXPECT_EQ(doubles, (std::array<double, 2>{0.5, 0.5}));
}

// Pins the numbers behind the search types, since callers may hold them as plain integers: 1
// searches the file, 2 the current block and 3 a block inside that block.
TEST_F(EnterDataTest, SearchTypesCodes) {
  std::int32_t file = 0;
  std::int32_t block = 0;
  std::int32_t blockInBlock = 0;
  GetSearchTypes(&file, &block, &blockInBlock);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(block, 2);
  EXPECT_EQ(blockInBlock, 3);
}

TEST_F(EnterDataTest, EveryKeywordLookupIsLoggedButNoLineRead) {
  // The logs must be started before the reads, as the comparison at the end expects a row for each
  // keyword lookup from the first one on.
  StartLogs();
  const std::int32_t id = Load(
      "NAME       : some file.dat\n"
      "COUNT      : 42\n"
      "RADIUS     : 1.5\n"
      "SWITCH     : 1\n"
      "LIST       : 1 2 3\n"
      "START      : 2006 3 14 6 30 0\n"
      "7.5\n");
  std::int32_t flag = 0;
  std::string text;
  GetDataOptions options = ByKeyword("NAME");
  options.clientName = "ReadOptions";
  // Shows up as "NO " in the last column of the NAME row. The other lookups keep the
  // case-sensitive setting and show "YES".
  options.caseSensitive = false;
  ASSERT_EQ(GetData(text, id, flag, options, std::string_view("default.dat")), STATUS_OK);
  ASSERT_EQ(GetData(text, id, flag, ByKeyword("ABSENT")), STATUS_OK);
  std::int32_t integer = 0;
  ASSERT_EQ(GetData(integer, id, flag, ByKeyword("COUNT"), 3), STATUS_OK);
  float real = 0.0f;
  ASSERT_EQ(GetData(real, id, flag, ByKeyword("RADIUS")), STATUS_OK);
  ASSERT_EQ(GetData(real, id, flag, ByLine(7)), STATUS_OK);  // not logged
  bool logical = false;
  ASSERT_EQ(GetData(logical, id, flag, ByKeyword("SWITCH"), false), STATUS_OK);
  std::array<std::int32_t, 3> list{};
  ASSERT_EQ(GetData(std::span<std::int32_t>(list), id, flag, ByKeyword("LIST")), STATUS_OK);
  DateTime start;
  ASSERT_EQ(GetData(start, id, flag, ByKeyword("START")), STATUS_OK);
  double dble = 0.0;
  // RADIUS is in the file, but no block has been selected, so a search within the block does not
  // find it. The default 0.25 therefore fills both the default and the value column of the last
  // row.
  ASSERT_EQ(GetData(dble, id, flag, ByKeyword("RADIUS", FromBlock), 0.25), STATUS_OK);

  const std::string expected =
      LogRow("NAME", "ReadOptions", "default.dat", "From File", "some file.dat", "NO ") + "\n" +
      LogRow("ABSENT", "Unknown Client", "Do not have", "From File", "************", "YES") + "\n" +
      LogRow("COUNT", "Unknown Client", "3", "From File", "42", "YES") + "\n" +
      LogRow("RADIUS", "Unknown Client", "Do not have", "From File", "1.500000", "YES") + "\n" +
      LogRow("SWITCH", "Unknown Client", "FALSE", "From File", "TRUE", "YES") + "\n" +
      LogRow("LIST", "Unknown Client", "Do not have", "From File", "1           2           3", "YES") +
      "\n" +
      LogRow("START", "Unknown Client", "Do not have", "From File",
             "2006.000       3.000000       14.00000       6.000000       30.00000       0.000000", "YES") +
      "\n" +
      LogRow("RADIUS", "Unknown Client", "0.25000000000000000", "From Block", "0.25000000000000000", "YES") +
      "\n";
  EXPECT_EQ(KeywordLog(), expected);
}

// double_list_text.txt holds "value|text" lines written by gfortran (make_double_list_text.f90 beside it):
// the value as a keyword file gives it and the list-directed write of it as a 64-bit real. The used-keywords
// log must show that text for the value read and for a default.
TEST_F(EnterDataTest, DoublesAreLoggedAsAListWriteRendersThem) {
  std::ifstream table(std::string(TAVRO_TEST_DATA_DIR) + "/enter_data/double_list_text.txt");
  ASSERT_TRUE(table.good());
  // Each pair holds the number as the file will give it and the text the log must show for it.
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::string row; std::getline(table, row);) {
    const std::size_t bar = row.find('|');
    ASSERT_NE(bar, std::string::npos) << row;
    rows.emplace_back(row.substr(0, bar), row.substr(bar + 1));
  }
  // Guards against a table that opens but is empty or cut short, with which the loops below would
  // have next to nothing to compare.
  ASSERT_GT(rows.size(), 10u);

  StartLogs();
  // Keywords X0, X1, ...; appended piece by piece (GCC 12 at -O3 reports a false -Wrestrict overlap for
  // `"X" + std::to_string(n)`).
  const auto keywordOf = [](std::size_t n) { return std::string("X").append(std::to_string(n)); };
  std::string content;
  // One keyword line per table row. The number is copied as text, without a conversion here, so
  // that the module's own reader is what turns it into a double.
  for (std::size_t n = 0; n < rows.size(); ++n)
    content.append(keywordOf(n)).append(" : ").append(rows[n].first).append("\n");
  const std::int32_t id = Load(content);
  std::string expected;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const std::string keyword = keywordOf(n);
    double value = 0.0;
    std::int32_t flag = 0;
    ASSERT_EQ(GetData(value, id, flag, ByKeyword(keyword)), STATUS_OK) << rows[n].first;
    expected += LogRow(keyword, "Unknown Client", "Do not have", "From File", rows[n].second, "YES") + "\n";
    // The same value as the default of a missing keyword.
    ASSERT_EQ(GetData(value, id, flag, ByKeyword("MISSING"), value), STATUS_OK);
    // The keyword is missing, so the default is also the resulting value, and the same text has to
    // appear in both columns.
    expected +=
        LogRow("MISSING", "Unknown Client", rows[n].second, "From File", rows[n].second, "YES") + "\n";
  }
  EXPECT_EQ(KeywordLog(), expected);
}

// The notice depends on three things together: the keyword is missing, the caller gave a
// description, and there is no default to fall back on.
TEST_F(EnterDataTest, AMissingKeywordWithADescriptionLeavesANotice) {
  StartLogs();
  const std::int32_t id = Load("OTHER : 1\n");
  GetDataOptions options = ByKeyword("IN_BATIM");
  options.text = "Grid File";
  std::string value;
  std::int32_t flag = 0;
  ASSERT_EQ(GetData(value, id, flag, options), STATUS_OK);
  EXPECT_EQ(value, "************");
  // With a default nothing is missing, so no notice.
  ASSERT_EQ(GetData(value, id, flag, options, std::string_view("grid.dat")), STATUS_OK);
  const std::string log = MessageLog();
  EXPECT_NE(log.find("\n\n\nGrid File\nKeyword: IN_BATIM not found\n\n"), std::string::npos) << log;
  // The first and the last match are the same one, so the text occurs exactly once and the second
  // read added no notice.
  EXPECT_EQ(log.find("not found"), log.rfind("not found"));
}

class OutputInstantsTest : public EnterDataTest {
 protected:
  // Reduces each instant to decimal hours, such as 2:15 to 2.25, to keep the expected lists short.
  // Day and seconds are dropped, which works only because the time window lies within one day and
  // the expected instants fall on whole minutes.
  static std::vector<float> Hours(const std::vector<DateTime>& times) {
    std::vector<float> hours;
    for (const DateTime& t : times) hours.push_back(t.hour + t.minute / 60.0f);
    return hours;
  }
  const DateTime m_begin{2006, 1, 1, 0, 0, 0};
  // Three and a half hours after the begin time, or 12600 seconds, the limit the offsets and
  // intervals below are measured against.
  const DateTime m_end{2006, 1, 1, 3, 30, 0};
};

// The last number is the repeating interval and those before it are offsets from the begin time.
// "0 1800 3600" gives 0 and 0.5 h, then steps of one hour from there: 1.5, 2.5 and 3.5. A step
// that would pass the end is replaced by the end itself, and one that lands on it, as with "0
// 12600", does not add it twice.
TEST_F(OutputInstantsTest, OffsetsThenARepeatingIntervalClampedToTheEnd) {
  struct Case {
    const char* line;
    bool on;
    std::vector<float> hours;
  };
  const std::vector<Case> cases = {
      {"OUTPUT_TIME : 3600", true, {0, 1, 2, 3, 3.5f}},  // one value: from the begin time, every hour
      {"OUTPUT_TIME : 0 3600", true, {0, 1, 2, 3, 3.5f}},
      {"OUTPUT_TIME : 0 1800 3600", true, {0, 0.5f, 1.5f, 2.5f, 3.5f}},
      {"OUTPUT_TIME : 1800 6300", true, {0.5f, 2.25f, 3.5f}},  // 2.25 + 1.75 h passes the end
      {"OUTPUT_TIME : 0 12600", true, {0, 3.5f}},
      // Steps that pass the end at once, whatever their size, end the list there.
      {"OUTPUT_TIME : 0 1e30", true, {0, 3.5f}},
      {"OUTPUT_TIME : 1e30", true, {0, 3.5f}},
      {"OUTPUT_TIME : 0 Inf", true, {0, 3.5f}},
      {"OUTPUT_TIME : 0 NaN", true, {0, 3.5f}},
      {"OUTPUT_TIME : 0", false, {}},
      {"OTHER_KEY : 3600", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::ResetProcessState();
    const std::int32_t id = Load(std::string(c.line) + "\n");
    std::vector<DateTime> times;
    // Turned the wrong way round, and the count set to -1, so that the rows without output also
    // prove that both were written.
    bool on = !c.on;
    std::int32_t count = -1;
    ASSERT_EQ(ReadOutputInstants(id, m_begin, m_end, "OUTPUT_TIME", FromFile, times, on, count), STATUS_OK);
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(count, static_cast<std::int32_t>(c.hours.size()));
    EXPECT_EQ(Hours(times), c.hours);
    // The list is empty when output is off, and back() may not be called on an empty vector.
    if (!times.empty()) {
      // Compares the full date, where the hours above leave out day and seconds: the last instant
      // must be the end time itself and not a sum that comes close to it.
      EXPECT_EQ(times.back(), m_end);
    }
  }
}

// The times are checked before any output is written. Refusal is a returned status, not a stop, so
// the caller can report it in its own terms.
TEST_F(OutputInstantsTest, UnsetOrReversedTimesAreRefused) {
  const std::int32_t id = Load("OUTPUT_TIME : 3600\n");
  std::vector<DateTime> times;
  bool on = false;
  std::int32_t count = -1;
  EXPECT_EQ(ReadOutputInstants(id, m_end, m_begin, "OUTPUT_TIME", FromFile, times, on, count),
            STATUS_UNFINISHED);
  EXPECT_EQ(ReadOutputInstants(id, DateTime{}, m_end, "OUTPUT_TIME", FromFile, times, on, count),
            STATUS_UNFINISHED);
  // Still the starting value after two refused calls, so a caller must check the status before it
  // uses the count.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(ReadOutputInstants(0, m_begin, m_end, "OUTPUT_TIME", FromFile, times, on, count),
            STATUS_NOT_CONSTRUCTED);
}

// 20000 s lies past the 12600 s of the window. Unlike an interval that is too long, which is
// clamped to the end, an offset out of range stops the program.
TEST_F(OutputInstantsTest, AFirstOffsetAfterTheEndIsFatal) {
  const std::int32_t id = Load("OUTPUT_TIME : 20000 3600\n");
  TAVRO_EXPECT_STOP(
      {
        std::vector<DateTime> times;
        bool on = false;
        std::int32_t count = 0;
        ReadOutputInstants(id, m_begin, m_end, "OUTPUT_TIME", FromFile, times, on, count);
      },
      StopExpected("\nFATAL; INTERNAL; OutPutTimeInternal - EnterData - ERR03.\n\n",
                   "Program stop anormaly. See Log file."));
}

TEST_F(OutputInstantsTest, AListTooLongToHoldIsFatal) {
  // 1e-30 s over three and a half hours would be about 1e34 instants.
  const std::int32_t id = Load("OUTPUT_TIME : 0 1e-30\n");
  // The interval is positive, so the steps do advance and the end would be reached in principle.
  // The length alone makes the list impossible, which has its own code, ERR04, apart from the
  // ERR03 of a late offset.
  TAVRO_EXPECT_STOP(
      {
        std::vector<DateTime> times;
        bool on = false;
        std::int32_t count = 0;
        ReadOutputInstants(id, m_begin, m_end, "OUTPUT_TIME", FromFile, times, on, count);
      },
      StopExpected("\nFATAL; INTERNAL; OutPutTimeInternal - EnterData - ERR04.\n\n",
                   "Program stop anormaly. See Log file."));
}

}  // namespace
}  // namespace tavro
