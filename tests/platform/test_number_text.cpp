// Number text against gfortran: the tables under tests/data/number_text/ were produced by the Fortran
// programs in its gen/ folder (see the README there), so every expected text and every expected bit pattern
// is what gfortran reads or writes. Exact comparison is the contract here: the reads are correctly rounded
// and the writes are the exact Fortran layouts, so no tolerance applies.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number_text.hpp"
#include "support/allocation_counter.hpp"

// Every allocation in this test program is counted, so the tests can check that reading and writing numbers
// never touches the heap.

namespace tavro::text {
namespace {

const std::string kDataDir = std::string(TAVRO_TEST_DATA_DIR) + "/number_text/";

// One row of a table: the text between the first two | (or the first and last | for records, which may hold
// any character but |), and the blank-separated fields before and after it.
struct Row {
  int line = 0;
  std::vector<std::string> before;
  std::string text;
  std::vector<std::string> after;
};

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Rows of a table file; comment lines start with '#'. With `lastBar` the text runs to the last '|' of the
// line (records); otherwise to the second '|' (the note of real15.txt has bars of its own).
std::vector<Row> LoadTable(const std::string& name, bool lastBar) {
  std::ifstream in(kDataDir + name);
  EXPECT_TRUE(in.good()) << "cannot open " << kDataDir + name;
  std::vector<Row> rows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find('|');
    const std::size_t b = lastBar ? line.rfind('|') : line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos || b <= a) {
      ADD_FAILURE() << name << ":" << number << ": no |text| in the line";
      continue;
    }
    rows.push_back({number, Words(std::string_view(line).substr(0, a)), line.substr(a + 1, b - a - 1),
                    Words(std::string_view(line).substr(b + 1))});
  }
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

std::uint64_t Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

float FloatFromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
double DoubleFromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

const char* Name(ReadResult r) {
  switch (r) {
    case ReadResult::Ok:
      return "Ok";
    case ReadResult::End:
      return "End";
    case ReadResult::Unreadable:
      return "Unreadable";
  }
  return "?";
}

// Checks one read against a table result: Ok with the value, Null (Ok, the variable untouched), End or
// Unreadable. `sentinel` is the preset of the variable.
template <class T, class U>
void CheckRead(ReadResult got, T value, T sentinel, const std::string& expected, U expectedBits) {
  if (expected == "Null") {
    EXPECT_EQ(Name(got), std::string("Ok"));
    EXPECT_EQ(Bits(value), Bits(sentinel)) << "a null value must leave the variable alone";
  } else {
    ASSERT_EQ(Name(got), expected);
    if (expected == "Ok") {
      EXPECT_EQ(Bits(value), expectedBits);
    }
  }
}

TEST(ListRead, IntegersReadAsGfortranDoes) {
  for (const Row& row : LoadTable("read_int.txt", true)) {
    SCOPED_TRACE("read_int.txt:" + std::to_string(row.line) + " |" + row.text + "|");
    ASSERT_FALSE(row.after.empty());
    const std::string& expected = row.after[0];
    const std::int32_t sentinel = -987654321;
    const std::uint32_t expectedBits =
        expected == "Ok" ? static_cast<std::uint32_t>(std::stol(row.after.at(1))) : 0u;

    std::int32_t first = sentinel;
    const ReadResult firstResult = ReadFirst(row.text, first);
    if (expected == "Null") {
      EXPECT_EQ(firstResult, ReadResult::Ok);
      EXPECT_EQ(first, sentinel);
    } else {
      ASSERT_EQ(Name(firstResult), expected);
      if (expected == "Ok") {
        EXPECT_EQ(static_cast<std::uint32_t>(first), expectedBits);
      }
    }

    std::int32_t next = sentinel;
    ListReader reader(row.text);
    EXPECT_EQ(reader.Next(next), firstResult);
    EXPECT_EQ(next, first);
  }
}

TEST(ListRead, RealsReadAsGfortranDoes) {
  // The hand cases plus 1500 random decimal texts, so correct rounding is checked for both widths in bulk.
  const float sentinel32 = FloatFromBits(0x7FA5A5A5u);
  const double sentinel64 = DoubleFromBits(0x7FF5A5A5A5A5A5A5ull);
  for (const Row& row : LoadTable("read_real.txt", true)) {
    SCOPED_TRACE("read_real.txt:" + std::to_string(row.line) + " |" + row.text + "|");
    ASSERT_EQ(row.after.size(), 4u);
    {
      SCOPED_TRACE("32-bit");
      float value = sentinel32;
      const auto bits = row.after[1] == "-" ? 0u : static_cast<std::uint32_t>(Hex(row.after[1]));
      const ReadResult first = ReadFirst(row.text, value);
      CheckRead(first, value, sentinel32, row.after[0], bits);
      float next = sentinel32;
      ListReader reader(row.text);
      const ReadResult second = reader.Next(next);
      CheckRead(second, next, sentinel32, row.after[0], bits);
    }
    {
      SCOPED_TRACE("64-bit");
      double value = sentinel64;
      const std::uint64_t bits = row.after[3] == "-" ? 0u : Hex(row.after[3]);
      const ReadResult first = ReadFirst(row.text, value);
      CheckRead(first, value, sentinel64, row.after[2], bits);
      double next = sentinel64;
      ListReader reader(row.text);
      const ReadResult second = reader.Next(next);
      CheckRead(second, next, sentinel64, row.after[2], bits);
    }
  }
}

// One expected step of a sequence of reads: the result and, for Ok, the value (NaN: left untouched).
struct Step {
  ReadResult result;
  double value;
};
constexpr double kUntouched = std::numeric_limits<double>::quiet_NaN();

TEST(ListRead, SequencesFollowSeparatorsNullsRepeatsAndSlash) {
  // Checked against gfortran reading four reals from each record with IOSTAT; after the last step every
  // further read gives the last result again (End), except where a row says otherwise.
  const ReadResult Ok = ReadResult::Ok, End = ReadResult::End, Bad = ReadResult::Unreadable;
  struct Case {
    std::string_view record;
    std::vector<Step> steps;
  };
  // clang-format off
  const Case cases[] = {
      {"1 2 3",           {{Ok, 1}, {Ok, 2}, {Ok, 3}, {End, 0}}},
      {"  1\t 2  ",       {{Ok, 1}, {Ok, 2}, {End, 0}}},
      {"1,2,,4",          {{Ok, 1}, {Ok, 2}, {Ok, kUntouched}, {Ok, 4}, {End, 0}}},
      {"1, ,3",           {{Ok, 1}, {Ok, kUntouched}, {Ok, 3}, {End, 0}}},
      {"1 , 2",           {{Ok, 1}, {Ok, 2}, {End, 0}}},
      {"1 ,, 2",          {{Ok, 1}, {Ok, kUntouched}, {Ok, 2}, {End, 0}}},
      {" , 4",            {{Ok, kUntouched}, {Ok, 4}, {End, 0}}},
      {",,",              {{Ok, kUntouched}, {Ok, kUntouched}, {End, 0}}},
      {"1,",              {{Ok, 1}, {End, 0}}},
      {"1 2 ,",           {{Ok, 1}, {Ok, 2}, {End, 0}}},
      {"2*5 7",           {{Ok, 5}, {Ok, 5}, {Ok, 7}, {End, 0}}},
      {"2* 7 8",          {{Ok, kUntouched}, {Ok, kUntouched}, {Ok, 7}, {Ok, 8}, {End, 0}}},
      {"2* ,5",           {{Ok, kUntouched}, {Ok, kUntouched}, {Ok, 5}, {End, 0}}},
      {"2*/ 9",           {{Ok, kUntouched}, {Ok, kUntouched}, {End, 0}, {End, 0}}},
      {"3*1.5",           {{Ok, 1.5}, {Ok, 1.5}, {Ok, 1.5}, {End, 0}}},
      {"1 / 5",           {{Ok, 1}, {End, 0}, {End, 0}}},
      {"1,2/3",           {{Ok, 1}, {Ok, 2}, {End, 0}, {End, 0}}},
      {"1,/",             {{Ok, 1}, {End, 0}}},
      {"1+5 2",           {{Ok, 1e5}, {Ok, 2}, {End, 0}}},
      {"1.5e+3 -.5e-3",   {{Ok, 1.5e3}, {Ok, -0.5e-3}, {End, 0}}},
      {"inf,2",           {{Ok, std::numeric_limits<double>::infinity()}, {Ok, 2}, {End, 0}}},
      // gfortran ends the READ at a bad value; this reader skips it and goes on.
      {"1 x 3",           {{Ok, 1}, {Bad, 0}, {Ok, 3}, {End, 0}}},
      {"2 * 3",           {{Ok, 2}, {Bad, 0}, {Ok, 3}, {End, 0}}},
      {"0*5 6",           {{Bad, 0}, {Ok, 6}, {End, 0}}},
      {"2*x 6",           {{Bad, 0}, {Bad, 0}, {Ok, 6}, {End, 0}}},
      // A semicolon separates values only in gfortran's decimal-comma mode (older gfortran took it always).
      {"1;2 3",           {{Bad, 0}, {Ok, 3}, {End, 0}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("|") + std::string(c.record) + "|");
    ListReader reader(c.record);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      double value = -999.0;
      ASSERT_EQ(Name(reader.Next(value)), std::string(Name(step.result)));
      if (step.result != ReadResult::Ok) continue;
      if (std::isnan(step.value)) {
        EXPECT_EQ(value, -999.0);
      } else {
        EXPECT_EQ(value, step.value);
      }
    }
  }
}

TEST(ListRead, TypesCanBeMixedAlongOneRecord) {
  // A grid header line: two integers then reals, and a repeat count handed out to different types.
  ListReader reader(" 1  120   -99.00000   2*7");
  std::int32_t i1 = 0, i2 = 0;
  float f = 0;
  double d1 = 0, d2 = 0;
  ASSERT_EQ(reader.Next(i1), ReadResult::Ok);
  ASSERT_EQ(reader.Next(i2), ReadResult::Ok);
  ASSERT_EQ(reader.Next(f), ReadResult::Ok);
  ASSERT_EQ(reader.Next(d1), ReadResult::Ok);
  std::int32_t i3 = 0;
  ASSERT_EQ(reader.Next(i3), ReadResult::Ok);
  EXPECT_EQ(reader.Next(d2), ReadResult::End);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(i2, 120);
  EXPECT_EQ(f, -99.0f);
  EXPECT_EQ(d1, 7.0);
  EXPECT_EQ(i3, 7);
}

TEST(ListRead, RestIsTheTextNotYetSplit) {
  ListReader reader("12, 3.5 rest of line");
  std::int32_t i = 0;
  ASSERT_EQ(reader.Next(i), ReadResult::Ok);
  EXPECT_EQ(reader.Rest(), " 3.5 rest of line");
  float f = 0;
  ASSERT_EQ(reader.Next(f), ReadResult::Ok);
  EXPECT_EQ(reader.Rest(), "rest of line");

  ListReader slash("4 / 5");
  ASSERT_EQ(slash.Next(i), ReadResult::Ok);
  EXPECT_EQ(slash.Next(i), ReadResult::End);
  EXPECT_EQ(slash.Rest(), "/ 5");
  EXPECT_EQ(slash.Next(i), ReadResult::End);
  EXPECT_EQ(i, 4);
}

TEST(ListRead, LongRealTextsKeepCorrectRounding) {
  // Longer than any stack copy the reader makes: a d exponent over a long mantissa is refused rather than
  // misread, while an e exponent (read in place) is still correctly rounded.
  std::string longE = "0." + std::string(600, '0') + "1e600";
  double value = 0;
  ASSERT_EQ(ReadFirst(longE, value), ReadResult::Ok);
  EXPECT_EQ(value, 0.1);
  std::string longD = "0." + std::string(600, '0') + "1d600";
  EXPECT_EQ(ReadFirst(longD, value), ReadResult::Unreadable);
  // 1 + 2^-24 is the tie between two floats: one more nonzero digit far away decides the rounding.
  float f = 0;
  std::string aboveTie = "1.000000059604644775390625" + std::string(300, '0') + "1";
  ASSERT_EQ(ReadFirst(aboveTie, f), ReadResult::Ok);
  EXPECT_EQ(Bits(f), 0x3F800001u);
  ASSERT_EQ(ReadFirst(aboveTie + "d0", f), ReadResult::Ok);
  EXPECT_EQ(Bits(f), 0x3F800001u);
}

// A write must fill exactly its field: the guard byte after the field stays as it was.
template <class Write>
std::string Written(std::size_t width, Write write) {
  char buffer[80];
  std::memset(buffer, '#', sizeof buffer);
  const std::size_t n = write(buffer);
  EXPECT_EQ(n, width);
  EXPECT_EQ(buffer[width], '#') << "wrote past the field";
  return std::string(buffer, n);
}

TEST(NumberWrite, Real15AsFortranG) {
  // Rows noted "standard" are where gfortran moves a value just below a power of ten into the next decade;
  // the table, and the writer, keep it in its own decade as the Fortran rule on the 7-digit value says.
  for (const Row& row : LoadTable("real15.txt", false)) {
    SCOPED_TRACE("real15.txt:" + std::to_string(row.line));
    ASSERT_EQ(row.before.size(), 1u);
    const float value = FloatFromBits(static_cast<std::uint32_t>(Hex(row.before[0])));
    EXPECT_EQ(Written(kRealFieldWidth, [&](char* out) { return FormatReal15(value, out); }), row.text)
        << "bits " << row.before[0];
  }
}

TEST(NumberWrite, FixedAsFortranF) {
  for (const Row& row : LoadTable("fixed.txt", true)) {
    SCOPED_TRACE("fixed.txt:" + std::to_string(row.line));
    ASSERT_EQ(row.before.size(), 3u);
    const double value = DoubleFromBits(Hex(row.before[0]));
    const int w = std::stoi(row.before[1]);
    const int d = std::stoi(row.before[2]);
    EXPECT_EQ(Written(static_cast<std::size_t>(w), [&](char* out) { return FormatFixed(value, w, d, out); }),
              row.text)
        << "bits " << row.before[0] << " F" << w << "." << d;
  }
}

TEST(NumberWrite, Int12AsFortranI12) {
  for (const Row& row : LoadTable("int12.txt", true)) {
    SCOPED_TRACE("int12.txt:" + std::to_string(row.line));
    ASSERT_EQ(row.before.size(), 1u);
    const auto value = static_cast<std::int32_t>(std::stol(row.before[0]));
    EXPECT_EQ(Written(kIntFieldWidth, [&](char* out) { return FormatInt12(value, out); }), row.text);
  }
}

TEST(NumberWrite, IntWAsFortranIw) {
  for (const Row& row : LoadTable("intw.txt", true)) {
    SCOPED_TRACE("intw.txt:" + std::to_string(row.line));
    ASSERT_EQ(row.before.size(), 2u);
    const std::int64_t value = std::stoll(row.before[0]);
    const int w = std::stoi(row.before[1]);
    EXPECT_EQ(Written(static_cast<std::size_t>(w), [&](char* out) { return FormatIntW(value, w, out); }),
              row.text);
  }
}

TEST(NumberWrite, EmptyWidthWritesNothing) {
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(FormatFixed(1.0, 0, 0, buffer), 0u);
  EXPECT_EQ(FormatFixed(1.0, -3, 2, buffer), 0u);
  EXPECT_EQ(FormatIntW(1, 0, buffer), 0u);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST(NumberText, RoundTripOfEveryWrittenReal) {
  // What FormatReal15 writes reads back to a float within half a unit of its last printed digit; the E form
  // carries 8 digits and so gives back the float exactly for these values.
  const float values[] = {-99.0f, 1234.567f, 0.1f, 3.4028235e38f, 1.4e-45f, -7.5e-12f, 9999999.0f, 123456.7f};
  for (const float v : values) {
    SCOPED_TRACE(v);
    char field[kRealFieldWidth];
    FormatReal15(v, field);
    float back = 0;
    ASSERT_EQ(ReadFirst(std::string_view(field, sizeof field), back), ReadResult::Ok);
    const float tolerance = std::fabs(v) >= 0.1f && std::fabs(v) < 1e7f ? std::fabs(v) * 6e-7f : 0.0f;
    EXPECT_NEAR(back, v, tolerance);
  }
}

TEST(NumberWrite, ShortestTextOfFloatsAndDoubles) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    double value;
    bool single;           // written as a 32-bit value
    const char* fortran;   // exponent letter 'E', as in grid files
    const char* messages;  // exponent letter 'e'
  } cases[] = {
      {0.2, true, "0.2", "0.2"},  // the float nearest 0.2, not 0.200000003
      {-1.0e9, true, "-1E+09", "-1e+09"},
      {3.4028234663852886e38, true, "3.4028235E+38", "3.4028235e+38"},
      {1.401298464324817e-45, true, "1E-45", "1e-45"},  // the smallest subnormal
      {-0.0, true, "-0", "-0"},
      {1234.5, true, "1234.5", "1234.5"},
      {0.1, false, "0.1", "0.1"},
      {1.0 / 3.0, false, "0.3333333333333333", "0.3333333333333333"},
      {1.0e300, false, "1E+300", "1e+300"},
      {static_cast<double>(inf), true, "inf", "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fortran);
    char out[32];
    const auto write = [&](char letter) {
      return std::string(out, c.single ? FormatShortest(static_cast<float>(c.value), out, letter)
                                       : FormatShortest(c.value, out, letter));
    };
    EXPECT_EQ(write('E'), c.fortran);
    EXPECT_EQ(write('e'), c.messages);
  }
}

TEST(NumberText, ShortestTextReadsBackBitForBit) {
  // Every finite float of a sweep over the bit patterns (every exponent, many mantissas), and doubles of
  // every magnitude, through the list reader the grid files are read with.
  for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 0x00012345u) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      float v = 0;
      const std::uint32_t pattern = bits | sign;
      std::memcpy(&v, &pattern, sizeof v);
      char out[32];
      const std::size_t length = FormatShortest(v, out);
      float back = 0;
      ASSERT_EQ(ReadFirst(std::string_view(out, length), back), ReadResult::Ok) << std::string(out, length);
      std::uint32_t backBits = 0;
      std::memcpy(&backBits, &back, sizeof back);
      ASSERT_EQ(backBits, pattern) << std::string(out, length);
    }
  }
  for (double magnitude = 1.0e-300; magnitude < 1.0e300; magnitude *= 7.3) {
    for (const double v : {magnitude, -magnitude / 3.0}) {
      char out[32];
      const std::size_t length = FormatShortest(v, out);
      double back = 0;
      ASSERT_EQ(ReadFirst(std::string_view(out, length), back), ReadResult::Ok) << std::string(out, length);
      ASSERT_EQ(back, v) << std::string(out, length);
    }
  }
}

