// Number text: list-directed reading and Fortran edit-descriptor writing.
//
// Decimal <-> binary conversions are correctly rounded, locale-free and allocation-free: reading goes through
// std::from_chars, writing through std::to_chars, except the plain-decimal form of FormatReal15, which grid
// files use for nearly every value and which is done in exact integer arithmetic. The rest of this file
// checks the Fortran syntax around the numbers and lays out the fields.
#include "platform/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace tavro::text {
namespace {

// Character classes of list input, looked up once per character on the hot path of grid reading.
enum : unsigned char { kBlank = 1, kEndsValue = 2, kStar = 4 };

constexpr std::array<unsigned char, 256> kCharClass = [] {
  std::array<unsigned char, 256> table{};
  for (const char c : {' ', '\t', '\r', '\n'}) {
    table[static_cast<unsigned char>(c)] = kBlank | kEndsValue;  // tabs and line ends count as blanks
  }
  table[static_cast<unsigned char>(',')] = kEndsValue;
  table[static_cast<unsigned char>('/')] = kEndsValue;
  table[static_cast<unsigned char>('*')] = kStar;
  return table;
}();

constexpr unsigned char CharClass(char c) noexcept { return kCharClass[static_cast<unsigned char>(c)]; }

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr char ToLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-blind comparison of `text` with a lower-case word.
bool EqualsNoCase(std::string_view text, std::string_view lowerWord) noexcept {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ToLower(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

// Optional sign and at least one digit, nothing else; values outside the 32-bit range are refused.
bool ParseInt32(std::string_view text, std::int32_t& out) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return false;
  }
  out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Inf, Infinity, NaN and NaN(anything) in any case, after the sign has been taken off.
template <class T>
bool ParseSpecial(std::string_view word, bool negative, T& out) noexcept {
  if (EqualsNoCase(word, "inf") || EqualsNoCase(word, "infinity")) {
    out = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  const bool nan = EqualsNoCase(word, "nan") ||
                   (word.size() >= 5 && EqualsNoCase(word.substr(0, 4), "nan(") && word.back() == ')');
  if (!nan) return false;
  // gfortran keeps the sign of "-NaN" and ignores the text in parentheses.
  out = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T{-1} : T{1});
  return true;
}

// Decimal exponent of the leading significant digit of the mantissa digits plus the written exponent, used
// only to tell overflow from underflow when from_chars reports a value out of range. The written exponent is
// saturated: any exponent beyond 10^9 is out of range for every real type.
long LeadingDecimalExponent(std::string_view intDigits, std::string_view fracDigits,
                            std::string_view exponent) noexcept {
  long lead = 0;
  std::size_t k = 0;
  while (k < intDigits.size() && intDigits[k] == '0') ++k;
  if (k < intDigits.size()) {
    lead = static_cast<long>(intDigits.size() - k) - 1;
  } else {
    std::size_t j = 0;
    while (j < fracDigits.size() && fracDigits[j] == '0') ++j;
    lead = -static_cast<long>(j) - 1;
  }
  bool negative = false;
  std::size_t i = 0;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) {
    negative = exponent[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < exponent.size(); ++i) {
    value = value * 10 + (exponent[i] - '0');
    if (value > 1000000000L) break;
  }
  return lead + (negative ? -value : value);
}

// Longest real text that is rewritten into a stack buffer (values with a d/q exponent or without an exponent
// letter). Records are at most a few hundred characters, so a longer value of that kind is refused.
constexpr std::size_t kRewriteBufferSize = 512;

const char* SkipDigits(const char* p, const char* last) noexcept {
  while (p != last && IsDigit(*p)) ++p;
  return p;
}

// A Fortran real: [sign] digits [. digits] [exponent], with at least one digit in the mantissa; the exponent
// is a letter e/E/d/D/q/Q with an optional sign, or a sign alone, followed by at least one digit.
template <class T>
bool ParseReal(std::string_view text, T& out) noexcept {
  const char* p = text.data();
  const char* const last = p + text.size();
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == last) return false;
  if (!IsDigit(*p) && *p != '.') {
    return ParseSpecial(std::string_view(p, static_cast<std::size_t>(last - p)), negative, out);
  }

  const char* const mantissa = p;
  const char* const intEnd = SkipDigits(p, last);
  p = intEnd;
  const char* fracBegin = p;
  if (p != last && *p == '.') {
    fracBegin = ++p;
    p = SkipDigits(p, last);
  }
  const char* const mantissaEnd = p;
  if (intEnd == mantissa && p == fracBegin) return false;  // no digit at all: ".", "-.", ".e3"

  bool letterE = true;  // also when there is no exponent: from_chars then reads the text as it is
  const char* exponent = last;
  if (p != last) {
    const char c = *p;
    if (c == 'e' || c == 'E') {
      ++p;
    } else if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      letterE = false;
      ++p;
    } else if (c == '+' || c == '-') {
      letterE = false;
    } else {
      return false;
    }
    exponent = p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    const char* const digits = p;
    p = SkipDigits(p, last);
    if (p == digits || p != last) return false;
  }

