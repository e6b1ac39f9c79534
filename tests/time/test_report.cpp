// The run-time progress report, with the processor time and the wall clock fixed by the test hook.
#include <gtest/gtest.h>

#include <string>

#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/dates.hpp"
#include "time/internal/clock_hook.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

using test::D;

constexpr const char* kInstantRule = " -----Current Simulation Instant---------------------------\n";
constexpr const char* kCpuRule = " -----CPU Time---------------------------------------------\n";
constexpr const char* kSystemRule = " -----System Time------------------------------------------\n";

class Report : public testing::Test {
 protected:
  void SetUp() override {
    SetCpu(10.0);
    time_internal::OverrideLocalNow(platform::LocalDateTime{2006, 5, 10, 14, 30, 15.7});
  }
  void TearDown() override {
    time_internal::OverrideCpuSeconds(std::nullopt);
    time_internal::OverrideLocalNow(std::nullopt);
  }

  static void SetCpu(double seconds) { time_internal::OverrideCpuSeconds(seconds); }

  static std::string Run(std::int32_t id, Status expected = STATUS_OK) {
    console::ConsoleCapture capture;
    EXPECT_EQ(expected, ReportComputeProgress(id));
    return capture.text();
  }

  // One day from midnight of 1 January 2006; the CPU clock reads 10 s at construction.
  std::int32_t Start(bool variableDT, float dt = 3600.0f) {
    std::int32_t id = 0;
    StartComputeTime(id, D(2006, 1, 1), D(2006, 1, 2), dt, variableDT);
    return id;
  }
};

TEST_F(Report, FirstReportHasNoCpuBlockAndNoEndOfRun) {
  const std::int32_t id = Start(false);
  EXPECT_EQ(std::string(kInstantRule) +
                " Time Instant           : 2006: 1: 1: 0: 0: 0\n"
                "\n" +  // VariableDT false: the time-step block is one empty line
                kSystemRule +
                " System time            : 2006: 5:10:14:30:15\n",
            Run(id));
}

TEST_F(Report, FirstReportWithVariableTimeStepHasNoAverageYet) {
  const std::int32_t id = Start(true, 900.0f);
  // No step made: the average is 0 s over 0 steps, which the fixed field shows as NaN.
  EXPECT_EQ(std::string(kInstantRule) +
                " Time Instant           : 2006: 1: 1: 0: 0: 0\n"
                " Time Step              :         900.00s\n"
                " Min Time Step so far   :         900.00s\n"
                " Max Time Step so far   :         900.00s\n"
                " Average Time Step      :            NaNs\n"
                "\n" +
                kSystemRule + " System time            : 2006: 5:10:14:30:15\n",
            Run(id));
}

TEST_F(Report, AfterStepsWithVariableTimeStep) {
  const std::int32_t id = Start(true);
  StepComputeTime(id, 3600.0f);
  ChangeComputeTimeStep(id, 1800.0f);
  StepComputeTime(id, 1800.0f);
  SetCpu(20.0);
  // 5400 of 86400 s simulated in 20 s of CPU: 320 s in all, 300 s to go; 10 s over 2 steps since
  // construction.
  EXPECT_EQ(std::string(kInstantRule) +
                " Time Instant           : 2006: 1: 1: 1:30: 0\n"
                " Time Step              :        1800.00s\n"
                " Min Time Step so far   :        1800.00s\n"
                " Max Time Step so far   :        3600.00s\n"
                " Average Time Step      :        2700.00s\n"
                "\n" +
                kCpuRule +
                " Elapsed                :             20s\n"
                " Remaining (aprox.)     :            300s\n"
                " Coeficient CPU / Model :         0.0037\n"
                " Seconds per Iteration  :         5.0000s\n"
                "\n" +
                kSystemRule +
                " System time            : 2006: 5:10:14:30:15\n"
                " End of the run         : 2006: 5:10:14:35:15\n"
                "\n",
            Run(id));
}

TEST_F(Report, IterationLineOnlyAfterNewSteps) {
  const std::int32_t id = Start(false);
  StepComputeTime(id, 21600.0f);
  SetCpu(20.0);
  EXPECT_NE(std::string::npos, Run(id).find(" Seconds per Iteration  :        10.0000s\n"));

  // No step since: the counter was reset, so the line and its empty line are left out.
  SetCpu(25.0);
  const std::string second = Run(id);
  EXPECT_EQ(std::string(kInstantRule) +
                " Time Instant           : 2006: 1: 1: 6: 0: 0\n"
                "\n" +
                kCpuRule +
                " Elapsed                :             25s\n"
                " Remaining (aprox.)     :             75s\n"
                " Coeficient CPU / Model :         0.0012\n" +
                kSystemRule +
                " System time            : 2006: 5:10:14:30:15\n"
                " End of the run         : 2006: 5:10:14:31:30\n"
                "\n",
            second);

  // The next iteration line counts from the report that last printed one (CPU 20 s), not from construction.
  StepComputeTime(id, 21600.0f);
  StepComputeTime(id, 21600.0f);
  SetCpu(40.0);
  EXPECT_NE(std::string::npos, Run(id).find(" Seconds per Iteration  :        10.0000s\n"));
}

TEST_F(Report, StatesWithoutReport) {
  EXPECT_EQ("", Run(0, STATUS_NOT_CONSTRUCTED));

  // A read-locked object is still reported.
  const std::int32_t id = Start(false);
  Read_LockInstance(module::Time, id);
  EXPECT_NE("", Run(id));
  Read_Unlock(module::Time, id, "test");
}

}  // namespace
}  // namespace tavro
