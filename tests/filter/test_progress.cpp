// The console lines of the filter program reach standard output when they are written, not at the end of the
// run: a run followed through a pipe shows each step as it starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "filter/progress.hpp"
#include "support/temp_dir.hpp"

namespace tavro::filter {
namespace {

// What `print` has put into the file behind standard output by the time it returns, before anything else
// flushes: standard output is a pipe or a file here (not a terminal), so the C library buffers it whole and
// only an explicit flush makes the text arrive.
std::string ArrivedAtOnce(const std::function<void()>& print) {
  test::TempDir dir(false);
  const std::filesystem::path file = dir.Write("stdout.txt", "");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  FILE* target = std::fopen(file.c_str(), "w");
  dup2(fileno(target), STDOUT_FILENO);
  print();
  const std::string arrived = test::ReadFile(file);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(target);
  return arrived;
}

TEST(Progress, ProgressAndPassLinesAreFlushedAsTheyAreWritten) {
  EXPECT_EQ(ArrivedAtOnce([] { PrintProgress("Constructing mapping..."); }),
            "\n Constructing mapping...\n\n");
  EXPECT_EQ(ArrivedAtOnce([] { PrintPassLine(12); }),
            " The number of cells where the slope is greater than the limit is           12\n");
}

}  // namespace
}  // namespace tavro::filter
