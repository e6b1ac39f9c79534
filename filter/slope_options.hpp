// The options of the slope modes and of the clipping: SLOPE_SCOPE, SLOPE_METHOD, SLOPE_VOLUME,
// DEPTH_CLIP_MIN, DEPTH_CLIP_MAX and the <BeginSlopeTable> ... <EndSlopeTable> block of "depth  limit" lines.
//
// Every one of them is optional, and a keyword is looked up only when the options file has its line, so that
// a file without them leaves the used-keywords log as it was.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "filter/filter_options.hpp"

namespace tavro::filter {

// Whether `word` is one of the keywords above.
bool IsSlopeModeKeyword(std::string_view word);

// Reads the keywords found in the options file and the slope table into `options.Modes`. A value that cannot
// be read, or a table line that is not two numbers, stops after a console line that names the file, the line
// and what is allowed (ERR120 to ERR170). Warns when a table and SLOPE_PARAMETER are both given to the slope
// filter.
void ReadSlopeModes(std::int32_t enterDataId, const OptionSources& sources, FilterOptions& options);

// The checks of the modes, added to the option set's problems: an unknown scope, method or volume (ERR120,
// ERR130, ERR140); DEEPEN, SHOAL or AREA without WHOLE_GRID (ERR125); under WHOLE_GRID without a table a
// SLOPE_PARAMETER of 1 or more (ERR86); the clip range: a minimum at or below 0, a maximum at or below 0, a
// minimum at or above the maximum, or either not a number (ERR175).
void CheckSlopeModes(const FilterOptions& options, const OptionSources& sources,
                     std::vector<OptionProblem>& problems);

}  // namespace tavro::filter
