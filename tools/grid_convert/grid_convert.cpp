#include "tools/grid_convert/grid_convert.hpp"

#include <hdf5.h>

#include <exception>
#include <new>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "tools/grid_convert/internal/arguments.hpp"
#include "tools/grid_convert/internal/convert.hpp"
#include "tools/grid_convert/internal/netcdf_file.hpp"

namespace tavro::grid_convert {
namespace {

constexpr std::string_view kStop = "Convert - TavroGridConvert - ERR";

}  // namespace

int Convert(const std::vector<std::string>& args) {
  const app::ParsedLine line = app::Parse(CommandLine(), args);
  if (line.action != app::ParsedLine::Action::Run)
    throw app::UsageError(line.problem.empty() ? "not a conversion: " + args.front() : line.problem);
  return Convert(line.arguments);
}

int Convert(const app::Arguments& given) {
  const Arguments parsed = ReadArguments(given);
  const ConvertOptions& o = parsed.options;
  if (!platform::FileExists(o.input)) {
    console::ListLine("Cannot read ", o.input, ": no such file");
    StopWithMessage(std::string(kStop) + "01");
  }
  if (LooksLikeNetcdf(o.input)) {
    if (o.into) {
      console::ListLine("--into takes the filtered grid data file as input; ", o.input, " is a netCDF file");
      StopWithMessage(std::string(kStop) + "02");
    }
    const Bathymetry bathymetry = ReadNetcdfBathymetry(o);
    WriteGridDataFile(bathymetry, o.output);
    console::ListLine("Wrote ", o.output);
  } else {
    if (!parsed.netcdfOnlyOption.empty()) {
      console::ListLine(parsed.netcdfOnlyOption, " applies to a netCDF input; ", o.input,
                        " is a grid data file");
      StopWithMessage(std::string(kStop) + "03");
    }
    const Bathymetry bathymetry = ReadGridDataFile(o.input);
    if (o.into)
      WriteIntoRomsGrid(bathymetry, o.input, *o.into, o.output);
    else
      WriteNetcdfBathymetry(bathymetry, o.input, o.output);
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  // netCDF-4 files are HDF5 files. After a write the library failed (a full disk, a file size limit) HDF5
  // keeps a file it can no longer close, and its exit handler crashes on it after the converter's stop; every
  // file the converter opens is closed by its owner, so the handler is not installed. (Only possible before
  // the library's first use; later calls change nothing.)
  H5dont_atexit();
  return app::RunProgram(CommandLine(), args, [](const app::Arguments& given) { return Convert(given); });
}

}  // namespace tavro::grid_convert
