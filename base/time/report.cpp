// The run-time progress report of a compute-time object: where the simulation stands, how its time step
// behaves, the processor time used and still needed, and when by the wall clock the run should end.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/console.hpp"
#include "platform/number_text.hpp"
#include "time/internal/clock_hook.hpp"
#include "time/internal/compute_time.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

using time_internal::ComputeTimeRecord;

constexpr std::string_view kInstantRule = "-----Current Simulation Instant---------------------------";
constexpr std::string_view kCpuRule = "-----CPU Time---------------------------------------------";
constexpr std::string_view kSystemRule = "-----System Time------------------------------------------";

// Components are cut toward zero; a value too large for its field shows as asterisks.
std::int64_t Cut(double x) {
  const double t = std::trunc(x);
  if (!(std::fabs(t) < 1e18)) return INT64_MAX;
  return static_cast<std::int64_t>(t);
}

void AppendInt(std::string& line, std::int64_t value, int width) {
  char field[32];
  line.append(field, text::FormatIntW(value, width, field));
}

void AppendFixed(std::string& line, double value, int width, int decimals) {
  char field[64];
  line.append(field, text::FormatFixed(value, width, decimals, field));
}

// One blank, the 25-character label, then year(I4):month(I2):day(I2):hour(I2):minute(I2):second(I2).
void DateTimeLine(std::string_view label, const DateTime& t) {
  std::string line = " ";
  line += label;
  AppendInt(line, Cut(static_cast<double>(t.year)), 4);
  for (const float component : {t.month, t.day, t.hour, t.minute, t.second}) {
    line += ':';
    AppendInt(line, Cut(static_cast<double>(component)), 2);
  }
  console::WriteLine(line);
}

// One blank, the label, the value as F12.2, then "s".
void StepLine(std::string_view label, double value) {
  std::string line = " ";
  line += label;
  AppendFixed(line, value, 12, 2);
  line += 's';
  console::WriteLine(line);
}

// One blank, the label, the value as I12, then "s".
void SecondsLine(std::string_view label, std::int64_t value) {
  std::string line = " ";
  line += label;
  AppendInt(line, value, 12);
  line += 's';
  console::WriteLine(line);
}

// One blank, the label, the value as F14.4, then `unit`.
void CoefficientLine(std::string_view label, double value, std::string_view unit) {
  std::string line = " ";
  line += label;
  AppendFixed(line, value, 14, 4);
  line += unit;
  console::WriteLine(line);
}

DateTime SystemTime() {
  const platform::LocalDateTime now = time_internal::LocalNowReading();
  DateTime value;
  SetDate(value, static_cast<float>(now.year), static_cast<float>(now.month), static_cast<float>(now.day),
          static_cast<float>(now.hour), static_cast<float>(now.minute), static_cast<float>(now.second));
  return value;
}

}  // namespace

Status ReportComputeProgress(std::int32_t timeId) {
  Status state = STATUS_OK;
  ComputeTimeRecord* record = time_internal::ComputeTimes().Access(timeId, state);
  if (record == nullptr) return state;

  const double simulatedSoFar = record->CurrentTime - record->BeginTime;
  const double simulatedInAll = record->EndTime - record->BeginTime;
  const auto cpuNow = static_cast<float>(time_internal::CpuSecondsNow());
  const DateTime systemTime = SystemTime();

  // The estimates extrapolate the processor time spent so far over the whole simulated period; they need some
  // simulated time to extrapolate from.
  const bool progressed = simulatedSoFar > 0.0;
  float remaining = 0.0f;
  float cpuPerModelSecond = 0.0f;
  DateTime endOfRun = UnsetDateTime();
  if (progressed) {
    const auto totalCpu = static_cast<float>(simulatedInAll / simulatedSoFar * static_cast<double>(cpuNow));
    remaining = totalCpu - cpuNow;
    cpuPerModelSecond = static_cast<float>(static_cast<double>(totalCpu) / simulatedInAll);
    endOfRun = systemTime + remaining;
  }

  console::ListLine(kInstantRule);
  DateTimeLine("Time Instant           : ", record->CurrentTime);
  if (record->VariableDT) {
    StepLine("Time Step              :   ", static_cast<double>(record->DT));
    StepLine("Min Time Step so far   :   ", static_cast<double>(record->MinDTReached));
    StepLine("Max Time Step so far   :   ", static_cast<double>(record->MaxDTReached));
    StepLine("Average Time Step      :   ", simulatedSoFar / static_cast<double>(record->StepsSinceStart));
  }
  console::ListLine();

  if (progressed) {
    console::ListLine(kCpuRule);
    SecondsLine("Elapsed                :   ", Cut(static_cast<double>(cpuNow)));
    SecondsLine("Remaining (aprox.)     :   ", Cut(static_cast<double>(remaining)));
    CoefficientLine("Coeficient CPU / Model : ", static_cast<double>(cpuPerModelSecond), "");
    if (record->StepsSinceReport != 0.0f) {
      const float perIteration = (cpuNow - record->CPUAtLastReport) / record->StepsSinceReport;
      CoefficientLine("Seconds per Iteration  : ", static_cast<double>(perIteration), "s");
      console::ListLine();
      record->StepsSinceReport = 0.0f;
      record->CPUAtLastReport = cpuNow;
    }
  }

  console::ListLine(kSystemRule);
  DateTimeLine("System time            : ", systemTime);
  if (progressed) {
    DateTimeLine("End of the run         : ", endOfRun);
    console::ListLine();
  }
  return STATUS_OK;
}

}  // namespace tavro
