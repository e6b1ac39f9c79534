// What the machine offers in memory, so that a module can refuse a request it cannot hold before the kernel
// kills the process halfway through a run; and the one gate every large allocation of a run goes through, so
// that tests can make any of them fail as if memory had run out.
#pragma once

#include <cstdint>

namespace tavro::platform {

// Physical memory of the machine in bytes (0 when unknown).
std::uint64_t PhysicalMemoryBytes();

// Called just before each large allocation of a run (the arrays of a grid, a field or a map, the bytes of a
// loaded file, an output buffer): throws std::bad_alloc when the test hook below says that this one fails.
// Costs one counter test otherwise.
void CheckAllocation();

// Test hook: from now on the `n`-th call of CheckAllocation throws std::bad_alloc (1 the next one); 0 turns
// the hook off. Only that one call fails; the ones after it succeed again.
void FailAllocationForTesting(std::int64_t n);

}  // namespace tavro::platform
