// The record of one compute-time object and the module's instance list, shared by the object's operations and
// the progress report.
#pragma once

#include <cstdint>

#include "global_data/registry.hpp"
#include "time/time.hpp"

namespace tavro::time_internal {

inline constexpr float kUnsetReal = kRealFill;

struct ComputeTimeRecord {
  std::int32_t InstanceID = 0;
  DateTime BeginTime;
  DateTime EndTime;
  DateTime CurrentTime;
  float DT = kUnsetReal;  // seconds
  float MaxDT = kUnsetReal;
  float MinDTReached = kUnsetReal;  // smallest DT set so far
  float MaxDTReached = kUnsetReal;  // largest DT set so far
  float StepsSinceStart = 0.0f;
  float StepsSinceReport = 0.0f;  // since the last report that printed its seconds-per-iteration line
  float CPUAtLastReport = 0.0f;   // processor seconds at construction, then at that report
  bool VariableDT = false;
  float GmtReference = 0.0f;
};

InstanceList<ComputeTimeRecord>& ComputeTimes();

}  // namespace tavro::time_internal
