// Fuzz target: TavroGridToHDF5 on a grid data file, in-process.
//
// The input is a grid data file. It becomes grid.dat in a scratch directory, and the run is
//     TavroGridToHDF5 grid.dat out.h5
// with the scratch directory as its working directory and the console captured.
//
// Whatever the input, a run returns 0 or 1, leaves grid.dat as it was, and leaves no file behind but out.h5,
// and that only after a success: no temporary file, and after a stop nothing at all. A second run, on
// several threads where the first had one, prints and returns what the first did (the HDF5 files themselves
// carry the times their objects were made, so their bytes differ). The file a success writes is one the
// HDF5 layer opens, with the field in it.
//
// Limit that keeps one input well under a second: a grid of more than 100 rows or columns or 2500 cells is
// skipped.
#include "tools/grid_to_hdf5/grid_to_hdf5.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "global_data/global_data.hpp"
#include "hdf5_layer/hdf5_layer.hpp"
#include "platform/console.hpp"

namespace {

using namespace tavro;

constexpr std::string_view kGrid = "grid.dat";
constexpr std::string_view kOutput = "out.h5";
constexpr std::int64_t kMaxSide = 100;
constexpr std::int64_t kMaxCells = 2500;

// What one run did: its exit status, its console and the names of the files left in the working directory.
struct Outcome {
  int status = -1;
  std::string console;
  std::vector<std::string> names;
  std::string grid;  // the content of grid.dat afterwards
};

Outcome RunOnce(std::string_view grid, std::int32_t threads) {
  const fuzz::ThreadCount count(threads);
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kGrid, grid);
  Outcome outcome;
  {
    const console::ConsoleCapture console;
    outcome.status = grid_to_hdf5::Run({std::string(kGrid), std::string(kOutput)});
    outcome.console = console.text();
  }
  outcome.names = fuzz::ScratchEntries();
  outcome.grid = fuzz::ReadScratchFile(kGrid);
  return outcome;
}

// Whether the HDF5 layer opens `name` and finds the field in it.
bool HoldsTheField(std::string_view name) {
  const console::ConsoleCapture quiet;
  try {
    std::int32_t id = 0;
    std::int32_t read = 0;
    GetHDF5AccessCodes(nullptr, &read);
    ConstructHDF5(id, name, read);
    bool exists = false;
    const bool found = HDF5DataSetExists(id, "/Grid/Bathymetry", exists) == STATUS_OK && exists;
    return KillHDF5(id) == STATUS_OK && found;
  } catch (const Stop&) {
    ResetTavro();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view grid(reinterpret_cast<const char*>(data), size);
  const fuzz::ScratchFor scratch(grid);
  const fuzz::InScratchDir inScratch;
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kGrid, grid);
  {
    const console::ConsoleCapture quiet;
    ResetTavro();
    if (!fuzz::SmallGridFile(kGrid, kMaxSide, kMaxCells)) return 0;
  }

  const Outcome first = RunOnce(grid, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1, "a run returns 0 or 1");
  TAVRO_FUZZ_CHECK(first.grid == grid, "a run changes no input");
  const std::vector<std::string> expected =
      first.status == 0 ? std::vector<std::string>{std::string(kGrid), std::string(kOutput)}
                        : std::vector<std::string>{std::string(kGrid)};
  TAVRO_FUZZ_CHECK(first.names == expected, "a run leaves its output after a success and nothing else");
  if (first.status == 0) TAVRO_FUZZ_CHECK(HoldsTheField(kOutput), "the HDF5 file written holds the field");

  const Outcome second = RunOnce(grid, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.names == first.names, "a second run leaves what the first did");
  return 0;
}
