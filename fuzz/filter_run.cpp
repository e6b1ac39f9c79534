// Fuzz target: a whole run of TavroBatimFilter, in-process.
//
// The input is a Filter.dat and a grid data file in one text, split at the first line that reads
//     %% grid file %%
// The first part is written to Filter.dat, the second to grid.dat (the seeds name it in IN_BATIM), both in a
// scratch directory that the run takes as its working directory; then tavro::filter::Run runs there with the
// console captured. Standard error gets the stop line of a run that stops.
//
// Whatever the input, a run must return 0 or 1 and leave no file behind but the logs and, after a run that
// succeeded, its output: no temporary file, and after a stop no output at all, with both inputs unchanged.
// A second run from the same files, on several threads where the first had one, must print, write and return
// exactly what the first did (every run is a fresh run, and no result depends on the thread count). The
// output of a run that succeeded must in turn be an input that a further run takes.
//
// Limits that keep one input well under a second: an options file that names a path outside the scratch
// directory (an absolute one, or one whose ".." climbs out) is skipped, so a run can neither read nor write
// anywhere else; and a grid whose
// ILB_IUB or JLB_JUB, read the way the grid module reads them, span more than 100 rows or columns or more
// than 2500 cells is skipped (the filters' cost grows with the cells, and the radius filter's with their
// square).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/filter_app.hpp"
#include "fuzz_support.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace {

using namespace tavro;

constexpr std::string_view kSeparator = "%% grid file %%\n";
constexpr std::string_view kOptionsFile = "Filter.dat";
constexpr std::string_view kGridFile = "grid.dat";
constexpr std::int64_t kMaxSide = 100;
constexpr std::int64_t kMaxCells = 2500;

using fuzz::Outcome;

Outcome RunOnce(std::string_view options, std::string_view grid, std::int32_t threads) {
  return fuzz::RunInScratch(
      threads,
      [&] {
        fuzz::WriteScratchFile(kOptionsFile, options);
        fuzz::WriteScratchFile(kGridFile, grid);
      },
      [] { return filter::Run({}); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = fuzz::SplitAt(input, kSeparator, 2);
  if (parts.size() != 2 || !fuzz::NamesStayInside(parts[0])) return 0;
  const std::string_view options = parts[0];
  const std::string_view grid = parts[1];

  const fuzz::ScratchFor scratch(input);
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kOptionsFile, options);
  fuzz::WriteScratchFile(kGridFile, grid);
  const fuzz::InScratchDir inScratch;
  {
    const console::ConsoleCapture quiet;
    ResetTavro();
    if (!fuzz::SmallGridFile(kOptionsFile, kMaxSide, kMaxCells) ||
        !fuzz::SmallGridFile(kGridFile, kMaxSide, kMaxCells))
      return 0;
  }

  const Outcome first = RunOnce(options, grid, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1, "a run returns 0 or 1");

  // A second run in the same process is a fresh run, and the thread count changes no result: from the same
  // files, on several threads, it prints, writes and returns exactly what the first did on one.
  const Outcome second = RunOnce(options, grid, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.files == first.files, "a second run writes what the first did");

  // What the run left: the inputs, the logs and, after a success, one output.
  const std::vector<std::string> expected = {"Error_and_Messages_1.log", std::string(kOptionsFile),
                                             "UsedKeyWords_1.dat", std::string(kGridFile)};
  std::vector<std::string> others;
  for (const auto& [name, content] : first.files) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    if (first.status == 1 && name == kOptionsFile)
      TAVRO_FUZZ_CHECK(content == options, "a run that stops changes no input");
    if (first.status == 1 && name == kGridFile)
      TAVRO_FUZZ_CHECK(content == grid, "a run that stops changes no input");
  }
  if (first.status == 1) {
    TAVRO_FUZZ_CHECK(others.empty(), "a run that stops leaves no file behind");
    return 0;
  }
  TAVRO_FUZZ_CHECK(others.size() <= 1, "a run writes one output and no temporary file");

  // The file a run writes is a valid input: a further run, on the first one's output, succeeds too.
  if (others.size() == 1 && others.front().find_first_of(" \t") == std::string::npos) {
    std::string again = "IN_BATIM      : " + others.front() + "\n";
    again += "OUT_BATIM     : again.dat\nFILTER_RADIUS : 1\nSIGMA_SMOOTH  : 0\n";
    fuzz::WriteScratchFile(kOptionsFile, again);
    const console::ConsoleCapture console;
    TAVRO_FUZZ_CHECK(filter::Run({}) == 0, "the output of a run is a valid input");
  }
  return 0;
}
