// Date-time values and the calendar: normalisation, day numbers, arithmetic in seconds, comparisons.
#include <gtest/gtest.h>

#include <string>

#include "support/capture.hpp"
#include "support/dates.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

using test::D;

// Prints the components as stored, without normalising them, so that a failure message or trace
// shows an out-of-range value as it is.
std::string Text(const DateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
         std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

// Component-wise identity (the operators under test are not used to check themselves).
void ExpectSame(const DateTime& expected, const DateTime& actual) {
  EXPECT_EQ(expected.year, actual.year) << Text(actual);
  EXPECT_EQ(expected.month, actual.month) << Text(actual);
  EXPECT_EQ(expected.day, actual.day) << Text(actual);
  EXPECT_EQ(expected.hour, actual.hour) << Text(actual);
  EXPECT_EQ(expected.minute, actual.minute) << Text(actual);
  EXPECT_EQ(expected.second, actual.second) << Text(actual);
}

TEST(DateTimeValue, UnsetAndSetAndExtract) {
  // A default-constructed value and UnsetDateTime() must agree on the same marker in all six
  // components.
  ExpectSame(D(-9.9e15f, -9.9e15f, -9.9e15f, -9.9e15f, -9.9e15f, -9.9e15f), UnsetDateTime());
  ExpectSame(UnsetDateTime(), DateTime{});

  DateTime fromIntegers;
  // Integer arguments must store the same values as the float arguments that D passes.
  SetDate(fromIntegers, 2006, 3, 14, 6, 30, 15);
  ExpectSame(D(2006, 3, 14, 6, 30, 15), fromIntegers);

  // No normalisation on set.
  DateTime raw;
  SetDate(raw, 2006.0f, 2.0f, 30.0f, 25.0f, 61.0f, -5.5f);
  ExpectSame(D(2006, 2, 30, 25, 61, -5.5f), raw);

  float month = 0, second = 0, untouched = 42;
  // A null pointer skips its component, and trailing pointers may be left out, as in the second
  // call. The seconds 15.25 have an exact binary form, so they can be compared with EXPECT_EQ.
  ExtractDate(D(2006, 3, 14, 6, 30, 15.25f), nullptr, &month, nullptr, nullptr, nullptr, &second);
  EXPECT_EQ(3.0f, month);
  EXPECT_EQ(15.25f, second);
  // The starting 42 must be replaced by the year, which shows that the first pointer alone is
  // enough.
  ExtractDate(D(2006, 3, 14), &untouched);
  EXPECT_EQ(2006.0f, untouched);
}

// Carries run from the seconds up to the year. For 10:59:60.25, the 60.25 s become one minute and
// 0.25 s, the 60 minutes become an hour, and the result is 11:00:00.25. A borrow must stop at the
// exact multiple: -60 s gives 10:29:00, not 10:28:60. Day 0 is the last day of the month before,
// so its value depends on that month's length.
TEST(Calendario, CarriesAndBorrows) {
  struct Case {
    DateTime in, expected;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
    {D(2006, 5, 10, 10, 30, -60),  D(2006, 5, 10, 10, 29, 0),   "-60 s borrows exactly one minute"},
    {D(2006, 5, 10, 10, 30, -120), D(2006, 5, 10, 10, 28, 0),   "-120 s borrows two minutes"},
    {D(2006, 5, 10, 10, 30, -1),   D(2006, 5, 10, 10, 29, 59),  "-1 s"},
    {D(2006, 5, 10, 10, 30, 125),  D(2006, 5, 10, 10, 32, 5),   "seconds carry"},
    {D(2006, 5, 10, 10, 59, 60.25f), D(2006, 5, 10, 11, 0, 0.25f), "fraction kept, carry through minutes"},
    {D(2006, 5, 10, 0, -1, 0),     D(2006, 5, 9, 23, 59, 0),    "minute borrow reaches the day"},
    {D(2006, 5, 10, 24, 0, 0),     D(2006, 5, 11, 0, 0, 0),     "hour 24"},
    {D(2006, 3, 0, 12, 0, 0),      D(2006, 2, 28, 12, 0, 0),    "day 0 in a common year"},
    {D(2004, 3, 0, 12, 0, 0),      D(2004, 2, 29, 12, 0, 0),    "day 0 in a leap year"},
    {D(2006, 1, 0, 0, 0, 0),       D(2005, 12, 31, 0, 0, 0),    "day 0 of January borrows a year"},
    {D(2006, 1, 32, 0, 0, 0),      D(2006, 2, 1, 0, 0, 0),      "day 32 of January"},
    {D(2006, 12, 32, 0, 0, 0),     D(2007, 1, 1, 0, 0, 0),      "day 32 of December carries a year"},
    {D(2100, 2, 29, 0, 0, 0),      D(2100, 3, 1, 0, 0, 0),      "2100 is not a leap year"},
    {D(2000, 2, 29, 0, 0, 0),      D(2000, 2, 29, 0, 0, 0),     "2000 is a leap year"},
    {D(2006, 2, 28, 23, 59, 59.5f), D(2006, 2, 28, 23, 59, 59.5f), "already normalised"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Calendario normalises its argument in place, so it works on a copy of the constant case.
    DateTime t = c.in;
    Calendario(t);
    ExpectSame(c.expected, t);
  }
}

// Days and smaller units may be out of range on input, but the month may not: 13 and 0, the
// nearest values outside 1 to 12, stop instead of carrying into the year.
TEST(Calendario, MonthOutOfBounds) {
  TAVRO_EXPECT_STOP(
      {
        DateTime t = D(2006, 13, 1);
        Calendario(t);
      },
      test::ExactRegex(
          "\n Date out of bounds. Month =           13.\nSubroutine Calendario; Module Time. ERR01.\n"));
  // The number is right-aligned in a field of fixed width, so the single digit has one more blank
  // before it than 13 has.
  TAVRO_EXPECT_STOP(
      {
        DateTime t = D(2006, 0, 1);
        Calendario(t);
      },
      test::ExactRegex(
          "\n Date out of bounds. Month =            0.\nSubroutine Calendario; Module Time. ERR01.\n"));
}

// Day numbers from an independent walk through the calendar: every day from 1 January of year 1 to
// 31 December 3000 must get the next number, and the number must give the date back.
TEST(GregorianDay, EveryDayRoundTripsFromYear1To3000) {
  auto isLeap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int monthDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Day 1 is 1 January of year 0. That year counts as a leap year of 366 days, so year 1 starts at
  // 367.
  std::int32_t expected = 367;
  int failures = 0;
  // The failure limit is checked only between years, so a year that goes wrong is still reported
  // to its end before the walk stops.
  for (int year = 1; year <= 3000 && failures < 5; ++year)
    for (int month = 1; month <= 12; ++month) {
      // Entry 0 of the table is padding, so that the month number is the index; February of a leap
      // year is the one length not taken from it.
      const int length = month == 2 && isLeap(year) ? 29 : monthDays[month];
      for (int day = 1; day <= length; ++day, ++expected) {
        DateTime t;
        SetDate(t, year, month, day, 7, 8, 9);
        const std::int32_t n = GregorianDay(t);
        // The date starts as zeros, so a correct one can only come from the call below.
        DateTime back = D(0, 0, 0, 7, 8, 9);
        // Converts the independently counted number rather than n, so that matching mistakes in
        // the two directions cannot cancel out.
        Date_GregDay(expected, back);
        if (n != expected || back.year != t.year || back.month != t.month || back.day != t.day) {
          ADD_FAILURE() << Text(t) << " -> " << n << " (expected " << expected << "), back " << Text(back);
          ++failures;
        }
      }
    }
  // Also shows that the walk was complete: 3000 years of 365 days plus 727 leap days are 1095727
  // days, and 367 more give 1096094.
  EXPECT_EQ(1096094, expected);  // one past 31 December 3000
}

TEST(GregorianDay, Anchors) {
  // Reference numbers: Python's date.toordinal() + 366 (its day 1 is 1 January of year 1).
  struct Case {
    DateTime t;
    std::int32_t n;
  };
  // The leap-year rule holds for early years too. Year 100 has no 29 February, so its 1 January is
  // 367 + 99 * 365 + 24 = 36526, and 1 March comes 59 days later, at 36585.
  const Case cases[] = {{D(0, 1, 1), 1},          {D(0, 12, 31), 366},       {D(1, 1, 1), 367},
                        {D(100, 3, 1), 36585},    {D(1582, 10, 15), 578102}, {D(2000, 1, 1), 730486},
                        {D(2006, 3, 14), 732750}, {D(3000, 12, 31), 1096093}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.t));
    EXPECT_EQ(c.n, GregorianDay(c.t));
    // The time differs from that of the case, so the check below can tell a time left alone from
    // one that was overwritten.
    DateTime back = D(0, 0, 0, 1, 2, 3);
    Date_GregDay(c.n, back);
    ExpectSame(D(c.t.year, c.t.month, c.t.day, 1, 2, 3), back);  // the time of day is left alone
  }
}

