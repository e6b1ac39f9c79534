// The console lines of the filter program: progress lines, the pass lines of the slope filter and warnings.
//
// Progress and pass lines are flushed as they are written, so that a run followed through a pipe
// (TavroBatimFilter | tee run.log) shows each step when it starts rather than everything at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace tavro::filter {

// A progress text: a list-form console line framed by empty lines, flushed.
inline void PrintProgress(std::string_view text) {
  console::ListLine();
  console::ListLine(text);
  console::ListLine();
  console::Flush();
}

// The line of one pass of the slope smoothing filter, flushed.
inline void PrintPassLine(std::int32_t steepCells) {
  console::ListLine("The number of cells where the slope is greater than the limit is ", steepCells);
  console::Flush();
}

// A warning: a list-form console line that starts with "Warning: ", and the same line in the message log.
inline void Warn(std::string_view text) {
  const std::string line = console::ListText("Warning: ", text);
  console::WriteLine(line);
  WriteMessageLog(line);
}

}  // namespace tavro::filter
