// Date-time values, the proleptic Gregorian calendar, arithmetic in seconds, and the compute-time object of a
// time-stepping client with its run-time progress report.
#pragma once

#include <cstdint>
#include <optional>

#include "global_data/fill_values.hpp"
#include "global_data/status.hpp"

namespace tavro {

// Six 32-bit reals: year, month (1..12), day, hour, minute, second (fractions allowed).
// The unset value has every component at -9.9e15 (as a 32-bit real).
struct DateTime {
  float year = kRealFill;
  float month = kRealFill;
  float day = kRealFill;
  float hour = kRealFill;
  float minute = kRealFill;
  float second = kRealFill;
};

// The unset value.
DateTime UnsetDateTime();

void SetDate(DateTime& value, float year, float month, float day, float hour, float minute, float second);
void SetDate(DateTime& value, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
             std::int32_t minute, std::int32_t second);

// Each output is optional (nullptr to skip).
void ExtractDate(const DateTime& value, float* year = nullptr, float* month = nullptr, float* day = nullptr,
                 float* hour = nullptr, float* minute = nullptr, float* second = nullptr);

// Lexicographic on (year, month, day, hour, minute, second).
bool operator==(const DateTime& a, const DateTime& b);
bool operator!=(const DateTime& a, const DateTime& b);
bool operator<(const DateTime& a, const DateTime& b);
bool operator>(const DateTime& a, const DateTime& b);
bool operator<=(const DateTime& a, const DateTime& b);
bool operator>=(const DateTime& a, const DateTime& b);

// a - b in seconds.
double operator-(const DateTime& a, const DateTime& b);

// value + seconds; in every variant the amount is first converted to a 32-bit real.
DateTime operator+(const DateTime& value, std::int32_t seconds);
DateTime operator+(const DateTime& value, float seconds);
DateTime operator+(const DateTime& value, double seconds);

// Normalises in place (carries and borrows between components); stops on a month outside 1..12.
void Calendario(DateTime& value);

// Day number: 1 January of year 0 is day 1. Stops on a value that is not normalised or not a valid date.
std::int32_t GregorianDay(const DateTime& value);

// Sets year, month and day of `value` from a day number (>= 1); hour, minute and second are left alone.
void Date_GregDay(std::int32_t dayNumber, DateTime& value);

// Day of the year, 1 for 1 January.
std::int32_t DayOfYear(const DateTime& value);

// hour + minute / 60 + second / 3600, or 0 when that exceeds 24.
float HourOfDay(const DateTime& value);

// Compute-time object (module 2 of the registry): the begin, end and current time of one time-stepping
// client. StartComputeTime needs timeId == 0 (otherwise the program stops); MaxDT defaults to -9.9e15 and
// GmtReference to 0. The getters work on idle and read-locked objects and report the state otherwise;
// GetComputeTimeLimits needs at least one output and GetComputeTimeNow presets its output to the unset value.
// StepComputeTime and ChangeComputeTimeStep work on idle objects only and report STATUS_UNFINISHED in every
// other state. An ID that no object carries stops the program.
void StartComputeTime(std::int32_t& timeId, const DateTime& beginTime, const DateTime& endTime, float dt,
                      bool variableDT, std::optional<float> maxDT = std::nullopt,
                      std::optional<float> gmtReference = std::nullopt);
Status GetComputeTimeLimits(std::int32_t timeId, DateTime* endTime, DateTime* beginTime);
Status GetComputeTimeNow(std::int32_t timeId, DateTime& now);
Status GetComputeTimeStep(std::int32_t timeId, float& dt);
Status GetMaxComputeTimeStep(std::int32_t timeId, float& maxDT);
Status GetVariableDT(std::int32_t timeId, bool& variableDT);
Status GetGmtReference(std::int32_t timeId, float& gmtReference);
Status StepComputeTime(std::int32_t timeId, float stepSeconds);
Status ChangeComputeTimeStep(std::int32_t timeId, float newDT);
Status KillComputeTime(std::int32_t& timeId);

// Progress report of a time-stepping run on the console: the current instant, the time steps (when variable),
// processor time used and still needed, and the expected end of the run by the local wall clock.
Status ReportComputeProgress(std::int32_t timeId);

}  // namespace tavro