TEST(GregorianDay, RejectsDatesItCannotCount) {
  // GregorianDay does not normalise: 30 February and hour 24, which Calendario would carry over,
  // stop here.
  TAVRO_EXPECT_STOP(GregorianDay(D(2006, 2, 30)), "^GregorianDay; ModuleComputeTime\\. ERR01\\.\n$");
  TAVRO_EXPECT_STOP(GregorianDay(D(2006, 5, 1, 24)), "^GregorianDay; ModuleComputeTime\\. ERR01\\.\n$");
  // The century is the year divided by 100 and cut towards zero, so -150 gives -1, where rounding
  // down would give -2.
  TAVRO_EXPECT_STOP(
      { GregorianDay(D(-150, 5, 1)); },
      test::ExactRegex("\n\n         A T T E N T I O N !!!\n\n         Date Input Error. Century =      -1\n"
                       "         The Year must be defined with 4 digits ...\n\n\n\n\n"));
  // A year beyond the integer range is reported like a negative century (the number does not fit its field),
  // not counted with an undefined conversion.
  TAVRO_EXPECT_STOP(
      { GregorianDay(D(1.0e20f, 1, 1)); },
      test::ExactRegex("\n\n         A T T E N T I O N !!!\n\n         Date Input Error. Century = *******\n"
                       "         The Year must be defined with 4 digits ...\n\n\n\n\n"));
  // For -50 the century is cut to 0 and is not negative, so the message names the year itself.
  TAVRO_EXPECT_STOP(
      { GregorianDay(D(-50, 5, 1)); },
      test::ExactRegex(
          "\n\n         A T T E N T I O N !!!\n\n         Date Input Error. Year =     -50\n\n\n\n\n"));
}

