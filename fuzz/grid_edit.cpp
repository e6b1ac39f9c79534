// Fuzz target: TavroGridEdit on a grid data file, in-process.
//
// The input is a line of options, then a grid data file and, each after a line that reads
//     %% file %%
// an edit list and a second grid data file. They become in.dat, edits.txt and mask.dat in a scratch
// directory, and the run is
//     TavroGridEdit in.dat out.dat <the options>
// with the scratch directory as its working directory and the console captured; the seeds' options take
// the edit list (--edits edits.txt), the other file's mask (--mask-from mask.dat), every step and a changes
// file.
//
// Whatever the input, a run returns 0, 1 or 2 and leaves its inputs as they were. A run that stops, or whose
// command line is refused, leaves no file behind; one that succeeds leaves out.dat and the files its options
// name, and no temporary file. A second run from the same files, on several threads where the first had
// one, prints, writes and returns exactly what the first did. The grid data file written is one the command
// takes in turn.
//
// Limits that keep one input well under a second: options that name a path outside the scratch directory
// are skipped, and so is a grid data file of more than 100 rows or columns or 2500 cells.
#include "tools/grid_edit/grid_edit.hpp"

#include <algorithm>
#include <array>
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

constexpr std::string_view kSeparator = "%% file %%\n";
constexpr std::array<std::string_view, 3> kInputs = {"in.dat", "edits.txt", "mask.dat"};
constexpr std::string_view kOutput = "out.dat";
constexpr std::int64_t kMaxSide = 100;
constexpr std::int64_t kMaxCells = 2500;

void WriteInputs(const std::vector<std::string_view>& parts) {
  fuzz::ClearScratchDir();
  for (std::size_t k = 0; k < parts.size(); ++k) fuzz::WriteScratchFile(kInputs[k], parts[k]);
}

using fuzz::Outcome;

Outcome RunOnce(const std::vector<std::string_view>& parts, const std::vector<std::string>& args,
                std::int32_t threads) {
  return fuzz::RunInScratch(
      threads, [&] { WriteInputs(parts); }, [&] { return grid_edit::Run(args); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view line;
  std::string_view files;
  fuzz::FirstLine(input, line, files);
  if (!fuzz::NamesStayInside(line)) return 0;
  const std::vector<std::string_view> parts = fuzz::SplitAt(files, kSeparator, kInputs.size());
  std::vector<std::string> args = {std::string(kInputs[0]), std::string(kOutput)};
  const std::vector<std::string> words = fuzz::Words(line);
  args.insert(args.end(), words.begin(), words.end());

  const fuzz::ScratchFor scratch(input);
  const fuzz::InScratchDir inScratch;
  WriteInputs(parts);
  {
    const console::ConsoleCapture quiet;
    ResetTavro();
    if (!fuzz::SmallGridFile(kInputs[0], kMaxSide, kMaxCells)) return 0;
    if (parts.size() > 2 && !fuzz::SmallGridFile(kInputs[2], kMaxSide, kMaxCells)) return 0;
  }

  const Outcome first = RunOnce(parts, args, 1);
  TAVRO_FUZZ_CHECK(first.status == 0 || first.status == 1 || first.status == 2, "a run returns 0, 1 or 2");
  const Outcome second = RunOnce(parts, args, fuzz::kSeveralThreads);
  TAVRO_FUZZ_CHECK(second.status == first.status, "a second run returns what the first did");
  TAVRO_FUZZ_CHECK(second.console == first.console, "a second run prints what the first did");
  TAVRO_FUZZ_CHECK(second.files == first.files, "a second run writes what the first did");

  bool wrote = false;
  for (const auto& file : first.files) {
    const std::string& name = file.first;
    const auto which = std::find(kInputs.begin(), kInputs.end(), name);
    if (which != kInputs.end() && static_cast<std::size_t>(which - kInputs.begin()) < parts.size()) {
      TAVRO_FUZZ_CHECK(file.second == parts[static_cast<std::size_t>(which - kInputs.begin())],
                       "a run changes no input");
      continue;
    }
    TAVRO_FUZZ_CHECK(first.status == 0, "a run that stops leaves no file behind");
    wrote = wrote || name == kOutput;
    // An output is out.dat or named on the command line (as itself or as "--changes=NAME"); a temporary
    // file is not.
    const bool named =
        name == kOutput || std::any_of(words.begin(), words.end(), [&name](const std::string& w) {
          return w == name || w.ends_with("=" + name) || w.ends_with("/" + name);
        });
    TAVRO_FUZZ_CHECK(named, "a run writes the files its options name and nothing else");
  }
  // (--help and --version stand alone, so with the two names given a success is an edit.)
  TAVRO_FUZZ_CHECK(wrote == (first.status == 0), "a run that succeeds writes its output");
  if (!wrote) return 0;

  const console::ConsoleCapture quiet;
  TAVRO_FUZZ_CHECK(grid_edit::Run({std::string(kOutput), "again.dat"}) == 0,
                   "the grid data file written is one the command takes");
  return 0;
}
