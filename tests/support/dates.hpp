// A date-time value in one expression, for test tables: D(2006, 3, 14, 6).
#pragma once

#include "time/time.hpp"

namespace tavro::test {

inline DateTime D(float year, float month, float day, float hour = 0, float minute = 0, float second = 0) {
  DateTime value;
  SetDate(value, year, month, day, hour, minute, second);
  return value;
}

}  // namespace tavro::test
