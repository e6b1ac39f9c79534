// What the machine offers in memory, so that a module can refuse a request it cannot hold before the kernel
// kills the process halfway through a run.
#pragma once

#include <cstdint>

namespace tavro::platform {

// Physical memory of the machine in bytes (0 when unknown).
std::uint64_t PhysicalMemoryBytes();

}  // namespace tavro::platform
