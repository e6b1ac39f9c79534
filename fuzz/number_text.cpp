// Fuzz target: the number-text reader and writers (platform/number_text.hpp).
//
// The input is one record of list-directed input. It is read as 32-bit integers, as 32-bit reals and as
// 64-bit reals, each value written back with the formatters and read again:
//  - an integer survives I12 and Iw exactly;
//  - a real written in the G15.7 field reads back to a value that writes the same field (the field holds
//    fewer digits than the value, so the value itself may move, but never the text);
//  - a real written as Fw.d reads back within half a unit of its last decimal.
// The three readers also go through the record in step and must agree. The first bytes of the input also
// serve as raw bit patterns, so that every float and double (subnormals, NaN payloads, the largest values)
// meets the writers, not only those a text can spell.
#include "platform/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "fuzz_support.hpp"

namespace {

using tavro::text::ListReader;
using tavro::text::ReadResult;

// A repeat count can make a short record hand out two billion values; the callers of the reader never ask
// for more than they need, so neither does the target.
constexpr int kMaxReads = 512;

std::string_view Trimmed(const char* field, std::size_t width) {
  std::string_view text(field, width);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// A field of exactly `width` characters: blanks, the text without a blank inside, and (only in the plain
// decimal form of G15.7) four trailing blanks.
void CheckField(const char* field, std::size_t width, std::string_view what, std::size_t trailing = 0) {
  std::string_view text = Trimmed(field, width);
  if (trailing > 0 && text.size() > trailing && text.substr(text.size() - trailing) == "    ")
    text.remove_suffix(trailing);
  TAVRO_FUZZ_CHECK(!text.empty(), what);
  TAVRO_FUZZ_CHECK(text.find(' ') == std::string_view::npos, what);
  for (const char c : text) TAVRO_FUZZ_CHECK(c > ' ' && c < 127, what);
}

bool AllAsterisks(std::string_view text) { return text.find_first_not_of('*') == std::string_view::npos; }

void CheckInteger(std::int32_t value) {
  char field[tavro::text::kIntFieldWidth];
  TAVRO_FUZZ_CHECK(tavro::text::FormatInt12(value, field) == sizeof field, "I12 width");
  CheckField(field, sizeof field, "I12 field");
  std::int32_t back = 0;
  TAVRO_FUZZ_CHECK(tavro::text::ReadFirst(std::string_view(field, sizeof field), back) == ReadResult::Ok,
                   "I12 reads back");
  TAVRO_FUZZ_CHECK(back == value, "I12 round trip");

  char wide[tavro::text::kIntFieldWidth];
  TAVRO_FUZZ_CHECK(tavro::text::FormatIntW(value, 12, wide) == sizeof wide, "I12 as Iw width");
  TAVRO_FUZZ_CHECK(std::memcmp(wide, field, sizeof field) == 0, "Iw of width 12 is I12");
}

void CheckIntW(std::int64_t value, int w) {
  char field[32];
  TAVRO_FUZZ_CHECK(tavro::text::FormatIntW(value, w, field) == static_cast<std::size_t>(w), "Iw width");
  const std::string_view text = Trimmed(field, static_cast<std::size_t>(w));
  if (AllAsterisks(text) && text.size() == static_cast<std::size_t>(w)) {
    char digits[24];
    const auto length = std::to_chars(digits, digits + sizeof digits, value).ptr - digits;
    TAVRO_FUZZ_CHECK(length > w, "Iw asterisks only when the number does not fit");
    return;
  }
  CheckField(field, static_cast<std::size_t>(w), "Iw field");
  std::int64_t back = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
  TAVRO_FUZZ_CHECK(result.ec == std::errc() && result.ptr == text.data() + text.size(), "Iw reads back");
  TAVRO_FUZZ_CHECK(back == value, "Iw round trip");
}

void CheckReal15(float value) {
  char field[tavro::text::kRealFieldWidth];
  TAVRO_FUZZ_CHECK(tavro::text::FormatReal15(value, field) == sizeof field, "G15.7 width");
  CheckField(field, sizeof field, "G15.7 field", 4);
  const std::string_view text(field, sizeof field);
  float back = 0.0f;
  TAVRO_FUZZ_CHECK(tavro::text::ReadFirst(text, back) == ReadResult::Ok, "G15.7 reads back");
  if (std::isnan(value)) {
    TAVRO_FUZZ_CHECK(std::isnan(back), "NaN reads back as NaN");
    return;
  }
  TAVRO_FUZZ_CHECK(std::signbit(back) == std::signbit(value), "G15.7 keeps the sign");
  char again[tavro::text::kRealFieldWidth];
  tavro::text::FormatReal15(back, again);
  TAVRO_FUZZ_CHECK(std::memcmp(field, again, sizeof field) == 0, "G15.7 text survives a read");
}

void CheckFixed(double value, int w, int d) {
  char field[64];
  TAVRO_FUZZ_CHECK(tavro::text::FormatFixed(value, w, d, field) == static_cast<std::size_t>(w), "Fw.d width");
  const std::string_view text = Trimmed(field, static_cast<std::size_t>(w));
  if (text.size() == static_cast<std::size_t>(w) && AllAsterisks(text)) return;  // does not fit
  CheckField(field, static_cast<std::size_t>(w), "Fw.d field");
  double back = 0.0;
  TAVRO_FUZZ_CHECK(tavro::text::ReadFirst(text, back) == ReadResult::Ok, "Fw.d reads back");
  if (std::isnan(value)) {
    TAVRO_FUZZ_CHECK(std::isnan(back), "NaN reads back as NaN");
    return;
  }
  if (std::isinf(value)) {
    TAVRO_FUZZ_CHECK(back == value, "an infinity reads back");
    return;
  }
  TAVRO_FUZZ_CHECK(text.find('.') != std::string_view::npos, "Fw.d always has a point");
  const std::size_t decimals = text.size() - text.find('.') - 1;
  TAVRO_FUZZ_CHECK(decimals == static_cast<std::size_t>(std::max(d, 0)), "Fw.d has d decimals");
  // Half a unit of the last decimal, plus the rounding of the two binary conversions.
  const double tolerance = 0.5 * std::pow(10.0, -std::max(d, 0)) * (1.0 + 1e-12) +
                           4.0 * std::numeric_limits<double>::epsilon() * std::fabs(value);
  TAVRO_FUZZ_CHECK(std::fabs(back - value) <= tolerance, "Fw.d reads back within half a unit");
  TAVRO_FUZZ_CHECK(std::signbit(back) == std::signbit(value) || back == 0.0, "Fw.d keeps the sign");
}

// Widths and decimals for the fixed form, taken from the input so that the fuzzer explores them too.
void CheckFixedForms(double value, std::uint8_t shape) {
  static constexpr int kForms[][2] = {{5, 2}, {5, 3}, {6, 2}, {6, 3}, {7, 2},
                                      {7, 3}, {8, 0}, {8, 1}, {14, 4}};
  for (const auto& form : kForms) CheckFixed(value, form[0], form[1]);
  const int w = 1 + shape % 64;
  CheckFixed(value, w, (shape / 4) % (w + 1));
}

template <class T>
void ReadAll(std::string_view record, std::uint8_t shape) {
  ListReader reader(record);
  const char* const recordEnd = record.data() + record.size();
  bool first = true;
  for (int k = 0; k < kMaxReads; ++k) {
    const std::string_view before = reader.Rest();
    T value{};
    const ReadResult result = reader.Next(value);
    const std::string_view after = reader.Rest();
    // Rest() only ever moves forward through the record, and ends where the record ends.
    TAVRO_FUZZ_CHECK(after.data() >= before.data() && after.size() <= before.size(), "Rest moves forward");
    TAVRO_FUZZ_CHECK(after.data() + after.size() == recordEnd, "Rest ends with the record");
    if (first) {
      T alone{};
      TAVRO_FUZZ_CHECK(tavro::text::ReadFirst(record, alone) == result, "ReadFirst is the first Next");
      if (result == ReadResult::Ok) {
        TAVRO_FUZZ_CHECK(std::memcmp(&alone, &value, sizeof value) == 0 || (alone != alone && value != value),
                         "ReadFirst reads the first value");
      }
      first = false;
    }
    if (result == ReadResult::End) {
      // End stays End.
      T more{};
      TAVRO_FUZZ_CHECK(reader.Next(more) == ReadResult::End, "End is final");
      return;
    }
    if (result != ReadResult::Ok) continue;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      CheckInteger(value);
      CheckIntW(value, 1 + shape % 32);
    } else if constexpr (std::is_same_v<T, float>) {
      CheckReal15(value);
      CheckFixedForms(static_cast<double>(value), shape);
    } else {
      CheckFixedForms(value, shape);
      // Only values a float can hold: a narrowing beyond its range is not a defined conversion.
      if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) continue;
      CheckReal15(static_cast<float>(value));
    }
  }
}

