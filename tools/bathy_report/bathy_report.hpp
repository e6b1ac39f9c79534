// TavroBathyReport: the figures a modeller checks on a bathymetry before and after smoothing, and a picture.
//
//   TavroBathyReport BEFORE.dat [AFTER.dat] [--png FILE] [--json FILE] [--limit L]
//
// The options are declared once, in CommandLine.
//
// Reads one or two grid data files on the same grid and prints a table on standard output: the grid, the
// water cells and their depth minimum, mean and maximum, the volume, the rx0 steepness of neighbouring water
// cells over all pairs and over the pairs the slope limiter visits (measured its way), and, with AFTER, what
// changed. --json writes the same figures for scripts, --png a picture with the maps and colour bars. The
// outputs are written whole or not at all. No log files are written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bathy_report/vertical.hpp"

namespace tavro::app {
struct Program;
class Arguments;
}  // namespace tavro::app

namespace tavro::bathy_report {

// The declaration of the command line.
const app::Program& CommandLine();

// Runs the command with `args` (the program name left out) and returns its exit status: 0 on success (and for
// --help and --version), 1 after an error, whose one-line message is then on standard error, 2 for a bad
// command line. Every call is a fresh run.
int Run(const std::vector<std::string>& args);

// The same without the boundary: every failure throws tavro::Stop with its one-line message, a bad command
// line or option value app::UsageError with its problem (tests check the exact texts in-process). Run calls
// ResetTavro first; a caller of Report does so itself.
void Report(const std::vector<std::string>& args);
void Report(const app::Arguments& given);

struct BathyGrid;
// The text --json writes, for BEFORE and (when given) AFTER already in memory: the figures at `limit`, and
// rx1 at `rx1Limit` when `verticalGrid` is given (checked by the caller with vertical::CheckVerticalGrid).
// AFTER must lie on BEFORE's grid (the same work window). The Python package reports through it.
std::string FiguresJson(const BathyGrid& before, const BathyGrid* after, float limit,
                        const std::optional<vertical::VerticalGrid>& verticalGrid, double rx1Limit);

}  // namespace tavro::bathy_report