TEST(DateGregDay, DayNumberBelowOne) {
  // 0 is the first number below the valid range, as day 1 is 1 January of year 0.
  TAVRO_EXPECT_STOP(
      {
        DateTime t;
        Date_GregDay(0, t);
      },
      test::ExactRegex("\n\n          GregDay =       0\nInvalid DAY Input. Date_GregDay STOP.\n"));
}

// Each case runs with the amount as an integer, a float and a double, and the results must be
// identical. That works because the amounts are exact as 32-bit reals: even 31622400, which is
// above 2^24, is a multiple of the step of 2 between reals of that size.
TEST(Addition, CalendarEdges) {
  struct Case {
    DateTime start;
    std::int32_t seconds;
    DateTime expected;
  };
  // clang-format off
  const Case cases[] = {
    {D(2004, 2, 28, 23, 0, 0),   3600,     D(2004, 2, 29, 0, 0, 0)},
    {D(2100, 2, 28, 23, 0, 0),   3600,     D(2100, 3, 1, 0, 0, 0)},
    {D(2000, 2, 28, 23, 0, 0),   3600,     D(2000, 2, 29, 0, 0, 0)},
    {D(2004, 12, 29, 0, 0, 0),   86400,    D(2004, 12, 30, 0, 0, 0)},
    {D(2004, 12, 31, 23, 59, 59), 1,       D(2005, 1, 1, 0, 0, 0)},
    {D(2006, 3, 1, 0, 0, 0),     -1,       D(2006, 2, 28, 23, 59, 59)},
    {D(2004, 3, 1, 0, 0, 0),     -1,       D(2004, 2, 29, 23, 59, 59)},
    {D(2006, 1, 1, 0, 0, 0),     -60,      D(2005, 12, 31, 23, 59, 0)},
    {D(2006, 1, 3, 0, 0, 0),     -172800,  D(2006, 1, 1, 0, 0, 0)},
    {D(2006, 1, 15, 0, 0, 0),    129600,   D(2006, 1, 16, 12, 0, 0)},   // a day and a half
    {D(2006, 1, 31, 12, 0, 0),   3456000,  D(2006, 3, 12, 12, 0, 0)},   // 40 days cross two months
    {D(2004, 1, 1, 0, 0, 0),     31622400, D(2005, 1, 1, 0, 0, 0)},     // 366 days
    {D(2006, 5, 10, 10, 0, 0),   0,        D(2006, 5, 10, 10, 0, 0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.start) + " + " + std::to_string(c.seconds));
    ExpectSame(c.expected, c.start + c.seconds);
    ExpectSame(c.expected, c.start + static_cast<float>(c.seconds));
    ExpectSame(c.expected, c.start + static_cast<double>(c.seconds));
  }
}