  // from_chars takes neither a leading '+' nor a Fortran exponent letter: the magnitude is parsed and the
  // sign applied afterwards (exact), and a d/q or letterless exponent is rewritten as e in a stack copy.
  const char* first = mantissa;
  const char* end = last;
  char buffer[kRewriteBufferSize];
  if (!letterE) {
    const auto mantissaLength = static_cast<std::size_t>(mantissaEnd - mantissa);
    const auto exponentLength = static_cast<std::size_t>(last - exponent);
    if (mantissaLength + 1 + exponentLength > sizeof buffer) return false;
    std::memcpy(buffer, mantissa, mantissaLength);
    buffer[mantissaLength] = 'e';
    std::memcpy(buffer + mantissaLength + 1, exponent, exponentLength);
    first = buffer;
    end = buffer + mantissaLength + 1 + exponentLength;
  }
  T magnitude{};
  const auto [ptr, ec] = std::from_chars(first, end, magnitude, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the type's range: infinity on overflow, zero on underflow, as the C library conversions give.
    const std::string_view intDigits(mantissa, static_cast<std::size_t>(intEnd - mantissa));
    const std::string_view fracDigits(fracBegin, static_cast<std::size_t>(mantissaEnd - fracBegin));
    const bool zero = intDigits.find_first_not_of('0') == std::string_view::npos &&
                      fracDigits.find_first_not_of('0') == std::string_view::npos;
    const std::string_view exponentText(exponent, static_cast<std::size_t>(last - exponent));
    magnitude = !zero && LeadingDecimalExponent(intDigits, fracDigits, exponentText) >= 0
                    ? std::numeric_limits<T>::infinity()
                    : T{0};
  } else if (ec != std::errc() || ptr != end) {
    return false;
  }
  out = negative ? -magnitude : magnitude;
  return true;
}

template <class T>
ReadResult ParseInto(ReadResult textResult, std::string_view text, T& value) noexcept {
  if (textResult != ReadResult::Ok) return textResult;
  if (text.empty()) return ReadResult::Ok;  // null value: the variable keeps what it had
  bool ok = false;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    ok = ParseInt32(text, value);
  } else {
    ok = ParseReal(text, value);
  }
  return ok ? ReadResult::Ok : ReadResult::Unreadable;
}

// Blanks then `text` right-aligned in `width` characters; `text` must fit.
void RightAlign(std::string_view text, std::size_t width, char* out) noexcept {
  const std::size_t pad = width - text.size();
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text.data(), text.size());
}

std::size_t Asterisks(std::size_t width, char* out) noexcept {
  std::memset(out, '*', width);
  return width;
}

// The G form of a float: is `magnitude` (finite, > 0), rounded to 7 significant digits, in [0.1, 1e7)?
// If so, `digits` gets the 7 digits as an integer in [1e6, 1e7) and `exponent10` the decimal exponent of the
// first one (-1 .. 6). This is the hot path of grid file writing, so it is done in integer arithmetic. With
// magnitude = m / 2^shift (m < 2^24, 0 <= shift <= 27 here) in the decade 10^D <= magnitude < 10^(D+1), the
// product m * 10^(6-D) is exact in 64 bits, and the division by 2^shift rounds to nearest, ties to even, like
// the library conversions.
bool SevenDigitsInFixedRange(float magnitude, std::uint32_t& digits, int& exponent10) noexcept {
  // Below 0.0999999 the rounded value stays below 0.1; from 1e7 on (floats there are integers) it is >= 1e7.
  if (magnitude < 0.0999999f || magnitude >= 1e7f) return false;
  std::uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;  // normal in this range
  const int shift = 150 - static_cast<int>(bits >> 23);

  // The decade, exactly: 1, 10, ..., 1e6 are floats, and no float lies between 0.1 and 0.1f.
  constexpr float kFloatPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};
  int decade = -2;
  if (magnitude >= 0.1f) {
    decade = -1;
    while (decade < 6 && magnitude >= kFloatPow10[decade + 1]) ++decade;
  }

  constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  const std::uint64_t n = m * kPow10[6 - decade];
  std::uint64_t q = n;
  if (shift > 0) {
    q = n >> shift;
    const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  }
  if (q == 10000000u) {  // rounded up into the next decade: 9999999.6 -> 1.000000e7
    q = 1000000u;
    ++decade;
  }
  if (decade < -1 || decade > 6) return false;
  digits = static_cast<std::uint32_t>(q);
  exponent10 = decade;
  return true;
}

}  // namespace

