/*
 * Works out what to do from a declared Program and the argument list, and writes the texts that
 * answer --help, --version and a bad command line. RunProgram drives it: Parse turns the arguments
 * into a ParsedLine, whose action decides whether a text is printed or the body runs. Problems
 * from Parse and UsageErrors from the body end in the same report. Usage starts with the text of
 * Synopsis and adds one entry per argument and option. Parsed options keep views of the declared
 * names, so the Program must outlive the Arguments made from it.
 */
#include "app/command_line.hpp"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/internal/layout.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"

#ifndef TAVRO_VERSION
// A build that does not define the macro still compiles, and its --version line then ends in
// "unknown".
#define TAVRO_VERSION "unknown"
#endif

namespace tavro::app {
namespace {

// The texts of the options every program has; the manual page uses the same.
constexpr std::string_view kHelpHelp =
    "print this text on standard output and exit; no file is read or written";
constexpr std::string_view kVersionHelp = "print the version on standard output and exit";
constexpr std::string_view kEndHelp =
    "end of the options: every later argument is taken as an argument, even "
    "when it starts with -";

// The width the usage's lines are wrapped to, and the widest option column.
constexpr std::size_t kWidth = 79;
// Help starts two further right, at 24 + 2 = 26, which leaves 79 - 26 = 53 characters for each of
// its lines.
constexpr std::size_t kTermColumn = 24;

// Names must match in full, so a shortened option is unknown. The pointer leads into
// program.options and holds only while that vector is unchanged.
const Option* FindOption(const Program& program, std::string_view name) {
  for (const Option& option : program.options)
    if (option.name == name) return &option;
  return nullptr;
}

// Parse compares only this count with the number of arguments given, which is enough because
// required arguments are declared before optional ones.
std::size_t RequiredCount(const Program& program) {
  std::size_t count = 0;
  for (const Positional& positional : program.positionals) count += positional.required ? 1 : 0;
  return count;
}

// Appends the lines of `text` (as written) to `out`, each followed by a newline.
void AppendLines(std::string& out, std::string_view text) {
  out.append(text);
  if (!text.empty() && text.back() != '\n') out.push_back('\n');
}

// Appends a two-column entry: the term, then its help wrapped in the second column (on the next line when the
// term is too wide for the column).
void AppendEntry(std::string& out, std::string_view term, std::string_view help) {
  std::string first = "  ";
  first.append(term);
  const std::size_t indent = kTermColumn + 2;
  std::vector<std::string> lines = internal::Wrap(help, kWidth - indent);
  // Wrap gives no lines for an empty help text; the empty one added here keeps front() below
  // valid.
  if (lines.empty()) lines.emplace_back();
  // At least one blank must remain between term and help, so a term of up to 22 characters shares
  // the line. "-h, --help" makes 12 characters with its margin and gets 14 blanks; a term of 23
  // stands alone and all its help follows below.
  if (first.size() + 1 < indent) {
    first.append(indent - first.size(), ' ');
    first.append(lines.front());
    lines.erase(lines.begin());
  }
  out.append(first).push_back('\n');
  for (const std::string& line : lines) out.append(indent, ' ').append(line).push_back('\n');
}

}  // namespace

// Searches from the back, so after "--set 1 2 3 --set 4 5 6" it finds 4 5 6. The vector still
// belongs to this object; callers that want every occurrence go through options().
const std::vector<std::string>* Arguments::Find(std::string_view name) const {
  for (auto given = m_options.rbegin(); given != m_options.rend(); ++given)
    if (given->name == name) return &given->values;
  return nullptr;
}

// A flag holds no values, so it gives nothing even when it was given; Has tells the two cases
// apart. For an option with several values this is only the first.
std::optional<std::string> Arguments::Value(std::string_view name) const {
  const std::vector<std::string>* values = Find(name);
  if (values == nullptr || values->empty()) return std::nullopt;
  return values->front();
}

// Reads the arguments once from left to right and stops at the first problem. The number of
// positional arguments is judged only after that, since options may stand between them.
ParsedLine Parse(const Program& program, const std::vector<std::string>& args) {
  ParsedLine line;
  const auto refuse = [&line](std::string problem) {
    line.action = ParsedLine::Action::UsageError;
    line.problem = std::move(problem);
    return line;
  };
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // A lone "-" also takes the option path; it counts as a positional argument only after "--". A
    // second "--" is positional too, because optionsEnded is tested first.
    if (optionsEnded || !arg.starts_with('-')) {
      if (arg.empty()) {
        // The number of arguments stored so far is the index of this one, so the message can name
        // the declared argument that is empty.
        const std::size_t index = line.arguments.m_positionals.size();
        return refuse(index < program.positionals.size()
                          ? "the argument " + std::string(program.positionals[index].name) + " is empty"
                          : std::string("an empty argument"));
      }
      line.arguments.m_positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value": the first value given inline.
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--name=a=b" has the value "a=b", and "--name=" gives an empty
    // value, which still counts as given. A single-dash argument is never split.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    // Tested before the declared options, so a program cannot redefine these names. An argument
    // consumed as an option's value does not come through here, even if it reads "--help".
    if (name == "--help" || name == "-h" || name == "--version") {
      if (inlineValue) return refuse(name + " takes no value");
      // The whole list is counted, so it does not matter whether the other argument stands before
      // or after.
      if (args.size() > 1) return refuse(name + " takes no other argument");
      line.action = name == "--version" ? ParsedLine::Action::Version : ParsedLine::Action::Help;
      return line;
    }
    const Option* option = FindOption(program, name);
    if (option == nullptr) return refuse("unknown option " + name);
    if (!option->repeatable && line.arguments.Has(option->name)) return refuse(name + " given twice");
    // The number of placeholder words is the number of values to take: "W E S N" asks for four, an
    // empty text makes the option a flag.
    const std::vector<std::string> placeholders = internal::Words(option->values);
    if (placeholders.empty() && inlineValue) return refuse(name + " takes no value");
    Arguments::Given given{option->name, {}};
    if (inlineValue) given.values.push_back(*inlineValue);
    // An inline value counts towards the total: "--region=1 2 3 4" starts with one value and takes
    // three more arguments.
    while (given.values.size() < placeholders.size()) {
      if (k + 1 >= args.size()) {
        if (placeholders.size() == 1) return refuse(name + " needs a value");
        return refuse(name + " needs " + std::to_string(placeholders.size()) +
                      " values: " + std::string(option->values));
      }
      // Moving k here makes the outer loop go on after the last value, so a value starting with
      // "-" is not read as an option.
      given.values.push_back(args[++k]);
    }
    line.arguments.m_options.push_back(std::move(given));
  }
  const std::vector<std::string>& positionals = line.arguments.m_positionals;
  // With two arguments declared and three given, the message quotes the one at index 2, the first
  // that has no place.
  if (positionals.size() > program.positionals.size())
    return refuse("one argument too many: " + positionals[program.positionals.size()]);
  if (positionals.size() < RequiredCount(program)) {
    std::string missing;
    std::size_t count = 0;
    // Arguments fill the declared places from the left, so the unfilled ones start at
    // positionals.size(). With IN.dat and OUT.dat required and none given, the text becomes
    // "missing the arguments IN.dat and OUT.dat".
    for (std::size_t k = positionals.size(); k < program.positionals.size(); ++k) {
      if (!program.positionals[k].required) continue;
      missing.append(count++ == 0 ? "" : " and ").append(program.positionals[k].name);
    }
    return refuse((count == 1 ? "missing the argument " : "missing the arguments ") + missing);
  }
  return line;
}

// Each option with its placeholders is one word here, so a line break never separates an option
// from its values.
std::string Synopsis(const Program& program) {
  // The options, "[--]" and the arguments, wrapped under the program's name.
  std::vector<std::string> words;
  for (const Option& option : program.options) {
    std::string word = "[";
    word.append(option.name);
    if (!option.values.empty()) word.append(" ").append(option.values);
    word.append(option.repeatable ? "]..." : "]");
    words.push_back(std::move(word));
  }
  words.emplace_back("[--]");
  for (const Positional& positional : program.positionals)
    words.push_back(positional.required ? std::string(positional.name)
                                        : "[" + std::string(positional.name) + "]");
  const std::string lead = "Usage: " + std::string(program.name);
  std::string synopsis = lead;
  std::size_t lineStart = 0;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. The second test asks for a word already on the line, so
    // a word too long for any line does not leave an empty line before it.
    if (synopsis.size() - lineStart + 1 + word.size() > kWidth && synopsis.size() - lineStart > lead.size()) {
      synopsis.push_back('\n');
      lineStart = synopsis.size();
      synopsis.append(lead.size(), ' ');
    }
    synopsis.append(" ").append(word);
  }
  // The seven blanks are as wide as "Usage: ", which puts both program names in the same column.
  synopsis.append("\n       ").append(program.name).append(" --help | -h | --version");
  return synopsis;
}

