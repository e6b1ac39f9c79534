// The instance registry: for every (module, instance) pair, how many clients use the instance and how many of
// its arrays are handed out under a read lock; plus the lifecycle every module follows, written once here as
// InstanceList<Record>.
//
// Instance IDs are 1..500 within a module; 0 or less means "no instance". A constructor takes the lowest free
// ID, a kill that removes the last user frees it for reuse. Read locks are counters, not thread locks: the
// system is single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/global_data.hpp"
#include "global_data/status.hpp"

namespace tavro {

// Module numbers of the modules of this system (rows of the module table).
namespace module {
inline constexpr std::int32_t GlobalData = 1;
inline constexpr std::int32_t Time = 2;
inline constexpr std::int32_t EnterData = 3;
inline constexpr std::int32_t Functions = 4;
inline constexpr std::int32_t GridData = 7;
inline constexpr std::int32_t HDF5 = 8;
inline constexpr std::int32_t HorizontalGrid = 9;
inline constexpr std::int32_t HorizontalMap = 10;
}  // namespace module

inline constexpr std::int32_t MaxModules = 68;
inline constexpr std::int32_t MaxInstances = 500;

// Name of module `number` (1..68) without trailing blanks; empty outside the table.
std::string_view ModuleName(std::int32_t number);

bool IsModuleRegistered(std::int32_t moduleNumber);
void EnrolModule(std::int32_t moduleNumber);
std::int32_t EnrolNewInstance(std::int32_t moduleNumber);
std::int32_t AssociateInstance(std::int32_t moduleNumber, std::int32_t instance);
std::int32_t DeassociateInstance(std::int32_t moduleNumber, std::int32_t instance);
std::int32_t CountUsers(std::int32_t moduleNumber, std::int32_t instance);
std::int32_t CountReaders(std::int32_t moduleNumber, std::int32_t instance);
void Read_LockInstance(std::int32_t moduleNumber, std::int32_t instance);
void Read_Unlock(std::int32_t moduleNumber, std::int32_t instance, std::string_view routineName);
Status CheckReadLock(std::int32_t moduleNumber, std::int32_t instance);

// The instance list of one module, in order of construction, with the shared lifecycle:
//  - Construct: registers the module on first use, checks that the caller's ID is free (else stops with the
//    module's constructor message), appends a record and gives it the lowest free instance number;
//  - State: STATUS_NOT_CONSTRUCTED for ID <= 0, else the read-lock state of the located instance;
//  - Locate: the record of an ID; an ID that no record carries stops with the module's locate message;
//  - Get/Unget helpers for arrays handed out under read locks;
//  - Kill: releases one user, and with the last one runs the module's release step, frees the record and
//  zeroes
//    the caller's ID.
// Records are held by unique_ptr, so the arrays a record owns are freed with it: a kill cannot forget one.
// Every instance list enrols here when it is built, so that ResetTavro can empty them all: a run that stopped
// half-way leaves no instance, and no array, behind for the next run in the same process. A list that goes
// (one a test builds for itself) withdraws, so that no later reset reaches into it.
void EnrolInstanceList(void* list, void (*clear)(void*));
void WithdrawInstanceList(void* list);
void ClearInstanceLists();

template <class Record>
class InstanceList {
 public:
  InstanceList(std::int32_t moduleNumber, std::string_view locateMessage)
      : m_module(moduleNumber), m_locateMessage(locateMessage) {
    EnrolInstanceList(this, [](void* list) { static_cast<InstanceList*>(list)->m_records.clear(); });
  }
  ~InstanceList() { WithdrawInstanceList(this); }
  InstanceList(const InstanceList&) = delete;
  InstanceList& operator=(const InstanceList&) = delete;

  std::int32_t moduleNumber() const { return m_module; }

  // Steps 1 to 3 of every constructor. `id` is the caller's ID variable (not changed here).
  Record& Construct(std::int32_t id, std::string_view constructMessage) {
    if (!IsModuleRegistered(m_module)) {
      m_records.clear();
      EnrolModule(m_module);
    }
    if (State(id) != STATUS_NOT_CONSTRUCTED) StopWithMessage(constructMessage);
    auto record = std::make_unique<Record>();
    record->InstanceID = EnrolNewInstance(m_module);
    m_records.push_back(std::move(record));
    return *m_records.back();
  }

  // Undo of Construct for a constructor that fails after it and reports instead of stopping.
  void Discard(Record& record) {
    DeassociateInstance(m_module, record.InstanceID);
    Erase(record.InstanceID);
  }

  Status State(std::int32_t id) {
    if (id <= 0) return STATUS_NOT_CONSTRUCTED;
    Locate(id);
    return CheckReadLock(m_module, id);
  }

  Record& Locate(std::int32_t id) {
    for (auto& record : m_records)
      if (record->InstanceID == id) return *record;
    StopWithMessage(m_locateMessage);
  }

  // The record of a live instance for a plain-value getter (no lock); nullptr with `state` set otherwise.
  Record* Access(std::int32_t id, Status& state) {
    state = State(id);
    return IsLive(state) ? &Locate(id) : nullptr;
  }

  // A plain-value getter: on a live instance runs `copy(record)` and reports STATUS_OK; otherwise reports the
  // state and leaves the caller's outputs alone.
  template <class Copy>
  Status Read(std::int32_t id, Copy&& copy) {
    Status state = STATUS_OK;
    const Record* record = Access(id, state);
    if (record == nullptr) return state;
    copy(*record);
    return STATUS_OK;
  }

  // The record of a live instance, with `locks` read locks taken for the arrays handed out.
  Record* Get(std::int32_t id, Status& state, int locks = 1) {
    Record* record = Access(id, state);
    if (record == nullptr) return nullptr;
    for (int n = 0; n < locks; ++n) Read_LockInstance(m_module, id);
    state = STATUS_OK;
    return record;
  }

  // Gives back one array: only in STATUS_READ_LOCKED; otherwise the state is returned.
  Status Unget(std::int32_t id, std::string_view routineName) {
    const Status state = State(id);
    if (state != STATUS_READ_LOCKED) return state;
    Read_Unlock(m_module, id, routineName);
    return STATUS_OK;
  }

  // The kill protocol. `release(record)` runs only when the last user goes: it lets go of the instances the
  // record uses (DeassociateInstance on each) and anything else the module must do before the record is
  // freed.
  template <class Release>
  Status Kill(std::int32_t& id, Release&& release) {
    const Status state = State(id);
    if (state == STATUS_NOT_CONSTRUCTED) return state;
    if (DeassociateInstance(m_module, id) != 0) return STATUS_UNFINISHED;
    release(Locate(id));
    Erase(id);
    id = 0;
    return STATUS_OK;
  }

  std::size_t size() const { return m_records.size(); }

 private:
  void Erase(std::int32_t id) {
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
      if ((*it)->InstanceID == id) {
        m_records.erase(it);
        return;
      }
  }

  std::int32_t m_module;
  std::string m_locateMessage;
  std::vector<std::unique_ptr<Record>> m_records;
};

// Test support: clears the whole registry (users, readers, registered flags).
void ResetRegistryForTesting();

}  // namespace tavro
