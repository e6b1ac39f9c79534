// Shared set-up of the keyword file tests: a fresh working directory per test, files written into it and
// loaded, and helpers for stops whose console lines come before the stop message.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

// `text` as a regular expression that matches exactly that text.
inline std::string Literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Inside a death statement: console lines then go to standard error too, so one expectation can match the
// report lines and the stop message in their order. The child's temporary directory is removed at its exit,
// since a stop ends the process without unwinding the test.
inline void ConsoleToStderr(const std::filesystem::path& dirToRemove) {
  static std::filesystem::path toRemove;
  toRemove = dirToRemove;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(toRemove, ec);
  });
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

class EnterDataTest : public testing::Test {
 protected:
  void SetUp() override { ResetRegistryForTesting(); }
  void TearDown() override { ResetGlobalDataForTesting(); }

  // Writes `content` to `name` in the test directory and loads it.
  std::int32_t Load(std::string_view content, std::string_view name = "data.dat") {
    m_dir.Write(name, content);
    std::int32_t id = 0;
    EXPECT_EQ(ConstructEnterData(id, name), STATUS_OK);
    return id;
  }

  // Opens the two logs in the test directory (the banner is kept off the terminal).
  void StartLogs() {
    console::ConsoleCapture quiet;
    StartupTavro("enter data test");
  }

  // The used-keywords log written so far (the logs are closed to flush them).
  std::string KeywordLog() {
    ResetGlobalDataForTesting();
    return ReadFile(m_dir / "UsedKeyWords_1.dat");
  }
  std::string MessageLog() {
    ResetGlobalDataForTesting();
    return ReadFile(m_dir / "Error_and_Messages_1.log");
  }

  const TempDir& dir() const { return m_dir; }

  TempDir m_dir;
};

// Options of a read by keyword.
inline GetDataOptions ByKeyword(std::string_view keyword, std::int32_t searchType = FromFile) {
  GetDataOptions options;
  options.keyword = keyword;
  options.searchType = searchType;
  return options;
}

// Options of a read by buffer line.
inline GetDataOptions ByLine(std::int32_t line) {
  GetDataOptions options;
  options.bufferLineNumber = line;
  return options;
}

}  // namespace tavro::test