ReadResult ListReader::NextText(std::string_view& text) noexcept {
  if (m_repeatLeft > 0) {
    --m_repeatLeft;
    text = m_repeatText;
    return ReadResult::Ok;
  }
  const char* p = m_rest.data();
  const char* const last = p + m_rest.size();
  const auto restFrom = [last](const char* q) noexcept {
    return std::string_view(q, static_cast<std::size_t>(last - q));
  };
  while (p != last && (CharClass(*p) & kBlank) != 0) ++p;
  if (p == last || *p == '/') {
    m_rest = restFrom(p);  // left on a slash, so every later call ends too
    return ReadResult::End;
  }
  if (*p == ',') {
    // Nothing before this comma: a null value, and the comma is its separator.
    m_rest = restFrom(p + 1);
    text = {};
    return ReadResult::Ok;
  }
  const char* const begin = p;
  unsigned char seen = 0;
  for (; p != last; ++p) {
    const unsigned char cls = CharClass(*p);
    if ((cls & kEndsValue) != 0) break;
    seen |= cls;
  }
  text = std::string_view(begin, static_cast<std::size_t>(p - begin));
  // The separator after a value: blanks with at most one comma among them; a slash is left for the next call.
  while (p != last && (CharClass(*p) & kBlank) != 0) ++p;
  if (p != last && *p == ',') ++p;
  m_rest = restFrom(p);
  if ((seen & kStar) == 0) return ReadResult::Ok;

  // r*c: the count is unsigned digits before the first '*'. Anything else with a '*' is left to the number
  // parser, which refuses it.
  const std::size_t star = text.find('*');
  if (star == 0) return ReadResult::Ok;
  std::int64_t count = 0;
  for (std::size_t k = 0; k < star; ++k) {
    if (!IsDigit(text[k])) return ReadResult::Ok;
    count = count * 10 + (text[k] - '0');
    if (count > std::numeric_limits<std::int32_t>::max()) return ReadResult::Unreadable;
  }
  if (count == 0) return ReadResult::Unreadable;
  m_repeatText = text.substr(star + 1);
  m_repeatLeft = static_cast<std::int32_t>(count - 1);
  text = m_repeatText;
  return ReadResult::Ok;
}

ReadResult ListReader::Next(std::int32_t& value) noexcept {
  std::string_view text;
  const ReadResult result = NextText(text);
  return ParseInto(result, text, value);
}

ReadResult ListReader::Next(float& value) noexcept {
  std::string_view text;
  const ReadResult result = NextText(text);
  return ParseInto(result, text, value);
}

ReadResult ListReader::Next(double& value) noexcept {
  std::string_view text;
  const ReadResult result = NextText(text);
  return ParseInto(result, text, value);
}

ReadResult ReadFirst(std::string_view record, std::int32_t& value) noexcept {
  ListReader reader(record);
  return reader.Next(value);
}

ReadResult ReadFirst(std::string_view record, float& value) noexcept {
  ListReader reader(record);
  return reader.Next(value);
}

ReadResult ReadFirst(std::string_view record, double& value) noexcept {
  ListReader reader(record);
  return reader.Next(value);
}

std::size_t FormatInt12(std::int32_t value, char* out) noexcept {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  RightAlign(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), kIntFieldWidth, out);
  return kIntFieldWidth;
}

std::size_t FormatIntW(std::int64_t value, int w, char* out) noexcept {
  if (w <= 0) return 0;
  const auto width = static_cast<std::size_t>(w);
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<std::size_t>(result.ptr - digits);
  if (length > width) return Asterisks(width, out);
  RightAlign(std::string_view(digits, length), width, out);
  return width;
}

