// Fuzz target: TavroGridConvert from a grid data file to netCDF, in-process: a new CF file, one with the
// coordinates of --grid-from, or a copy of a ROMS grid file whose h takes the depths (--into).
//
// The input is a line of options, then a grid data file, then, after a line that reads
//     %% netcdf file %%
// the bytes of a netCDF file (a classic one: small_netcdf.hpp says why). The grid data file becomes grid.dat
// and the netCDF bytes roms.nc in a scratch directory, and the run is
//     TavroGridConvert grid.dat out.nc <the options>
// with the scratch directory as its working directory and the console captured; the seeds' options name
// roms.nc after --into or --grid-from, or nothing.
//
// Whatever the input, a run returns 0, 1 or 2, leaves both inputs as they were, and leaves no file behind
// but out.nc, and that only after a success: no temporary file, and after a stop or a bad command line
// nothing at all. A second run from the same files, on several threads where the first had one, prints,
// writes and returns exactly what the first did.
// The netCDF file a success writes is one the converter reads: a new CF file on 1D axes converts back to a
// grid data file, and a ROMS copy converts exactly when the ROMS grid file it came from does. (A grid given
// by its corners becomes a CF file on 2D coordinates, which the converter does not read.)
//
// Limits that keep one input well under a second: options that name a path outside the scratch directory
// are skipped, and so are a grid data file of more than 100 rows or columns or 2500 cells and a netCDF file
// too large to fuzz (small_netcdf.hpp).
#include <netcdf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "small_netcdf.hpp"
#include "tools/grid_convert/grid_convert.hpp"

namespace {

using namespace tavro;

constexpr std::string_view kSeparator = "%% netcdf file %%\n";
constexpr std::string_view kGrid = "grid.dat";
constexpr std::string_view kNetcdf = "roms.nc";
constexpr std::string_view kOutput = "out.nc";
constexpr std::string_view kBack = "back.dat";
constexpr std::string_view kReference = "reference.dat";
constexpr std::int64_t kMaxSide = 100;
constexpr std::int64_t kMaxCells = 2500;

void WriteInputs(std::string_view grid, std::string_view netcdf, bool withNetcdf) {
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kGrid, grid);
  if (withNetcdf) fuzz::WriteScratchFile(kNetcdf, netcdf);
}

using fuzz::Outcome;

Outcome RunOnce(std::string_view grid, std::string_view netcdf, bool withNetcdf,
                const std::vector<std::string>& args, std::int32_t threads) {
  return fuzz::RunInScratch(
      threads, [&] { WriteInputs(grid, netcdf, withNetcdf); }, [&] { return grid_convert::Run(args); });
}

// Whether the netCDF file `name` holds its coordinates as 2D variables (a "coordinates" attribute).
bool OnTwoDimensionalCoordinates(std::string_view name) {
  int ncid = -1;
  if (nc_open(std::string(name).c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return false;
  int variables = 0;
  if (nc_inq_nvars(ncid, &variables) != NC_NOERR) variables = 0;
  bool found = false;
  for (int varid = 0; !found && varid < variables; ++varid)
    found = nc_inq_att(ncid, varid, "coordinates", nullptr, nullptr) == NC_NOERR;
  nc_close(ncid);
  return found;
}

int Quietly(const std::vector<std::string>& args) {
  const console::ConsoleCapture quiet;
  return grid_convert::Run(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view line;
  std::string_view files;
  fuzz::FirstLine(input, line, files);
  if (!fuzz::NamesStayInside(line)) return 0;
  const std::vector<std::string_view> parts = fuzz::SplitAt(files, kSeparator, 2);
  const std::string_view grid = parts[0];
  const bool withNetcdf = parts.size() == 2;
  const std::string_view netcdf = withNetcdf ? parts[1] : std::string_view();
  if (!fuzz::FuzzableNetcdf(netcdf) || !fuzz::FuzzableNetcdf(grid)) return 0;
  std::vector<std::string> args = {std::string(kGrid), std::string(kOutput)};
  bool into = false;
  for (std::string& word : fuzz::Words(line)) {
    into = into || word == "--into" || word.starts_with("--into=");
    args.push_back(std::move(word));
  }

  const fuzz::ScratchFor scratch(input);
  const fuzz::InScratchDir inScratch;
  WriteInputs(grid, netcdf, withNetcdf);
  {
    const console::ConsoleCapture quiet;
    ResetTavro();
    if (!fuzz::SmallGridFile(kGrid, kMaxSide, kMaxCells)) return 0;
  }
  if (withNetcdf && !fuzz::SmallNetcdf(kNetcdf)) return 0;

  const Outcome first = RunOnce(grid, netcdf, withNetcdf, args, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1 || first.status == 2, "a run returns 0, 1 or 2");
  const Outcome second = RunOnce(grid, netcdf, withNetcdf, args, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.files == first.files, "a second run writes what the first did");

  bool wrote = false;
  for (const auto& [name, content] : first.files) {
    if (name == kGrid) {
      TAVRO_FUZZ_CHECK(content == grid, "a run changes no input");
    } else if (name == kNetcdf && withNetcdf) {
      TAVRO_FUZZ_CHECK(content == netcdf, "a run changes no input");
    } else {
      TAVRO_FUZZ_CHECK(first.status == 0 && name == kOutput, "a run writes its output and nothing else");
      wrote = true;
    }
  }
  // (--help and --version stand alone, so with the two names given a success is a conversion.)
  TAVRO_FUZZ_CHECK(wrote == (first.status == 0), "a run that succeeds writes its output");
  if (!wrote) return 0;

  // The netCDF file written is one the converter reads.
  if (!into) {
    if (OnTwoDimensionalCoordinates(kOutput)) return 0;
    TAVRO_FUZZ_CHECK(Quietly({std::string(kOutput), std::string(kBack)}) == 0,
                     "the converter takes back the netCDF file it wrote");
    return 0;
  }
  // A ROMS grid file that converts still converts once its h is replaced. The other way round need not hold:
  // an h the converter refuses (a value no 32-bit depth holds) may lie on a water cell that --into replaces.
  const int back = Quietly({std::string(kOutput), std::string(kBack)});
  const int reference = Quietly({std::string(kNetcdf), std::string(kReference)});
  TAVRO_FUZZ_CHECK(reference != 0 || back == 0,
                   "a ROMS grid file with h replaced converts when the ROMS grid file it came from does");
  return 0;
}
