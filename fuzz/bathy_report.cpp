// Fuzz target: TavroBathyReport on one or two grid data files, in-process.
//
// The input is a line of options, then a grid data file and, after a line that reads
//     %% grid file %%
// a second one. They become before.dat and after.dat in a scratch directory, and the run is
//     TavroBathyReport before.dat [after.dat] <the options>
// with the scratch directory as its working directory and the console captured; the seeds' options ask for
// the picture and the figures for scripts (--png, --json) and the steepness of a vertical grid.
//
// Whatever the input, a run returns 0, 1 or 2 and leaves both inputs as they were. A run that stops, or
// whose command line is refused, leaves no file behind; one that succeeds leaves only the files its options
// name, and no temporary file. A second run from the same files, on several threads where the first had
// one, prints, writes and returns exactly what the first did.
//
// Limits that keep one input well under a second: options that name a path outside the scratch directory
// are skipped, and so is a grid data file of more than 100 rows or columns or 2500 cells.
#include "tools/bathy_report/bathy_report.hpp"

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

namespace {

using namespace tavro;

constexpr std::string_view kSeparator = "%% grid file %%\n";
constexpr std::string_view kBefore = "before.dat";
constexpr std::string_view kAfter = "after.dat";
constexpr std::int64_t kMaxSide = 100;
constexpr std::int64_t kMaxCells = 2500;

void WriteInputs(const std::vector<std::string_view>& grids) {
  fuzz::ClearScratchDir();
  fuzz::WriteScratchFile(kBefore, grids[0]);
  if (grids.size() > 1) fuzz::WriteScratchFile(kAfter, grids[1]);
}

using fuzz::Outcome;

Outcome RunOnce(const std::vector<std::string_view>& grids, const std::vector<std::string>& args,
                std::int32_t threads) {
  return fuzz::RunInScratch(
      threads, [&] { WriteInputs(grids); }, [&] { return bathy_report::Run(args); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view line;
  std::string_view files;
  fuzz::FirstLine(input, line, files);
  if (!fuzz::NamesStayInside(line)) return 0;
  const std::vector<std::string_view> grids = fuzz::SplitAt(files, kSeparator, 2);
  std::vector<std::string> args = {std::string(kBefore)};
  if (grids.size() > 1) args.emplace_back(kAfter);
  const std::vector<std::string> words = fuzz::Words(line);
  args.insert(args.end(), words.begin(), words.end());

  const fuzz::ScratchFor scratch(input);
  const fuzz::InScratchDir inScratch;
  WriteInputs(grids);
  {
    const console::ConsoleCapture quiet;
    ResetTavro();
    if (!fuzz::SmallGridFile(kBefore, kMaxSide, kMaxCells)) return 0;
    if (grids.size() > 1 && !fuzz::SmallGridFile(kAfter, kMaxSide, kMaxCells)) return 0;
  }

  const Outcome first = RunOnce(grids, args, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1 || first.status == 2, "a run returns 0, 1 or 2");
  const Outcome second = RunOnce(grids, args, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.files == first.files, "a second run writes what the first did");

  for (const auto& file : first.files) {
    const std::string& name = file.first;
    const std::string& content = file.second;
    if (name == kBefore) {
      TAVRO_FUZZ_CHECK(content == grids[0], "a run changes no input");
    } else if (name == kAfter && grids.size() > 1) {
      TAVRO_FUZZ_CHECK(content == grids[1], "a run changes no input");
    } else {
      TAVRO_FUZZ_CHECK(first.status == 0, "a run that stops leaves no file behind");
      // An output is named on the command line (as itself or as "--png=NAME"); a temporary file is not.
      const bool named = std::any_of(words.begin(), words.end(), [&name](const std::string& word) {
        return word == name || word.ends_with("=" + name) || word.ends_with("/" + name);
      });
      TAVRO_FUZZ_CHECK(named, "a run writes the files its options name and nothing else");
    }
  }
  return 0;
}
