// Whole runs of the filter program in this process, through its Run: running out of memory at each
// allocation a run makes, and a second run in the same process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filter/filter_app.hpp"
#include "global_data/registry.hpp"
#include "platform/file_units.hpp"
#include "platform/memory.hpp"
#include "support/capture.hpp"
#include "support/grid_text.hpp"
#include "support/temp_dir.hpp"

namespace tavro::filter {
namespace {

using test::RunResult;

constexpr int kRows = 3;
constexpr int kColumns = 4;
const std::vector<float> kDepths = {10, 20, 30, 40, 15, -200, 35, 45, 12, 22, 32, 42};

const std::string kRadiusOptions = "IN_BATIM : in.dat\nOUT_BATIM : out.dat\nFILTER_RADIUS : 1\n";
const std::string kSlopeOptions = kRadiusOptions + "SIGMA_SMOOTH : 1\n";

// The names left in the working directory besides the inputs and the logs of a run.
std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "Filter.dat" || name == "in.dat" || name.rfind("Error_and_Messages_", 0) == 0 ||
        name.rfind("UsedKeyWords_", 0) == 0)
      continue;
    names.push_back(name);
  }
  return names;
}

RunResult RunFilter(std::int64_t failingAllocation = 0) {
  platform::FailAllocationForTesting(failingAllocation);
  RunResult result = test::RunInProcess([] { return Run({}); });
  platform::FailAllocationForTesting(0);
  return result;
}

