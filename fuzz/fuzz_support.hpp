// Shared plumbing of the fuzz targets: a scratch directory made once per process and reused by every input,
// a scoped change of the working directory into it, and the check that turns a broken promise of the code
// under test into a crash the fuzzer records.
//
// The programs under test read and write files in the working directory (Filter.dat, the logs, the output
// grid), so each input runs inside the scratch directory. The fuzzer's own working directory is restored
// after every input, because libFuzzer writes its crash files relative to it.
//
// There are two scratch directories: one in memory (fast, taken by most inputs) and one on a disk file
// system, taken by one input in eight (chosen by the input's bytes, so an input always runs the same way).
// On the disk one the atomic output makes named temporary files even where unnamed ones would do, so the
// path of a file system without O_TMPFILE (a temporary name beside the target, renamed into place, removed
// on every failure) runs under the fuzzer too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.hpp"

namespace tavro::fuzz {

// The scratch directory inputs run in now: the one in memory unless a ScratchFor says otherwise. Both are
// fresh directories made on first use and removed when the process exits normally.
const std::filesystem::path& ScratchDir();

// While alive, the scratch directory (and the kind of temporary file) is the one `input` runs in; the one in
// memory comes back afterwards. Whether an input goes to disk is a function of its bytes alone.
class ScratchFor {
 public:
  explicit ScratchFor(std::string_view input);
  ~ScratchFor();
  ScratchFor(const ScratchFor&) = delete;
  ScratchFor& operator=(const ScratchFor&) = delete;
  bool onDisk() const { return m_onDisk; }

 private:
  bool m_onDisk = false;
};

// Removes everything inside the scratch directory, so that no file of an earlier input is seen by the next
// one and the directory does not grow over millions of inputs.
void ClearScratchDir();

// Writes `bytes` to `name` inside the scratch directory.
void WriteScratchFile(std::string_view name, std::string_view bytes);

// Whole content of `name` inside the scratch directory; empty when it cannot be read.
std::string ReadScratchFile(std::string_view name);

// Names of the entries of the scratch directory, sorted.
std::vector<std::string> ScratchEntries();

// Whether every file name in `text` stays inside the scratch directory. A name is a run of the bytes names
// are made of (letters, digits, '.', '_', '-', '/'); any other byte ends it, which can only make a name
// shorter and so its check stricter. A name that starts with '/' or whose ".." steps climb above its
// start leaves the directory; "sub/../out.dat" stays. So a command line or an options file that passes
// can read and write nothing outside the scratch directory.
bool NamesStayInside(std::string_view text);

// The parts of `input` between lines that read exactly `separator` (which ends with its newline): at most
// `most` parts, the last one taking the rest (separators included).
std::vector<std::string_view> SplitAt(std::string_view input, std::string_view separator, std::size_t most);

// The first line of `input` (without its newline) and the rest after it.
void FirstLine(std::string_view input, std::string_view& line, std::string_view& rest);

// The words of a command line, split at spaces and tabs (no quoting: a name with a space cannot be given).
std::vector<std::string> Words(std::string_view line);

// Whether the grid a program would build from the grid data file `name` (inside the scratch directory, read
// the way the grid module reads ILB_IUB and JLB_JUB) has at most `maxSide` rows and columns and `maxCells`
// cells. A file whose bounds do not read is small: every program stops on it before it allocates. Leaves
// the keyword-file registry as it found it.
bool SmallGridFile(std::string_view name, std::int64_t maxSide, std::int64_t maxCells);

// While alive, the working directory is the scratch directory; the previous one comes back afterwards.
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  int m_previous = -1;  // descriptor of the previous working directory
};

// While alive, parallel loops use `threads` threads; the default comes back afterwards. The targets run
// each input once on one thread and once on kSeveralThreads, which must give the same bytes.
class ThreadCount {
 public:
  explicit ThreadCount(std::int32_t threads);
  ~ThreadCount();
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

// A prime, so that the work splits unevenly across the threads.
inline constexpr std::int32_t kSeveralThreads = 7;

// What one run did: its exit status, its console and every file of the scratch directory afterwards.
struct Outcome {
  int status = -1;
  std::string console;
  std::vector<std::pair<std::string, std::string>> files;  // name and content, by name
};

// One run in a fresh scratch directory on `threads` threads: `writeInputs` lays its files out, `run` runs
// the program and returns its exit status, with the console captured.
template <class WriteInputs, class Run>
Outcome RunInScratch(std::int32_t threads, WriteInputs&& writeInputs, Run&& run) {
  const ThreadCount count(threads);
  ClearScratchDir();
  writeInputs();
  Outcome outcome;
  {
    const console::ConsoleCapture console;
    outcome.status = run();
    outcome.console = console.text();
  }
  for (const auto& name : ScratchEntries()) outcome.files.emplace_back(name, ReadScratchFile(name));
  return outcome;
}

// Reports a broken check on standard error and aborts: libFuzzer keeps the input as a crash, and a replay
// under CTest fails.
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line, std::string_view detail);

}  // namespace tavro::fuzz

// Checks a property the code under test promises, whatever the input.
#define TAVRO_FUZZ_CHECK(condition, detail)                                               \
  do {                                                                                    \
    if (!(condition)) ::tavro::fuzz::CheckFailed(#condition, __FILE__, __LINE__, detail); \
  } while (false)
