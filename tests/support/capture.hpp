// Capturing what code under test prints: running the real binary from end-to-end tests, and the plumbing of
// death tests that check console lines and stop messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// `text` as a (POSIX extended) regular expression that matches exactly that text, for death-test patterns.
std::string LiteralRegex(std::string_view text);

// A death-test pattern for an output that is exactly `text`, from its first to its last character.
std::string ExactRegex(std::string_view text);

// Path of the filter binary of this build tree.
std::filesystem::path FilterBinary();

}  // namespace tavro::test
