// Date-time values, the calendar and the compute-time object.
//
// Components are 32-bit reals throughout, as the keyword files and the HDF5 time series carry them; only
// differences of date-times are 64-bit. Day numbers count days of the proleptic Gregorian calendar from
// 1 January of year 0 (day 1), so 1 January of year 1 is day 367.
#include "time/time.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "time/internal/clock_hook.hpp"
#include "time/internal/compute_time.hpp"

namespace tavro {
namespace time_internal {
namespace {

std::optional<double> g_cpuOverride;
std::optional<platform::LocalDateTime> g_nowOverride;

}  // namespace

double CpuSecondsNow() { return g_cpuOverride ? *g_cpuOverride : platform::CpuSeconds(); }

platform::LocalDateTime LocalNowReading() { return g_nowOverride ? *g_nowOverride : platform::LocalNow(); }

void OverrideCpuSeconds(std::optional<double> seconds) { g_cpuOverride = seconds; }

void OverrideLocalNow(std::optional<platform::LocalDateTime> now) { g_nowOverride = now; }

InstanceList<ComputeTimeRecord>& ComputeTimes() {
  static InstanceList<ComputeTimeRecord> list(module::Time, "ModuleTime - LocateMe - ERR01");
  return list;
}

}  // namespace time_internal

namespace {

using time_internal::ComputeTimeRecord;
using time_internal::ComputeTimes;
using time_internal::kUnsetReal;

// What a destroyed compute-time object leaves in its date-times.
constexpr float kDestroyedReal = -9999999.0f;

constexpr std::array<std::int32_t, 13> kStandardMonthDays = {0,  31, 28, 31, 30, 31, 30,
                                                             31, 31, 30, 31, 30, 31};
constexpr std::array<std::int32_t, 13> kDaysBeforeMonth = {0,   0,   31,  59,  90,  120, 151,
                                                           181, 212, 243, 273, 304, 334};

// Month lengths used by Calendario. February's entry is rewritten from the year by every call, so the table
// is only meaningful inside one normalisation.
std::array<std::int32_t, 13> g_monthDays = kStandardMonthDays;

DateTime Filled(float component) {
  return DateTime{component, component, component, component, component, component};
}

// The leap rule on the real year, as the components are stored.
bool IsLeapYear(float year) {
  return (std::fmod(year, 4.0f) == 0.0f && std::fmod(year, 100.0f) != 0.0f) ||
         std::fmod(year, 400.0f) == 0.0f;
}

// One carry of Calendario: whole multiples of `base` move from `low` into `high`, leaving low in [0, base).
// A negative `low` borrows one more than the truncated quotient and gives the excess back when the result
// lands exactly on `base` (a second of -60 borrows exactly one minute).
void Carry(float& low, float& high, float base) {
  if (low >= base) {
    const float k = std::trunc(low / base);
    low -= base * k;
    high += k;
  }
  if (low < 0.0f) {
    const float k = std::trunc(low / base);
    const float m = 1.0f - k;
    high -= m;
    low += base * m;
    if (low == base) {
      high += 1.0f;
      low = 0.0f;
    }
  }
}

// A real cut toward zero to a 32-bit integer. A value outside the integer range (or NaN) gives the lowest
// integer, the "integer indefinite" an x86 conversion instruction returns; the checks that follow then report
// the date as out of bounds instead of computing with an undefined C++ conversion.
std::int32_t Trunc(float x) {
  const float t = std::trunc(x);
  if (!(t >= -2147483648.0f && t < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

// The day number of (century, yy, month, day) with yy = year - 100 * century, both >= 0 and month in 1..12.
// Integer divisions truncate, which for these non-negative operands is the floor.
std::int64_t DayNumber(std::int64_t century, std::int64_t yy, std::int32_t month, std::int64_t day) {
  std::int64_t n = 365 * yy + (yy + 3) / 4 + 36524 * century + (century + 3) / 4;
  if (yy > 0 && century % 4 != 0) n -= 1;
  n += kDaysBeforeMonth[static_cast<std::size_t>(month)];
  if (month > 2 && yy % 4 == 0 && (yy != 0 || century % 4 == 0)) n += 1;
  return n + day;
}

std::int64_t DayNumberOfYear(std::int64_t year, std::int32_t month, std::int64_t day) {
  return DayNumber(year / 100, year % 100, month, day);
}

// Integer in a field of `width` characters (Fortran Iw).
void AppendInt(std::string& line, std::int64_t value, int width) {
  char field[32];
  line.append(field, text::FormatIntW(value, width, field));
}

// The console block of a date that GregorianDay cannot count; ends the program.
[[noreturn]] void DateInputError(std::string_view errorText, std::int32_t number, bool fourDigitsLine) {
  console::ListLine();
  console::ListLine();
  console::WriteLine("         A T T E N T I O N !!!");
  console::ListLine();
  std::string line(9, ' ');
  line += errorText;
  AppendInt(line, number, 7);
  console::WriteLine(line);
  if (fourDigitsLine) console::WriteLine("         The Year must be defined with 4 digits ...");
  console::ListLine();
  console::ListLine();
  console::ListLine();
  // The block above is the whole report; the stop adds no message of its own.
  StopWithMessage("GregorianDay", "ModuleTime", "", "");
}

// -1, 0 or 1; a component that is neither less nor greater counts as equal.
int CompareComponent(float a, float b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

int Compare(const DateTime& a, const DateTime& b) {
  const std::array<float, 6> left = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const std::array<float, 6> right = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (std::size_t i = 0; i < left.size(); ++i) {
    const int c = CompareComponent(left[i], right[i]);
    if (c != 0) return c;
  }
  return 0;
}

bool SameComponents(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

DateTime AddSeconds(const DateTime& value, float x) {
  DateTime result = UnsetDateTime();
  DateTime w = value;
  if (x >= 86400.0f) {
    // Whole days go through the day number, so that any number of months can be crossed.
    // Products and sums in 64 bits: an amount of more than 68 years overflows 32-bit seconds. A day number
    // beyond the 32-bit range wraps to a negative one, which Date_GregDay refuses with its message.
    const std::int64_t days = Trunc(x / 86400.0f);
    Date_GregDay(static_cast<std::int32_t>(GregorianDay(w) + days), w);
    x -= static_cast<float>(86400 * days);
  }
  w.second += x;
  Calendario(w);
  result = w;
  return result;
}

}  // namespace

DateTime UnsetDateTime() { return Filled(kUnsetReal); }

void SetDate(DateTime& value, float year, float month, float day, float hour, float minute, float second) {
  value = DateTime{year, month, day, hour, minute, second};
}

void SetDate(DateTime& value, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
             std::int32_t minute, std::int32_t second) {
  value = DateTime{static_cast<float>(year), static_cast<float>(month),  static_cast<float>(day),
                   static_cast<float>(hour), static_cast<float>(minute), static_cast<float>(second)};
}

void ExtractDate(const DateTime& value, float* year, float* month, float* day, float* hour, float* minute,
                 float* second) {
  if (year != nullptr) *year = value.year;
  if (month != nullptr) *month = value.month;
  if (day != nullptr) *day = value.day;
  if (hour != nullptr) *hour = value.hour;
  if (minute != nullptr) *minute = value.minute;
  if (second != nullptr) *second = value.second;
}

bool operator==(const DateTime& a, const DateTime& b) { return Compare(a, b) == 0; }
bool operator!=(const DateTime& a, const DateTime& b) { return Compare(a, b) != 0; }
bool operator<(const DateTime& a, const DateTime& b) { return Compare(a, b) < 0; }
bool operator>(const DateTime& a, const DateTime& b) { return Compare(a, b) > 0; }
bool operator<=(const DateTime& a, const DateTime& b) { return Compare(a, b) <= 0; }
bool operator>=(const DateTime& a, const DateTime& b) { return Compare(a, b) >= 0; }

double operator-(const DateTime& a, const DateTime& b) {
  const double days = static_cast<double>(GregorianDay(a)) - static_cast<double>(GregorianDay(b));
  return days * 86400.0 + static_cast<double>(a.second) + static_cast<double>(a.hour - b.hour) * 3600.0 +
         static_cast<double>(a.minute - b.minute) * 60.0 - static_cast<double>(b.second);
}

DateTime operator+(const DateTime& value, std::int32_t seconds) {
  return AddSeconds(value, static_cast<float>(seconds));
}
DateTime operator+(const DateTime& value, float seconds) { return AddSeconds(value, seconds); }
DateTime operator+(const DateTime& value, double seconds) {
  return AddSeconds(value, static_cast<float>(seconds));
}

void Calendario(DateTime& value) {
  g_monthDays[2] = IsLeapYear(value.year) ? 29 : 28;

  Carry(value.second, value.minute, 60.0f);
  Carry(value.minute, value.hour, 60.0f);
  Carry(value.hour, value.day, 24.0f);

  const std::int32_t mi = Trunc(value.month);
  if (mi < 1 || mi > 12) {
    console::ListLine();
    console::ListLine("Date out of bounds. Month = ", mi, ".");
    StopWithMessage("Subroutine Calendario; Module Time. ERR01.");
  }

  // Days move by at most one month either way: callers add whole days through the day number instead.
  const auto length = static_cast<float>(g_monthDays[static_cast<std::size_t>(mi)]);
  if (static_cast<float>(Trunc(value.day)) > length) {
    value.month += 1.0f;
    value.day -= length;
  }
  if (value.day < 1.0f) {
    const std::int32_t previous = Trunc(value.month) == 1 ? 12 : Trunc(value.month) - 1;
    value.month -= 1.0f;
    value.day += static_cast<float>(g_monthDays[static_cast<std::size_t>(previous)]);
  }

  if (value.month > 12.0f) {
    value.month -= 12.0f;
    value.year += 1.0f;
  }
  if (value.month < 1.0f) {
    value.year -= 1.0f;
    value.month += 12.0f;
  }
}

std::int32_t GregorianDay(const DateTime& value) {
  DateTime normalised = value;
  Calendario(normalised);
  if (!SameComponents(normalised, value)) StopWithMessage("GregorianDay; ModuleComputeTime. ERR01.");

  const std::int32_t century = Trunc(value.year / 100.0f);
  const std::int32_t yy = Trunc(value.year - 100.0f * static_cast<float>(century));
  const std::int32_t month = Trunc(value.month);
  const std::int32_t day = Trunc(value.day);

  if (century < 0) DateInputError("Date Input Error. Century = ", century, true);
  if (yy < 0) DateInputError("Date Input Error. Year = ", yy, false);
  if (month < 1 || month > 12) DateInputError("Date Input Error. Month = ", month, false);
  if (day <= 0 || (month == 2 && day > 29) ||
      (month != 2 && day > kStandardMonthDays[static_cast<std::size_t>(month)]))
    DateInputError("Date Input Error. Day = ", day, false);

  return static_cast<std::int32_t>(DayNumber(century, yy, month, day));
}

void Date_GregDay(std::int32_t dayNumber, DateTime& value) {
  if (dayNumber <= 0) {
    console::ListLine();
    console::ListLine();
    std::string line(9, ' ');
    line += " GregDay = ";
    AppendInt(line, dayNumber, 7);
    console::WriteLine(line);
    StopWithMessage("Date_GregDay", "ModuleTime", "", "Invalid DAY Input. Date_GregDay STOP.");
  }

  // The year whose 1 January is the last one at or before the day number: an estimate from the mean year of
  // the 400-year cycle, then corrected by the forward count, so the result inverts GregorianDay exactly.
  const std::int64_t n = dayNumber;
  std::int64_t year = (n - 1) * 400 / 146097;
  while (year > 0 && DayNumberOfYear(year, 1, 1) > n) --year;
  while (DayNumberOfYear(year + 1, 1, 1) <= n) ++year;

  std::int32_t month = 12;
  while (month > 1 && DayNumberOfYear(year, month, 1) > n) --month;
  const std::int64_t day = n - DayNumberOfYear(year, month, 1) + 1;

  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const std::int32_t length = month == 2 && leap ? 29 : kStandardMonthDays[static_cast<std::size_t>(month)];
  if (day < 1 || day > length) {
    console::ListLine();
    console::ListLine();
    console::ListLine("A T T E N T I O N !!!");
    console::ListLine();
    console::ListLine();
    StopWithMessage("Date_GregDay", "ModuleTime", "", "An ERROR was found in routine Date_GregDay.");
  }

  value.year = static_cast<float>(year);
  value.month = static_cast<float>(month);
  value.day = static_cast<float>(day);
}

std::int32_t DayOfYear(const DateTime& value) {
  DateTime firstOfYear;
  SetDate(firstOfYear, value.year, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  return GregorianDay(value) - GregorianDay(firstOfYear) + 1;
}

float HourOfDay(const DateTime& value) {
  const float hours = value.hour + value.minute / 60.0f + value.second / 3600.0f;
  return hours > 24.0f ? 0.0f : hours;
}

// ---------------------------------------------------------------------------------------------------------------
// Compute-time object.

void StartComputeTime(std::int32_t& timeId, const DateTime& beginTime, const DateTime& endTime, float dt,
                      bool variableDT, std::optional<float> maxDT, std::optional<float> gmtReference) {
  if (timeId != 0) StopWithMessage("ModuleTime - StartComputeTime - ERR01");
  ComputeTimeRecord& record = ComputeTimes().Construct(timeId, "ModuleTime - StartComputeTime - ERR01");
  record.BeginTime = beginTime;
  record.EndTime = endTime;
  record.CurrentTime = beginTime;
  record.DT = dt;
  record.MaxDT = maxDT.value_or(kUnsetReal);
  record.MinDTReached = dt;
  record.MaxDTReached = dt;
  record.StepsSinceStart = 0.0f;
  record.StepsSinceReport = 0.0f;
  record.CPUAtLastReport = static_cast<float>(time_internal::CpuSecondsNow());
  record.VariableDT = variableDT;
  record.GmtReference = gmtReference.value_or(0.0f);
  timeId = record.InstanceID;
}

Status GetComputeTimeLimits(std::int32_t timeId, DateTime* endTime, DateTime* beginTime) {
  if (endTime == nullptr && beginTime == nullptr)
    StopWithMessage("Sub. GetComputeTimeLimits - ModuleTime -  Error01");
  return ComputeTimes().Read(timeId, [&](const ComputeTimeRecord& record) {
    if (endTime != nullptr) *endTime = record.EndTime;
    if (beginTime != nullptr) *beginTime = record.BeginTime;
  });
}

Status GetComputeTimeNow(std::int32_t timeId, DateTime& now) {
  now = UnsetDateTime();
  return ComputeTimes().Read(timeId, [&](const ComputeTimeRecord& record) { now = record.CurrentTime; });
}

Status GetComputeTimeStep(std::int32_t timeId, float& dt) {
  return ComputeTimes().Read(timeId, [&](const ComputeTimeRecord& record) { dt = record.DT; });
}

Status GetMaxComputeTimeStep(std::int32_t timeId, float& maxDT) {
  return ComputeTimes().Read(timeId, [&](const ComputeTimeRecord& record) { maxDT = record.MaxDT; });
}

Status GetVariableDT(std::int32_t timeId, bool& variableDT) {
  return ComputeTimes().Read(timeId,
                             [&](const ComputeTimeRecord& record) { variableDT = record.VariableDT; });
}

Status GetGmtReference(std::int32_t timeId, float& gmtReference) {
  return ComputeTimes().Read(timeId,
                             [&](const ComputeTimeRecord& record) { gmtReference = record.GmtReference; });
}

// The two operations that advance the clock refuse anything but an idle instance with STATUS_UNFINISHED, not
// with the state they found: a client must not move time while another holds a reference into it.
Status StepComputeTime(std::int32_t timeId, float stepSeconds) {
  if (ComputeTimes().State(timeId) != STATUS_IDLE) return STATUS_UNFINISHED;
  ComputeTimeRecord& record = ComputeTimes().Locate(timeId);
  record.CurrentTime = record.CurrentTime + stepSeconds;
  record.StepsSinceStart += 1.0f;
  record.StepsSinceReport += 1.0f;
  return STATUS_OK;
}

Status ChangeComputeTimeStep(std::int32_t timeId, float newDT) {
  if (ComputeTimes().State(timeId) != STATUS_IDLE) return STATUS_UNFINISHED;
  ComputeTimeRecord& record = ComputeTimes().Locate(timeId);
  record.DT = newDT;
  record.MinDTReached = std::fmin(record.MinDTReached, newDT);
  record.MaxDTReached = std::fmax(record.MaxDTReached, newDT);
  return STATUS_OK;
}

Status KillComputeTime(std::int32_t& timeId) {
  return ComputeTimes().Kill(timeId, [](ComputeTimeRecord& record) {
    record.BeginTime = Filled(kDestroyedReal);
    record.EndTime = Filled(kDestroyedReal);
    record.CurrentTime = Filled(kDestroyedReal);
    record.DT = kUnsetReal;
  });
}

}  // namespace tavro
