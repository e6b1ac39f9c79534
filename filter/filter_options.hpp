// The options of TavroBatimFilter, read from the keyword file "Filter.dat" in the working directory.
//
// Filter.dat holds one "KEYWORD : value" line per option; every keyword is optional. The depth window and the
// depths are in the units of the input file, positive downwards.
#pragma once

#include <cstdint>
#include <string>

namespace tavro::filter {

// The option file's name; it is always looked for in the working directory.
inline constexpr const char* kOptionsFile = "Filter.dat";

struct FilterOptions {
  std::string InBatim = "************";   // IN_BATIM: input grid data file (the keyword reader's preset)
  std::string OutBatim = "************";  // OUT_BATIM: output grid data file, replaced when it exists
  std::int32_t FilterRadius = -999999;    // FILTER_RADIUS: half-width of the radius filter's square, in cells
  float Factor = 0.5f;                    // FACTOR: weight of a cell's own depth in the radius filter, 0..1
  bool SigmaSmooth = false;               // SIGMA_SMOOTH: 1 runs the slope smoothing filter, 0 the radius one
  float SlopeParameter = 0.2f;            // SLOPE_PARAMETER: relative step limit of the slope filter, >= 0
  float HMin = -1.0e9f;                   // H_MIN: lower end of the depth window
  float HMax = 1.0e9f;                    // H_MAX: upper end of the depth window
};

// Loads Filter.dat, reads the eight options in order (each lookup leaves a line in the used-keywords log),
// releases the file and checks the options the chosen filter needs. A value that cannot be read, a FACTOR
// outside 0..1, a missing or negative FILTER_RADIUS for the radius filter, or a negative SLOPE_PARAMETER for
// the slope filter stops the program ("ReadOptions - TavroBatimFilter - ERRnn").
FilterOptions ReadOptions();

// The checks of ReadOptions that look at more than one option: FILTER_RADIUS (ERR45) only when the radius
// filter is chosen, SLOPE_PARAMETER (ERR85) only when the slope filter is. Stops on the first problem, after
// a console line saying what is allowed.
void ValidateOptions(const FilterOptions& options);

}  // namespace tavro::filter
