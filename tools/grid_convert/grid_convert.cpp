#include "tools/grid_convert/grid_convert.hpp"

#include <hdf5.h>
#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <new>
#include <string>

#include "app/command_line.hpp"
#include "global_data/global_data.hpp"
#include "netcdf_grid/netcdf_grid.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "tools/grid_convert/internal/arguments.hpp"

namespace tavro::grid_convert {
namespace {

constexpr std::string_view kStop = "Convert - TavroGridConvert - ERR";

// Whether two names lead to one file: the same device and inode, so a symbolic or a hard link to the input
// counts as the input. A name that does not exist yet is no file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The output replaces its target only once complete, but the target would then be the input itself: refused,
// as the other commands refuse it.
void RefuseSameFile(const std::string& output, const std::string& input, std::string_view what) {
  if (!SameFile(output, input)) return;
  console::ListLine("Cannot write ", output, ": it is ", what, " ", input,
                    " (the same file); give the output another name");
  StopWithMessage(std::string(kStop) + "04");
}

// The lower-case extension of a file name, the dot included ("" when there is none).
std::string Extension(std::string_view name) {
  const std::string_view base = BaseName(name);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(base.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// An output whose extension names the other format would mislead every later step (the filter reading a
// netCDF file as a keyword file, or a script globbing *.nc): refused unless --force.
void RefuseOtherExtension(const NetcdfOptions& o, bool netcdfOutput) {
  if (o.force) return;
  const std::string extension = Extension(o.output);
  const bool saysNetcdf = extension == ".nc" || extension == ".nc4" || extension == ".cdf";
  const bool saysGridData = extension == ".dat";
  if (netcdfOutput ? !saysGridData : !saysNetcdf) return;
  console::ListLine("Cannot write ", o.output, ": the output is ",
                    netcdfOutput ? "a netCDF file" : "a grid data file", ", but its name ends in ", extension,
                    "; give it a ", netcdfOutput ? ".nc" : ".dat", " name, or add --force");
  StopWithMessage(std::string(kStop) + "05");
}

// The run's provenance for a netCDF output: the command line as given (the input and output first, then the
// options in their order).
Provenance ConvertProvenance(const app::Arguments& given) {
  std::vector<std::string> words = given.positionals();
  for (const app::Arguments::Given& option : given.options()) {
    words.emplace_back(option.name);
    words.insert(words.end(), option.values.begin(), option.values.end());
  }
  Provenance provenance;
  provenance.program = CommandLine().name;
  provenance.version = app::ProjectVersion();
  provenance.options = ShellWords(words);
  return provenance;
}

}  // namespace

int Convert(const std::vector<std::string>& args) {
  const app::ParsedLine line = app::Parse(CommandLine(), args);
  if (line.action != app::ParsedLine::Action::Run)
    throw app::UsageError(line.problem.empty() ? "not a conversion: " + args.front() : line.problem);
  return Convert(line.arguments);
}

int Convert(const app::Arguments& given) {
  const Arguments parsed = ReadArguments(given);
  const NetcdfOptions& o = parsed.options;
  if (!platform::FileExists(o.input)) {
    console::ListLine("Cannot read ", o.input, ": no such file");
    StopWithMessage(std::string(kStop) + "01");
  }
  RefuseSameFile(o.output, o.input, "the input");
  if (o.into) RefuseSameFile(o.output, *o.into, "the ROMS grid file");
  if (o.gridFrom) RefuseSameFile(o.output, *o.gridFrom, "the --grid-from file");
  if (LooksLikeNetcdf(o.input)) {
    if (o.into || o.gridFrom) {
      console::ListLine(o.into ? "--into" : "--grid-from", " takes the filtered grid data file as input; ",
                        o.input, " is a netCDF file");
      StopWithMessage(std::string(kStop) + "02");
    }
    RefuseOtherExtension(o, false);
    const Bathymetry bathymetry = ReadNetcdfBathymetry(o);
    WriteGridDataFile(bathymetry, o.output);
    console::ListLine("Wrote ", o.output);
  } else {
    if (!parsed.netcdfOnlyOption.empty()) {
      console::ListLine(parsed.netcdfOnlyOption, " applies to a netCDF input; ", o.input,
                        " is a grid data file");
      StopWithMessage(std::string(kStop) + "03");
    }
    if (o.into && o.gridFrom) {
      console::ListLine("--grid-from sets the coordinates of a new netCDF file; --into keeps those of ",
                        *o.into);
      StopWithMessage(std::string(kStop) + "06");
    }
    RefuseOtherExtension(o, true);
    Bathymetry bathymetry = ReadGridDataFile(o.input);
    Provenance provenance = ConvertProvenance(given);
    if (o.into) {
      WriteIntoRomsGrid(bathymetry, o.input, *o.into, o.output, provenance);
    } else {
      // The coordinates, and so the history, of the netCDF file the grid came from go on in the output.
      if (o.gridFrom) {
        TakeGridFrom(bathymetry, o.input, *o.gridFrom);
        provenance.priorHistory = ReadHistory(*o.gridFrom);
      }
      WriteNetcdfBathymetry(bathymetry, o.input, o.output, provenance);
    }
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