// The last line of `text` that is not empty.
std::string LastLine(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

// One expected out-of-memory stop: the console line and the stop message.
struct MemoryStop {
  std::string console;
  std::string stop;
};

MemoryStop Stop(const std::string& what, std::uint64_t bytes, const std::string& stop) {
  return {" Not enough memory for " + what + ": " + std::to_string(bytes) + " bytes", stop};
}

// What a file's loading asks for: its bytes (one more, to see the end of file) and its line index (8 bytes a
// line plus one, and 2 bytes a line).
std::vector<MemoryStop> FileStops(const std::string& name, const std::string& text) {
  std::uint64_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  const std::string stop = "ModuleEnterData - ConstructEnterData - ERR04";
  return {Stop("the data file " + name, text.size() + 1, stop),
          Stop("the data file " + name, (lines + 1) * 8 + lines * 2, stop)};
}

// Every allocation of a run, in the order the run makes them.
std::vector<MemoryStop> ExpectedStops(const std::string& options, const std::string& grid, bool slope) {
  const std::uint64_t size = (kRows + 2) * (kColumns + 2) * 4;  // one 4-byte value over Size
  std::vector<MemoryStop> stops = FileStops("Filter.dat", options);
  for (const MemoryStop& s : FileStops("in.dat", grid)) stops.push_back(s);

  const std::string global = "ConstructGlobalVariables - HorizontalGrid - ERR29";
  auto gridArray = [](const std::string& name) { return "the grid array " + name + " of in.dat"; };
  stops.push_back(Stop(gridArray("XX"), (kColumns + 2) * 4, global));
  stops.push_back(Stop(gridArray("YY"), (kRows + 2) * 4, global));
  // The node arrays and the derived geometry of a grid given by XX and YY are made only for a client that
  // asks for them, which a filter run does not.
  stops.push_back(Stop(gridArray("DefinedCells"), size, global));

  // The grid data takes over the lines the grid loaded: the file is not loaded a second time.
  stops.push_back(Stop("the 2D field of in.dat", size, "ReadGridDataFile - ModuleGridData - ERR290"));
  // The map's other arrays are made only for a client that asks for them, which a filter run does not.
  stops.push_back(
      Stop("the map array WaterPoints2D", size, "ConstructHorizontalMapWater - ModuleHorizontalMap - ERR10"));
  stops.push_back(Stop("the new bathymetry", size, "AllocateNewBathymetry - TavroBatimFilter - ERR01"));
  if (slope)
    stops.push_back(Stop("the slope work array", size, "SlopeSmoothingFilter - TavroBatimFilter - ERR02"));
  stops.push_back(Stop("the output buffer of out.dat", 1 << 20, "WriteGridData_v1 - ModuleGridData - ERR95"));
  return stops;
}

// Each allocation of a run fails in turn: every one stops the run with its console line and message, the
// progress lines before it are kept, and nothing is written. The run after the last one succeeds.
TEST(FilterRun, RunningOutOfMemoryAtAnyAllocationIsAStop) {
  for (const bool slope : {false, true}) {
    SCOPED_TRACE(slope ? "slope filter" : "radius filter");
    const test::TempDir dir;
    const std::string options = slope ? kSlopeOptions : kRadiusOptions;
    const std::string grid = test::MetricGridWithDepths(kRows, kColumns, kDepths).text();
    dir.Write("Filter.dat", options);
    dir.Write("in.dat", grid);
    const RunResult clean = RunFilter();
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const std::string cleanOutput = test::ReadFile(dir / "out.dat");
    std::filesystem::remove(dir / "out.dat");

    const std::vector<MemoryStop> expected = ExpectedStops(options, grid, slope);
    for (std::size_t n = 1; n <= expected.size(); ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      const RunResult run = RunFilter(static_cast<std::int64_t>(n));
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(LastLine(run.out), expected[n - 1].console);
      EXPECT_EQ(run.err, expected[n - 1].stop + "\n");
      EXPECT_NE(run.out.find(" Please Wait...\n"), std::string::npos) << "the banner is kept";
      EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    }
    // One allocation more than the table lists is never made: the run goes through.
    const RunResult last = RunFilter(static_cast<std::int64_t>(expected.size() + 1));
    EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
    EXPECT_EQ(test::ReadFile(dir / "out.dat"), cleanOutput);
  }
}

// A name longer than a fixed field is used whole: a file at the name cut to 128 characters is never read in
// its place.
TEST(FilterRun, ALongInputNameIsUsedWhole) {
  const test::TempDir dir;
  const std::string longName = std::string(136, 'g') + ".dat";
  dir.Write(longName, test::MetricGridWithDepths(kRows, kColumns, kDepths).text());
  dir.Write(longName.substr(0, 128),
            test::MetricGridWithDepths(kRows, kColumns, std::vector<float>(12, 7.0f)).text());
  dir.Write("Filter.dat", "IN_BATIM : " + longName + "\nOUT_BATIM : out.dat\nFILTER_RADIUS : 0\n");
  const RunResult run = RunFilter();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string out = test::ReadFile(dir / "out.dat");
  const std::string data = out.substr(out.find("<BeginGridData2D>"));
  EXPECT_NE(data.find(" 10.00000"), std::string::npos) << data;
  EXPECT_EQ(data.find(" 7.000000"), std::string::npos) << data;
}

// A bad grid file: the console line that says what is wrong, where and what is allowed, then the stop.
TEST(FilterRun, ABadGridFileIsExplainedBeforeItsStop) {
  const std::string grid = test::MetricGrid(1, 2).text();
  const int firstValueLine = test::LineOf(grid + "<BeginGridData2D>", "<BeginGridData2D>") + 1;
  struct Case {
    const char* what;
    std::string file;
    std::string console;
    std::string stop;
  };
  const Case cases[] = {
      {"unreadable depth", grid + test::Block2D({"5", "deep"}),
       " Grid data file in.dat, line " + std::to_string(firstValueLine + 1) + ": \"deep\" is not a number",
       "ReadGridDataFile - ModuleGridData - ERR180"},
      {"rows not two integers", "ILB_IUB : 1 x\nJLB_JUB : 1 2\n",
       " Grid file in.dat, line 1: \"ILB_IUB : 1 x\" cannot be read; ILB_IUB must give the first "
       "and "
       "last row as two integers, e.g. \"ILB_IUB : 1 120\"",
       "ConstructGlobalVariables - HorizontalGrid - ERR02"},
      {"empty grid file", "",
       " Grid file in.dat is empty; it must give ILB_IUB as the first and last row as two integers, e.g. "
       "\"ILB_IUB : 1 120\"",
       "ConstructGlobalVariables - HorizontalGrid - ERR02"},
      {"a blank line opens the data block", grid + test::Block2D({"", "5", "6"}),
       " Grid data file in.dat, line " + std::to_string(firstValueLine) +
           ": the data block starts with a line of            0 values; it must start with 1 value (one per "
           "line) or 3 (i j value)",
       "ReadGridDataFile - ModuleGridData - ERR155"},
      {"infinite depth", grid + test::Block2D({"5", "Infinity"}),
       " Grid data file in.dat, line " + std::to_string(firstValueLine + 1) +
           ": \"Infinity\" holds a value that is not a finite number",
       "ReadGridDataFile - ModuleGridData - ERR185"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    dir.Write("Filter.dat", kRadiusOptions);
    dir.Write("in.dat", c.file);
    const RunResult run = RunFilter();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.out), c.console);
    EXPECT_EQ(run.err, c.stop + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.dat"));
  }
}

// Logs that cannot be written (a full disk) do not end a run that does its work, but each says so once.
TEST(FilterRun, LogsThatCannotBeWrittenAreSaidOnceEach) {
  const test::TempDir dir;
  dir.Write("Filter.dat", kRadiusOptions);
  dir.Write("in.dat", test::MetricGridWithDepths(kRows, kColumns, kDepths).text());
  const RunResult clean = RunFilter();
  ASSERT_EQ(clean.exitCode, 0);
  for (const char* log : {"UsedKeyWords_1.dat", "Error_and_Messages_1.log"}) {
    SCOPED_TRACE(log);
    platform::FailWritesForTesting(log);
    const RunResult run = RunFilter();
    platform::FailWritesForTesting("");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::string warning = " Warning: the log " + std::string(log) +
                                " cannot be written (No space left on device); what it should hold is lost\n";
    const std::size_t at = run.out.find(warning);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(warning, at + 1), std::string::npos) << "said once";
    // Apart from that line, the run is the clean one.
    EXPECT_EQ(run.out.substr(0, at) + run.out.substr(at + warning.size()), clean.out);
  }
}

