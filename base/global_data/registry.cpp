/*
 * Counts the users and readers of each module instance in one table shared by the whole process.
 * An instance number is a slot in its module's row: EnrolNewInstance takes a free slot with one
 * user, AssociateInstance and DeassociateInstance move the count, and the slot is free again at
 * zero. Read locks are counted separately, and CheckReadLock only reports them, so acting on a
 * lock is up to the caller. A second table holds callbacks that empty enrolled instance lists.
 */
#include "global_data/registry.hpp"

#include <array>
#include <vector>

#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

// Module table: row n names module n. The rows of this system's modules carry their names; the registry keeps
// room for 68 modules, and the rows no module of this system uses carry the neutral placeholder "Module" + n,
// so that a log line never names a component that does not exist.
// clang-format off
constexpr std::array<std::string_view, MaxModules> kModuleNames = {
    "GlobalData", "Time", "EnterData", "Functions", "Module5", "Module6",  // 1 to 6
    "GridData", "HDF5", "HorizontalGrid", "HorizontalMap",                 // 7 to 10
    "Module11", "Module12", "Module13", "Module14", "Module15", "Module16", "Module17", "Module18",
    "Module19", "Module20", "Module21", "Module22", "Module23", "Module24", "Module25", "Module26",
    "Module27", "Module28", "Module29", "Module30", "Module31", "Module32", "Module33", "Module34",
    "Module35", "Module36", "Module37", "Module38", "Module39", "Module40", "Module41", "Module42",
    "Module43", "Module44", "Module45", "Module46", "Module47", "Module48", "Module49", "Module50",
    "Module51", "Module52", "Module53", "Module54", "Module55", "Module56", "Module57", "Module58",
    "Module59", "Module60", "Module61", "Module62", "Module63", "Module64", "Module65", "Module66",
    "Module67", "Module68"
};
// clang-format on

struct Entry {
  std::int32_t users = 0;
  std::int32_t readers = 0;
  // Stays true from the first lock until the reader count is back at zero.
  bool readLocked = false;
};

struct Registry {
  std::array<bool, MaxModules + 1> registered{};
  // One flat table with row 0 and column 0 unused, so numbers starting at 1 index it directly. The
  // last slot, MaxModules * (MaxInstances + 1) + MaxInstances, is exactly the final element.
  std::vector<Entry> entries =
      std::vector<Entry>(static_cast<std::size_t>((MaxModules + 1) * (MaxInstances + 1)));

  // Both numbers are checked because a too large instance would otherwise land in the next
  // module's row.
  Entry& at(std::int32_t moduleNumber, std::int32_t instance) {
    if (moduleNumber < 1 || moduleNumber > MaxModules || instance < 1 || instance > MaxInstances)
      StopWithMessage("Registry - ModuleGlobalData - ERR01");
    return entries[static_cast<std::size_t>(moduleNumber * (MaxInstances + 1) + instance)];
  }
};

// Built on first use, so it exists however early a module enrols.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void ReadersError(std::string_view first, std::int32_t moduleNumber, std::int32_t instance,
                  std::string_view routineName, std::string_view stop) {
  console::ListLine(first);
  console::ListLine("Routine Name    : ", text::Trim(routineName));
  console::ListLine("Module  Name    : ", ModuleName(moduleNumber));
  console::ListLine("Instance  ID    : ", instance);
  StopWithMessage(stop);
}

}  // namespace

std::string_view ModuleName(std::int32_t number) {
  if (number < 1 || number > MaxModules) return {};
  return kModuleNames[static_cast<std::size_t>(number - 1)];
}

bool IsModuleRegistered(std::int32_t moduleNumber) {
  if (moduleNumber < 1 || moduleNumber > MaxModules) return false;
  return TheRegistry().registered[static_cast<std::size_t>(moduleNumber)];
}

void EnrolModule(std::int32_t moduleNumber) {
  if (moduleNumber < 1 || moduleNumber > MaxModules)
    StopWithMessage("EnrolModule - ModuleGlobalData - ERR01");
  TheRegistry().registered[static_cast<std::size_t>(moduleNumber)] = true;
  WriteMessageLog(console::ListText("Registered Module  : ", ModuleName(moduleNumber)));
}

