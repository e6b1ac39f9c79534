/*
 * Generates a program's man(7) page from its declaration and a hand-written file. ManualMain reads
 * that file, has ManualPage check it and compose the page, and then puts the result in place of
 * the output file. The small helpers turn plain declaration texts into markup and escape them
 * through Roff, while the hand-written part is copied as it stands.
 */
#include "app/manual.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "app/internal/layout.hpp"

namespace tavro::app {
namespace {

// Plain text as man(7) text: a backslash printed as such, every "-" a real minus sign (option names are
// copied from the page), and a line that would start with a control character protected.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out.append("\\e");
    else if (c == '-')
      out.append("\\-");
    else
      out.push_back(c);
  }
  // "\&" prints nothing but keeps roff from reading the line as a request: ".dat" becomes
  // "\&.dat". Only the start of the text is examined, so a text has to be a single line.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// Takes plain text only: markup passed in would have its backslashes escaped and show up in the
// page.
std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

// An option as the synopsis and the option list show it: the name in bold, the placeholders in italics; in
// the synopsis the blanks do not break, so that an option stays on one line.
std::string OptionTerm(const Option& option, bool unbreakable = false) {
  std::string term = Bold(option.name);
  if (option.values.empty()) return term;
  std::string values = Italic(option.values);
  if (unbreakable) {
    std::string joined;
    for (const char c : values) joined.append(c == ' ' ? "\\ " : std::string(1, c));
    values = joined;
  }
  return term.append(unbreakable ? "\\ " : " ").append(values);
}

// A help text as a sentence of the page: capitalised, with its full stop.
std::string Sentence(std::string_view help) {
  std::string text = Roff(help);
  // toupper is undefined for negative values, which a plain char may hold, hence the cast. If Roff
  // escaped the first character, a backslash stands here and stays as it is.
  if (!text.empty()) text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  if (!text.empty() && text.back() != '.') text.push_back('.');
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Checks the hand-written part completely before composing anything, so a refused part yields no
// page at all.
std::string ManualPage(const Program& program, std::string_view handWritten) {
  const std::string marker = std::string(kOptionsMarker) + "\n";
  std::size_t at = std::string_view::npos;
  std::size_t count = 0;
  for (std::size_t start = 0; start < handWritten.size();) {
    const std::size_t end = handWritten.find('\n', start);
    const std::string_view line =
        handWritten.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The whole line must match: a trailing blank or a carriage return before the newline makes it
    // an ordinary line.
    if (line == kOptionsMarker) {
      at = start;
      ++count;
    }
    // The page opens with a generated .TH line, and a second one would start another page.
    if (line.starts_with(".TH"))
      throw std::invalid_argument("the hand-written part has a .TH line of its own");
    start = end == std::string_view::npos ? handWritten.size() : end + 1;
  }
  if (count != 1)
    throw std::invalid_argument("the hand-written part must hold the line " + std::string(kOptionsMarker) +
                                " once");
  // The marker starts a line, so this part is empty or ends with a newline, and the generated .SH
  // that follows begins a line as roff requires.
  const std::string_view before = handWritten.substr(0, at);
  std::string_view after = handWritten.substr(at);
  // The marker's newline is removed with it. If the marker is the last line and has no newline,
  // fewer characters remain than marker holds, and remove_prefix must not be asked for more than
  // there are.
  after.remove_prefix(std::min(after.size(), marker.size()));

  std::ostringstream page;
  page << ".TH " << Upper(program.name) << " 1 \"2026\" \"Tavro " << ProjectVersion()
       << "\" \"Tavro bathymetry tools\"\n";
  page << ".SH NAME\n" << program.name << " \\- " << Roff(program.purpose) << "\n";
  page << ".SH SYNOPSIS\n.B " << program.name << "\n";
  // Each item gets an input line of its own; roff fills them into one paragraph with blanks
  // between.
  for (const Option& option : program.options)
    page << "[" << OptionTerm(option, true) << "]" << (option.repeatable ? "..." : "") << "\n";
  page << "[" << Bold("--") << "]\n";
  for (const Positional& positional : program.positionals)
    page << (positional.required ? Italic(positional.name) : "[" + Italic(positional.name) + "]") << "\n";
  page << ".br\n.B " << program.name << "\n"
       << Bold("--help") << " | " << Bold("-h") << " | " << Bold("--version") << "\n";
  page << before;
  if (!program.positionals.empty()) {
    page << ".SH ARGUMENTS\n";
    for (const Positional& positional : program.positionals)
      page << ".TP\n" << Italic(positional.name) << "\n" << Sentence(positional.help) << "\n";
  }
  page << ".SH OPTIONS\n";
  for (const Option& option : program.options) {
    // .TP takes the next input line as the tag and what follows as the indented text, so the term
    // must stay on one line.
    page << ".TP\n" << OptionTerm(option) << "\n" << Sentence(option.help);
    if (option.repeatable) page << " May be given more than once.";
    page << "\n";
  }
  // These entries and the rules after them are worded here, not derived from the declaration, so a
  // change to how Parse treats them needs a change here too.
  page << ".TP\n"
       << Bold("-h") << ", " << Bold("--help") << "\n"
       << "Print the usage on standard output and exit with status 0; no file is read or written.\n"
       << ".TP\n"
       << Bold("--version") << "\n"
       << "Print \\fB" << program.name << " (Tavro) " << ProjectVersion()
       << "\\fR on standard output and exit with status 0.\n"
       << ".TP\n"
       << Bold("--") << "\n"
       << "End of the options: every later argument is taken as an argument, even when it starts with "
       << Bold("-") << ".\n"
       << ".PP\n"
       << "Options also take the form " << Bold("--name") << "=" << Italic("VALUE") << ".\n"
       << Bold("--help") << " and " << Bold("--version") << " stand alone.\n"
       << "A bad command line (an unknown option, a missing value, an option given twice, an argument too\n"
       << "many or missing, a value the option cannot take) prints what is wrong and the usage on standard\n"
       << "error and exits with status 2, without touching any file.\n";
  page << after;
  return page.str();
}

// Gives 2 for a wrong call and 1 for a failure to read, compose or write. The output file is not
// touched until the final rename, so a failed run leaves an earlier page as it was.
int ManualMain(const Program& program, int argc, char** argv) {
  if (argc != 3) {
    std::cerr << program.name << " manual: usage: generator HAND_WRITTEN.man OUT.1\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << program.name << " manual: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string handWritten{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string page;
  try {
    page = ManualPage(program, handWritten);
  } catch (const std::invalid_argument& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  const std::filesystem::path out = argv[2];
  // Placed beside the output file, since a rename does not work across file systems.
  const std::filesystem::path temporary = out.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << page;
    // Closing writes out what is still buffered, so a full disk shows in the stream state only
    // after this; the test has to follow it.
    file.close();
    if (!file) {
      std::cerr << program.name << " manual: cannot write " << temporary.string() << "\n";
      std::filesystem::remove(temporary);
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, out, error);
  if (error) {
    std::cerr << program.name << " manual: cannot write " << out.string() << ": " << error.message() << "\n";
    // The message is printed first because this call overwrites error.
    std::filesystem::remove(temporary, error);
    return 1;
  }
  return 0;
}

}  // namespace tavro::app
