// Progress lines of the filter program: each text is a list-form console line framed by empty lines.
#pragma once

#include <string_view>

#include "platform/console.hpp"

namespace tavro::filter {

inline void PrintProgress(std::string_view text) {
  console::ListLine();
  console::ListLine(text);
  console::ListLine();
}

}  // namespace tavro::filter