// What a run leaves that a user sees: the streams, the exit status, the output and both logs.
struct Outcome {
  RunResult run;
  std::string output;
  std::string messageLog;
  std::string keywordLog;
  std::vector<std::string> files;
};

Outcome RunAndCollect(const test::TempDir& dir, std::int64_t failingAllocation = 0) {
  Outcome outcome;
  outcome.run = RunFilter(failingAllocation);
  outcome.output = test::ReadFile(dir / "out.dat");
  outcome.messageLog = test::ReadFile(dir / "Error_and_Messages_1.log");
  outcome.keywordLog = test::ReadFile(dir / "UsedKeyWords_1.dat");
  outcome.files = test::FileNames(dir.path());
  return outcome;
}

void ExpectSameOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.run.exitCode, want.run.exitCode);
  EXPECT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(got.run.err, want.run.err);
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.messageLog, want.messageLog);
  EXPECT_EQ(got.keywordLog, want.keywordLog);
  EXPECT_EQ(got.files, want.files);  // the logs numbered _1 again, nothing else left
}

// No instance of any module the run uses is left: the first two instance numbers have no user.
void ExpectNoInstanceLeft() {
  for (const std::int32_t m :
       {module::EnterData, module::HorizontalGrid, module::GridData, module::HorizontalMap})
    for (const std::int32_t instance : {1, 2}) EXPECT_EQ(CountUsers(m, instance), 0) << "module " << m;
}

