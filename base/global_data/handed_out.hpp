// An array that a module handed out under a read lock, owned by the borrower until it is given back: the
// handle gives it back when it goes, so a stop on the way (or a forgotten ungetter) never leaves the owner
// read-locked, and a client that gives it back before killing the owner never holds a reference into freed
// memory.
#pragma once

#include <cstdint>

#include "global_data/status.hpp"

namespace tavro {

template <class Array>
class HandedOut {
 public:
  using Get = Status (*)(std::int32_t id, const Array*& array);
  using Unget = Status (*)(std::int32_t id, const Array*& array);

  explicit HandedOut(Unget unget) : m_unget(unget) {}
  ~HandedOut() {
    // On the way out of a stop the owner may be gone already; its module then reports that by a stop of its
    // own, which has no place in a destructor.
    try {
      GiveBack();
    } catch (...) {
    }
  }
  HandedOut(const HandedOut&) = delete;
  HandedOut& operator=(const HandedOut&) = delete;

  // Borrows the array of instance `id` with `getter`; the status is the getter's.
  Status Take(Get getter, std::int32_t id) {
    const Status status = GiveBack();
    if (status != STATUS_OK) return status;
    const Array* array = nullptr;
    const Status got = getter(id, array);
    if (got == STATUS_OK) {
      m_array = array;
      m_id = id;
    }
    return got;
  }

  // Gives the array back now; the status is the ungetter's (STATUS_OK when nothing is held).
  Status GiveBack() {
    if (m_array == nullptr) return STATUS_OK;
    const Array* array = m_array;
    m_array = nullptr;
    return m_unget(m_id, array);
  }

  const Array& operator*() const { return *m_array; }
  const Array* operator->() const { return m_array; }
  const Array* get() const { return m_array; }

 private:
  Unget m_unget;
  const Array* m_array = nullptr;
  std::int32_t m_id = 0;
};

}  // namespace tavro
