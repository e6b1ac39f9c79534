// The outputs of every program, end to end: the four programs write through one atomic output, so they
// refuse a read-only output the same way, and a file size limit gives the ordinary write stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace tavro::test {
namespace {

const std::filesystem::path kBin = std::filesystem::path(TAVRO_BINARY_DIR) / "bin";
const std::filesystem::path kExample =
    std::filesystem::path(TAVRO_SOURCE_DIR) / "examples" / "aegean_etopo5.dat";

// One program writing the output "out.<extension>" from the example grid copied as in.dat.
struct ProgramCase {
  std::string program;
  std::string arguments;  // in the shell's words
  std::string output;
};

const std::vector<ProgramCase>& Programs() {
  static const std::vector<ProgramCase> cases = {
      {"TavroBatimFilter", "", "out.dat"},
      {"TavroGridConvert", "in.dat out.nc", "out.nc"},
      {"TavroBathyReport", "in.dat --json out.json", "out.json"},
      {"TavroGridToHDF5", "in.dat out.h5", "out.h5"},
  };
  return cases;
}

void Prepare(const TempDir& dir) {
  std::filesystem::copy_file(kExample, dir / "in.dat");
  dir.Write("Filter.dat", "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n");
}

// Runs the program in `dir` with `prefix` before it in the shell line; the exit status and both streams.
RunResult RunIn(const TempDir& dir, const ProgramCase& c, const std::string& prefix = "") {
  const std::string line = "cd '" + dir.path().string() + "' && " + prefix + "'" +
                           (kBin / c.program).string() + "' " + c.arguments + " </dev/null >.out 2>.err";
  const int raw = std::system(line.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = ReadFile(dir / ".out");
  result.err = ReadFile(dir / ".err");
  std::filesystem::remove(dir / ".out");
  std::filesystem::remove(dir / ".err");
  return result;
}

// What a user sees of a refused run: the exit status, the line that says why (the last console line), the
// number of lines on standard error, and whether the old output is still there.
std::string Seen(const RunResult& run) {
  std::string last;
  std::size_t end = run.out.size();
  if (end > 0 && run.out[end - 1] == '\n') --end;
  const std::size_t start = run.out.rfind('\n', end == 0 ? 0 : end - 1);
  last = run.out.substr(start == std::string::npos ? 0 : start + 1,
                        end - (start == std::string::npos ? 0 : start + 1));
  const auto errLines = std::count(run.err.begin(), run.err.end(), '\n');
  return "exit " + std::to_string(run.exitCode) + ", last line \"" + last + "\", " +
         std::to_string(errLines) + " line(s) on standard error";
}

// Tried as an ordinary user (permissions do not bind root): each program refuses an existing output its owner
// made read-only with the same line and a stop, and leaves it as it was, with nothing beside it.
TEST(ProgramOutputs, EveryProgramRefusesAReadOnlyOutputTheSameWay) {
  for (const ProgramCase& c : Programs()) {
    SCOPED_TRACE(c.program);
    const TempDir dir(false);
    Prepare(dir);
    dir.Write(c.output, "old output\n");
    ASSERT_EQ(chmod((dir / c.output).c_str(), 0444), 0);
    const std::string seen = AsUnprivilegedUser(dir.path(), [&] { return Seen(RunIn(dir, c)); });
    EXPECT_EQ(seen, "exit 1, last line \" Cannot write " + c.output +
                        ": it is read-only\", 1 line(s) on standard error");
    EXPECT_EQ(ReadFile(dir / c.output), "old output\n");
    for (const std::string& name : FileNames(dir.path()))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

// A file size limit (ulimit -f) no longer kills a program with SIGXFSZ and no word (nor crashes one in the
// HDF5 library's exit handler): the write that passes it fails, the ordinary write stop says so, and neither
// the output nor a temporary file is left.
TEST(ProgramOutputs, AFileSizeLimitGivesTheWriteStop) {
  struct LimitCase {
    ProgramCase program;
    std::string why;  // in the console lines
  };
  const std::vector<LimitCase> cases = {
      {Programs()[0], "Error writing out.dat: File too large"},
      {Programs()[1], "out.nc: cannot finish writing it: File too large"},
      {{"TavroBathyReport", "in.dat --png out.png", "out.png"}, "Cannot write out.png: File too large"},
      {Programs()[3], "Cannot write out.h5: File too large"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.program.program);
    const TempDir dir(false);
    Prepare(dir);
    // 32 blocks: 16 KiB where the shell counts 512 bytes, 32 KiB where it counts 1024. The logs and the
    // console fit either way, no output does (the smallest, the netCDF file, is about 38 KB).
    const RunResult run = RunIn(dir, c.program, "ulimit -f 32 && ");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / c.program.output));
    for (const std::string& name : FileNames(dir.path()))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

// A device the HDF5 library cannot write into stops with the layer's line and its stop, and nothing of the
// library's own shutdown follows them.
TEST(ProgramOutputs, AFailedHDF5CreationPrintsOnlyTheStop) {
  const TempDir dir(false);
  Prepare(dir);
  const RunResult run = RunIn(dir, {"TavroGridToHDF5", "in.dat /dev/full", "/dev/full"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "ConstructHDF5 - ModuleHDF5 - ERR01\n");
  EXPECT_NE(run.out.find(" Cannot create the HDF5 file /dev/full: the HDF5 library cannot write into it\n"),
            std::string::npos)
      << run.out;
}

// A console that cannot be written (standard output on a full device) is a stop: every program that has
// something to say exits 1 and says so on standard error, where the line can still be read.
TEST(ProgramOutputs, AConsoleThatCannotBeWrittenStopsEveryProgram) {
  // TavroGridToHDF5 says nothing on success, so nothing of it is lost there.
  for (const ProgramCase& c : {Programs()[0], Programs()[1], Programs()[2]}) {
    SCOPED_TRACE(c.program);
    const TempDir dir(false);
    Prepare(dir);
    const std::string line = "cd '" + dir.path().string() + "' && '" + (kBin / c.program).string() + "' " +
                             c.arguments + " </dev/null >/dev/full 2>.err";
    const int raw = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = ReadFile(dir / ".err");
    EXPECT_EQ(err.rfind("Cannot write the console (standard output): No space left on device\n", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  }
}

}  // namespace
}  // namespace tavro::test
