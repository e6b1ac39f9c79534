// The options of TavroBatimFilter, read from a keyword file: "Filter.dat" in the working directory, or the
// file named on the command line.
//
// The options file holds one "KEYWORD : value" line per option; every keyword is optional, and the first line
// of a keyword wins. The depth window and the depths are in the units of the input file, positive downwards.
// Reading and checking are two steps: ReadOptions reads all eight keywords, then ValidateOptions checks the
// whole set at once, before any grid is touched.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/slope_modes.hpp"

namespace tavro::filter {

// The options file read when the command line names none; it is looked for in the working directory.
inline constexpr const char* kOptionsFile = "Filter.dat";

// How a netCDF IN_BATIM is read (the converter's --variable, --positive, --land-depth, --min-depth and
// --region, with their defaults) and whether OUT_BATIM is written as netCDF (netcdf_options.hpp).
struct NetcdfKeywords {
  std::optional<std::string> variable;  // IN_VARIABLE: the field of a netCDF input
  std::optional<bool> positiveDown;     // IN_POSITIVE : DOWN or UP; guessed from the file when absent
  double landDepth = 0.0;               // IN_LAND_DEPTH: depths at or below it are land (metres, down)
  std::optional<double> minDepth;       // IN_MIN_DEPTH: shallower water is raised to it
  std::optional<std::array<double, 4>>
      region;                     // <BeginRegion> W E S N <EndRegion>, in the grid's coordinates
  std::string firstInputKeyword;  // where the first of those keywords was given ("" when none was)
  std::optional<bool>
      netcdfOutput;  // OUT_FORMAT : NETCDF (true) or GRID_DATA (false); else by OUT_BATIM's name
};

// The eight options, each default written here and only here (ReadOptions hands these values to the keyword
// reader as the defaults of the keywords that have one).
struct FilterOptions {
  std::string InBatim;                       // IN_BATIM: input grid data file (absent: the reader's preset)
  std::optional<std::string> OutBatim;       // OUT_BATIM: output grid data file, replaced when it exists
  std::optional<std::int32_t> FilterRadius;  // FILTER_RADIUS: half-width of the radius filter's square, cells
  float Factor = 0.5f;          // FACTOR: weight of a cell's own depth in the radius filter, 0..1
  bool SigmaSmooth = false;     // SIGMA_SMOOTH: 1 runs the slope smoothing filter, 0 the radius one
  float SlopeParameter = 0.2f;  // SLOPE_PARAMETER: relative step limit of the slope filter, >= 0
  float HMin = -1.0e9f;         // H_MIN: lower end of the depth window
  float HMax = 1.0e9f;          // H_MAX: upper end of the depth window, above H_MIN
  SlopeModes Modes;             // the optional slope modes, slope table and clipping (slope_options.hpp)
  NetcdfKeywords Netcdf;        // the optional netCDF keywords (netcdf_options.hpp)
};

// Where the options were written, so that a message can point at the line to mend.
struct OptionLine {
  std::int32_t number = 0;  // 1-based line of the keyword in the options file; 0 when the keyword is absent
  std::string text;         // the whole line as stored (leading and trailing blanks removed, tabs as blanks)
  std::string value;        // the text after the colon, blanks removed on both sides
};
struct OptionSources {
  std::string fileName = kOptionsFile;                   // as given, for the messages
  std::map<std::string, OptionLine, std::less<>> lines;  // by keyword; only the keywords found
  // The line of `keyword`; a line numbered 0 when the keyword is absent.
  const OptionLine& Line(std::string_view keyword) const;
};

// Loads the options file, reads the eight options in order (each lookup leaves a line in the used-keywords
// log), releases the file, warns of every "WORD : value" line whose WORD is no option, and validates the set
// (ValidateOptions). A value that cannot be read stops the program with the keyword's
// "ReadOptions - TavroBatimFilter - ERRnn", after a console line that names the file, the line and the
// keyword and says what the keyword takes.
FilterOptions ReadOptions(std::string_view fileName = kOptionsFile);

// One problem of an option set: the console line that explains it and the stop it leads to.
struct OptionProblem {
  std::string line;         // list-form text, without the leading blank
  std::string stopMessage;  // "ReadOptions - TavroBatimFilter - ERRnn"
};

// Every check of an option set, in keyword order: OUT_BATIM absent or blank (ERR35); for the radius filter a
// FILTER_RADIUS absent or negative (ERR45); FACTOR outside 0..1 or not a number (ERR60, with the line "Factor
// must be defined between 0 and 1"); for the slope filter a SLOPE_PARAMETER below 0 or not a number (ERR85);
// H_MIN not below H_MAX, or either not a number (ERR105). Empty when the set is valid.
std::vector<OptionProblem> CheckOptions(const FilterOptions& options, const OptionSources& sources = {});

// Runs CheckOptions: prints the line of every problem, then stops with the message of the first one. A valid
// set naming the same file as IN_BATIM and OUT_BATIM gets a warning instead: the output will replace the
// input.
void ValidateOptions(const FilterOptions& options, const OptionSources& sources = {});

}  // namespace tavro::filter
