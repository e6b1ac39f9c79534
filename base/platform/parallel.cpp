#include "platform/parallel.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::platform {
namespace {

std::atomic<std::int32_t> g_threads{0};

std::int32_t DefaultThreads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && value >= 1) return static_cast<std::int32_t>(std::min<long>(value, 1024));
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? static_cast<std::int32_t>(std::min(processors, 1024u)) : 1;
}

// The workers, started on first use and stopped at exit. One job at a time: a job is a body, a count, the
// next index to hand out and the number of workers asked to help.
class Pool {
 public:
  ~Pool() {
    if (m_owner != 0 && getpid() != m_owner) {
      // A forked child ending: the workers are its parent's; their records are let go without a join (kept
      // in static storage, where a leak checker ending the child still finds them). The mutexes and
      // condition variables are copies that may count the parent's sleeping workers as waiters, which no
      // thread of this process will ever remove: destroying the condition variables as they are waits for
      // those waiters forever. Fresh objects are put in their place (ending the copies' lifetime without a
      // destructor), so the members' destructors that follow have nothing to wait for.
      alignas(std::vector<std::thread>) static unsigned char kept[sizeof(std::vector<std::thread>)];
      new (kept) std::vector<std::thread>(std::move(m_workers));
      new (&m_wake) std::condition_variable();
      new (&m_done) std::condition_variable();
      new (&m_mutex) std::mutex();
      new (&m_runMutex) std::mutex();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      ++m_generation;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
  }

  void Run(std::int64_t count, const std::function<void(std::int64_t)>& body, std::int32_t threads) {
    // A nested call runs serially on this thread. It is recognised before the run lock is touched: the
    // calling thread already holds that lock when the nested call comes from the job's own share of the work,
    // and locking a mutex one already holds, even with try_lock, is undefined.
    if (t_insideJob) {
      for (std::int64_t k = 0; k < count; ++k) body(k);
      return;
    }
    std::unique_lock<std::mutex> runLock(m_runMutex, std::try_to_lock);
    // A concurrent call runs serially on this thread, and so does one in a forked child (a death test), which
    // has the records of its parent's workers but none of the threads.
    if (runLock.owns_lock() && m_owner == 0) m_owner = getpid();
    if (!runLock.owns_lock() || getpid() != m_owner) {
      for (std::int64_t k = 0; k < count; ++k) body(k);
      return;
    }
    const auto helpers = static_cast<std::size_t>(std::min<std::int64_t>(threads, count) - 1);
    StartWorkers(helpers);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_body = &body;
      m_count = count;
      m_next.store(0, std::memory_order_relaxed);
      m_helpers = helpers;
      m_busy = helpers;
      m_error = nullptr;
      ++m_generation;
    }
    m_wake.notify_all();
    Work();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_body = nullptr;
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

 private:
  void StartWorkers(std::size_t wanted) {
    while (m_workers.size() < wanted) {
      const std::size_t index = m_workers.size();
      m_workers.emplace_back([this, index] { WorkerLoop(index); });
    }
  }

  // Hands out indices until none is left.
  void Work() {
    t_insideJob = true;
    for (;;) {
      const std::int64_t k = m_next.fetch_add(1, std::memory_order_relaxed);
      if (k >= m_count) break;
      // The exception is handed over only after its handler has ended on this thread: the handler's end
      // releases this thread's hold on the exception object, and publishing after it (under the mutex the
      // caller takes before it rethrows) orders everything this thread does with the object before the caller
      // uses or frees it.
      std::exception_ptr error;
      try {
        (*m_body)(k);
      } catch (...) {
        error = std::current_exception();
      }
      if (error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_error) m_error = std::move(error);
      }
    }
    t_insideJob = false;
  }

  void WorkerLoop(std::size_t index) {
    std::uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      seen = m_generation;
      // A worker started for the current job takes part in it.
      if (m_body != nullptr && index < m_helpers) seen = m_generation - 1;
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // m_stopping is tested on its own too: a worker whose thread first runs after the pool began to stop
        // (its start failed halfway, so no job ever counted on it) already holds the final generation and
        // would wait for another one forever, and the pool's destructor would wait for it.
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        seen = m_generation;
        if (m_stopping) return;
        if (index >= m_helpers || m_body == nullptr) continue;
      }
      Work();
      std::lock_guard<std::mutex> lock(m_mutex);
      if (--m_busy == 0) m_done.notify_one();
    }
  }

  static thread_local bool t_insideJob;

  pid_t m_owner = 0;  // the process whose workers these are

  std::mutex m_runMutex;  // one job at a time
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::vector<std::thread> m_workers;
  std::uint64_t m_generation = 0;
  bool m_stopping = false;
  const std::function<void(std::int64_t)>* m_body = nullptr;
  std::int64_t m_count = 0;
  std::atomic<std::int64_t> m_next{0};
  std::size_t m_helpers = 0;
  std::size_t m_busy = 0;
  std::exception_ptr m_error;
};

thread_local bool Pool::t_insideJob = false;

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

std::int32_t ParallelThreads() {
  const std::int32_t set = g_threads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  static const std::int32_t defaultThreads = DefaultThreads();
  return defaultThreads;
}

void SetParallelThreads(std::int32_t threads) {
  g_threads.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

void ParallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body, std::int32_t threads) {
  if (count <= 0) return;
  if (threads <= 1 || count == 1) {
    for (std::int64_t k = 0; k < count; ++k) body(k);
    return;
  }
  ThePool().Run(count, body, threads);
}

}  // namespace tavro::platform