TEST(Addition, AmountIsConvertedToSinglePrecisionFirst) {
  // 2^24 + 1 has no 32-bit real: every variant adds 2^24 s (194 days and 15616 s).
  const DateTime start = D(2006, 1, 1);
  // 194 days after 1 January is day 195 of the year, 14 July, and 15616 s are 4 h 20 min 16 s.
  const DateTime expected = D(2006, 7, 14, 4, 20, 16);
  ExpectSame(expected, start + 16777217);
  ExpectSame(expected, start + 16777217.0);
  ExpectSame(expected, start + 16777216.0f);

  // 86399.999 s rounds to exactly 86400 as a 32-bit real, so the amount is one whole day, not a second short.
  ExpectSame(D(2006, 1, 2), start + 86399.999);
  // A fraction of a second lands in the seconds as the 32-bit real nearest to it.
  ExpectSame(D(2006, 1, 1, 0, 0, 0.1f), start + 0.1);
}

TEST(Addition, AmountsBeyondThe32BitSecondRange) {
  // 3e9 s (95 years) is 34722 whole days and 19200 s; 86400 times the days does not fit in 32 bits.
  const DateTime start = D(2006, 1, 1);
  // The 95 years to 1 January 2101 hold 23 leap days, as 2100 has none, which makes 34698 days.
  // The other 24 of the 34722 lead to 25 January, and 19200 s are 5 h 20 min.
  const DateTime expected = D(2101, 1, 25, 5, 20, 0);
  ExpectSame(expected, start + 3.0e9f);
  ExpectSame(expected, start + 3.0e9);
  // The difference must give the whole amount back, although it is too large for a 32-bit integer.
  EXPECT_EQ(3.0e9, expected - start);
}

