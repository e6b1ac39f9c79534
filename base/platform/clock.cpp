/*
 * Reads the CPU, monotonic and calendar clocks independently, keeping no state between calls.
 */
#include "platform/clock.hpp"

#include <sys/time.h>

#include <chrono>
#include <ctime>

namespace tavro::platform {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  // The epoch is arbitrary, so only differences between two results mean anything.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

LocalDateTime LocalNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm parts{};
  const std::time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &parts);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday,        parts.tm_hour,
                       parts.tm_min,         parts.tm_sec + static_cast<double>(tv.tv_usec) * 1e-6};
}

}  // namespace tavro::platform
