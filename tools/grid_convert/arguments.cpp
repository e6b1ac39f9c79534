#include "tools/grid_convert/internal/arguments.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "tools/grid_convert/internal/shortest_text.hpp"

namespace tavro::grid_convert {
namespace {

constexpr std::string_view kStop = "ReadArguments - TavroGridConvert - ERR";

[[noreturn]] void Refuse(std::string_view line, std::string_view number) {
  console::ListLine(line);
  console::ListLine("TavroGridConvert --help shows the usage");
  StopWithMessage(std::string(kStop) + std::string(number));
}

// A finite number, the whole argument (no locale: "1,5" is not a number).
double Number(std::string_view option, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value))
    Refuse(std::string(option) + " takes a number, not \"" + std::string(text) + "\"", "03");
  return value;
}

}  // namespace

void PrintUsage() {
  for (const char* line : {
           "Usage: TavroGridConvert IN.nc OUT.dat [options]   netCDF bathymetry -> grid data file",
           "       TavroGridConvert IN.dat OUT.nc             grid data file -> CF-1.8 netCDF",
           "       TavroGridConvert FILTERED.dat --into ROMS_GRID.nc OUT.nc",
           "                                                  ROMS grid file with h replaced on the water "
           "cells",
           "",
           "The direction follows the content of IN (netCDF or grid data file). Outputs are replaced whole.",
           "",
           "Options for a netCDF input:",
           "  --variable NAME     the 2D field to read (default: the one 2D field on lon/lat or x/y",
           "                      coordinate variables; h for a ROMS grid file)",
           "  --positive up|down  the values are elevations (up) or depths (down); guessed from the",
           "                      attributes and the name when absent (elevation, z: up; h, depth: down)",
           "  --land-depth H      cells without a value or with a depth at or below H (metres, positive",
           "                      down) are land, written as -99; default 0; at least -55",
           "  --min-depth H       water shallower than H metres is raised to H",
           "  --region W E S N    read only the cells whose centres lie in the box, in the grid's own",
           "                      coordinates (regular grids)",
           "  --help              this text",
       })
    console::WriteLine(line);
}

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  ConvertOptions& o = parsed.options;
  std::vector<std::string> files;
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::string option = args[k];
    std::optional<std::string> inlineValue;
    if (option.rfind("--", 0) == 0) {
      if (const std::size_t equals = option.find('='); equals != std::string::npos) {
        inlineValue = option.substr(equals + 1);
        option.resize(equals);
      }
    }
    // The next value of an option: after '=' or the next argument.
    const auto value = [&]() -> std::string {
      if (inlineValue) {
        const std::string v = *inlineValue;
        inlineValue.reset();
        return v;
      }
      if (k + 1 >= args.size()) Refuse(option + " needs a value", "02");
      return args[++k];
    };
    const auto netcdfOnly = [&]() {
      if (parsed.netcdfOnlyOption.empty()) parsed.netcdfOnlyOption = option;
    };

    if (option == "--help" || option == "-h") {
      parsed.help = true;
    } else if (option == "--variable") {
      o.variable = value();
      netcdfOnly();
    } else if (option == "--positive") {
      const std::string v = value();
      if (v != "up" && v != "down") Refuse("--positive takes up or down, not \"" + v + "\"", "04");
      o.positiveDown = v == "down";
      netcdfOnly();
    } else if (option == "--land-depth") {
      o.landDepth = Number(option, value());
      if (o.landDepth < static_cast<double>(kWaterAbove))
        Refuse("--land-depth " + ShortestText(o.landDepth) +
                   " is below -55: the filter counts depths of -55 and less as land anyway",
               "05");
      netcdfOnly();
    } else if (option == "--min-depth") {
      o.minDepth = Number(option, value());
      netcdfOnly();
    } else if (option == "--region") {
      std::array<double, 4> box{};
      box[0] = Number(option, value());
      for (std::size_t m = 1; m < 4; ++m) {
        if (k + 1 >= args.size()) Refuse("--region needs four numbers: W E S N", "02");
        box[m] = Number(option, args[++k]);
      }
      if (!(box[0] < box[1]) || !(box[2] < box[3])) Refuse("--region W E S N needs W < E and S < N", "06");
      o.region = box;
      netcdfOnly();
    } else if (option == "--into") {
      o.into = value();
    } else if (option.size() > 1 && option[0] == '-') {
      Refuse("Unknown option " + option, "01");
    } else {
      files.push_back(option);
    }
    if (inlineValue) Refuse(option + " takes no value", "02");
  }
  if (parsed.help) return parsed;
  if (files.size() != 2)
    Refuse("TavroGridConvert takes an input and an output file; " + std::to_string(files.size()) + " given",
           "07");
  o.input = files[0];
  o.output = files[1];
  return parsed;
}

}  // namespace tavro::grid_convert
