// Running the real binary from end-to-end tests.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::test {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with no arguments in directory `dir`, with empty standard input, and collects both streams.
RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir);

// For death tests that check console lines too: from now on standard output goes to standard error, so the
// death-test regex sees the console lines followed by the stop message, in order.
void MergeStdoutIntoStderr();

// Path of the filter binary of this build tree.
std::filesystem::path FilterBinary();

}  // namespace tavro::test
