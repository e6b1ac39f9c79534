#include "global_data/global_data.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "global_data/allocate.hpp"
#include "global_data/registry.hpp"
#include "platform/atomic_output.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/number_text.hpp"
#include "platform/random.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

constexpr std::string_view kRule = "-------------------------- TAVRO -------------------------";

// 0 while the log is not open.
std::int32_t g_messageLogUnit = 0;
std::int32_t g_keywordLogUnit = 0;

// The log numbers are written with a four-character integer format, so 9999 is the last one a name can carry;
// a directory where none of them can be opened (no write access) ends the search there.
constexpr int kLastLogNumber = 9999;

std::int32_t OpenNumberedLog(std::string_view prefix, std::string_view suffix,
                             std::string_view noUnitMessage) {
  std::int32_t unit = 0;
  if (UnitsManager(unit, OPEN_FILE) != STATUS_OK) StopWithMessage(noUnitMessage);
  for (int n = 1; n <= kLastLogNumber; ++n) {
    std::string name(prefix);
    name += std::to_string(n);
    name += suffix;
    errno = 0;
    if (platform::OpenUnit(unit, name, platform::OpenMode::WriteReplaceLocked)) return unit;
    // A symbolic link under a log's name is never followed: emptying whatever file it leads to would be the
    // run's doing. It is left alone, as a name another run holds is, and the next number taken.
    if (errno == ELOOP)
      console::ListLine("Warning: ", name,
                        " is a symbolic link; it is left alone and the log takes the next number");
  }
  console::ListLine("No log file ", prefix, "<n>", suffix, " can be opened in the working directory");
  StopWithMessage(noUnitMessage);
}

// Standard output cannot carry the console line that says why, so it goes to standard error before the stop.
std::string ConsoleFailureText(int error) {
  return std::string("Cannot write the console (standard output): ") + std::strerror(error);
}

void RequireConsole(std::string_view stopMessage) {
  int error = 0;
  if (console::Flush(error)) return;
  console::WriteErrorLine(ConsoleFailureText(error));
  StopWithMessage(stopMessage);
}

std::string_view MagnitudeText(std::int32_t magnitude) {
  if (magnitude == MAGNITUDE_FATAL) return "FATAL";
  if (magnitude == MAGNITUDE_WARNING) return "WARNING";
  return "UNKNOW";
}

std::string_view TypeText(std::int32_t type) {
  if (type == TYPE_INTERNAL) return "INTERNAL";
  if (type == TYPE_OUT_OF_MEM) return "OUT_OF_MEM";
  if (type == TYPE_KEYWORD) return "KEYWORD";
  return "UNKNOW";
}

std::string_view SearchTypeText(std::int32_t searchType) {
  if (searchType == 1) return "From File";
  if (searchType == 2) return "From Block";
  if (searchType == 3) return "From Block In Block";
  return "";
}

void CloseLog(std::int32_t& unit, std::string_view failMessage) {
  if (unit == 0) return;
  const Status status = UnitsManager(unit, CLOSE_FILE);
  unit = 0;
  if (status != STATUS_OK) StopWithMessage(failMessage);
}

// One blank, a 25-character label and the value as F14.4.
void TimeLine(std::string_view label, double value) {
  char field[14];
  text::FormatFixed(value, 14, 4, field);
  std::string line = " ";
  line += label;
  line.append(field, sizeof field);
  console::WriteLine(line);
  console::ListLine();
}

// Whether the console already said that a log cannot be written: once per log and run is enough.
bool g_messageLogReported = false;
bool g_keywordLogReported = false;

// A log that cannot be written (a full disk) must not end a run that does its work, but it must not fail
// silently either: one console line says so, the first time.
void ReportLogFailure(std::int32_t unit, bool& reported, int error) {
  if (reported) return;
  reported = true;
  console::ListLine("Warning: the log ", platform::UnitFileName(unit), " cannot be written (",
                    std::strerror(error != 0 ? error : EIO), "); what it should hold is lost");
}

void WriteLog(std::int32_t unit, bool& reported, std::string_view line) {
  if (unit == 0) return;
  errno = 0;
  if (!platform::WriteUnitLine(unit, line)) ReportLogFailure(unit, reported, errno);
}

void FlushLog(std::int32_t unit, bool& reported) {
  if (unit == 0) return;
  int error = 0;
  if (!platform::FlushUnit(unit, error)) ReportLogFailure(unit, reported, error);
}

}  // namespace

