// Counting heap allocations: a test program that includes this header in exactly ONE of its source files has
// every operator new counted, so a test can check that a hot path never touches the heap. (The replacement
// operators are ordinary definitions, hence the one-file rule.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavro::test {
// Atomic: the worker pool's threads allocate too (a parallel file load keeps a key-line list per chunk), and
// a plain counter bumped by several threads at once is a data race (ThreadSanitizer reports it in
// test_enter_data's parallel-load tests). Relaxed is enough: a test reads the count on its own thread after
// the parallel loop has returned, which orders every increment before the read.
inline std::atomic<std::size_t> g_allocations{0};

// Allocations made so far by this program.
inline std::size_t AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace tavro::test

// Kept out of line: once inlined, GCC sees free() on memory from operator new and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  tavro::test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
