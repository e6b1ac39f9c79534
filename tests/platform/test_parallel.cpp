// The parallel loops: every index runs once on any thread count, the caller gets the error a run on one
// thread would give, nested calls and forked children run serially, the default thread count follows
// OMP_NUM_THREADS and the CPU affinity, and threads that cannot start leave the loops on those that did.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/parallel.hpp"

namespace tavro::platform {
namespace {

// Threads that each index ran on, and how often each index ran.
struct Runs {
  explicit Runs(std::int64_t count) : times(static_cast<std::size_t>(count)) {}

  void Record(std::int64_t k) {
    times[static_cast<std::size_t>(k)].fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }

  bool EachOnce() const {
    return std::all_of(times.begin(), times.end(), [](const std::atomic<int>& t) { return t.load() == 1; });
  }

  std::vector<std::atomic<int>> times;
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

TEST(ParallelFor, EveryIndexRunsOnceOnAnyThreadCount) {
  for (const std::int32_t threads : {1, 2, 7, 15}) {
    for (const std::int64_t count : {0, 1, 2, 1000}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", count " + std::to_string(count));
      Runs runs(count);
      ParallelFor(
          count, [&](std::int64_t k) { runs.Record(k); }, threads);
      EXPECT_TRUE(runs.EachOnce());
    }
  }
}

// Whichever thread meets its failure first, the caller gets the error of the lowest failing index, as one
// thread does, and every index below it has run.
TEST(ParallelFor, TheCallerGetsTheErrorOfTheLowestFailingIndex) {
  struct Case {
    std::vector<std::int64_t> failing;
  };
  const Case cases[] = {{{17}}, {{3, 40}}, {{998, 500}}, {{0, 999}}, {{999, 998, 997, 600}}};
  constexpr std::int64_t kCount = 1000;
  for (const std::int32_t threads : {1, 2, 7}) {
    for (const Case& c : cases) {
      const std::int64_t lowest = *std::min_element(c.failing.begin(), c.failing.end());
      SCOPED_TRACE("threads " + std::to_string(threads) + ", lowest failing index " + std::to_string(lowest));
      Runs runs(kCount);
      std::string caught;
      try {
        ParallelFor(
            kCount,
            [&](std::int64_t k) {
              runs.Record(k);
              // The high indices fail at once, the low ones late, so the threads meet them out of order.
              if (k < kCount / 2) std::this_thread::sleep_for(std::chrono::microseconds(20));
              if (std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end())
                throw std::runtime_error("index " + std::to_string(k));
            },
            threads);
      } catch (const std::runtime_error& error) {
        caught = error.what();
      }
      EXPECT_EQ(caught, "index " + std::to_string(lowest));
      for (std::int64_t k = 0; k <= lowest; ++k)
        ASSERT_EQ(runs.times[static_cast<std::size_t>(k)].load(), 1) << k;
    }
  }
}

// A call made from inside a body runs serially on the calling thread, whichever thread that is; every inner
// index runs once. Under ThreadSanitizer the loops below also check the job hand-over: jobs of changing sizes
// straight after one another, and a job right after one that threw.
TEST(ParallelFor, NestedCallsAndBackToBackJobsRunEveryIndexOnce) {
  constexpr std::int64_t kOuter = 64;
  constexpr std::int64_t kInner = 16;
  for (const std::int32_t threads : {2, 3, 7, 15}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<int> runs(kOuter * kInner, 0);
    ParallelFor(
        kOuter,
        [&](std::int64_t outer) {
          const std::thread::id caller = std::this_thread::get_id();
          ParallelFor(
              kInner,
              [&](std::int64_t inner) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                ++runs[static_cast<std::size_t>(outer * kInner + inner)];
              },
              threads);
        },
        threads);
    EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));

    for (std::int64_t count = 1; count <= 40; ++count) {
      std::vector<std::int64_t> seen(static_cast<std::size_t>(count), 0);
      const std::int32_t jobThreads = static_cast<std::int32_t>(1 + count % threads);
      ParallelFor(
          count, [&](std::int64_t k) { seen[static_cast<std::size_t>(k)] += k + 1; }, jobThreads);
      for (std::int64_t k = 0; k < count; ++k) ASSERT_EQ(seen[static_cast<std::size_t>(k)], k + 1);
      if (count % 7 == 0) {
        EXPECT_THROW(ParallelFor(
                         count,
                         [](std::int64_t k) {
                           if (k == 3) throw std::runtime_error("index 3");
                         },
                         threads),
                     std::runtime_error);
      }
    }
  }
}

