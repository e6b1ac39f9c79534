// The manual page of a program, generated at build time from its command-line declaration (NAME, SYNOPSIS,
// ARGUMENTS, OPTIONS) and a hand-written part (man/<Program>.man: DESCRIPTION, EXAMPLES and whatever else the
// program needs, in man(7) markup). The hand-written part holds the line `.\" OPTIONS` once, where the
// generated ARGUMENTS and OPTIONS sections go; what comes before it is placed after the SYNOPSIS.
// tavro_add_program_manual (cmake/TavroModule.cmake) builds a small generator per program that calls
// ManualMain.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.hpp"

namespace tavro::app {

// The marker line of the hand-written part.
inline constexpr std::string_view kOptionsMarker = ".\\\" OPTIONS";

// The whole page. Throws std::invalid_argument when the hand-written part does not hold the marker line
// exactly once, or holds its own .TH line.
std::string ManualPage(const Program& program, std::string_view handWritten);

// The generator's main: `generator HAND_WRITTEN.man OUT.1` writes the page of `program` (under a temporary
// name, renamed when complete). Returns the exit status; a failure is one line on standard error.
int ManualMain(const Program& program, int argc, char** argv);

}  // namespace tavro::app
