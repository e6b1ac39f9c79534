/*
 * Declares the command line of the grid converter and turns the arguments given on it into the
 * options of a conversion. CommandLine holds the table of names and help texts; ReadArguments
 * looks the same options up by name, so a renamed option has to change in both, and in kNetcdfOnly
 * if it is listed there. Values are checked for form and range here, without opening a file, and a
 * bad one ends in a UsageError. What depends on the kind of input is left to the caller, which is
 * told the first netCDF-only option found.
 */
#include "tools/grid_convert/internal/arguments.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "platform/text_util.hpp"
#include "tools/grid_convert/grid_convert.hpp"

namespace tavro::grid_convert {
namespace {

// A finite number, the whole argument (no locale: "1,5" is not a number).
double Number(std::string_view option, std::string_view text) {
  // from_chars does not take a leading plus sign, so one is dropped first; the message still
  // quotes the text as typed. Trailing characters ("12km"), values out of range ("1e999") and the
  // "inf" and "nan" that from_chars accepts are all refused, so callers need no finiteness test of
  // their own.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value))
    throw app::UsageError(std::string(option) + " takes a number, not \"" + std::string(text) + "\"");
  return value;
}

// The options that only a netCDF input takes.
constexpr std::string_view kNetcdfOnly[] = {"--variable", "--positive", "--land-depth", "--min-depth",
                                            "--region"};

}  // namespace

const app::Program& CommandLine() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
  static const app::Program program{
      .name = "TavroGridConvert",
      .purpose = "convert netCDF bathymetries to grid data files and back",
      .about = R"(Converts a netCDF bathymetry (CF/COARDS grids, GMT grids, ROMS grid files) to
the grid data file TavroBatimFilter reads, and a grid data file back to a
CF-1.8 netCDF file:
  TavroGridConvert IN.nc OUT.dat [options]   netCDF bathymetry -> grid data file
  TavroGridConvert IN.dat OUT.nc             grid data file -> CF-1.8 netCDF
  TavroGridConvert FILTERED.dat --into ROMS_GRID.nc OUT.nc
                                   ROMS grid file with h replaced on the water cells
The direction follows the content of IN (netCDF or grid data file), not its
name. Outputs are replaced whole, and only once complete.)",
      .positionals = {{.name = "IN", .help = "the input: a netCDF file or a grid data file"},
                      {.name = "OUT", .help = "the output: a grid data file or a netCDF file"}},
      .options =
          {{.name = "--variable",
            .values = "NAME",
            .help = "netCDF input: the 2D field to read (default: the one 2D field on lon/lat or x/y "
                    "coordinate variables; h for a ROMS grid file)"},
           {.name = "--positive",
            .values = "up|down",
            .help = "netCDF input: the values are elevations (up) or depths (down); guessed from the "
                    "attributes and the name when absent (elevation, z: up; h, depth: down)"},
           {.name = "--land-depth",
            .values = "H",
            .help = "netCDF input: cells without a value or with a depth at or below H (metres, positive "
                    "down) are land, written as -99; default 0; at least -55"},
           {.name = "--min-depth",
            .values = "H",
            .help = "netCDF input: water shallower than H metres is raised to H"},
           {.name = "--region",
            .values = "W E S N",
            .help = "netCDF input: read only the cells whose centres lie in the box, in the grid's own "
                    "coordinates (regular grids); longitudes are a box on the sphere, given in -180..180 or "
                    "0..360 whatever the file uses, and W > E crosses the antimeridian"},
           {.name = "--into",
            .values = "ROMS_GRID.nc",
            .help = "grid data file input: write OUT as a copy of the ROMS grid file ROMS_GRID.nc whose h "
                    "takes the depths of IN on the water cells"},
           {.name = "--grid-from",
            .values = "SOURCE.nc",
            .help = "grid data file input: write the coordinates of the netCDF file the grid came from, "
                    "once they match the grid's within the precision of its text"},
           {.name = "--force",
            .values = {},
            .help = "write an output whose extension (.nc, .dat) names the other format"}},
      .notes = {}};
  return program;
}

// Expects both positionals to be present and --region, if given, to carry four values: they are
// indexed without a check of their number. An option that is absent leaves its field at the
// default of NetcdfOptions.
Arguments ReadArguments(const app::Arguments& given) {
  Arguments parsed;
  NetcdfOptions& o = parsed.options;
  o.input = given.positionals()[0];
  o.output = given.positionals()[1];
  // Whether IN is netCDF depends on its content, which is not known yet, so such an option is
  // recorded rather than refused. The first one in the order of given.options() is kept: with
  // --region before --positive, that is --region.
  for (const app::Arguments::Given& option : given.options()) {
    for (const std::string_view name : kNetcdfOnly)
      if (option.name == name && parsed.netcdfOnlyOption.empty()) parsed.netcdfOnlyOption = name;
  }
  if (const auto v = given.Value("--variable")) o.variable = *v;
  // The match is exact, so "Up" is refused. positiveDown is assigned just when the option is
  // present, which keeps "not given" distinct from either direction.
  if (const auto v = given.Value("--positive")) {
    if (*v != "up" && *v != "down") throw app::UsageError("--positive takes up or down, not \"" + *v + "\"");
    o.positiveDown = *v == "down";
  }
  if (const auto v = given.Value("--land-depth")) {
    o.landDepth = Number("--land-depth", *v);
    // The bound itself passes: -55 is accepted, -60 is refused.
    if (o.landDepth < static_cast<double>(kWaterAbove))
      throw app::UsageError("--land-depth " + text::ShortestText(o.landDepth) +
                            " is below -55: the filter counts depths of -55 and less as land anyway");
  }
  if (const auto v = given.Value("--min-depth")) {
    // Number has already refused what a double cannot hold; the test below is for values such as
    // 1e39, fine as a double but above the float maximum. It looks at the magnitude, so -1e39 is
    // refused too, while zero and ordinary negative values pass.
    o.minDepth = Number("--min-depth", *v);
    // A depth the 32-bit values of a grid data file cannot hold would be written as infinity.
    if (!(std::fabs(*o.minDepth) <= static_cast<double>(std::numeric_limits<float>::max())))
      throw app::UsageError("--min-depth " + text::ShortestText(*o.minDepth) +
                            " is beyond the 32-bit depths a grid data file holds (3.4E+38)");
  }
  // The box is stored in the order typed: W, E, S, N. 170 -170 -10 10 passes as a box across the
  // antimeridian; 10 10 0 5 is refused for its equal longitudes, and 0 5 10 10 for having no
  // height. The comparison is on plain numbers, so -180 and 180 count as different.
  if (const std::vector<std::string>* values = given.Find("--region")) {
    std::array<double, 4> box{};
    for (std::size_t m = 0; m < 4; ++m) box[m] = Number("--region", (*values)[m]);
    // W > E is a box across the antimeridian (longitudes); a metric grid refuses it when it is read.
    if (box[0] == box[1] || !(box[2] < box[3]))
      throw app::UsageError(
          "--region W E S N needs S < N and E other than W (E west of W crosses the antimeridian)");
    o.region = box;
  }
  // Both file names are passed on as typed; nothing here compares them with each other or with the
  // kind of input.
  if (const auto v = given.Value("--into")) o.into = *v;
  if (const auto v = given.Value("--grid-from")) o.gridFrom = *v;
  o.force = given.Has("--force");
  return parsed;
}

}  // namespace tavro::grid_convert
