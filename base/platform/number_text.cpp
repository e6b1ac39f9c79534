// Number text: list-directed reading and Fortran edit-descriptor writing.
//
// The decimal <-> binary conversions are done by std::from_chars / std::to_chars, which are correctly
// rounded, locale-free and allocation-free. This file only checks the Fortran syntax around them and lays out
// fields.
#include "platform/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace tavro::text {
namespace {

constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that end the text of a value in a list.
constexpr bool EndsValue(char c) noexcept { return IsBlank(c) || c == ',' || c == '/'; }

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

// A Fortran real: [sign] digits [. digits] [exponent], with at least one digit in the mantissa; the exponent
// is a letter e/E/d/D/q/Q with an optional sign, or a sign alone, followed by at least one digit.
template <class T>
bool ParseReal(std::string_view text, T& out) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  if (!IsDigit(text[i]) && text[i] != '.') return ParseSpecial(text.substr(i), negative, out);

  const std::size_t mantissaBegin = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(mantissaBegin, i - mantissaBegin);
  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fracBegin = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fracDigits = text.substr(fracBegin, i - fracBegin);
  }
  if (intDigits.empty() && fracDigits.empty()) return false;
  const std::size_t mantissaEnd = i;

  bool exponentLetterE = true;  // true also when there is no exponent: from_chars reads the text as it is
  std::string_view exponent;    // sign and digits
  if (i < text.size()) {
    const char c = text[i];
    if (c == 'e' || c == 'E') {
      ++i;
    } else if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      exponentLetterE = false;
      ++i;
    } else if (c == '+' || c == '-') {
      exponentLetterE = false;
    } else {
      return false;
    }
    const std::size_t exponentBegin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digitsBegin = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digitsBegin || i != text.size()) return false;
    exponent = text.substr(exponentBegin);
  }

  bool allZero = true;
  for (const char c : intDigits) allZero = allZero && c == '0';
  for (const char c : fracDigits) allZero = allZero && c == '0';
  if (allZero) {
    out = negative ? -T{0} : T{0};
    return true;
  }

  // from_chars takes neither a leading '+' nor a Fortran exponent letter: the magnitude is parsed and the
  // sign applied afterwards (exact), and a d/q or letterless exponent is rewritten as e in a stack copy.
  const char* first = text.data() + mantissaBegin;
  const char* last = text.data() + text.size();
  char buffer[kRewriteBufferSize];
  if (!exponentLetterE) {
    const std::size_t mantissaLength = mantissaEnd - mantissaBegin;
    if (mantissaLength + 1 + exponent.size() > sizeof buffer) return false;
    std::memcpy(buffer, first, mantissaLength);
    buffer[mantissaLength] = 'e';
    std::memcpy(buffer + mantissaLength + 1, exponent.data(), exponent.size());
    first = buffer;
    last = buffer + mantissaLength + 1 + exponent.size();
  }
  T magnitude{};
  const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the type's range: infinity on overflow, zero on underflow, as the C library conversions give.
    magnitude = LeadingDecimalExponent(intDigits, fracDigits, exponent) >= 0
                    ? std::numeric_limits<T>::infinity()
                    : T{0};
  } else if (ec != std::errc() || ptr != last) {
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

}  // namespace

ReadResult ListReader::NextText(std::string_view& text) noexcept {
  if (m_repeatLeft > 0) {
    --m_repeatLeft;
    text = m_repeatText;
    return ReadResult::Ok;
  }
  std::size_t i = 0;
  while (i < m_rest.size() && IsBlank(m_rest[i])) ++i;
  if (i == m_rest.size()) {
    m_rest = m_rest.substr(i);
    return ReadResult::End;
  }
  if (m_rest[i] == '/') {
    m_rest = m_rest.substr(i);  // stays on the slash, so every later call ends too
    return ReadResult::End;
  }
  if (m_rest[i] == ',') {
    // Nothing before this comma: a null value, and the comma is its separator.
    m_rest = m_rest.substr(i + 1);
    text = {};
    return ReadResult::Ok;
  }
  std::size_t end = i;
  while (end < m_rest.size() && !EndsValue(m_rest[end])) ++end;
  text = m_rest.substr(i, end - i);
  // The separator after a value: blanks with at most one comma among them; a slash is left for the next call.
  std::size_t next = end;
  while (next < m_rest.size() && IsBlank(m_rest[next])) ++next;
  if (next < m_rest.size() && m_rest[next] == ',') ++next;
  m_rest = m_rest.substr(next);

  // r*c: the count is unsigned digits before the first '*'. Anything else with a '*' is left to the number
  // parser, which refuses it.
  const std::size_t star = text.find('*');
  if (star == std::string_view::npos || star == 0) return ReadResult::Ok;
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

  // The value rounded to 7 significant digits, d.dddddde+XX, decides the form.
  char digits[32];
  int exponent10 = 0;
  if (magnitude != 0.0f) {
    const auto result =
        std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::scientific, 6);
    // digits: "d.dddddde" followed by the signed exponent.
    std::from_chars(digits + 10, result.ptr, exponent10);
    if (digits[9] == '-') exponent10 = -exponent10;
  } else {
    std::memcpy(digits, "0.000000", 8);  // zero is written in the F form of a value in [1, 10)
  }

  if (exponent10 >= -1 && exponent10 <= 6) {
    // F(11).(6 - exponent10): the same 7 digits, the point after exponent10 + 1 of them; a value below 1 has
    // a 0 before the point (there is always room for it in 11 characters).
    char text[16];
    char* p = text;
    if (negative) *p++ = '-';
    const char significant[7] = {digits[0], digits[2], digits[3], digits[4], digits[5], digits[6], digits[7]};
    if (exponent10 < 0) {
      *p++ = '0';
      *p++ = '.';
      std::memcpy(p, significant, 7);
      p += 7;
    } else {
      const auto before = static_cast<std::size_t>(exponent10 + 1);
      std::memcpy(p, significant, before);
      p += before;
      *p++ = '.';
      std::memcpy(p, significant + before, 7 - before);
      p += 7 - before;
    }
    RightAlign(std::string_view(text, static_cast<std::size_t>(p - text)), kWidth - 4, out);
    std::memset(out + kWidth - 4, ' ', 4);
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

}  // namespace tavro::text