std::string Usage(const Program& program) {
  std::string out = Synopsis(program);
  out.push_back('\n');
  if (!program.about.empty()) {
    out.push_back('\n');
    AppendLines(out, program.about);
  }
  if (!program.positionals.empty()) {
    out.append("\nArguments:\n");
    for (const Positional& positional : program.positionals)
      AppendEntry(out, positional.name, positional.help);
  }
  out.append("\nOptions:\n");
  for (const Option& option : program.options) {
    std::string term(option.name);
    if (!option.values.empty()) term.append(" ").append(option.values);
    std::string help(option.help);
    // Joined to the help before wrapping, so the remark flows with the text.
    if (option.repeatable) help.append(" (may be given more than once)");
    AppendEntry(out, term, help);
  }
  // Parse handles these three itself and they are not in program.options, so they are listed by
  // hand.
  AppendEntry(out, "-h, --help", kHelpHelp);
  AppendEntry(out, "--version", kVersionHelp);
  AppendEntry(out, "--", kEndHelp);
  out.append("Options also take the form --name=VALUE.\n");
  if (!program.notes.empty()) {
    out.push_back('\n');
    AppendLines(out, program.notes);
  }
  out.push_back('\n');
  for (const std::string& line :
       internal::Wrap("Exit status: 0 success (and --help, --version); 1 the run stopped, with a one-line "
                      "message on standard error; 2 a bad command line (what is wrong and the usage on "
                      "standard error; no file touched).",
                      kWidth))
    out.append(line).push_back('\n');
  out.pop_back();
  return out;
}