// Run called again in the same process behaves as a new process would, after a run that went through and
// after one that stopped halfway with instances alive.
// A netCDF IN_BATIM that cannot be read as asked stops with the reader's line, which names the options
// file's keywords; a netCDF keyword on a grid data file is refused. Nothing is left behind, in the working
// directory or in the temporary directory.
TEST(FilterRun, NetcdfInputStopsAreExplained) {
  const std::string netcdf = std::string(TAVRO_TEST_DATA_DIR) + "/netcdf/etopo5_aegean.nc";
  const struct {
    const char* what;
    bool netcdfInput;
    std::string keywords;
    std::string console;
    std::string stop;
  } cases[] = {
      {"a region outside the grid", true, "<BeginRegion>\n100 110 0 10\n<EndRegion>\n",
       " <BeginRegion> 100 110 holds no point of ETOPO05_X in in.dat, which runs from 24.00022227367446 to "
       "25.250233850428337",
       "ReadNetcdfBathymetry - TavroBatimFilter - ERR05"},
      {"a variable the file does not have", true, "IN_VARIABLE : nothing\n",
       " in.dat has no variable nothing; its 2D variables: ROSE",
       "ReadNetcdfBathymetry - TavroBatimFilter - ERR02"},
      {"a netCDF keyword on a grid data file", false, "IN_LAND_DEPTH : 2\n",
       " Filter.dat, line 4: IN_LAND_DEPTH : 2 applies to a netCDF IN_BATIM; in.dat is a grid data file",
       "ConstructDomain - TavroBatimFilter - ERR07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    std::filesystem::create_directory(dir / "tmp");
    const std::string previous = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    dir.Write("Filter.dat", kRadiusOptions + c.keywords);
    if (c.netcdfInput)
      std::filesystem::copy_file(netcdf, dir / "in.dat");  // recognised by its content, not its name
    else
      dir.Write("in.dat", test::MetricGrid(kRows, kColumns).text() + test::Block2D({"5"}));
    const RunResult run = RunFilter();
    if (previous.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", previous.c_str(), 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LastLine(run.out), c.console);
    EXPECT_EQ(run.err, c.stop + "\n");
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"tmp"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  }
}

TEST(FilterRun, ASecondRunIsAFreshRun) {
  for (const std::string& options : {kRadiusOptions, kSlopeOptions}) {
    SCOPED_TRACE(options);
    const test::TempDir dir;
    dir.Write("Filter.dat", options);
    dir.Write("in.dat", test::MetricGridWithDepths(kRows, kColumns, kDepths).text());
    const Outcome first = RunAndCollect(dir);
    ASSERT_EQ(first.run.exitCode, 0) << first.run.err;
    ExpectNoInstanceLeft();

    ExpectSameOutcome(RunAndCollect(dir), first);
    ExpectNoInstanceLeft();

    // A stop while the map is built, with the grid (used by itself, the grid data and the half-built map)
    // alive: the run lets go of every instance before it returns.
    std::filesystem::remove(dir / "out.dat");
    const std::vector<MemoryStop> stops = ExpectedStops(options, test::ReadFile(dir / "in.dat"), false);
    const auto firstMapArray = std::find_if(stops.begin(), stops.end(), [](const MemoryStop& s) {
      return s.stop == "ConstructHorizontalMapWater - ModuleHorizontalMap - ERR10";
    });
    const Outcome stopped =
        RunAndCollect(dir, firstMapArray - stops.begin() + 1);  // the first array of the map
    ASSERT_EQ(stopped.run.exitCode, 1);
    ASSERT_EQ(stopped.run.err, "ConstructHorizontalMapWater - ModuleHorizontalMap - ERR10\n");
    ExpectNoInstanceLeft();
    ExpectSameOutcome(RunAndCollect(dir), first);
    ExpectNoInstanceLeft();

    // And a stop in the options: nothing of the earlier runs shows in the next one.
    dir.Write("Filter.dat", options + "FACTOR : 2\n");
    const Outcome refused = RunAndCollect(dir);
    EXPECT_EQ(refused.run.exitCode, 1);
    EXPECT_EQ(refused.run.err, "ReadOptions - TavroBatimFilter - ERR60\n");
    dir.Write("Filter.dat", options);
    ExpectSameOutcome(RunAndCollect(dir), first);
    ExpectNoInstanceLeft();
  }
}

// An existing output its owner made read-only is refused, not replaced by the rename, and stays as it was.
TEST(FilterRun, AReadOnlyOutputIsRefusedAndKept) {
  const test::TempDir dir;
  dir.Write("Filter.dat", kRadiusOptions);
  dir.Write("in.dat", test::MetricGridWithDepths(kRows, kColumns, kDepths).text());
  const auto out = dir.Write("out.dat", "an earlier output\n");
  std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  const RunResult run = RunFilter();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run.out), " Cannot write out.dat: it is read-only");
  EXPECT_EQ(run.err, "WriteGridData_v1 - ModuleGridData - ERR120\n");
  EXPECT_EQ(test::ReadFile(out), "an earlier output\n");
  EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"out.dat"});
}

}  // namespace
}  // namespace tavro::filter
