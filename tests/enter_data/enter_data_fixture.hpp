// Shared set-up of the keyword file tests: a fresh working directory per test, files written into it and
// loaded, and helpers for stops whose console lines come before the stop message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

class EnterDataTest : public testing::Test {
 protected:
  // Writes `content` to `name` in the test directory and loads it.
  std::int32_t Load(std::string_view content, std::string_view name = "data.dat") {
    m_dir.Write(name, content);
    std::int32_t id = 0;
    ConstructEnterData(id, name);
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

// One used-keywords log line, with the log's field widths.
inline std::string LogRow(std::string_view keyword, std::string_view client, std::string_view defaultText,
                          std::string_view searchType, std::string_view value, std::string_view caseFlag) {
  std::string row;
  auto field = [&row](std::string_view text, std::size_t width) {
    row += ' ';
    row.append(text.substr(0, width));
    row.append(width - std::min(width, text.size()), ' ');
  };
  field(keyword, 25);
  field(client, 25);
  field(defaultText, 25);
  field(searchType, 25);
  field(value, 60);
  field(caseFlag, 3);
  return row;
}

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

// What a load keeps: every stored line, the key lines, and the memory held by the text and its index (without
// the key-line list's spare capacity, which depends on how the chunks were joined).
struct LoadedText {
  std::vector<std::string> lines;
  std::vector<std::int32_t> keyLines;
  std::size_t memoryBytes = 0;
  friend bool operator==(const LoadedText&, const LoadedText&) = default;
};

// The LoadedText of the keyword file instance `id`.
inline LoadedText LoadedLines(std::int32_t id) {
  LoadedText loaded;
  std::int32_t count = 0;
  EXPECT_EQ(GetBufferLineCount(id, count), STATUS_OK);
  for (std::int32_t n = 1; n <= count; ++n) {
    std::string text;
    EXPECT_EQ(GetBufferLine(id, n, text), STATUS_OK);
    loaded.lines.push_back(text);
  }
  Status state = STATUS_OK;
  const enter_data::LineBuffer& buffer = enter_data::Access(id, state)->Buffer;
  loaded.keyLines = buffer.keyLines();
  loaded.memoryBytes = buffer.memoryBytes() - buffer.keyLines().capacity() * sizeof(std::int32_t);
  return loaded;
}

}  // namespace tavro::test
