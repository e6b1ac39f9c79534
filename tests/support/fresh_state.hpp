// A fresh process state around every test, and the thread count of the parallel loops for one scope.
#pragma once

#include <cstdint>

namespace tavro::test {

// Puts the process back to what a new one has: the base library reset (ResetTavro: the logs and every other
// file closed, the registry and the instance lists empty, the random generator seeded) and the parallel
// loops on their default thread count. The test main does it before and after every test of every suite,
// so that nothing a test leaves behind (an open log, a live instance, a read lock, a thread count, a test
// that stopped half-way) reaches the next one. A test calls it itself only where it needs a fresh state in
// the middle (between the cases of a table), and a fixture in its TearDown where what a test left open must
// go before the fixture removes the directory it lives in.
void ResetProcessState();

// Registers ResetProcessState around every test; called once by the test main.
void ResetProcessStateAroundEveryTest();

// Runs the parallel loops on `threads` threads while it lives and gives them their default count back when
// it goes, however the scope is left (an ASSERT that fails in the middle included).
class ThreadCount {
 public:
  explicit ThreadCount(std::int32_t threads);
  ~ThreadCount();
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

}  // namespace tavro::test
