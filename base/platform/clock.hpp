// Process CPU time and the local wall clock.
#pragma once

namespace tavro::platform {

// Processor time used by this process so far, in seconds.
double CpuSeconds();

// Seconds on a monotonic clock, for measuring elapsed time.
double WallSeconds();

// The local calendar date and time now (the time-zone offset is not reported).
struct LocalDateTime {
  int year, month, day, hour, minute;
  double second;
};
LocalDateTime LocalNow();

}  // namespace tavro::platform
