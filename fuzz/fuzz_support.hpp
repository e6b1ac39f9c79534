// Shared plumbing of the fuzz targets: a scratch directory made once per process and reused by every input,
// a scoped change of the working directory into it, and the check that turns a broken promise of the code
// under test into a crash the fuzzer records.
//
// The programs under test read and write files in the working directory (Filter.dat, the logs, the output
// grid), so each input runs inside the scratch directory. The fuzzer's own working directory is restored
// after every input, because libFuzzer writes its crash files relative to it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::fuzz {

// The scratch directory of this process: a fresh directory under the system temporary directory, made on
// first use and removed when the process exits normally.
const std::filesystem::path& ScratchDir();

// Removes everything inside the scratch directory, so that no file of an earlier input is seen by the next
// one and the directory does not grow over millions of inputs.
void ClearScratchDir();

// Writes `bytes` to `name` inside the scratch directory.
void WriteScratchFile(std::string_view name, std::string_view bytes);

// Whole content of `name` inside the scratch directory; empty when it cannot be read.
std::string ReadScratchFile(std::string_view name);

// Names of the entries of the scratch directory, sorted.
std::vector<std::string> ScratchEntries();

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

// Reports a broken check on standard error and aborts: libFuzzer keeps the input as a crash, and a replay
// under CTest fails.
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line, std::string_view detail);

}  // namespace tavro::fuzz

// Checks a property the code under test promises, whatever the input.
#define TAVRO_FUZZ_CHECK(condition, detail)                                               \
  do {                                                                                    \
    if (!(condition)) ::tavro::fuzz::CheckFailed(#condition, __FILE__, __LINE__, detail); \
  } while (false)
