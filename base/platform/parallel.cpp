#include "platform/parallel.hpp"

#include <malloc.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.hpp"
#include "platform/text_util.hpp"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tavro::platform {
namespace {

constexpr std::int32_t kMaxThreads = 1024;

std::atomic<std::int32_t> g_threads{0};

// Set in a child made by fork(): the scheduler's workers stayed in the parent, and its locks may have been
// held by one of them at the fork, so the child's loops run on the child's own thread.
std::atomic<bool> g_forked{false};

// Processors this process may run on: the affinity mask a launcher (taskset, a batch system) gave it, which
// can be far fewer than the machine has.
std::int32_t ProcessorsAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return std::min(count, kMaxThreads);
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? static_cast<std::int32_t>(std::min<unsigned>(processors, kMaxThreads)) : 1;
}

// Workers of the scheduler now inside an arena, where they may hold the scheduler's locks.
std::atomic<std::int32_t> g_workersInArenas{0};

class Presence : public oneapi::tbb::task_scheduler_observer {
 public:
  explicit Presence(oneapi::tbb::task_arena& arena) : oneapi::tbb::task_scheduler_observer(arena) {
    observe(true);
  }
  void on_scheduler_entry(bool worker) override {
    if (worker) g_workersInArenas.fetch_add(1, std::memory_order_relaxed);
  }
  void on_scheduler_exit(bool worker) override {
    if (worker) g_workersInArenas.fetch_sub(1, std::memory_order_acq_rel);
  }
};

// Before a fork: a worker still busy in an arena, or just leaving it, may hold one of the scheduler's locks,
// and the child would get that lock held forever (the library's own clean-up at the child's exit takes it).
// The fork waits, briefly, until every worker has gone to sleep.
void QuiesceWorkers() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (g_workersInArenas.load(std::memory_order_acquire) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Whether the control group `path` (relative to the group file system `root`), or one above it, caps its
// number of tasks.
bool GroupCapsTasks(const std::string& root, std::string path) {
  for (;;) {
    if (FILE* file = std::fopen((root + path + "/pids.max").c_str(), "r")) {
      char text[32] = {};
      const bool capped = std::fgets(text, sizeof text, file) != nullptr && std::strncmp(text, "max", 3) != 0;
      std::fclose(file);
      if (capped) return true;
    }
    const std::size_t parent = path.find_last_of('/');
    if (path == "/" || parent == std::string::npos) return false;
    path.erase(parent);
  }
}

// Whether a limit this process can see may keep threads from starting: an address-space limit, a limit on
// processes (it binds an unprivileged user only), or a task cap of its control group (a container, a batch
// system). Only then are threads probed before the scheduler may use them.
bool ThreadStartsMayFail() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  if (geteuid() != 0 && getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  FILE* groups = std::fopen("/proc/self/cgroup", "r");
  if (groups == nullptr) return false;
  bool capped = false;
  char line[4096];
  while (!capped && std::fgets(line, sizeof line, groups) != nullptr) {
    // "0::/path" (one unified hierarchy) or "4:pids:/path" (the task controller's own hierarchy).
    std::string entry(line);
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    const std::string path = entry.substr(second + 1);
    if (controllers.empty()) capped = GroupCapsTasks("/sys/fs/cgroup", path);
    if (controllers == "pids") capped = GroupCapsTasks("/sys/fs/cgroup/pids", path);
  }
  std::fclose(groups);
  return capped;
}

// A probe thread: it waits for the prober to let go of `hold`, so that every probe thread exists at once.
void* HoldUntilReleased(void* hold) {
  static_cast<std::mutex*>(hold)->lock();
  static_cast<std::mutex*>(hold)->unlock();
  return nullptr;
}

#if defined(__SANITIZE_THREAD__)
#define TAVRO_NOT_INSTRUMENTED __attribute__((no_sanitize("thread")))
#else
#define TAVRO_NOT_INSTRUMENTED
#endif

// One task per index of 0 .. count-1 (grain 1, never merged or split by the scheduler) on `arena`, each
// calling task(range) for its one-index range: which thread runs an index may change from run to run, what
// the index computes does not.
//
// ThreadSanitizer and the scheduler: the scheduler hands its tasks from thread to thread inside its own
// library, which is not instrumented, and it recycles their memory, so ThreadSanitizer would take every read
// of a task's copy of the body for a race. The copy the scheduler makes holds only a pointer to the job on
// the caller's stack, copied and read outside the instrumentation; the job's two marks then say what is
// true: the caller's work before the loop comes before every index, and every index before the caller's work
// after it. There is no mark between two indices, so a race between them is still reported.
template <class Task>
void RunTasks(oneapi::tbb::task_arena& arena, std::int64_t count, const Task& task) {
  struct Job {
    const Task& task;
    void Before() {
#if defined(__SANITIZE_THREAD__)
      __tsan_release(&before);
#endif
    }
    char before = 0;
    char after = 0;
  };
  class Body {
   public:
    explicit Body(Job& job) : m_job(&job) {}
    TAVRO_NOT_INSTRUMENTED Body(const Body& other) : m_job(other.m_job) {}
    Body& operator=(const Body&) = delete;
    void operator()(const oneapi::tbb::blocked_range<std::int64_t>& range) const {
      Job& job = *JobOf();
#if defined(__SANITIZE_THREAD__)
      __tsan_acquire(&job.before);
      struct Done {
        Job& job;
        ~Done() { __tsan_release(&job.after); }
      } done{job};
#endif
      job.task(range);
    }

   private:
    TAVRO_NOT_INSTRUMENTED Job* JobOf() const { return m_job; }
    Job* m_job;
  };
  Job job{task};
  job.Before();
  arena.execute([&] {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::int64_t>(0, count, 1), Body(job),
                              oneapi::tbb::simple_partitioner());
  });
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&job.after);
#endif
}

