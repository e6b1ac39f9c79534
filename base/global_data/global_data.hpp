// Global services shared by every program of the base library: start-up banner and the two log files, the
// stop convention, classified error records, the used-keywords record, the file-unit manager.
//
// The message log "Error_and_Messages_<n>.log" and the used-keywords log "UsedKeyWords_<n>.dat" live in the
// working directory, opened by StartupTavro with the first number n whose file can be opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "global_data/status.hpp"

namespace tavro {

// Error classification of RecordError.
inline constexpr std::int32_t MAGNITUDE_FATAL = 1;
inline constexpr std::int32_t MAGNITUDE_WARNING = 2;
inline constexpr std::int32_t TYPE_INTERNAL = 1;
inline constexpr std::int32_t TYPE_OUT_OF_MEM = 2;
inline constexpr std::int32_t TYPE_KEYWORD = 3;

// Unit requests of UnitsManager.
inline constexpr std::int32_t OPEN_FILE = 1;
inline constexpr std::int32_t CLOSE_FILE = 0;

// Prints the banner and opens both logs. Seeds the process-wide random generator with (1, 1).
void StartupTavro(std::string_view title);

// Closing banner with run times; closes the logs and ends the process with exit status 0.
[[noreturn]] void ShutdownTavro(std::string_view title, float elapsedSeconds, float cpuSeconds,
                                std::optional<float> workCycleElapsed = std::nullopt,
                                std::optional<float> workCycleCpu = std::nullopt);

// Writes `message` as one line on standard error, flushes and closes every open file and ends the process
// with exit status 1, so that the scripts calling the tool see the failure.
[[noreturn]] void StopWithMessage(std::string_view message);

// Records a classified error in the message log (and on the console unless `screen` is false). A fatal
// magnitude closes both logs and stops with "Program stop anormaly. See Log file.".
void RecordError(std::int32_t magnitude, std::int32_t type, std::string_view smallMessage,
                 bool screen = true);

// One line in the used-keywords log for a keyword lookup. searchType: 1 file, 2 block, 3 block in block.
void LogKeywordUse(std::string_view keyword, std::int32_t searchType, std::string_view clientName,
                   std::string_view defaultText, bool caseSensitive, std::string_view valueText);

// A notice in the message log that a keyword is missing. Always STATUS_OK.
Status LogMissingKeyword(std::string_view keyword, std::string_view noticeText);

// Writes one line to the message log / used-keywords log; nothing happens before StartupTavro opened them.
void WriteMessageLog(std::string_view line);
void WriteKeywordLog(std::string_view line);

// The file-unit manager. OPEN_FILE puts in `unit` the first unit from 9 up on which no file is open (it does
// not reserve it); CLOSE_FILE closes `unit`. A close problem prints warning lines and gives
// STATUS_CLOSE_FAILED; any other request stops the program.
Status UnitsManager(std::int32_t& unit, std::int32_t openClose);

// Test support: forget the logs (closing them) so that a test can run StartupTavro again in another
// directory.
void ResetGlobalDataForTesting();

}  // namespace tavro
