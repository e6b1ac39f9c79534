// Capturing what code under test prints: running the real binary from end-to-end tests, and running a
// statement that stops in-process, with its console lines and stop message together.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` in directory `dir`, with empty standard input, and collects both streams
// (through two files in `dir` that are gone again when it returns).
RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                     const std::vector<std::string>& args = {});

// The same with the address space of the program limited to `kibibytes` (ulimit -v), so that its large
// allocations fail as on a machine out of memory.
RunResult RunProgramWithMemoryLimit(const std::filesystem::path& program, const std::filesystem::path& dir,
                                    long kibibytes);

// Runs `run` (a program's Run) in this process with standard output and standard error diverted into files,
// and collects both streams and the status it returned.
RunResult RunInProcess(const std::function<int()>& run);

// Runs `statement` in-process with the console captured and returns what a user would see on the terminal
// if it stopped: the console lines it printed, then the stop message and a newline. A statement that returns
// without stopping gives the console lines followed by "<no stop>\n", which no stop pattern matches.
std::string StopText(const std::function<void()>& statement);

// Whether `text` matches the POSIX extended regular expression `pattern`.
bool MatchesRegex(const std::string& text, const std::string& pattern);

// `text` as a (POSIX extended) regular expression that matches exactly that text, for stop patterns.
std::string LiteralRegex(std::string_view text);

// A pattern for an output that is exactly `text`, from its first to its last character.
std::string ExactRegex(std::string_view text);

// Path of the filter binary of this build tree.
std::filesystem::path FilterBinary();

}  // namespace tavro::test

// Expects `statement` to stop, with the console lines and stop message together matching `pattern` (built
// with ExactRegex for an exact text).
#define TAVRO_EXPECT_STOP(statement, pattern)                                         \
  do {                                                                                \
    const std::string tavroStopText_ = ::tavro::test::StopText([&]() { statement; }); \
    const std::string tavroStopPattern_ = (pattern);                                  \
    EXPECT_TRUE(::tavro::test::MatchesRegex(tavroStopText_, tavroStopPattern_))       \
        << "what the statement printed:\n"                                            \
        << tavroStopText_ << "\nexpected pattern:\n"                                  \
        << tavroStopPattern_;                                                         \
  } while (false)