// Gives the lowest free number, so numbers are reused: with 1 and 3 in use the next is 2.
std::int32_t EnrolNewInstance(std::int32_t moduleNumber) {
  auto& registry = TheRegistry();
  for (std::int32_t instance = 1; instance <= MaxInstances; ++instance) {
    Entry& entry = registry.at(moduleNumber, instance);
    if (entry.users == 0) {
      entry = Entry{1, 0, false};
      WriteMessageLog(console::ListText("Registered Instance: ", ModuleName(moduleNumber)));
      WriteMessageLog(console::ListText("Instance ID        : ", instance));
      return instance;
    }
  }
  // Every slot of the module is in use: a run cannot go on with more live instances than the registry holds.
  console::ListLine("Too many instances of module ", ModuleName(moduleNumber), "; the maximum is ",
                    MaxInstances);
  StopWithMessage("EnrolNewInstance - ModuleGlobalData - ERR01");
}

// Zero gets its own console line; other numbers out of range are stopped by Registry::at.
std::int32_t AssociateInstance(std::int32_t moduleNumber, std::int32_t instance) {
  if (instance == 0) {
    console::ListLine("iInstance cannot be zero");
    StopWithMessage("AssociateInstance - ModuleGlobalData - ERR01");
  }
  TheRegistry().at(moduleNumber, instance).users += 1;
  return instance;
}

// Returns the users left, so a caller sees from 0 that it was the last.
std::int32_t DeassociateInstance(std::int32_t moduleNumber, std::int32_t instance) {
  Entry& entry = TheRegistry().at(moduleNumber, instance);
  entry.users -= 1;
  if (entry.users < 0) {
    console::ListLine("Users cannot be negative");
    StopWithMessage("DeassociateInstance - ModuleGlobalData - ERR01");
  }
  // Resetting the whole entry also drops its reader count and lock before the slot is given out
  // again.
  if (entry.users == 0) entry = Entry{};
  return entry.users;
}

std::int32_t CountUsers(std::int32_t moduleNumber, std::int32_t instance) {
  return TheRegistry().at(moduleNumber, instance).users;
}

std::int32_t CountReaders(std::int32_t moduleNumber, std::int32_t instance) {
  return TheRegistry().at(moduleNumber, instance).readers;
}

void Read_LockInstance(std::int32_t moduleNumber, std::int32_t instance) {
  Entry& entry = TheRegistry().at(moduleNumber, instance);
  entry.readers += 1;
  entry.readLocked = true;
}

// Locks nest: after two locks the first unlock leaves one reader and the lock in place, the second
// clears it, and a third stops with ERR01.
void Read_Unlock(std::int32_t moduleNumber, std::int32_t instance, std::string_view routineName) {
  Entry& entry = TheRegistry().at(moduleNumber, instance);
  if (!entry.readLocked)
    ReadersError("Number of Readers error.", moduleNumber, instance, routineName,
                 "Read_Unlock - ModuleGlobalData - ERR01");
  entry.readers -= 1;
  if (entry.readers == 0) entry.readLocked = false;
  if (entry.readers < 0)
    ReadersError("Negative number of readers", moduleNumber, instance, routineName,
                 "Read_Unlock - ModuleGlobalData - ERR02");
}

Status CheckReadLock(std::int32_t moduleNumber, std::int32_t instance) {
  return TheRegistry().at(moduleNumber, instance).readLocked ? STATUS_READ_LOCKED : STATUS_IDLE;
}

void ResetRegistryForTesting() { TheRegistry() = Registry{}; }

namespace {
struct ListClearer {
  // Not owned; the address also serves as the key for WithdrawInstanceList.
  void* list;
  void (*clear)(void*);
};
std::vector<ListClearer>& InstanceLists() {
  static std::vector<ListClearer> lists;
  return lists;
}
}  // namespace

void EnrolInstanceList(void* list, void (*clear)(void*)) { InstanceLists().push_back({list, clear}); }

// A list has to be withdrawn before it is destroyed, or ClearInstanceLists would hand a dangling
// pointer to its callback.
void WithdrawInstanceList(void* list) {
  std::erase_if(InstanceLists(), [list](const ListClearer& entry) { return entry.list == list; });
}

// Runs in order of enrolment and keeps the lists enrolled, so it works again for a later run. A
// callback must not enrol or withdraw a list, since that would change the vector under the loop.
void ClearInstanceLists() {
  for (const ListClearer& entry : InstanceLists()) entry.clear(entry.list);
}

}  // namespace tavro