// The scheduler's workers are started on demand by the library, and a worker that cannot be started there
// ends the process (a process limit on threads, an address-space limit met by the threads' stacks). So
// before the scheduler may use more workers, the threads it would add are started here first, with the
// stacks it gives them, all alive at once; only as many workers as did start are then allowed, and the first
// time that is fewer than asked a warning says so. Right after, while the room those threads had is still
// free, one short job makes the scheduler start its workers, which then stay for the process: no later loop
// starts a thread, so memory taken afterwards cannot make a start fail.
class Workers {
 public:
  // Threads (the calling one included) that a loop asking for `threads` may run on.
  std::int32_t Usable(std::int32_t threads) {
    threads = std::min(threads, kMaxThreads);
    const std::int32_t allowed = m_allowed.load(std::memory_order_acquire);
    if (threads <= allowed || m_limited.load(std::memory_order_acquire)) return std::min(threads, allowed);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (threads <= m_allowed.load(std::memory_order_relaxed) || m_limited.load(std::memory_order_relaxed))
      return std::min(threads, m_allowed.load(std::memory_order_relaxed));
    if (m_startLimit < 0 && !m_startsMayFail) {
      // Nothing this process can see would keep a thread from starting: the scheduler starts its workers
      // when first needed, and the run is spared the probe.
      LimitScheduler(threads);
      m_allowed.store(threads, std::memory_order_release);
      return threads;
    }
    if (m_stackSize == 0) {
      // Fixed before the scheduler starts its first worker, so the probe's stacks are its workers' stacks.
      m_stackSize = oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::thread_stack_size);
      m_stackControl =
          new oneapi::tbb::global_control(oneapi::tbb::global_control::thread_stack_size, m_stackSize);
    }
    // The scheduler's own records (the arena, its first use of its allocator) take room too: they are made
    // first, so the probe measures what is left for the threads. The scheduler refuses, with a line on
    // standard error, an arena larger than its limit, so the limit is raised before and lowered after.
    LimitScheduler(threads);
    oneapi::tbb::task_arena& arena = Arena(threads);
    arena.initialize();
    std::int32_t wanted = std::max(threads - 1 - m_alive, 0);
    wanted = static_cast<std::int32_t>(std::min<std::int64_t>(StackRoom(), wanted));
    int error = 0;
    std::int32_t workers = std::min(threads - 1, m_alive + Probe(wanted, error));
    if (m_startLimit >= 0 && workers > m_startLimit) {
      workers = m_startLimit;
      error = EAGAIN;
    }
    const std::int32_t started = 1 + workers;
    LimitScheduler(started);
    m_allowed.store(started, std::memory_order_release);
    if (started < threads) {
      m_limited.store(true, std::memory_order_release);
      const std::string why = error != 0 ? " could be started (" + std::string(std::strerror(error)) + ")"
                                         : " fit beside the data under the address-space limit";
      console::ListLine("Warning: only ", text::IntText(started), " of ", text::IntText(threads), " threads",
                        why, "; the run goes on with ", text::IntText(started));
    }
    if (started > 1) StartWorkers(arena, started);
    return std::min(threads, started);
  }

  // The scheduler's arena for loops asking for `threads` threads, made on first use and kept for the process.
  // Where fewer could start, the scheduler's limit keeps the loops on those that did.
  oneapi::tbb::task_arena& Arena(std::int32_t threads) {
    auto& slot = m_arenas[static_cast<std::size_t>(threads)];
    oneapi::tbb::task_arena* arena = slot.load(std::memory_order_acquire);
    if (arena == nullptr) {
      std::lock_guard<std::mutex> lock(m_arenaMutex);
      arena = slot.load(std::memory_order_relaxed);
      if (arena == nullptr) {
        // One slot for the caller, the others for the scheduler's workers.
        arena = new oneapi::tbb::task_arena(threads, 1);
        m_presence[static_cast<std::size_t>(threads)] = new Presence(*arena);
        slot.store(arena, std::memory_order_release);
      }
    }
    return *arena;
  }

  void LimitStarts(std::int32_t threads) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startLimit = threads;
    m_limited.store(false, std::memory_order_relaxed);
    m_allowed.store(1, std::memory_order_release);
  }

 private:
  // Under an address-space limit (ulimit -v) every thread's stack counts against it, reserved whole, and it
  // is the data that must fit: new threads may take at most half of the room left. The number of further
  // stacks that fit in that half, or a very large number without a limit.
  //
  // Each thread's first allocation would also reserve a heap of its own, 64 MB of address space where that
  // much is left, which under such a limit takes the room of the data and of the next threads' stacks: there
  // the threads share the main heap instead (the loops allocate little, so sharing it costs nothing
  // measurable).
  std::int64_t StackRoom() const {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxThreads;
    mallopt(M_ARENA_MAX, 1);
    std::int64_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%" SCNd64, &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const std::int64_t used = pages * sysconf(_SC_PAGESIZE);
    const std::int64_t left = static_cast<std::int64_t>(limit.rlim_cur) - used;
    const auto perThread = static_cast<std::int64_t>(m_stackSize) + sysconf(_SC_PAGESIZE);
    return left <= 0 ? 0 : left / 2 / perThread;
  }

  // Starts up to `wanted` threads that all live at once, then lets them end. Returns how many started, and
  // in `error` why the next one did not.
  std::int32_t Probe(std::int32_t wanted, int& error) {
    if (wanted <= 0) return 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
      error = EAGAIN;
      return 0;
    }
    pthread_attr_setstacksize(&attributes, m_stackSize);
    std::mutex hold;
    hold.lock();
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(wanted));
    while (static_cast<std::int32_t>(started.size()) < wanted) {
      pthread_t thread;
      error = pthread_create(&thread, &attributes, HoldUntilReleased, &hold);
      if (error != 0) break;
      started.push_back(thread);
    }
    hold.unlock();
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return static_cast<std::int32_t>(started.size());
  }

  // Lets the scheduler use `threads` threads in all (its workers and one caller). Its own default is the
  // processor count, too low when more threads are asked for, so it is always set.
  void LimitScheduler(std::int32_t threads) {
    // The active limit is the lowest of the live controls: the old one goes before the new one comes.
    delete std::exchange(m_parallelismControl, nullptr);
    m_parallelismControl = new oneapi::tbb::global_control(
        oneapi::tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  }

  // A job of one task per thread in which every task waits, asleep, until all of them run, each on its own
  // thread, so the scheduler starts every worker it may use now. The wait is bounded: a worker busy in
  // another caller's loop is not waited for.
  void StartWorkers(oneapi::tbb::task_arena& arena, std::int32_t threads) {
    std::mutex mutex;
    std::condition_variable allThere;
    std::int32_t running = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    RunTasks(arena, threads, [&](const oneapi::tbb::blocked_range<std::int64_t>&) {
      std::unique_lock<std::mutex> lock(mutex);
      if (++running == threads) allThere.notify_all();
      allThere.wait_until(lock, deadline, [&] { return running >= threads; });
    });
    m_alive = std::max(m_alive, running - 1);
  }

  std::mutex m_mutex;  // one probe at a time
  std::mutex m_arenaMutex;
  std::atomic<std::int32_t> m_allowed{1};
  std::atomic<bool> m_limited{false};
  std::int32_t m_alive = 0;        // the scheduler's workers known to be running (they never end)
  std::int32_t m_startLimit = -1;  // the bound set by tests, or -1
  const bool m_startsMayFail = ThreadStartsMayFail();
  std::size_t m_stackSize = 0;
  // The controls and the arenas live as long as the process: the scheduler's state ends after every static
  // object, and a forked child, whose copies name workers it does not have, must not tear them down.
  oneapi::tbb::global_control* m_stackControl = nullptr;
  oneapi::tbb::global_control* m_parallelismControl = nullptr;
  std::array<std::atomic<oneapi::tbb::task_arena*>, kMaxThreads + 1> m_arenas{};
  std::array<Presence*, kMaxThreads + 1> m_presence{};  // each arena's observer
};