// A process forked while the scheduler's workers sleep (a death test, a file-lock test) has none of them, and
// their locks may be copies taken mid-use: its loops run on its own thread, and it ends through exit()
// without waiting for anything of its parent's.
TEST(ParallelFor, AForkedChildRunsSeriallyAndEndsThroughExit) {
  ParallelFor(
      64, [](std::int64_t) {}, 4);  // the workers exist and now sleep
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Runs runs(100);
    ParallelFor(
        100, [&](std::int64_t k) { runs.Record(k); }, 4);
    const bool serial = runs.threads.size() == 1 && *runs.threads.begin() == std::this_thread::get_id();
    std::exit(runs.EachOnce() && serial ? 0 : 3);
  }
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 2000 && ended == 0; ++wait) {  // up to 20 s
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Sets an environment variable and the CPU affinity of this thread for one scope.
class ProcessSetting {
 public:
  ProcessSetting(const char* ompNumThreads, std::int32_t processors) {
    if (const char* previous = std::getenv("OMP_NUM_THREADS")) m_omp = previous;
    if (ompNumThreads != nullptr) {
      setenv("OMP_NUM_THREADS", ompNumThreads, 1);
    } else {
      unsetenv("OMP_NUM_THREADS");
    }
    CPU_ZERO(&m_affinity);
    m_restore = sched_getaffinity(0, sizeof(m_affinity), &m_affinity) == 0;
    cpu_set_t narrower;
    CPU_ZERO(&narrower);
    std::int32_t taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
      if (CPU_ISSET(cpu, &m_affinity)) {
        CPU_SET(cpu, &narrower);
        ++taken;
      }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof(narrower), &narrower), 0);
  }
  ~ProcessSetting() {
    if (m_omp) {
      setenv("OMP_NUM_THREADS", m_omp->c_str(), 1);
    } else {
      unsetenv("OMP_NUM_THREADS");
    }
    if (m_restore) sched_setaffinity(0, sizeof(m_affinity), &m_affinity);
  }
  ProcessSetting(const ProcessSetting&) = delete;
  ProcessSetting& operator=(const ProcessSetting&) = delete;

 private:
  std::optional<std::string> m_omp;
  cpu_set_t m_affinity;
  bool m_restore = false;
};

// taskset -c 0 gives one thread, whatever the machine has; OMP_NUM_THREADS, where it holds a number of at
// least 1, wins (its first number: the variable may list one per nesting level).
TEST(ParallelThreads, DefaultFollowsOmpNumThreadsThenTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  const std::int32_t processors = std::min(CPU_COUNT(&all), 2);
  struct Case {
    const char* omp;
    std::int32_t processors;
    std::int32_t expected;
  };
  const Case cases[] = {{nullptr, 1, 1}, {nullptr, processors, processors}, {"3", 1, 3}, {"5,2", 1, 5},
                        {"0", 1, 1},     {"many", processors, processors},  {"", 1, 1},  {"100000", 1, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("OMP_NUM_THREADS ") + (c.omp ? "\"" + std::string(c.omp) + "\"" : "unset") +
                 ", " + std::to_string(c.processors) + " processor(s)");
    const ProcessSetting setting(c.omp, c.processors);
    EXPECT_EQ(DefaultParallelThreads(), c.expected);
  }
}

// Lifts the bound on thread starts at the end of a scope.
class ThreadStartLimit {
 public:
  explicit ThreadStartLimit(std::int32_t threads) { LimitThreadStartsForTesting(threads); }
  ~ThreadStartLimit() { LimitThreadStartsForTesting(-1); }
  ThreadStartLimit(const ThreadStartLimit&) = delete;
  ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;
};

// As when a process limit lets only some threads start: the loops run on the caller and the threads that
// started, every index once, and one warning says so the first time only.
TEST(ParallelFor, ThreadsThatCannotStartLeaveTheLoopsOnThoseThatDid) {
  struct Case {
    std::int32_t startable;  // threads besides the caller
    const char* warning;
  };
  const Case cases[] = {
      {0,
       " Warning: only 1 of 8 threads could be started (Resource temporarily unavailable); the run goes on "
       "with 1\n"},
      {2,
       " Warning: only 3 of 8 threads could be started (Resource temporarily unavailable); the run goes on "
       "with 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("startable " + std::to_string(c.startable));
    const ThreadStartLimit limit(c.startable);
    console::ConsoleCapture console;
    for (int job = 0; job < 3; ++job) {
      Runs runs(200);
      ParallelFor(
          200,
          [&](std::int64_t k) {
            runs.Record(k);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          },
          8);
      EXPECT_TRUE(runs.EachOnce());
      EXPECT_LE(runs.threads.size(), static_cast<std::size_t>(c.startable + 1));
      if (c.startable == 0) {
        EXPECT_EQ(*runs.threads.begin(), std::this_thread::get_id());
      }
    }
    EXPECT_EQ(console.text(), c.warning);
  }
  // With the bound lifted the loops use every thread asked for again, and say nothing.
  console::ConsoleCapture console;
  Runs runs(400);
  ParallelFor(
      400,
      [&](std::int64_t k) {
        runs.Record(k);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      },
      8);
  EXPECT_TRUE(runs.EachOnce());
  EXPECT_GT(runs.threads.size(), 3u);
  EXPECT_EQ(console.text(), "");
}

}  // namespace
}  // namespace tavro::platform
