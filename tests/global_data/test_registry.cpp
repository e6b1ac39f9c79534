// Instance registry: ID reuse, user counts, read locks and the shared lifecycle of InstanceList.
#include <gtest/gtest.h>

#include <string>

#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"

namespace tavro {
namespace {

constexpr std::int32_t kModule = 42;  // a module number no module of this system uses

// InstanceID is the member the list fills in: it starts at 0 here, and the tests read the assigned
// number back from it. The payload shows whether a record survives changes to its neighbours.
struct Record {
  std::int32_t InstanceID = 0;
  int payload = 0;
};

// The tests expect the first ID to be 1, so each one needs a registry in which module 42 has no
// instance yet.
class RegistryTest : public testing::Test {
 protected:
  // The second argument is the text the list stops with when it is asked for a positive ID it does
  // not hold.
  InstanceList<Record> list{kModule, "ModuleTest - LocateObjTest - ERR01"};

  std::int32_t Construct() {
    std::int32_t id = 0;
    Record& record = list.Construct(id, "ModuleTest - ConstructTest - ERR99");
    // The number is read from the record itself, so the tests see what the list stored there.
    return record.InstanceID;
  }
};

TEST_F(RegistryTest, IdsStartAtOneAndFreedIdsAreReused) {
  std::int32_t first = Construct();
  std::int32_t second = Construct();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(list.Kill(first, [](Record&) {}), STATUS_OK);
  // Kill sets the caller's variable to 0 once the instance is gone, so a stale ID cannot be used
  // by accident.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(Construct(), 1);  // the lowest free slot
  EXPECT_EQ(Construct(), 3);
}

TEST_F(RegistryTest, KillWithRemainingUsersKeepsTheInstance) {
  std::int32_t id = Construct();
  // Construct counts one user and this adds a second. The first Kill takes one away and reports
  // STATUS_UNFINISHED, leaving the ID and the record alone; the second takes the last one and runs
  // the release callback.
  AssociateInstance(kModule, id);  // another instance now uses it
  bool released = false;
  EXPECT_EQ(list.Kill(id, [&](Record&) { released = true; }), STATUS_UNFINISHED);
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(released);
  EXPECT_EQ(list.State(id), STATUS_IDLE);
  EXPECT_EQ(list.Kill(id, [&](Record&) { released = true; }), STATUS_OK);
  EXPECT_TRUE(released);
  EXPECT_EQ(id, 0);
}

TEST_F(RegistryTest, KillOfTheMiddleInstanceLeavesTheOthersReachable) {
  Construct();
  std::int32_t middle = Construct();
  Construct();
  // The payloads mark the two outer records, so the checks after the Kill notice if removing the
  // middle one shifted or replaced them.
  list.Locate(1).payload = 10;
  list.Locate(3).payload = 30;
  ASSERT_EQ(list.Kill(middle, [](Record&) {}), STATUS_OK);
  EXPECT_EQ(list.Locate(1).payload, 10);
  EXPECT_EQ(list.Locate(3).payload, 30);
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(RegistryTest, ReadLocksCountEachArrayHandedOut) {
  const std::int32_t id = Construct();
  Status state = STATUS_OK;
  // Each successful Get adds one reader, so two calls need two Unget calls before the state
  // returns to idle.
  ASSERT_NE(list.Get(id, state), nullptr);
  EXPECT_EQ(state, STATUS_OK);
  EXPECT_EQ(list.State(id), STATUS_READ_LOCKED);
  ASSERT_NE(list.Get(id, state), nullptr);
  EXPECT_EQ(CountReaders(kModule, id), 2);
  EXPECT_EQ(list.Unget(id, "UngetTest"), STATUS_OK);
  EXPECT_EQ(list.State(id), STATUS_READ_LOCKED);
  EXPECT_EQ(list.Unget(id, "UngetTest"), STATUS_OK);
  EXPECT_EQ(list.State(id), STATUS_IDLE);
  // A further unget on an idle instance reports the state and changes nothing.
  EXPECT_EQ(list.Unget(id, "UngetTest"), STATUS_IDLE);
  EXPECT_EQ(CountReaders(kModule, id), 0);
}

TEST_F(RegistryTest, OperationsOnIdZeroReportNotConstructed) {
  Status state = STATUS_OK;
  EXPECT_EQ(list.State(0), STATUS_NOT_CONSTRUCTED);
  // Zero and negative IDs count as not constructed and give a status, whereas an unknown positive
  // ID stops the program.
  EXPECT_EQ(list.State(-3), STATUS_NOT_CONSTRUCTED);
  EXPECT_EQ(list.Get(0, state), nullptr);
  EXPECT_EQ(state, STATUS_NOT_CONSTRUCTED);
  std::int32_t id = 0;
  EXPECT_EQ(list.Kill(id, [](Record&) {}), STATUS_NOT_CONSTRUCTED);
}

TEST_F(RegistryTest, KillMayRunWhileArraysAreStillHandedOut) {
  std::int32_t id = Construct();
  Status state = STATUS_OK;
  // The read lock taken here is never given back: Kill looks at users, not at readers.
  list.Get(id, state);
  EXPECT_EQ(list.Kill(id, [](Record&) {}), STATUS_OK);
  EXPECT_EQ(id, 0);
}

TEST_F(RegistryTest, ConstructOnALiveIdStops) {
  const std::int32_t id = Construct();
  TAVRO_EXPECT_STOP(list.Construct(id, "ModuleTest - ConstructTest - ERR99"),
                    "^ModuleTest - ConstructTest - ERR99\n$");
}

TEST_F(RegistryTest, UnknownPositiveIdStopsWithTheLocateMessage) {
  TAVRO_EXPECT_STOP(list.State(7), "^ModuleTest - LocateObjTest - ERR01\n$");
}

TEST_F(RegistryTest, UnlockWithoutLockStops) {
  const std::int32_t id = Construct();
  // The routine name is trimmed in the report, and a module without a name of its own appears as
  // Module42. The list's Unget returns a status for an idle instance, but a direct Read_Unlock
  // stops.
  TAVRO_EXPECT_STOP(Read_Unlock(kModule, id, "  UngetTest  "),
                    "^ Number of Readers error.\n Routine Name    : UngetTest\n Module  Name    : Module42\n"
                    " Instance  ID    :            1\nRead_Unlock - ModuleGlobalData - ERR01\n$");
}

TEST_F(RegistryTest, UnlockReportNamesRoutineModuleAndInstance) {
  const std::int32_t id = Construct();
  TAVRO_EXPECT_STOP({ Read_Unlock(kModule, id, "  UngetTest  "); },
                    "^ Number of Readers error.\n Routine Name    : UngetTest\n Module  Name    : Module42\n"
                    " Instance  ID    :            1\nRead_Unlock - ModuleGlobalData - ERR01\n$");
}

TEST_F(RegistryTest, AssociateWithInstanceZeroStops) {
  TAVRO_EXPECT_STOP({ AssociateInstance(kModule, 0); },
                    "^ iInstance cannot be zero\nAssociateInstance - ModuleGlobalData - ERR01\n$");
}

TEST_F(RegistryTest, UsersCannotBecomeNegative) {
  const std::int32_t id = Construct();
  // Construct left one user, so this call brings the count to 0 and the next would make it -1,
  // which stops.
  DeassociateInstance(kModule, id);
  TAVRO_EXPECT_STOP({ DeassociateInstance(kModule, id); },
                    "^ Users cannot be negative\nDeassociateInstance - ModuleGlobalData - ERR01\n$");
}

TEST_F(RegistryTest, AModuleHoldsAtMost500Instances) {
  // Instances are enrolled directly, without list records, because the limit belongs to the
  // module's table. IDs must come out as 1, 2, 3 and so on up to MaxInstances, and the next
  // enrolment stops.
  for (std::int32_t n = 1; n <= MaxInstances; ++n) ASSERT_EQ(EnrolNewInstance(kModule), n);
  TAVRO_EXPECT_STOP({ EnrolNewInstance(kModule); },
                    "^ Too many instances of module Module42; the maximum is          500\n"
                    "EnrolNewInstance - ModuleGlobalData - ERR01\n$");
  // A freed slot is taken again.
  DeassociateInstance(kModule, 250);
  // With 250 the single free slot, the new instance has to get exactly that number.
  EXPECT_EQ(EnrolNewInstance(kModule), 250);
}

TEST(ModuleTable, NamesTheModulesOfThisSystemByNumber) {
  EXPECT_EQ(ModuleName(module::GlobalData), "GlobalData");
  EXPECT_EQ(ModuleName(module::Time), "Time");
  EXPECT_EQ(ModuleName(module::EnterData), "EnterData");
  EXPECT_EQ(ModuleName(module::Functions), "Functions");
  EXPECT_EQ(ModuleName(module::GridData), "GridData");
  EXPECT_EQ(ModuleName(module::HDF5), "HDF5");
  EXPECT_EQ(ModuleName(module::HorizontalGrid), "HorizontalGrid");
  EXPECT_EQ(ModuleName(module::HorizontalMap), "HorizontalMap");
  // Numbers outside the table give an empty name and do not stop.
  EXPECT_TRUE(ModuleName(0).empty());
  EXPECT_TRUE(ModuleName(69).empty());
}

TEST(ModuleTable, RowsNoModuleUsesCarryNeutralPlaceholders) {
  // Every row outside this system's modules is "Module" + its number, so no log line names a component the
  // system does not have.
  for (std::int32_t n = 1; n <= MaxModules; ++n) {
    // The eight rows left out, 1 to 4 and 7 to 10, belong to the eight modules named in the test
    // above. A module added to the table needs a change in both tests.
    if ((n >= 1 && n <= 4) || (n >= 7 && n <= 10)) continue;
    SCOPED_TRACE(n);
    EXPECT_EQ(ModuleName(n), "Module" + std::to_string(n));
  }
}

TEST(StatusText, EveryCodeHasItsName) {
  const std::pair<Status, std::string_view> table[] = {
      {STATUS_OK, "STATUS_OK"},
      {STATUS_NOT_CONSTRUCTED, "STATUS_NOT_CONSTRUCTED"},
      {STATUS_VALUE_UNREADABLE, "STATUS_VALUE_UNREADABLE"},
      {STATUS_KEYWORD_MISSING, "STATUS_KEYWORD_MISSING"},
      {STATUS_READ_LOCKED, "STATUS_READ_LOCKED"},
      {STATUS_IDLE, "STATUS_IDLE"},
      {STATUS_BLOCK_TAKEN, "STATUS_BLOCK_TAKEN"},
      {STATUS_BLOCK_NOT_HELD, "STATUS_BLOCK_NOT_HELD"},
      {STATUS_CLIENT_MISMATCH, "STATUS_CLIENT_MISMATCH"},
      {STATUS_CLOSE_FAILED, "STATUS_CLOSE_FAILED"},
      {STATUS_UNFINISHED, "STATUS_UNFINISHED"},
  };
  for (const auto& [status, name] : table) EXPECT_EQ(ToString(status), name);
  // The number itself is pinned, so inserting a code that shifts the values is noticed.
  EXPECT_EQ(static_cast<int>(STATUS_UNFINISHED), -99);
  // A value that matches no code still gets a printable name.
  EXPECT_EQ(ToString(static_cast<Status>(5)), "STATUS_UNKNOWN");
}

}  // namespace
}  // namespace tavro