Workers& TheWorkers() {
  // Never destroyed, for the reason given beside its members.
  static Workers* const workers = [] {
    pthread_atfork(QuiesceWorkers, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
    return new Workers();
  }();
  return *workers;
}

// True on a thread while it runs a loop's body: a loop started there runs on that thread alone.
thread_local bool t_insideBody = false;

class InsideBody {
 public:
  InsideBody() : m_previous(std::exchange(t_insideBody, true)) {}
  ~InsideBody() { t_insideBody = m_previous; }
  InsideBody(const InsideBody&) = delete;
  InsideBody& operator=(const InsideBody&) = delete;

 private:
  bool m_previous;
};

// The error a loop hands to its caller: that of the lowest index that failed, which is the one a run on one
// thread meets first, so the stop a user sees does not depend on the thread count. Indices above a failed one
// are skipped, those below still run (one of them may fail too and take its place).
class FirstError {
 public:
  explicit FirstError(std::int64_t count) : m_index(count) {}

  bool Skips(std::int64_t k) const { return k > m_index.load(std::memory_order_relaxed); }

  void Record(std::int64_t k, std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (k < m_index.load(std::memory_order_relaxed)) {
      m_error = std::move(error);
      m_index.store(k, std::memory_order_relaxed);
    }
  }

  void Rethrow() {
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

 private:
  std::mutex m_mutex;
  std::atomic<std::int64_t> m_index;
  std::exception_ptr m_error;
};

void RunSerially(std::int64_t count, const std::function<void(std::int64_t)>& body) {
  const InsideBody inside;
  for (std::int64_t k = 0; k < count; ++k) body(k);
}

}  // namespace

std::int32_t DefaultParallelThreads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && value >= 1) return static_cast<std::int32_t>(std::min<long>(value, kMaxThreads));
  }
  return ProcessorsAllowed();
}

