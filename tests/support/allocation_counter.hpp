// Counting heap allocations: a test program that includes this header in exactly ONE of its source files has
// every operator new counted, so a test can check that a hot path never touches the heap. (The replacement
// operators are ordinary definitions, hence the one-file rule.)
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavro::test {
inline std::size_t g_allocations = 0;

// Allocations made so far by this program.
inline std::size_t AllocationCount() { return g_allocations; }
}  // namespace tavro::test

// Kept out of line: once inlined, GCC sees free() on memory from operator new and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++tavro::test::g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
