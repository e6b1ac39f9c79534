#include "platform/console.hpp"

#include <cerrno>
#include <cstdio>

namespace tavro::console {
namespace {
std::string* g_sink = nullptr;

// Why standard output first failed: later writes into a stream in error no longer say.
int g_firstError = 0;
void NoteFailure() {
  if (g_firstError == 0 && errno != 0) g_firstError = errno;
}

// C0 controls and DEL, but for the line end and the tab, which texts of several lines (a usage text) and
// tables hold and which move no cursor anywhere but down or on.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// The length of the well-formed UTF-8 sequence at text[k], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t k) {
  const auto c = static_cast<unsigned char>(text[k]);
  const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (length == 0 || k + length > text.size()) return 0;
  for (std::size_t m = 1; m < length; ++m)
    if ((static_cast<unsigned char>(text[k + m]) & 0xC0) != 0x80) return 0;
  return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// The line as it may reach a terminal. Texts from input files (a header line, a keyword, a file name) can
// hold control bytes, and an escape sequence written raw would move the cursor, recolour or retitle the
// terminal of whoever reads the run: every control byte is shown as \xNN instead. Other bytes, UTF-8 text
// and Latin-1 letters among them, go out as they are.
std::string_view Shown(std::string_view line, std::string& escaped) {
  // Plain ASCII goes out as it is; the first byte that is not starts the careful walk, on a character's
  // first byte.
  std::size_t k = 0;
  while (k < line.size() && static_cast<unsigned char>(line[k]) < 0x80 &&
         !IsControl(static_cast<unsigned char>(line[k])))
    ++k;
  if (k == line.size()) return line;
  escaped.assign(line.substr(0, k));
  while (k < line.size()) {
    const auto c = static_cast<unsigned char>(line[k]);
    if (IsControl(c)) {
      AppendEscaped(escaped, c);
      ++k;
      continue;
    }
    if (c < 0x80) {
      escaped += static_cast<char>(c);
      ++k;
      continue;
    }
    const std::size_t length = Utf8Length(line, k);
    if (length == 0) {
      // Not UTF-8: a byte of its own (a Latin-1 letter), shown as it is unless it is a C1 control.
      if (c <= 0x9F)
        AppendEscaped(escaped, c);
      else
        escaped += static_cast<char>(c);
      ++k;
    } else if (c == 0xC2 && static_cast<unsigned char>(line[k + 1]) <= 0x9F) {
      AppendEscaped(escaped, c);  // a C1 control written in UTF-8
      AppendEscaped(escaped, static_cast<unsigned char>(line[k + 1]));
      k += 2;
    } else {
      escaped.append(line.substr(k, length));
      k += length;
    }
  }
  return escaped;
}

}  // namespace

void WriteLine(std::string_view text) {
  std::string escaped;
  const std::string_view line = Shown(text, escaped);
  if (g_sink != nullptr) {
    g_sink->append(line);
    g_sink->push_back('\n');
    return;
  }
  const bool written = (line.empty() || std::fwrite(line.data(), 1, line.size(), stdout) == line.size()) &&
                       std::fputc('\n', stdout) != EOF;
  if (!written) NoteFailure();
}

void WriteErrorLine(std::string_view text) {
  std::string escaped;
  const std::string_view line = Shown(text, escaped);
  std::fflush(stdout);
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void Flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) NoteFailure();
}

bool Flush(int& error) {
  Flush();
  if (std::ferror(stdout) == 0) {
    error = 0;
    return true;
  }
  error = g_firstError != 0 ? g_firstError : EIO;
  return false;
}

ConsoleCapture::ConsoleCapture() : m_previous(g_sink) { g_sink = &m_text; }
ConsoleCapture::~ConsoleCapture() { g_sink = m_previous; }

}  // namespace tavro::console
