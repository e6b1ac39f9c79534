#include "filter/pass_progress.hpp"

#include <unistd.h>

#include <charconv>
#include <string>

namespace tavro::filter {
namespace {

void WriteError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a progress line is not worth a failure
    done += static_cast<std::size_t>(n);
  }
}

// Carriage return, then erase to the end of the line.
constexpr const char* kClear = "\r\x1b[K";

}  // namespace

PassProgress::PassProgress()
    : m_terminal(::isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start) {}

PassProgress::~PassProgress() {
  if (m_drawn) WriteError(kClear);
}

void PassProgress::Update(std::int32_t pass, std::int64_t aboveLimit) {
  if (!m_terminal) return;
  const auto now = std::chrono::steady_clock::now();
  // A few redraws a second are enough to follow a run; thousands of fast passes would only cost time.
  if (m_drawn && now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  char elapsed[32];
  const auto end = std::to_chars(elapsed, elapsed + sizeof elapsed, seconds, std::chars_format::fixed, 1);
  WriteError(std::string(kClear) + " slope pass " + std::to_string(pass) + ": " + std::to_string(aboveLimit) +
             " above the limit, " + std::string(elapsed, end.ptr) + " s");
  m_drawn = true;
}

}  // namespace tavro::filter
