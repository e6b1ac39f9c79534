/*
 * Puts process-wide state back to its starting values: a gtest listener calls the reset before and
 * after each test, and a scoped object sets the thread count and later restores the default.
 */
#include "support/fresh_state.hpp"

#include <gtest/gtest.h>

#include "global_data/global_data.hpp"
#include "platform/parallel.hpp"

namespace tavro::test {
namespace {

class FreshStateListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { ResetProcessState(); }
  void OnTestEnd(const testing::TestInfo&) override { ResetProcessState(); }
};

}  // namespace

void ResetProcessState() {
  platform::SetParallelThreads(0);
  ResetTavro();
}

void ResetProcessStateAroundEveryTest() {
  // The listener list takes ownership of the object and deletes it.
  testing::UnitTest::GetInstance()->listeners().Append(new FreshStateListener);
}

ThreadCount::ThreadCount(std::int32_t threads) { platform::SetParallelThreads(threads); }

ThreadCount::~ThreadCount() { platform::SetParallelThreads(0); }

}  // namespace tavro::test
