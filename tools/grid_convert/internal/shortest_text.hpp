// The shortest text that reads back as the same number: what the converter writes for every value and
// coordinate, so that a grid data file carries its netCDF numbers without loss. The list-directed reader of
// the base library takes it back exactly (it reads with correct rounding). Independent of the locale.
#pragma once

#include <cstddef>
#include <string>

#include "platform/number_text.hpp"

namespace tavro::grid_convert {

// Writes the text into out (at least 32 characters) and returns its length. The exponent letter is written
// 'E', as Fortran writes it.
template <class Real>
std::size_t ShortestText(Real value, char* out) {
  return text::FormatShortest(value, out);
}

template <class Real>
std::string ShortestText(Real value) {
  char buffer[32];
  return std::string(buffer, ShortestText(value, buffer));
}

}  // namespace tavro::grid_convert
