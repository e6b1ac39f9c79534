// The command line every Tavro program shares. A program declares its options and positional arguments once,
// in a `Program`; from that one declaration come the parser, the --help text, the --version line and the
// manual page (app/manual.hpp), so the four cannot drift apart.
//
// What every program answers the same way:
//   --help, -h   the usage on standard output, exit 0, no file touched;
//   --version    "<Program> (Tavro) <version>" on standard output, exit 0 (the version is the CMake
//   project's);
//   --           ends the options: every later argument is a positional one, even when it starts with "-";
//   a bad command line (unknown option, missing value, a value given to a flag, an option given twice, an
//   argument too many or missing, an empty argument): one line "<Program>: <problem>", then the usage (the
//   synopsis and a line pointing to --help), on standard error, exit 2, no file touched. --help and --version
//   stand alone: with any other argument they are a bad command line too.
// A stop during the run keeps its own convention (its one-line message on standard error, exit 1).
//
// Values: "--name VALUE" or "--name=VALUE"; an option with several values ("--region W E S N") takes them
// from the next arguments (the first may follow "="). A value is taken whatever it looks like, so
// "--land-depth -60" works. The skeleton checks the shape of the command line only; what a value means is the
// program's: it checks its values at the start of its body and throws UsageError for a bad one, which then
// gets the same treatment as a malformed command line.
//
// Adding a program (TavroGridEdit, say):
//   1. In its library, declare the command line once, in a function its public header declares:
//        const app::Program& CommandLine() {
//          static const app::Program program{
//              .name = "TavroGridEdit",
//              .purpose = "edit the depths of a grid data file",
//              .about = "...",  // the --help paragraphs after the synopsis
//              .positionals = {{.name = "IN.dat", .help = "..."}, {.name = "OUT.dat", .help = "..."}},
//              .options = {{.name = "--set", .values = "I J DEPTH", .help = "...", .repeatable = true}}};
//          return program;
//        }
//   2. Its Run hands the arguments to the skeleton with the body of a run (a thin main.cpp calls Run with
//      argv[1..]):
//        return app::RunProgram(CommandLine(), args, [](const app::Arguments& a) { ...; return 0; });
//   3. Write man/TavroGridEdit.man: the hand-written part of its manual page (DESCRIPTION, EXAMPLES, ...)
//      in man(7) markup, with the line `.\" OPTIONS` where the generated options belong.
//   4. In its CMakeLists.txt, the PROGRAM form of tavro_add_module:
//        tavro_add_module(grid_edit PROGRAM TavroGridEdit
//          HEADER tools/grid_edit/grid_edit.hpp DECLARATION tavro::grid_edit::CommandLine
//          SOURCES grid_edit.cpp PRIVATE tavro_app ...)
//      It builds and installs the program (from the folder's main.cpp) and its page, and puts it in the table
//      test of every program (tests/e2e/test_programs.cpp) and the install test.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app {

// One option. Texts are plain text; the usage and the manual page wrap and mark them up.
struct Option {
  std::string_view name;    // the long name with its dashes: "--region"
  std::string_view values;  // the placeholders of its values, separated by blanks ("W E S N"); a flag has
                            // none (write `.values = {}`: the warnings flag a skipped member)
  std::string_view help;    // one paragraph
  bool repeatable = false;  // may be given more than once; otherwise a second time is a bad command line
};

// One positional argument, in order. Required ones come first; an optional one may follow them.
struct Positional {
  std::string_view name;  // "BEFORE.dat"
  std::string_view help;  // one paragraph
  bool required = true;
};

// The declaration of a program's command line.
struct Program {
  std::string_view name;     // "TavroBathyReport"
  std::string_view purpose;  // one line, lower case, no final full stop: the manual page's NAME line
  std::string_view about;    // the --help text between the synopsis and the arguments, lines as written
  std::vector<Positional> positionals;
  std::vector<Option> options;
  std::string_view notes;  // the --help text after the options (may be empty), lines as written
};

// A value that the program cannot use ("--limit must be a number, 0 or more, not 'abc'"): thrown by a program
// while it reads its arguments, it ends the run as a bad command line (exit 2, the problem and the usage on
// standard error). The text is the problem alone, without the program's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParsedLine;

// What a command line holds once its shape is known to be right.
class Arguments {
 public:
  struct Given {
    std::string_view name;            // as declared ("--region")
    std::vector<std::string> values;  // as many as the option declares
  };
  // Positional arguments, in order.
  const std::vector<std::string>& positionals() const { return m_positionals; }
  // Every option given, in command-line order (a repeatable option once per time it was given).
  const std::vector<Given>& options() const { return m_options; }
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The values of the option's last occurrence, nullptr when it was not given.
  const std::vector<std::string>* Find(std::string_view name) const;
  // The value of a one-value option, or nothing when it was not given.
  std::optional<std::string> Value(std::string_view name) const;

 private:
  friend ParsedLine Parse(const Program& program, const std::vector<std::string>& args);
  std::vector<std::string> m_positionals;
  std::vector<Given> m_options;
};

// The command line read against a declaration.
struct ParsedLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  Arguments arguments;  // for Run
  std::string problem;  // for UsageError: what is wrong, one line, without the program's name
};
ParsedLine Parse(const Program& program, const std::vector<std::string>& args);

// The --help text: several lines, no final newline.
std::string Usage(const Program& program);

// The usage a bad command line gets on standard error, after its problem: the synopsis (the first two lines
// of the --help text), then the HelpHint line.
std::string Synopsis(const Program& program);
std::string HelpHint(const Program& program);

// The --version line, "<Program> (Tavro) <version>".
std::string VersionLine(const Program& program);

// The version of the Tavro project ("0.1.0").
std::string_view ProjectVersion();

// A program's whole run: parses `args` (the program name left out) against `program` and answers --help,
// --version and a bad command line itself; otherwise runs `body` inside the stop boundary of the base library
// (RunTavroProgram: a stop is reported and gives exit 1) and returns its status. A UsageError thrown by
// `body` gives exit 2 with the problem and the usage on standard error.
int RunProgram(const Program& program, const std::vector<std::string>& args,
               const std::function<int(const Arguments&)>& body);

}  // namespace tavro::app
