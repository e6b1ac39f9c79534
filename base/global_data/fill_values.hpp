// The fill values and location codes every module shares, each written once here.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavro {

// Fill values. The reals are single-precision values (-9899999475269632.0 and 9899999475269632.0).
inline constexpr float kRealFill = -9.9e15f;            // an unset real
inline constexpr float kRealFillMax = 9.9e15f;          // the start of a running minimum
inline constexpr std::int32_t kIntFill = -999999;       // an unset integer
inline constexpr float kMissingCoordinate = -4.95e15f;  // a coordinate at or below this counts as missing
inline constexpr std::string_view kTextFill = "************";  // an unset text (twelve asterisks)

// Location codes of the values of a gridded field.
inline constexpr std::int32_t TypeZ = 1;  // cell centres
inline constexpr std::int32_t TypeU = 2;  // U faces, between columns
inline constexpr std::int32_t TypeV = 3;  // V faces, between rows

}  // namespace tavro
