// Global services shared by every program of the base library: start-up banner and the two log files, the
// stop convention, classified error records, the used-keywords record, the file-unit manager.
//
// The message log "Error_and_Messages_<n>.log" and the used-keywords log "UsedKeyWords_<n>.dat" live in the
// working directory, opened by StartupTavro with the first number n whose file can be opened.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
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

// A stop: a failure that ends the run. It names where it comes from in three fields, the routine, the
// module and the error code ("ReadOptions", "TavroBatimFilter", "ERR10"), beside the one-line message the
// user reads; code that must tell one stop from another looks at the fields, never at the message. Thrown by
// StopWithMessage wherever a rule is broken and caught once, at the top of a program, by its Run, which
// reports it (ReportStop) and returns exit status 1. Destructors do the clean-up on the way up.
class Stop : public std::exception {
 public:
  // The usual stop, whose message is "<routine> - <module> - <code>".
  Stop(std::string_view routine, std::string_view module, std::string_view code);
  // A stop with a wording of its own: the three named in another order, or a sentence.
  Stop(std::string_view routine, std::string_view module, std::string_view code, std::string_view message);
  // A stop known by its message alone, as a message handed from the routine that words it to the one that
  // stops is. The fields come from the message's three parts joined by " - ": routine first, unless the
  // first part is a base module's name as its messages write it ("ModuleEnterData - LocateObjEnterData -
  // ERR01", "HorizontalGrid - ConstructHorizontalGrid - ERR99"). A message of another wording leaves them
  // empty.
  explicit Stop(std::string_view message);

  const char* what() const noexcept override { return m_message.c_str(); }
  const std::string& message() const noexcept { return m_message; }
  const std::string& routine() const noexcept { return m_routine; }
  const std::string& module() const noexcept { return m_module; }
  const std::string& code() const noexcept { return m_code; }
  // Whether this is the stop of `code` in `routine` of `module`.
  bool Is(std::string_view routine, std::string_view module, std::string_view code) const noexcept {
    return m_routine == routine && m_module == module && m_code == code;
  }

 private:
  std::string m_routine;
  std::string m_module;
  std::string m_code;
  std::string m_message;
};

// Prints the banner and opens both logs. Seeds the process-wide random generator with (1, 1).
void StartupTavro(std::string_view title);

// Closing banner with run times; closes the logs and every open file. The program then returns exit status 0.
void ShutdownTavro(std::string_view title, float elapsedSeconds, float cpuSeconds,
                   std::optional<float> workCycleElapsed = std::nullopt,
                   std::optional<float> workCycleCpu = std::nullopt);

// Stops the run: throws Stop with `message`. Nothing is printed here; the program's Run reports it.
[[noreturn]] void StopWithMessage(std::string_view message);
// The same with the stop's fields given: the message "<routine> - <module> - <code>", or `message` where the
// routine words its stop otherwise.
[[noreturn]] void StopWithMessage(std::string_view routine, std::string_view module, std::string_view code);
[[noreturn]] void StopWithMessage(std::string_view routine, std::string_view module, std::string_view code,
                                  std::string_view message);

// What a program does with a stop it caught: flushes the console, writes `message` as one line on standard
// error and closes every open file (the logs included), so that the scripts calling the tool see the
// failure. The caller then returns exit status 1.
void ReportStop(std::string_view message);

// The top of every program of the project. Puts the library back to a fresh state (ResetTavro), runs `body`
// and returns the exit status it gives, after flushing the logs and the console and closing every file. A
// stop is reported (ReportStop) and gives 1; so does running out of memory where no allocation of the run
// caught it (a console line, then "Run - <program> - ERR01") and any other failure ("Run - <program> -
// ERR02", after a console line with its text). After a failure the state is reset again, so that what the
// stopped run still held (a temporary output file among it) goes at once rather than at exit.
int RunTavroProgram(std::string_view program, const std::function<int()>& body);

// The name of the program whose RunTavroProgram is running ("" outside one): the modules that several
// programs share name it in their stops, so that a user is told of the program he ran.
std::string_view RunningProgram();

// Puts every process-wide state of the base library back to what a new process has: the logs and every other
// open file closed, the registry empty (each module's instance list is cleared when the module is next
// used), the random generator seeded (1, 1). A program's Run calls it first, so a second run in one process
// is a fresh run.
void ResetTavro();

// Records a classified error in the message log (and on the console unless `screen` is false). A fatal
// magnitude closes both logs and stops with "Program stop anormaly. See Log file.".
void RecordError(std::int32_t magnitude, std::int32_t type, std::string_view smallMessage,
                 bool screen = true);

// One line in the used-keywords log for a keyword lookup. searchType: 1 file, 2 block, 3 block in block.
void LogKeywordUse(std::string_view keyword, std::int32_t searchType, std::string_view clientName,
                   std::string_view defaultText, bool caseSensitive, std::string_view valueText);

// A notice in the message log that a keyword is missing.
void LogMissingKeyword(std::string_view keyword, std::string_view noticeText);

// Writes one line to the message log / used-keywords log; nothing happens before StartupTavro opened them.
// A log that cannot be written (a full disk) does not stop the run: the first failure of each log is said in
// a console warning.
void WriteMessageLog(std::string_view line);
void WriteKeywordLog(std::string_view line);

// Hands what the logs hold to the operating system, with the same warning when that fails. Called at the end
// of a run (and by ReportStop), before the console is flushed, so that a full disk is said before the run
// ends.
void FlushLogs();

// The file-unit manager. OPEN_FILE puts in `unit` the first unit from 9 up on which no file is open (it does
// not reserve it); CLOSE_FILE closes `unit`. A close problem prints warning lines and gives
// STATUS_CLOSE_FAILED; any other request stops the program.
Status UnitsManager(std::int32_t& unit, std::int32_t openClose);

// Test support: forget the logs (closing them) so that a test can run StartupTavro again in another
// directory.
void ResetGlobalDataForTesting();

}  // namespace tavro