void WriteMessageLog(std::string_view line) { WriteLog(g_messageLogUnit, g_messageLogReported, line); }

void WriteKeywordLog(std::string_view line) { WriteLog(g_keywordLogUnit, g_keywordLogReported, line); }

void FlushLogs() {
  FlushLog(g_messageLogUnit, g_messageLogReported);
  FlushLog(g_keywordLogUnit, g_keywordLogReported);
}

void StartupTavro(std::string_view title) {
  platform::SeedRandom(1, 1);
  g_messageLogReported = false;
  g_keywordLogReported = false;
  // A pipe whose reader goes away must give a write error that the writer reports and stops on, not a signal
  // that kills the run without a word.
  std::signal(SIGPIPE, SIG_IGN);

  console::ListLine(kRule);
  console::ListLine();
  console::ListLine("Tavro project - bathymetry tools and base library");
  console::ListLine("Written by the Tavro developers - https://tavro.example");
  console::ListLine();
  console::ListLine();
  console::ListLine("Copyright (C) 2026 the Tavro project");
  console::ListLine("Free to use, study and share under the Tavro project licence");
  console::ListLine(kRule);
  console::ListLine();
  console::ListLine("Constructing ", title);
  console::ListLine("Please Wait...");

  // A console that cannot be written (standard output on a full device, or a pipe already closed) would
  // leave the run's every word unread: the run stops before it writes anything.
  RequireConsole("StartupTavro - GlobalData - ERR03");

  g_messageLogUnit = OpenNumberedLog("Error_and_Messages_", ".log", "StartupTavro - GlobalData - ERR01");
  g_keywordLogUnit = OpenNumberedLog("UsedKeyWords_", ".dat", "StartupTavro - GlobalData - ERR02");
}

void ShutdownTavro(std::string_view title, float elapsedSeconds, float cpuSeconds,
                   std::optional<float> workCycleElapsed, std::optional<float> workCycleCpu) {
  CloseLog(g_messageLogUnit, "ShutdownTavro - GlobalData - ERR01");
  CloseLog(g_keywordLogUnit, "ShutdownTavro - GlobalData - ERR02");

  console::ListLine(kRule);
  console::ListLine();
  console::ListLine("Program ", title, " succefully terminated");
  console::ListLine();
  console::ListLine();

  // The usage figure is worked out in 32-bit reals like the times it comes from, so its last printed decimal
  // is the one a single-precision run reports. A run that took no measurable time has no usage figure; it is
  // shown as 0 rather than a division by zero.
  auto usage = [](float cpu, float elapsed) {
    return static_cast<double>(elapsed != 0.0f ? cpu * 100.0f / elapsed : 0.0f);
  };
  TimeLine("Total Elapsed Time     : ", static_cast<double>(elapsedSeconds));
  TimeLine("Total CPU time         : ", static_cast<double>(cpuSeconds));
  TimeLine("CPU usage (%)          : ", usage(cpuSeconds, elapsedSeconds));
  if (workCycleElapsed && workCycleCpu) {
    TimeLine("Workcycle Elapsed Time : ", static_cast<double>(*workCycleElapsed));
    TimeLine("Workcycle CPU time     : ", static_cast<double>(*workCycleCpu));
    if (*workCycleElapsed != 0.0f)
      TimeLine("Workcycle CPU usage (%): ", usage(*workCycleCpu, *workCycleElapsed));
  }
  console::ListLine();
  console::ListLine(std::string(58, '-'));
  console::Flush();
  platform::CloseAllUnits();
}

namespace {

std::string JoinStop(std::string_view routine, std::string_view module, std::string_view code) {
  std::string message(routine);
  message.append(" - ").append(module).append(" - ").append(code);
  return message;
}

// The base modules whose messages name the module before the routine.
bool IsModuleName(std::string_view part) { return part.starts_with("Module") || part == "HorizontalGrid"; }

}  // namespace

Stop::Stop(std::string_view routine, std::string_view module, std::string_view code)
    : m_routine(routine), m_module(module), m_code(code), m_message(JoinStop(routine, module, code)) {}

Stop::Stop(std::string_view routine, std::string_view module, std::string_view code, std::string_view message)
    : m_routine(routine), m_module(module), m_code(code), m_message(message) {}