TEST(NumberText, NoHeapAllocation) {
  const std::size_t before = test::AllocationCount();
  char out[64];
  float f = 0;
  double d = 0;
  std::int32_t i = 0;
  ListReader reader("12 -99.00000 1.5d3 3*2.5 nan(x) 1.0+5 , /");
  (void)reader.Next(i);
  (void)reader.Next(f);
  while (reader.Next(d) == ReadResult::Ok) {
  }
  (void)ReadFirst("0.1000000000000000055511151231257827021181583404541015625d0", d);
  FormatReal15(99.99999f, out);
  FormatReal15(1e-20f, out);
  FormatFixed(-12345.678, 14, 4, out);
  FormatFixed(1e300, 12, 2, out);
  FormatInt12(-2147483647 - 1, out);
  FormatIntW(1234567, 5, out);
  FormatShortest(0.1f, out);
  FormatShortest(1.0 / 3.0, out, 'e');
  EXPECT_EQ(test::AllocationCount(), before);
}

TEST(NumberText, IndependentOfTheProcessLocale) {
  // The test main already sets a non-C locale when one is installed; this tries decimal-comma locales
  // directly, so the check bites wherever one of them exists.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no decimal-comma locale installed";
  float f = 0;
  EXPECT_EQ(ReadFirst("1.5", f), ReadResult::Ok);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(ReadFirst("1,5", f), ReadResult::Ok);  // the comma still separates values
  EXPECT_EQ(f, 1.0f);
  char out[kRealFieldWidth];
  FormatReal15(-99.0f, out);
  EXPECT_EQ(std::string(out, sizeof out), "  -99.00000    ");
  char fixed[8];
  FormatFixed(2.5, 8, 1, fixed);
  EXPECT_EQ(std::string(fixed, sizeof fixed), "     2.5");
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace tavro::text
