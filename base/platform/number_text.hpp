// Number text: the one place where numbers are read from and written to text.
//
// Reading follows Fortran list-directed (free-form) input: values are separated by blanks or commas, a value
// is the text up to the next separator. Writing follows the Fortran edit descriptors the file formats and the
// console use (I12, 1PG15.7E2, Fw.d). Every routine works on caller-owned buffers: no heap allocation and no
// iostreams, because grid files carry millions of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::text {

// Outcome of reading one value from a list.
enum class ReadResult {
  Ok,         // a value was read
  End,        // no value left (only separators remained, or a '/' ended the list)
  Unreadable  // the next value is not a valid number of the requested type
};

// Sequential reader over one record of list-directed input, as a Fortran READ(text, *) would see it.
// Separators: blanks and commas (one comma between blanks is one separator). A '/' ends the list.
// Tabs and line-end characters count as blanks. A semicolon is no separator: it makes its value Unreadable.
//
// Fortran details the reader keeps:
// - A null value (nothing between two commas, or a comma before the first value) reads as Ok and leaves
//   `value` as it was, the way Fortran leaves the variable untouched: preset the variable before reading.
//   A comma at the very end of the record does not make a null value; the next read is End.
// - A repeat count r*c gives the value c r times (r a positive integer without sign); r* alone gives r null
//   values. A zero, signed or malformed count is Unreadable.
// - Reals also take a d, D, q or Q exponent letter, an exponent without a letter (1.0+5 is 1.0e5), and
//   Inf, Infinity, NaN and NaN(...) in any case with an optional sign. A real too large for the type reads
//   as a signed infinity and one too small as a signed zero, as gfortran does.
// - An Unreadable value is skipped: the next call reads the value after it (Fortran would end the READ).
// - After a '/' every call returns End and Rest() starts at the '/'.
class ListReader {
 public:
  explicit ListReader(std::string_view record) noexcept : m_rest(record) {}

  ReadResult Next(std::int32_t& value) noexcept;  // "2.5", "1e3" or a word are Unreadable; overflow too
  ReadResult Next(float& value) noexcept;         // 32-bit real: "1", "1.5", "1.5e3", "1.5d3", ".5", "-0"
  ReadResult Next(double& value) noexcept;        // 64-bit real, same syntax

  std::string_view Rest() const noexcept { return m_rest; }

 private:
  // Ok with the text of the next value (empty for a null value), End, or Unreadable for a bad repeat count.
  ReadResult NextText(std::string_view& text) noexcept;

  std::string_view m_rest;
  std::string_view m_repeatText;  // value text of a repeat count r*c still being handed out
  std::int32_t m_repeatLeft = 0;  // how many more times m_repeatText is handed out
};

// Convenience: the first value of a record. Unreadable or End when there is none or it does not parse.
// What follows the first value is not looked at. A null first value (",5") is Ok with `value` unchanged.
ReadResult ReadFirst(std::string_view record, std::int32_t& value) noexcept;
ReadResult ReadFirst(std::string_view record, float& value) noexcept;
ReadResult ReadFirst(std::string_view record, double& value) noexcept;

// Field widths of the list form and of the grid data file layout.
inline constexpr std::size_t kIntFieldWidth = 12;   // Fortran I12
inline constexpr std::size_t kRealFieldWidth = 15;  // Fortran 1PG15.7E2

// Writes `value` right-aligned in exactly 12 characters (I12) into out[0..11]. Returns 12.
std::size_t FormatInt12(std::int32_t value, char* out) noexcept;

// Writes `value` as Fortran 1PG15.7E2 into exactly 15 characters out[0..14]. Returns 15.
// 0.1 <= |x| < 1e7 (after rounding to 7 significant digits) is plain decimal in the first 11 characters
// followed by 4 blanks (F11.6 for 1 <= |x| < 10, F11.5 up to 100, ...; zero is 0.000000, negative zero
// -0.000000); other magnitudes use exponent notation d.dddddddE+ee (the 1P scale puts one digit before the
// point and keeps seven after it). The form is chosen by the Fortran rule on the value rounded to 7 digits,
// so the float nearest 99.99999 is 99.99999, not 100.0000 as gfortran prints it. NaN and infinities are
// right-aligned "NaN", "Infinity" and "-Infinity", as gfortran writes them.
std::size_t FormatReal15(float value, char* out) noexcept;

// Fortran Fw.d: `value` rounded to d decimals, right-aligned in w characters; w asterisks when it does not
// fit. Requires w <= 64. Returns w (0 when w <= 0). Rounding is to nearest on the exact binary value, ties to
// even, as gfortran does. A negative value that rounds to zero keeps its sign (-0.00). The 0 before the point
// is dropped when only that makes the text fit (F4.3 of 0.5 is .500) unless d is 0. NaN is "NaN"; infinities
// are "Infinity"/"-Infinity" when w allows, else "Inf"/"-Inf".
std::size_t FormatFixed(double value, int w, int d, char* out) noexcept;

// Fortran Iw: right-aligned integer in w characters; w asterisks when it does not fit. Requires w <= 32.
// Returns w (0 when w <= 0).
std::size_t FormatIntW(std::int64_t value, int w, char* out) noexcept;

// The shortest text that reads back as the same number (std::to_chars, so independent of the locale): a
// 64-bit or 32-bit value survives the text bit for bit. The exponent letter is 'E' as Fortran writes it (the
// grid files), or the one given: the programs' messages have always written 'e' ("1e+09"). Writes at most 32
// characters into out; returns the length. The one formatter of its kind: text_util.hpp's ShortestText is
// the same as a string.
std::size_t FormatShortest(double value, char* out, char exponentLetter = 'E') noexcept;
std::size_t FormatShortest(float value, char* out, char exponentLetter = 'E') noexcept;

}  // namespace tavro::text