Stop::Stop(std::string_view message) : m_message(message) {
  // "<routine> - <module> - <code>", or the module first.
  constexpr std::string_view kJoin = " - ";
  const std::size_t first = message.find(kJoin);
  const std::size_t second =
      first == std::string_view::npos ? first : message.find(kJoin, first + kJoin.size());
  if (second != std::string_view::npos &&
      message.find(kJoin, second + kJoin.size()) == std::string_view::npos) {
    const std::string_view a = message.substr(0, first);
    const std::string_view b = message.substr(first + kJoin.size(), second - first - kJoin.size());
    const std::string_view c = message.substr(second + kJoin.size());
    if (a.empty() || b.empty() || c.empty()) return;
    const bool moduleFirst = IsModuleName(a) && !IsModuleName(b);
    m_routine = moduleFirst ? b : a;
    m_module = moduleFirst ? a : b;
    m_code = c;
    return;
  }
  // "[Subroutine ]<routine>; [Module ]<module>. <code>[.]", the keyword reader's and the calendar's form.
  const std::size_t semicolon = message.find("; ");
  const std::size_t stop = message.rfind(". ");
  if (semicolon == std::string_view::npos || stop == std::string_view::npos || stop < semicolon) return;
  std::string_view routine = message.substr(0, semicolon);
  std::string_view module = message.substr(semicolon + 2, stop - semicolon - 2);
  std::string_view code = message.substr(stop + 2);
  if (code.ends_with('.')) code.remove_suffix(1);
  for (const std::string_view word : {"Subroutine ", "SUBROUTINE "})
    if (routine.starts_with(word)) routine.remove_prefix(word.size());
  for (const std::string_view word : {"Module ", "module "})
    if (module.starts_with(word)) module.remove_prefix(word.size());
  if (routine.empty() || module.empty() || !code.starts_with("ERR") ||
      code.find(' ') != std::string_view::npos)
    return;
  m_routine = routine;
  m_module = module;
  m_code = code;
}

void StopWithMessage(std::string_view message) { throw Stop(message); }

void StopWithMessage(std::string_view routine, std::string_view module, std::string_view code) {
  throw Stop(routine, module, code);
}

void StopWithMessage(std::string_view routine, std::string_view module, std::string_view code,
                     std::string_view message) {
  throw Stop(routine, module, code, message);
}

void StopOutOfMemory(std::string_view what, std::uint64_t bytes, std::string_view stopMessage) {
  // The figure can pass the 32-bit list field, so it is written as plain digits.
  console::ListLine("Not enough memory for ", what, ": ", std::to_string(bytes), " bytes");
  StopWithMessage(stopMessage);
}

void ReportStop(std::string_view message) {
  FlushLogs();
  console::Flush();
  console::WriteErrorLine(message);
  // A stop may come while a log is open: its unit goes with every other one, and the logs are forgotten so
  // that nothing more is written to them.
  g_messageLogUnit = 0;
  g_keywordLogUnit = 0;
  platform::CloseAllUnits();
}

namespace {

std::string& RunningProgramName() {
  static std::string name;
  return name;
}

}  // namespace

std::string_view RunningProgram() { return RunningProgramName(); }

int RunTavroProgram(std::string_view program, const std::function<int()>& body) {
  ResetTavro();
  // A run inside a run (a test that runs a program in-process from another) names its own program until
  // it returns.
  struct Naming {
    std::string before = RunningProgramName();
    explicit Naming(std::string_view name) { RunningProgramName() = std::string(name); }
    ~Naming() { RunningProgramName() = before; }
  } naming(program);
  // Under a file size limit (ulimit -f) the write that passes it then fails with EFBIG and its stop says so,
  // instead of the signal killing the run without a word.
  platform::IgnoreFileSizeSignal();
  const auto runMessage = [&](std::string_view number) {
    std::string message = "Run - ";
    message.append(program).append(" - ").append(number);
    return message;
  };
  try {
    const int status = body();
    FlushLogs();
    int error = 0;
    if (console::Flush(error)) {
      platform::CloseAllUnits();
      return status;
    }
    // Whatever the run had to say was lost: a run whose console cannot be written fails, as the scripts
    // around it must see.
    console::WriteErrorLine(ConsoleFailureText(error));
    ReportStop(runMessage("ERR03"));
  } catch (const Stop& stop) {
    ReportStop(stop.message());
  } catch (const std::bad_alloc&) {
    // Allocations a run knows of stop with their own message; this is the last net for any other one.
    console::ListLine();
    console::ListLine("Not enough memory to go on");
    ReportStop(runMessage("ERR01"));
  } catch (const std::exception& error) {
    console::ListLine();
    console::ListLine(error.what());
    ReportStop(runMessage("ERR02"));
  }
  ResetTavro();
  return 1;
}

