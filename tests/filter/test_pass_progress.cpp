// The slope passes' progress line: drawn on standard error only when it is a terminal, and cleared at the
// end so that a following message starts on a clean line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "filter/pass_progress.hpp"

namespace tavro::filter {
namespace {

// Runs `body` with standard error on `fd`, then puts it back.
template <class Body>
void WithStandardError(int fd, Body&& body) {
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  dup2(fd, STDERR_FILENO);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
}

std::string Drain(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(PassProgress, DrawsOnATerminalOnly) {
  // A pseudo-terminal stands for the user's terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  WithStandardError(terminal, [] {
    PassProgress progress;
    progress.Update(1, 345);
    progress.Update(2, 12);  // within a tenth of a second of the first: not drawn again
  });
  close(terminal);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string drawn = Drain(master);
  close(master);
  EXPECT_EQ(drawn.rfind("\r\x1b[K slope pass 1: 345 above the limit, 0.", 0), 0u) << drawn;
  EXPECT_EQ(drawn.find("pass 2"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\x1b[K");

  // Into a pipe (a script's log), nothing at all.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  WithStandardError(pipeEnds[1], [] {
    PassProgress progress;
    progress.Update(1, 345);
  });
  close(pipeEnds[1]);
  EXPECT_EQ(Drain(pipeEnds[0]), "");
  close(pipeEnds[0]);
}

}  // namespace
}  // namespace tavro::filter
