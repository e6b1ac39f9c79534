// The compute-time object: construction, getters, stepping, time-step changes and the kill protocol.
#include <gtest/gtest.h>

#include "global_data/registry.hpp"
#include "support/capture.hpp"
#include "support/dates.hpp"
#include "time/time.hpp"

namespace tavro {
namespace {

using test::D;

// Drives the compute-time object through its public calls on a one-day window. A start writes an
// id into a variable holding 0, the getters and the step and step-change calls take that id, and a
// successful kill sets it back to 0. Exact ids such as 1 and 2 are expected, so the tests that run
// to completion kill what they start. Dates are compared field by field with exact equality,
// seconds included.
bool Same(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

class ComputeTime : public testing::Test {
 protected:
  // The window spans 86400 s; the longest run here advances 12600 s, so no test reaches the end.
  const DateTime begin = D(2006, 1, 1);
  const DateTime end = D(2006, 1, 2);
};

TEST_F(ComputeTime, StartAndGetters) {
  std::int32_t id = 0;
  StartComputeTime(id, begin, end, 60.0f, true);
  EXPECT_EQ(1, id);

  DateTime gotEnd, gotBegin;
  EXPECT_EQ(STATUS_OK, GetComputeTimeLimits(id, &gotEnd, &gotBegin));
  EXPECT_TRUE(Same(end, gotEnd));
  EXPECT_TRUE(Same(begin, gotBegin));
  // The null end pointer is skipped, and the unset preset means a match can only come from the
  // call writing the begin date.
  DateTime onlyBegin = UnsetDateTime();
  EXPECT_EQ(STATUS_OK, GetComputeTimeLimits(id, nullptr, &onlyBegin));
  EXPECT_TRUE(Same(begin, onlyBegin));

  DateTime now;
  EXPECT_EQ(STATUS_OK, GetComputeTimeNow(id, now));
  EXPECT_TRUE(Same(begin, now));

  // The presets of gmt and variable differ from the expected 0 and true, so a getter that returned
  // OK without writing would be caught.
  float dt = 0, maxDT = 0, gmt = 1;
  bool variable = false;
  EXPECT_EQ(STATUS_OK, GetComputeTimeStep(id, dt));
  EXPECT_EQ(60.0f, dt);
  EXPECT_EQ(STATUS_OK, GetMaxComputeTimeStep(id, maxDT));
  EXPECT_EQ(-9.9e15f, maxDT);  // default when not given
  EXPECT_EQ(STATUS_OK, GetVariableDT(id, variable));
  EXPECT_TRUE(variable);
  EXPECT_EQ(STATUS_OK, GetGmtReference(id, gmt));
  EXPECT_EQ(0.0f, gmt);

  std::int32_t second = 0;
  // Every optional or flag value differs from the first object's, and the outputs still hold the
  // first object's results, so mixing up the two instances would fail.
  StartComputeTime(second, begin, end, 30.0f, false, 900.0f, 1.0f);
  EXPECT_EQ(2, second);
  EXPECT_EQ(STATUS_OK, GetMaxComputeTimeStep(second, maxDT));
  EXPECT_EQ(900.0f, maxDT);
  EXPECT_EQ(STATUS_OK, GetGmtReference(second, gmt));
  EXPECT_EQ(1.0f, gmt);
  EXPECT_EQ(STATUS_OK, GetVariableDT(second, variable));
  EXPECT_FALSE(variable);

  EXPECT_EQ(STATUS_OK, KillComputeTime(id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(STATUS_OK, KillComputeTime(second));
  EXPECT_EQ(0, second);
}

// The clock advances by the step passed to each call: 3600 + 1800 + 7200 = 12600 s, which is
// 03:30. The step getter returns the last value set, not the time elapsed.
TEST_F(ComputeTime, StepAndChangeStep) {
  std::int32_t id = 0;
  StartComputeTime(id, begin, end, 3600.0f, true);
  EXPECT_EQ(STATUS_OK, StepComputeTime(id, 3600.0f));
  EXPECT_EQ(STATUS_OK, ChangeComputeTimeStep(id, 1800.0f));
  EXPECT_EQ(STATUS_OK, StepComputeTime(id, 1800.0f));
  EXPECT_EQ(STATUS_OK, ChangeComputeTimeStep(id, 7200.0f));
  EXPECT_EQ(STATUS_OK, StepComputeTime(id, 7200.0f));

  DateTime now;
  EXPECT_EQ(STATUS_OK, GetComputeTimeNow(id, now));
  EXPECT_TRUE(Same(D(2006, 1, 1, 3, 30, 0), now));
  float dt = 0;
  EXPECT_EQ(STATUS_OK, GetComputeTimeStep(id, dt));
  EXPECT_EQ(7200.0f, dt);
  EXPECT_EQ(STATUS_OK, KillComputeTime(id));
}

TEST_F(ComputeTime, StatesOtherThanIdle) {
  std::int32_t none = 0;
  DateTime now = D(1, 1, 1);
  EXPECT_EQ(STATUS_NOT_CONSTRUCTED, GetComputeTimeNow(none, now));
  EXPECT_TRUE(Same(UnsetDateTime(), now));  // preset before the state check
  // Unlike the current-time getter, this one leaves its output untouched when there is no object,
  // so the 5 must survive.
  float dt = 5;
  EXPECT_EQ(STATUS_NOT_CONSTRUCTED, GetComputeTimeStep(none, dt));
  EXPECT_EQ(5.0f, dt);
  EXPECT_EQ(STATUS_NOT_CONSTRUCTED, KillComputeTime(none));
  // Moving the clock refuses with STATUS_UNFINISHED whatever the state.
  EXPECT_EQ(STATUS_UNFINISHED, StepComputeTime(none, 60.0f));
  EXPECT_EQ(STATUS_UNFINISHED, ChangeComputeTimeStep(none, 60.0f));

  std::int32_t id = 0;
  StartComputeTime(id, begin, end, 60.0f, false);
  // A read lock blocks both changing calls. The unchanged begin time and 60 s step below show that
  // the refused calls had no partial effect.
  Read_LockInstance(module::Time, id);
  EXPECT_EQ(STATUS_UNFINISHED, StepComputeTime(id, 60.0f));
  EXPECT_EQ(STATUS_UNFINISHED, ChangeComputeTimeStep(id, 30.0f));
  EXPECT_EQ(STATUS_OK, GetComputeTimeNow(id, now));  // getters work while read-locked
  EXPECT_TRUE(Same(begin, now));
  EXPECT_EQ(STATUS_OK, GetComputeTimeStep(id, dt));
  EXPECT_EQ(60.0f, dt);
  // The step refused above succeeds once the lock is released, which ties the refusal to the lock.
  Read_Unlock(module::Time, id, "test");
  EXPECT_EQ(STATUS_OK, StepComputeTime(id, 60.0f));
  EXPECT_EQ(STATUS_OK, KillComputeTime(id));
}

TEST_F(ComputeTime, KillWithAnotherUserAndIdReuse) {
  std::int32_t first = 0, second = 0;
  StartComputeTime(first, begin, end, 60.0f, false);
  StartComputeTime(second, begin, end, 60.0f, false);
  ASSERT_EQ(2, second);

  // Adds a second user. The refused kill still removes one user, which is why the next kill
  // succeeds with no other release in between.
  AssociateInstance(module::Time, first);
  EXPECT_EQ(STATUS_UNFINISHED, KillComputeTime(first));
  EXPECT_EQ(1, first);  // kept while a user remains
  DateTime now;
  EXPECT_EQ(STATUS_OK, GetComputeTimeNow(first, now));
  EXPECT_EQ(STATUS_OK, KillComputeTime(first));
  EXPECT_EQ(0, first);

  std::int32_t third = 0;
  // Id 2 is still alive and 1 has been freed, so the new object takes 1, not 3.
  StartComputeTime(third, begin, end, 60.0f, false);
  EXPECT_EQ(1, third);  // the lowest free number
  EXPECT_EQ(STATUS_OK, KillComputeTime(third));
  EXPECT_EQ(STATUS_OK, KillComputeTime(second));
}

TEST_F(ComputeTime, Stops) {
  // The first start leaves a non-zero id in the variable, so starting again with it stops the
  // program.
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        StartComputeTime(id, begin, end, 60.0f, false);
        StartComputeTime(id, begin, end, 60.0f, false);
      },
      "^ModuleTime - StartComputeTime - ERR01\n$");
  // A non-zero id is enough to stop the start, even though this block never created an object 3.
  TAVRO_EXPECT_STOP(
      {
        std::int32_t stale = 3;
        StartComputeTime(stale, begin, end, 60.0f, false);
      },
      "^ModuleTime - StartComputeTime - ERR01\n$");
  // Id 0 yields a status, but a non-zero id with no object behind it stops the program.
  TAVRO_EXPECT_STOP(
      {
        float dt = 0;
        GetComputeTimeStep(7, dt);
      },
      "^ModuleTime - LocateMe - ERR01\n$");
  // One null output is accepted, as the getter test shows for the end date; leaving out both is a
  // stop.
  TAVRO_EXPECT_STOP(
      {
        std::int32_t id = 0;
        StartComputeTime(id, begin, end, 60.0f, false);
        GetComputeTimeLimits(id, nullptr, nullptr);
      },
      "^Sub\\. GetComputeTimeLimits - ModuleTime -  Error01\n$");
}

}  // namespace
}  // namespace tavro
