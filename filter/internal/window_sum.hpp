// The exact window sum behind the radius filter's O(1)-per-cell path: 32-bit depths decoded into integers at
// one fixed-point scale, the lowest set bit of every value, a sliding minimum of those lowest bits along a
// row or column, and the test that tells when a window's double sum is exact whatever the order of its terms.
//
// Why the test is enough: when every partial sum of a window is exactly representable in a double, the
// direct loop's double sum is the exact sum, whatever order it adds in, and so is any method that computes
// the exact sum. With e the lowest set-bit exponent among the window's values (all of them are multiples of
// 2^e) and A the sum of their magnitudes, every partial sum is a multiple of 2^e below A in magnitude, so
// A < 2^(e+53) is enough: such a number has at most 53 significant bits.
//
// Private to the filter library (and its tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavro::filter::window_sum {

// 128-bit integers hold the window sums in fixed point (a GCC and Clang extension).
__extension__ typedef __int128 Int128;

// A finite 32-bit real as sign, integer mantissa and exponent: |value| = mantissa * 2^exponent with
// mantissa < 2^24. Zero gives mantissa 0.
struct Decoded {
  std::uint32_t mantissa;
  std::int32_t exponent;
  bool negative;
};
inline Decoded Decode(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<std::int32_t>((bits >> 23) & 0xFFu);
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  std::int32_t exponent = -149;  // subnormal
  if (biased != 0) {
    mantissa |= 0x800000u;
    exponent = biased - 150;
  }
  return {mantissa, exponent, (bits >> 31) != 0};
}

// The exponent of the lowest set bit of a non-zero value (the value is a multiple of 2^LowBit).
inline std::int32_t LowBit(const Decoded& d) { return d.exponent + __builtin_ctz(d.mantissa); }
// An exponent t with |value| < 2^t, for a non-zero value.
inline std::int32_t TopBit(const Decoded& d) { return d.exponent + 32 - __builtin_clz(d.mantissa); }

// Bits a double holds: a sum is exact when its magnitude stays below 2^(lowest bit + kDoubleBits).
inline constexpr std::int32_t kDoubleBits = 53;

// The fixed-point scale 2^scale for values whose lowest set bits reach down to 2^low and whose magnitudes
// stay below 2^top (low and top over the non-zero values; top < low when there is none): the finest lowest
// bit, but no finer than 96 bits below the top, so that a value is below 2^96 at the scale and a sum of up to
// 2^31 of them below 2^127. Values finer than the scale cannot be held: their windows take the direct loop.
inline std::int32_t FixedPointScale(std::int32_t low, std::int32_t top) {
  return top < low ? 0 : std::max(low, top - 96);
}

// Codes of the lowest-bit exponents relative to the scale, and what a sliding minimum of them means:
// kNeutral for a cell that adds nothing (not eligible, or zero), kTooFine for a value not a multiple of the
// scale; otherwise the exponent minus the scale, at most kMaxCode.
inline constexpr std::int8_t kNeutral = 127;
inline constexpr std::int8_t kTooFine = -1;
inline constexpr std::int8_t kMaxCode = 126;

// The lowest-bit code of an eligible value at the scale.
inline std::int8_t LowBitCode(float value, std::int32_t scale) {
  const Decoded d = Decode(value);
  if (d.mantissa == 0) return kNeutral;
  const std::int32_t low = LowBit(d) - scale;
  if (low < 0) return kTooFine;
  return static_cast<std::int8_t>(std::min<std::int32_t>(low, kMaxCode));
}

// The value in units of 2^scale; 0 for a value finer than the scale (the windows that hold it never use
// their fixed-point sum, since their lowest-bit code is kTooFine).
inline Int128 FixedPoint(float value, std::int32_t scale) {
  const Decoded d = Decode(value);
  const std::int32_t shift = d.exponent - scale;
  if (d.mantissa == 0 || shift < -__builtin_ctz(d.mantissa)) return 0;
  const Int128 magnitude =
      shift >= 0 ? static_cast<Int128>(d.mantissa) << shift : static_cast<Int128>(d.mantissa >> (-shift));
  return d.negative ? -magnitude : magnitude;
}

// Whether a window's double sum is exact whatever its order: `lowest` is the smallest lowest-bit code of its
// values, `magnitude` the sum of their magnitudes in units of the scale. A window with a value too fine for
// the scale never is; one whose values are all zero or whose lowest bit is so high that no 127-bit magnitude
// can reach 2^(lowest + 53) always is.
inline bool SumIsExact(std::int8_t lowest, Int128 magnitude) {
  if (lowest < 0) return false;
  return lowest + kDoubleBits >= 127 || (magnitude >> (lowest + kDoubleBits)) == 0;
}

// Sliding minimum of a[0 .. n-1] over the windows [x - r, x + r] cut to the array, into out[0 .. n-1]:
// linear in n whatever r. `prefix` and `suffix` are scratch of n entries.
void SlidingMin(const std::int8_t* a, std::int64_t n, std::int64_t r, std::int8_t* out, std::int8_t* prefix,
                std::int8_t* suffix);

}  // namespace tavro::filter::window_sum
