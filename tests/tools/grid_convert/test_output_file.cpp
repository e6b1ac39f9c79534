// The converter's output files: written through the project's atomic output, so a temporary file the netCDF
// library writes by name goes when a signal ends the run, and a read-only output is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "netcdf_grid/internal/atomic_output.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace tavro::netcdf_grid {
namespace {

// Each of the signals that end a run, while the netCDF library holds the temporary file by name (as it does
// for a netCDF output, and for the copy an --into edits): the file goes with the process.
TEST(ConverterOutput, ATemporaryFileWrittenByNameGoesWhenASignalEndsTheRun) {
  for (const bool copiedFirst : {false, true}) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
      SCOPED_TRACE(std::string(copiedFirst ? "copied, then by name" : "by name") + ", signal " +
                   std::to_string(signalNumber));
      const test::TempDir dir(false);
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::signal(signalNumber, SIG_DFL);
        AtomicOutput out((dir / "out.nc").string(), "a stop");
        if (copiedFirst) std::fputs("copied bytes\n", out.Stream());
        out.ReleaseStream();
        if (out.temporaryName().empty() || !std::filesystem::exists(out.temporaryName())) _exit(3);
        raise(signalNumber);
        _exit(4);  // not reached
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(ConverterOutput, AReadOnlyOutputIsRefused) {
  const test::TempDir dir(false);
  dir.Write("out.nc", "old\n");
  ASSERT_EQ(chmod((dir / "out.nc").c_str(), 0444), 0);
  const std::string seen = test::AsUnprivilegedUser(dir.path(), [&] {
    return test::StopText(
        [&] { AtomicOutput out((dir / "out.nc").string(), "Convert - TavroGridConvert - ERR99"); });
  });
  EXPECT_EQ(seen, " Cannot write " + (dir / "out.nc").string() +
                      ": it is read-only\nConvert - TavroGridConvert - ERR99\n");
  EXPECT_EQ(test::ReadFile(dir / "out.nc"), "old\n");
  EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"out.nc"});
}

}  // namespace
}  // namespace tavro::netcdf_grid