std::int32_t ParallelThreads() {
  const std::int32_t set = g_threads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  static const std::int32_t defaultThreads = DefaultParallelThreads();
  return defaultThreads;
}

void SetParallelThreads(std::int32_t threads) {
  g_threads.store(threads > 0 ? std::min(threads, kMaxThreads) : 0, std::memory_order_relaxed);
}

void LimitThreadStartsForTesting(std::int32_t threads) { TheWorkers().LimitStarts(threads); }

void ParallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body, std::int32_t threads) {
  if (count <= 0) return;
  if (threads <= 1 || count == 1 || t_insideBody || g_forked.load(std::memory_order_relaxed)) {
    RunSerially(count, body);
    return;
  }
  Workers& workers = TheWorkers();
  // The threads are made ready for the whole count asked for, not for this loop's few indices, so a run
  // starts its workers once; and the loop runs on the arena of that count even when it has fewer indices
  // (they bound how many threads get work): an arena per index count would move the workers from one arena
  // to the next between loops of different lengths, which costs more than a short loop itself.
  threads = workers.Usable(threads);
  if (threads <= 1) {
    RunSerially(count, body);
    return;
  }
  FirstError error(count);
  RunTasks(workers.Arena(threads), count, [&](const oneapi::tbb::blocked_range<std::int64_t>& range) {
    const InsideBody inside;
    for (std::int64_t k = range.begin(); k != range.end(); ++k) {
      if (error.Skips(k)) continue;
      try {
        body(k);
      } catch (...) {
        error.Record(k, std::current_exception());
      }
    }
  });
  error.Rethrow();
}

void ParallelCopy(char* to, const char* from, std::size_t size) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  const auto pieces = static_cast<std::int64_t>((size + kPiece - 1) / kPiece);
  ParallelRanges(0, pieces - 1, std::int64_t{ParallelThreads()} * 4, 1,
                 [&](std::int64_t first, std::int64_t last) {
                   const auto begin = static_cast<std::size_t>(first * kPiece);
                   const std::size_t end = std::min(size, static_cast<std::size_t>((last + 1) * kPiece));
                   std::memcpy(to + begin, from + begin, end - begin);
                 });
}

}  // namespace tavro::platform
