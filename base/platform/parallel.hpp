// Data-parallel loops over grids and files, run by the oneTBB scheduler.
//
// Every caller gives each task index work that writes what no other index writes and combines per-index
// results in index order, and the scheduler only chooses which thread runs an index, never how the work is
// cut: results never depend on the number of threads. The scheduler's idle workers sleep rather than spin
// for long, which matters on a machine shared with other work, and a run makes hundreds of short parallel
// steps (the slope limiter's passes) whose start-up cost a pool must keep small.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavro::platform {

// Threads a parallel loop may use: the value set by SetParallelThreads, else OMP_NUM_THREADS (the variable
// users of the field's tools already set; its first number), else the number of processors the process may
// run on (its CPU affinity, as taskset or a batch system sets it). Between 1 and 1024.
std::int32_t ParallelThreads();

// The default of ParallelThreads as the environment and the affinity give it now; ParallelThreads takes it
// once, at its first call.
std::int32_t DefaultParallelThreads();

// 0 goes back to the default above. Tests use it to run the same case on 1, 2 and many threads.
void SetParallelThreads(std::int32_t threads);

// Calls body(k) for k = 0 .. count-1 on up to `threads` threads (the calling one included), each index a
// task of its own. Returns when every call has returned. An exception thrown by a call is rethrown here: that
// of the lowest index that threw, as on one thread, whatever the thread count; indices above it may be
// skipped. A call made from inside a body, and every call in a child made by fork(), runs serially on the
// calling thread.
//
// Threads that cannot be started (a process limit, an address-space limit) do not stop the run: the loops
// go on with the threads that did start, down to the calling one alone, and the first time that happens a
// console line starting "Warning:" says how many started.
void ParallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body,
                 std::int32_t threads = ParallelThreads());

// Tests: from now on at most `threads` threads besides the caller can be started, as if a process limit
// stopped the next one (a negative value lifts the bound); what earlier loops found out is forgotten, and the
// warning can be given again.
void LimitThreadStartsForTesting(std::int32_t threads);

// Splits first..last (inclusive) into at most `parts` runs of at least `minLength` indices (fewer when the
// range is short) and calls body(from, to) for each run in parallel.
template <class Body>
void ParallelRanges(std::int64_t first, std::int64_t last, std::int64_t parts, std::int64_t minLength,
                    Body&& body, std::int32_t threads = ParallelThreads()) {
  const std::int64_t length = last - first + 1;
  if (length <= 0) return;
  const std::int64_t chunks = std::clamp<std::int64_t>(length / std::max<std::int64_t>(minLength, 1), 1,
                                                       std::max<std::int64_t>(parts, 1));
  if (chunks == 1 || threads <= 1) {
    body(first, last);
    return;
  }
  ParallelFor(
      chunks,
      [&](std::int64_t k) {
        const std::int64_t from = first + length * k / chunks;
        const std::int64_t to = first + length * (k + 1) / chunks - 1;
        body(from, to);
      },
      threads);
}

// Threads worth waking for `work` units when each thread should get at least `perThread` of them (waking a
// thread costs more than a small job); between 1 and ParallelThreads().
inline std::int32_t ThreadsFor(std::int64_t work, std::int64_t perThread) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(work / std::max<std::int64_t>(perThread, 1), 1, ParallelThreads()));
}

// memcpy of `size` bytes in pieces on several threads: a copy into a fresh block is mostly the kernel
// handing out its pages, which then happens on every core.
void ParallelCopy(char* to, const char* from, std::size_t size);

}  // namespace tavro::platform
