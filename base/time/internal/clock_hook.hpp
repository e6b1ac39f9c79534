// The processor time and the local wall clock as the compute-time object and its progress report read them,
// with a hook that lets tests fix both readings (the report would otherwise differ on every run).
#pragma once

#include <optional>

#include "platform/clock.hpp"

namespace tavro::time_internal {

// Processor seconds used by the process so far (or the fixed reading set by a test).
double CpuSecondsNow();

// The local calendar date and time now (or the fixed reading set by a test).
platform::LocalDateTime LocalNowReading();

// Test hook: with a value, the reading above returns it instead of asking the clock; nullopt restores the
// clock.
void OverrideCpuSeconds(std::optional<double> seconds);
void OverrideLocalNow(std::optional<platform::LocalDateTime> now);

}  // namespace tavro::time_internal
