#include "platform/console.hpp"

#include <cstdio>

namespace tavro::console {
namespace {
std::string* g_sink = nullptr;
}

void WriteLine(std::string_view line) {
  if (g_sink != nullptr) {
    g_sink->append(line);
    g_sink->push_back('\n');
    return;
  }
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void WriteErrorLine(std::string_view line) {
  std::fflush(stdout);
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void Flush() { std::fflush(stdout); }

ConsoleCapture::ConsoleCapture() : m_previous(g_sink) { g_sink = &m_text; }
ConsoleCapture::~ConsoleCapture() { g_sink = m_previous; }

}  // namespace tavro::console
