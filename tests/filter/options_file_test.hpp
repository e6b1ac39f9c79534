// The fixture of the options-file suites: a started system in a fresh directory, and a read of a Filter.dat
// text that keeps what the reader printed on the console.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filter/filter_options.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/temp_dir.hpp"

namespace tavro::filter::test_support {

// What the options reader prints before its first problem line.
inline constexpr const char* kProgress = "\n Reading options...\n\n";

class OptionsFileTest : public testing::Test {
 protected:
  // `programName` is the name the system is started under.
  explicit OptionsFileTest(const char* programName) : m_programName(programName) {}

  void SetUp() override {
    ResetRegistryForTesting();
    console::ConsoleCapture quiet;
    StartupTavro(m_programName);
  }
  void TearDown() override { ResetGlobalDataForTesting(); }

  // Writes `filterDat` as the options file and reads it; the console text goes to m_console.
  FilterOptions Read(const std::string& filterDat) {
    m_dir.Write(kOptionsFile, filterDat);
    console::ConsoleCapture capture;
    FilterOptions options = ReadOptions();
    m_console = capture.text();
    return options;
  }

  const char* m_programName;
  test::TempDir m_dir;
  std::string m_console;
};

}  // namespace tavro::filter::test_support