// The three types read the same record in step: the same values end the list or fail to read as a real for
// both real types, and an integer that reads is the same number read as either real (the integer syntax is
// part of the real syntax, and an integer converts to either real with the rounding of a decimal read).
void ReadInStep(std::string_view record) {
  ListReader integers(record);
  ListReader floats(record);
  ListReader doubles(record);
  for (int k = 0; k < kMaxReads; ++k) {
    std::int32_t i = 0;
    float f = 0.0f;
    double d = 0.0;
    const ReadResult ri = integers.Next(i);
    const ReadResult rf = floats.Next(f);
    const ReadResult rd = doubles.Next(d);
    TAVRO_FUZZ_CHECK(rf == rd, "a value reads alike as a 32-bit and as a 64-bit real");
    TAVRO_FUZZ_CHECK((ri == ReadResult::End) == (rf == ReadResult::End),
                     "the list ends alike for every type");
    if (rf == ReadResult::End) return;
    if (ri == ReadResult::Ok) {
      TAVRO_FUZZ_CHECK(rf == ReadResult::Ok, "an integer is also a real");
      TAVRO_FUZZ_CHECK(d == static_cast<double>(i), "an integer reads as the same 64-bit real");
      TAVRO_FUZZ_CHECK(f == static_cast<float>(i), "an integer reads as the same 32-bit real");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view record(reinterpret_cast<const char*>(data), size);
  const std::uint8_t shape = size > 0 ? data[size - 1] : 0;
  ReadAll<std::int32_t>(record, shape);
  ReadAll<float>(record, shape);
  ReadAll<double>(record, shape);
  ReadInStep(record);

  // Raw bit patterns from the first bytes.
  if (size >= sizeof(float)) {
    float f = 0.0f;
    std::memcpy(&f, data, sizeof f);
    CheckReal15(f);
    CheckFixedForms(static_cast<double>(f), shape);
  }
  if (size >= sizeof(double)) {
    double x = 0.0;
    std::memcpy(&x, data, sizeof x);
    CheckFixedForms(x, shape);
    std::int64_t n = 0;
    std::memcpy(&n, data, sizeof n);
    CheckIntW(n, 1 + shape % 32);
  }
  return 0;
}