std::string HelpHint(const Program& program) {
  return std::string(program.name) + " --help describes the arguments and every option.";
}

std::string VersionLine(const Program& program) {
  return std::string(program.name) + " (Tavro) " + std::string(ProjectVersion());
}

std::string_view ProjectVersion() { return TAVRO_VERSION; }

int RunProgram(const Program& program, const std::vector<std::string>& args,
               const std::function<int(const Arguments&)>& body) {
  const ParsedLine line = Parse(program, args);
  // Serves both a problem found by Parse and one thrown by the body, so both look alike and give
  // 2.
  const auto usageError = [&program](std::string_view problem) {
    std::string first(program.name);
    first.append(": ").append(problem);
    console::WriteErrorLine(first);
    internal::ForEachLine(Synopsis(program), [](std::string_view text) { console::WriteErrorLine(text); });
    console::WriteErrorLine(HelpHint(program));
    return 2;
  };
  switch (line.action) {
    case ParsedLine::Action::Help:
      internal::ForEachLine(Usage(program), [](std::string_view text) { console::WriteLine(text); });
      console::Flush();
      return 0;
    case ParsedLine::Action::Version:
      console::WriteLine(VersionLine(program));
      console::Flush();
      return 0;
    case ParsedLine::Action::UsageError:
      return usageError(line.problem);
    case ParsedLine::Action::Run:
      break;
  }
  std::optional<std::string> badValue;
  // The UsageError is caught inside the callable, so RunTavroProgram does not see it as a stop.
  // Its text is copied out and reported after that call returns. The usage promises that status 2
  // touched no file, so a body must throw it before it writes.
  const int status = RunTavroProgram(program.name, [&] {
    try {
      return body(line.arguments);
    } catch (const UsageError& error) {
      badValue = error.what();
      return 2;
    }
  });
  if (badValue) return usageError(*badValue);
  return status;
}

}  // namespace tavro::app
