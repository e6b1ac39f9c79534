// A small pool of worker threads for data-parallel loops over grids and files.
//
// The workers sleep on a condition variable between jobs instead of spinning: a run makes hundreds of short
// parallel steps (the slope limiter's passes), and on a machine shared with other work spinning threads take
// the cores the working ones need. Every caller gives each task index work that writes what no other index
// writes and combines per-index results in index order, so results never depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace tavro::platform {

// Threads a parallel loop may use: the value set by SetParallelThreads, else OMP_NUM_THREADS (the variable
// users of the field's tools already set; its first number), else the number of processors. At least 1.
std::int32_t ParallelThreads();

// 0 goes back to the default above. Tests use it to run the same case on 1, 2 and many threads.
void SetParallelThreads(std::int32_t threads);

// Calls body(k) for k = 0 .. count-1 on up to `threads` threads (the calling one included), handing the
// indices out one at a time in increasing order. Returns when every call has returned; an exception thrown by
// a call is rethrown here (the first one; the other indices still run). Nested calls run serially.
void ParallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body,
                 std::int32_t threads = ParallelThreads());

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

}  // namespace tavro::platform
