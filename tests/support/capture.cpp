/*
 * Runs a program in a child shell, or a callable in this process, and gives back its exit status
 * with what it wrote to both streams. The two child entry points differ only in a shell prefix and
 * share one helper, while the in-process one swaps the stream descriptors for files and puts them
 * back. For statements that stop, StopText turns the console lines and the message into one text,
 * which MatchesRegex then tests against a pattern, often one built by ExactRegex.
 */
#include "support/capture.hpp"

#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "support/temp_dir.hpp"

namespace tavro::test {

namespace {

// `word` as one word of a shell command line, whatever characters it holds.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunCommand(const std::string& prefix, const std::filesystem::path& program,
                     const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const auto outFile = dir / ".run.stdout";
  const auto errFile = dir / ".run.stderr";
  // The cd and a ulimit in the prefix act only in the shell that system starts, so this process
  // keeps its own directory and limits. The prefix stays unquoted because it is shell text.
  std::string command = "cd " + Quoted(dir.string()) + " && " + prefix + Quoted(program.string());
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " </dev/null >" + Quoted(outFile.string()) + " 2>" + Quoted(errFile.string());
  const int raw = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

}  // namespace

RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                     const std::vector<std::string>& args) {
  return RunCommand("", program, dir, args);
}

RunResult RunProgramWithMemoryLimit(const std::filesystem::path& program, const std::filesystem::path& dir,
                                    long kibibytes) {
  return RunCommand("ulimit -v " + std::to_string(kibibytes) + " && ", program, dir, {});
}

RunResult RunInProcess(const std::function<int()>& run) {
  const TempDir streams(false);
  const auto outFile = streams / "stdout";
  const auto errFile = streams / "stderr";
  // Text buffered before the diversion must go to the real streams, not into the files.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(STDOUT_FILENO);
  const int savedErr = dup(STDERR_FILENO);
  std::FILE* out = std::fopen(outFile.c_str(), "wb");
  std::FILE* err = std::fopen(errFile.c_str(), "wb");
  dup2(fileno(out), STDOUT_FILENO);
  dup2(fileno(err), STDERR_FILENO);
  RunResult result;
  result.exitCode = run();
  // Flushed while the descriptors still lead to the files; after the restore, buffered output of
  // the run would reach the terminal instead.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  std::fclose(out);
  std::fclose(err);
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  return result;
}

std::string StopText(const std::function<void()>& statement) {
  std::string text;
  {
    console::ConsoleCapture capture;
    try {
      statement();
      text = capture.text() + "<no stop>\n";
    } catch (const Stop& stop) {
      text = capture.text() + stop.message() + "\n";
    }
  }
  return text;
}

bool MatchesRegex(const std::string& text, const std::string& pattern) {
  regex_t compiled;
  // Without REG_NEWLINE, ^ and $ match only at the ends of the whole text, so a pattern can span
  // several lines.
  if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "bad pattern: " << pattern;
    return false;
  }
  const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return matched;
}

std::string LiteralRegex(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(".[]{}()*+?|^$\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string ExactRegex(std::string_view text) {
  // Built by appending: GCC 12 at -O3 reports a false -Wrestrict on "^" + std::string.
  std::string out = "^";
  out.append(LiteralRegex(text));
  out.push_back('$');
  return out;
}

std::filesystem::path FilterBinary() {
#ifdef TAVRO_BINARY_DIR
  return std::filesystem::path(TAVRO_BINARY_DIR) / "bin" / "TavroBatimFilter";
#else
  return "TavroBatimFilter";
#endif
}

}  // namespace tavro::test
