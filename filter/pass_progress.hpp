// A progress line on standard error for the slope filter's passes, shown only when standard error is a
// terminal: a run into a pipe or a file gets no such text, so standard output and the logs keep their lines.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavro::filter {

class PassProgress {
 public:
  PassProgress();
  ~PassProgress();  // clears the line, so that a following message starts on a clean line
  PassProgress(const PassProgress&) = delete;
  PassProgress& operator=(const PassProgress&) = delete;

  // Redraws the line: the pass number, the cells (or pairs) above the limit, the time since the start.
  void Update(std::int32_t pass, std::int64_t aboveLimit);

 private:
  bool m_terminal = false;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};

}  // namespace tavro::filter