void ResetTavro() {
  g_messageLogUnit = 0;
  g_keywordLogUnit = 0;
  g_messageLogReported = false;
  g_keywordLogReported = false;
  platform::CloseAllUnits();
  ClearInstanceLists();
  ResetRegistryForTesting();
  platform::SeedRandom(1, 1);
}

void RecordError(std::int32_t magnitude, std::int32_t type, std::string_view smallMessage, bool screen) {
  const std::string_view magnitudeText = MagnitudeText(magnitude);
  const std::string_view typeText = TypeText(type);
  const std::string_view message = text::Trim(smallMessage);

  std::string line = text::Field(magnitudeText, 10);
  line += ' ';
  line += text::Field(typeText, 10);
  line += ' ';
  line += message;
  line += '.';
  WriteMessageLog(line);

  if (screen) {
    console::ListLine();
    std::string screenLine(magnitudeText);
    screenLine += "; ";
    screenLine += typeText;
    screenLine += "; ";
    screenLine += message;
    screenLine += '.';
    console::WriteLine(screenLine);
    console::ListLine();
  }

  if (magnitude == MAGNITUDE_FATAL) {
    CloseLog(g_messageLogUnit, "ShutdownTavro - GlobalData - ERR01");
    CloseLog(g_keywordLogUnit, "ShutdownTavro - GlobalData - ERR02");
    StopWithMessage("RecordError", "ModuleGlobalData", "", "Program stop anormaly. See Log file.");
  }
}

void LogKeywordUse(std::string_view keyword, std::int32_t searchType, std::string_view clientName,
                   std::string_view defaultText, bool caseSensitive, std::string_view valueText) {
  if (g_keywordLogUnit == 0) return;
  std::string line = " ";
  line += text::Field(text::TrimLeft(keyword), 25);
  line += ' ';
  line += text::Field(text::TrimLeft(clientName), 25);
  line += ' ';
  line += text::Field(text::TrimLeft(defaultText), 25);
  line += ' ';
  line += text::Field(SearchTypeText(searchType), 25);
  line += ' ';
  line += text::Field(text::TrimLeft(valueText), 60);
  line += ' ';
  line += caseSensitive ? "YES" : "NO ";
  WriteKeywordLog(line);
}

void LogMissingKeyword(std::string_view keyword, std::string_view noticeText) {
  WriteMessageLog("");
  WriteMessageLog("");
  WriteMessageLog(noticeText);
  std::string line = "Keyword: ";
  line += keyword;
  line += " not found";
  WriteMessageLog(line);
  WriteMessageLog("");
}

Status UnitsManager(std::int32_t& unit, std::int32_t openClose) {
  if (openClose == OPEN_FILE) {
    std::int32_t candidate = 9;
    while (platform::IsUnitOpen(candidate)) ++candidate;
    unit = candidate;
    return STATUS_OK;
  }
  if (openClose == CLOSE_FILE) {
    if (platform::IsUnitOpen(unit)) {
      if (platform::CloseUnit(unit)) return STATUS_OK;
      console::ListLine();
      console::ListLine("Error closing file unit ", unit);
      console::ListLine("UnitsManager - ModuleGlobalData - WRN01");
      return STATUS_CLOSE_FAILED;
    }
    console::ListLine();
    console::ListLine("Error closing file unit ", unit);
    console::ListLine("The unit is already closed.");
    console::ListLine("UnitsManager - ModuleGlobalData - WRN02");
    return STATUS_CLOSE_FAILED;
  }
  console::ListLine();
  console::ListLine("OPENCLOSE must be 0 or 1.");
  console::ListLine("OPENCLOSE is ", openClose);
  StopWithMessage("UnitsManager - ModuleGlobalData - ERR01");
}

void ResetGlobalDataForTesting() {
  if (g_messageLogUnit != 0) platform::CloseUnit(g_messageLogUnit);
  if (g_keywordLogUnit != 0) platform::CloseUnit(g_keywordLogUnit);
  g_messageLogUnit = 0;
  g_keywordLogUnit = 0;
}

}  // namespace tavro