std::size_t FormatFixed(double value, int w, int d, char* out) noexcept {
  if (w <= 0) return 0;
  const auto width = static_cast<std::size_t>(w);
  if (d < 0) d = 0;
  if (std::isnan(value)) {
    if (width < 3) return Asterisks(width, out);
    RightAlign("NaN", width, out);
    return width;
  }
  const bool negative = std::signbit(value);
  if (std::isinf(value)) {
    const std::string_view longText = negative ? "-Infinity" : "Infinity";
    const std::string_view shortText = negative ? "-Inf" : "Inf";
    if (width >= longText.size()) {
      RightAlign(longText, width, out);
    } else if (width >= shortText.size()) {
      RightAlign(shortText, width, out);
    } else {
      Asterisks(width, out);
    }
    return width;
  }
  // The text needs d decimals and the point, so d >= w never fits; |x| >= 1e64 has more digits than w allows.
  const double magnitude = std::fabs(value);
  if (static_cast<std::size_t>(d) >= width || !(magnitude < 1e64)) return Asterisks(width, out);

  // Sign, integer digits, point, d decimals: at most 1 + 64 + 1 + 63 characters.
  char text[160];
  char* p = text;
  if (negative) *p++ = '-';
  const auto result = std::to_chars(p, text + sizeof text - 1, magnitude, std::chars_format::fixed, d);
  if (result.ec != std::errc()) return Asterisks(width, out);
  char* end = result.ptr;
  if (d == 0) *end++ = '.';  // to_chars writes no point without decimals; Fortran always does
  std::size_t length = static_cast<std::size_t>(end - text);
  const char* start = text;
  if (length > width && d > 0 && p[0] == '0') {
    // Too narrow: the optional 0 before the point goes (".500", "-.00").
    if (negative) p[0] = '-';
    start = text + 1;
    length -= 1;
  }
  if (length > width) return Asterisks(width, out);
  RightAlign(std::string_view(start, length), width, out);
  return width;
}

std::size_t FormatReal15(float value, char* out) noexcept {
  constexpr std::size_t kWidth = kRealFieldWidth;
  if (std::isnan(value)) {
    RightAlign("NaN", kWidth, out);
    return kWidth;
  }
  const bool negative = std::signbit(value);
  if (std::isinf(value)) {
    RightAlign(negative ? "-Infinity" : "Infinity", kWidth, out);
    return kWidth;
  }
  const float magnitude = std::fabs(value);

  std::uint32_t digits = 0;  // zero is written in the F form of a value in [1, 10): 0.000000
  int exponent10 = 0;
  if (magnitude == 0.0f || SevenDigitsInFixedRange(magnitude, digits, exponent10)) {
    // F11.(6 - exponent10) and 4 blanks: the 7 digits with the point after exponent10 + 1 of them, written
    // backwards from column 11; a value below 1 has a 0 before the point (11 columns always leave room).
    std::memset(out, ' ', kWidth);
    char* p = out + kWidth - 4;
    const auto putDigit = [&]() noexcept {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    };
    for (int k = 0; k < 6 - exponent10; ++k) putDigit();
    *--p = '.';
    if (exponent10 < 0) {
      *--p = '0';
    } else {
      for (int k = 0; k <= exponent10; ++k) putDigit();
    }
    if (negative) *--p = '-';
    return kWidth;
  }

  // 1PE15.7E2: one digit before the point, 7 after, E and a signed two-digit exponent (a float's decimal
  // exponent never needs three).
  char text[24];
  char* p = text;
  if (negative) *p++ = '-';
  const auto result = std::to_chars(p, text + sizeof text, magnitude, std::chars_format::scientific, 7);
  p[9] = 'E';
  RightAlign(std::string_view(text, static_cast<std::size_t>(result.ptr - text)), kWidth, out);
  return kWidth;
}

template <class Real>
std::size_t Shortest(Real value, char* out, char exponentLetter) noexcept {
  const auto result = std::to_chars(out, out + 32, value);
  const auto length = static_cast<std::size_t>(result.ptr - out);
  for (std::size_t k = 0; k < length; ++k)
    if (out[k] == 'e') out[k] = exponentLetter;
  return length;
}

std::size_t FormatShortest(double value, char* out, char exponentLetter) noexcept {
  return Shortest(value, out, exponentLetter);
}
std::size_t FormatShortest(float value, char* out, char exponentLetter) noexcept {
  return Shortest(value, out, exponentLetter);
}

}  // namespace tavro::text