TEST(Difference, SecondsBetweenValues) {
  struct Case {
    DateTime a, b;
    double seconds;
  };
  // The sign follows the order of the operands, as the first two cases show by swapping them. The
  // span from year 1 to year 3000 is built from day numbers and has more significant digits than a
  // 32-bit real can hold, so it needs the double result.
  const Case cases[] = {
      {D(2006, 1, 2, 0, 0, 0), D(2006, 1, 1, 12, 0, 0), 43200.0},
      {D(2006, 1, 1, 12, 0, 0), D(2006, 1, 2, 0, 0, 0), -43200.0},
      {D(2005, 1, 1, 0, 0, 0.5f), D(2004, 12, 31, 23, 59, 59), 1.5},
      {D(2005, 1, 1), D(2004, 1, 1), 366.0 * 86400.0},
      {D(3000, 1, 1), D(1, 1, 1), (1095729.0 - 367.0) * 86400.0},
      {D(2006, 3, 14, 6, 30, 15), D(2006, 3, 14, 6, 30, 15), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.a) + " - " + Text(c.b));
    EXPECT_EQ(c.seconds, c.a - c.b);
  }
}

TEST(Comparison, LexicographicOnTheSixComponents) {
  const DateTime base = D(2006, 3, 14, 6, 30, 15);
  // Each value raises one component and sets those after it to their lowest, or has none after it.
  // A comparison that let a smaller later component outweigh the raised one would fail here.
  const DateTime later[] = {D(2007, 1, 1, 0, 0, 0),  D(2006, 4, 1, 0, 0, 0),   D(2006, 3, 15, 0, 0, 0),
                            D(2006, 3, 14, 7, 0, 0), D(2006, 3, 14, 6, 31, 0), D(2006, 3, 14, 6, 30, 15.5f)};
  for (const DateTime& t : later) {
    SCOPED_TRACE(Text(t));
    EXPECT_TRUE(t > base);
    EXPECT_TRUE(t >= base);
    EXPECT_TRUE(base < t);
    EXPECT_TRUE(base <= t);
    EXPECT_FALSE(t < base);
    EXPECT_FALSE(t <= base);
    EXPECT_FALSE(t == base);
    EXPECT_TRUE(t != base);
  }
  // An earlier year wins over every later component.
  EXPECT_TRUE(D(2005, 12, 31, 23, 59, 59) < D(2006, 1, 1, 0, 0, 0));
  // Equal values must satisfy both inclusive comparisons and neither strict one.
  const DateTime copy = base;
  EXPECT_TRUE(copy == base);
  EXPECT_FALSE(copy != base);
  EXPECT_TRUE(copy <= base);
  EXPECT_TRUE(copy >= base);
  EXPECT_FALSE(copy < base);
  EXPECT_FALSE(copy > base);
}

TEST(DayAndHour, DayOfYearAndHourOfDay) {
  // The day counts from 1, and a late hour does not move it on to the next day.
  EXPECT_EQ(1, DayOfYear(D(2006, 1, 1, 23, 0, 0)));
  // 31 + 28 + 1 = 60 in a common year; the leap day makes the same date 61 in 2004.
  EXPECT_EQ(60, DayOfYear(D(2006, 3, 1)));
  EXPECT_EQ(61, DayOfYear(D(2004, 3, 1)));
  EXPECT_EQ(366, DayOfYear(D(2004, 12, 31)));
  EXPECT_EQ(365, DayOfYear(D(2100, 12, 31)));

  // 6 + 30/60 + 36/3600 = 6.51, which has no exact binary form, hence the tolerant comparison.
  EXPECT_FLOAT_EQ(6.51f, HourOfDay(D(2006, 1, 1, 6, 30, 36)));
  EXPECT_EQ(0.0f, HourOfDay(D(2006, 1, 1, 0, 0, 0)));
  EXPECT_EQ(24.0f, HourOfDay(D(2006, 1, 1, 23, 60, 0)));  // exactly 24 is kept
  EXPECT_EQ(0.0f, HourOfDay(D(2006, 1, 1, 23, 60, 1)));   // beyond 24 gives 0
}

}  // namespace
}  // namespace tavro
