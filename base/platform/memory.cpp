#include "platform/memory.hpp"

#include <unistd.h>

#include <new>

namespace tavro::platform {
namespace {

// Calls of CheckAllocation left before the one that fails; 0 while the hook is off.
std::int64_t g_allocationsBeforeFailure = 0;

}  // namespace

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void CheckAllocation() {
  if (g_allocationsBeforeFailure == 0) return;
  if (--g_allocationsBeforeFailure == 0) throw std::bad_alloc();
}

void FailAllocationForTesting(std::int64_t n) { g_allocationsBeforeFailure = n > 0 ? n : 0; }

}  // namespace tavro::platform
