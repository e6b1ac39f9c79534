// Fuzz target: TavroGridConvert from a netCDF file to a grid data file, in-process.
//
// The input is a line of options, then the bytes of a netCDF file (classic, 64-bit offset or CDF-5; netCDF-4
// files, and classic ones whose header does not fit in the file, are skipped: small_netcdf.hpp). The bytes
// become in.nc in a scratch directory, and the run is
//     TavroGridConvert in.nc out.dat <the options>
// with the scratch directory as its working directory and the console captured.
//
// Whatever the input, a run returns 0, 1 or 2, leaves in.nc as it was, and leaves no file behind but
// out.dat, and that only after a success: no temporary file, and after a stop or a bad command line nothing
// at all. A second run from the same file, on several threads where the first had one, prints, writes and
// returns exactly what the first did (every run is a fresh run). The grid data file a success writes is one
// the converter takes back: converting it to netCDF succeeds.
//
// Limits that keep one input well under a second: options that name a path outside the scratch directory
// are skipped, and so is a file whose root group has a dimension longer than 4096 or a variable of more than
// 20000 values.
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

constexpr std::string_view kInput = "in.nc";
constexpr std::string_view kOutput = "out.dat";
constexpr std::string_view kBack = "back.nc";

using fuzz::Outcome;

Outcome RunOnce(std::string_view netcdf, const std::vector<std::string>& args, std::int32_t threads) {
  return fuzz::RunInScratch(
      threads, [&] { fuzz::WriteScratchFile(kInput, netcdf); }, [&] { return grid_convert::Run(args); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view line;
  std::string_view netcdf;
  fuzz::FirstLine(input, line, netcdf);
  if (!fuzz::NamesStayInside(line) || !fuzz::FuzzableNetcdf(netcdf)) return 0;
  std::vector<std::string> args = {std::string(kInput), std::string(kOutput)};
  for (std::string& word : fuzz::Words(line)) args.push_back(std::move(word));

  const fuzz::ScratchFor scratch(input);
  const fuzz::InScratchDir inScratch;
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kInput, netcdf);
  if (!fuzz::SmallNetcdf(kInput)) return 0;

  const Outcome first = RunOnce(netcdf, args, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1 || first.status == 2, "a run returns 0, 1 or 2");
  const Outcome second = RunOnce(netcdf, args, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.files == first.files, "a second run writes what the first did");

  bool wrote = false;
  for (const auto& [name, content] : first.files) {
    if (name == kInput) {
      TAVRO_FUZZ_CHECK(content == netcdf, "a run changes no input");
    } else {
      TAVRO_FUZZ_CHECK(first.status == 0 && name == kOutput, "a run writes its output and nothing else");
      wrote = true;
    }
  }
  // (--help and --version stand alone, so with the two names given a success is a conversion.)
  TAVRO_FUZZ_CHECK(wrote == (first.status == 0), "a run that succeeds writes its output");
  if (!wrote) return 0;

  // The grid data file written is one the converter reads back.
  const console::ConsoleCapture quiet;
  TAVRO_FUZZ_CHECK(grid_convert::Run({std::string(kOutput), std::string(kBack)}) == 0,
                   "the converter takes back the grid data file it wrote");
  return 0;
}
