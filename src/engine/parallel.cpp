#include "engine/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <cstdlib>
#include <thread>

#if __has_include(<pthread.h>)
#include <pthread.h>
#endif

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lirn_gui_lib::engine {

namespace {

std::atomic<unsigned> g_width_set{0};  // 0: one thread per core the process may use

// Asked once: the library reads a system file for it on every call.
unsigned online_cores() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

// One call's loop, offered to the pool's threads.
struct Job {
  const std::function<void()>* loop = nullptr;
  std::size_t wanted = 0;   // helpers still to take it
  std::size_t running = 0;  // helpers inside the loop
  std::mutex failure_mutex;
  std::exception_ptr failure;

  void run() noexcept {
    try {
      (*loop)();
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_mutex);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  }
};

// Room each pool thread's allocator pool takes at its start (reserve_thread_heap): a walk of a
// version's folders keeps a few MiB of trees per thread.
constexpr std::size_t k_thread_heap = 8u << 20;

// Threads kept for the life of the process: a merge spreads a dozen small loops over the cores
// one after another (a depth of folders at a time, say), and starting threads for each costs
// more than the work; kept threads also keep their allocator arenas and inflaters warm. A
// thread takes any open job; the pool grows only when no thread is free for a job's helpers,
// so a loop inside a loop never waits for a thread that is busy with the outer one.
class Pool {
 public:
  static Pool& instance() {
    static const bool made = [] {
      g_pool.store(new Pool());  // never destroyed: its threads may outlive main
#if __has_include(<pthread.h>)
      // A child of fork has none of the parent's threads, and the pool's lock may have been
      // held by one of them: the child starts from a pool of its own.
      ::pthread_atfork(nullptr, nullptr, [] { g_pool.store(new Pool()); });
#endif
      return true;
    }();
    (void)made;
    return *g_pool.load();
  }

  // Runs job.loop on the calling thread and on up to `helpers` threads of the pool. With
  // `every_helper`, returns once each of them has run it; otherwise a helper that has not yet
  // taken the job when the calling thread's run returns no longer does (the loop then has
  // nothing left to hand out anyway).
  void run(Job& job, std::size_t helpers, bool every_helper) {
    if (helpers > 0) {
      std::unique_lock lock(m_mutex);
      job.wanted = helpers;
      m_open.push_back(&job);
      m_wanted += helpers;
      while (m_wanted > m_idle + m_starting) {
        try {
          std::thread(&Pool::serve, this).detach();
          ++m_starting;
        } catch (...) {
          // No more threads: the job is done with the ones there are.
          const std::size_t missing = std::min(job.wanted, m_wanted - m_idle - m_starting);
          job.wanted -= missing;
          m_wanted -= missing;
          break;
        }
      }
      if (job.wanted == 0) {
        m_open.remove(&job);
      }
      const std::size_t to_wake = job.wanted;
      lock.unlock();
      for (std::size_t i = 0; i < to_wake; ++i) {
        m_work.notify_one();
      }
    }
    job.run();
    if (helpers == 0) {
      return;
    }
    std::unique_lock lock(m_mutex);
    if (!every_helper && job.wanted > 0) {
      m_wanted -= job.wanted;
      job.wanted = 0;
      m_open.remove(&job);
    }
    m_done.wait(lock, [&job] { return job.wanted == 0 && job.running == 0; });
  }

 private:
  Pool() = default;

  void serve() {
    reserve_thread_heap(k_thread_heap);
    std::unique_lock lock(m_mutex);
    --m_starting;
    for (;;) {
      ++m_idle;
      m_work.wait(lock, [this] { return !m_open.empty(); });
      --m_idle;
      Job* job = m_open.front();
      --m_wanted;
      if (--job->wanted == 0) {
        m_open.pop_front();
      }
      ++job->running;
      lock.unlock();
      job->run();
      lock.lock();
      if (--job->running == 0 && job->wanted == 0) {
        m_done.notify_all();
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::list<Job*> m_open;      // jobs that want more helpers, oldest first
  std::size_t m_wanted = 0;    // helpers the open jobs want in all
  std::size_t m_idle = 0;      // threads waiting for a job
  std::size_t m_starting = 0;  // threads started that have not yet waited

  static std::atomic<Pool*> g_pool;
};

std::atomic<Pool*> Pool::g_pool{nullptr};

void run_loop(std::size_t helpers, const std::function<void()>& loop, bool every_helper) {
  Job job;
  job.loop = &loop;
  Pool::instance().run(job, helpers, every_helper);
  if (job.failure) {
    std::rethrow_exception(job.failure);
  }
}

}  // namespace

unsigned usable_cores() {
#if defined(__linux__)
  // The library's count is of the machine's cores, whatever the process was confined to (a
  // container's or taskset's cores): threads beyond those would only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
#endif
  return online_cores();
}

unsigned parallel_width() {
  const unsigned set = g_width_set.load(std::memory_order_relaxed);
  return set != 0 ? set : usable_cores();
}

ParallelWidth::ParallelWidth(unsigned width) : m_before(g_width_set.exchange(std::max(1u, width))) {}

ParallelWidth::~ParallelWidth() { g_width_set.store(m_before); }

void run_on_threads(std::size_t helpers, const std::function<void()>& loop) {
  run_loop(helpers, loop, /*every_helper=*/true);
}

void parallel_for(std::size_t count, const std::function<bool(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const std::function<void()> work = [&] {
    while (!stopped.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) {
        return;
      }
      bool go_on = false;
      try {
        go_on = body(i);
      } catch (...) {
        stopped.store(true, std::memory_order_relaxed);
        throw;
      }
      if (!go_on) {
        stopped.store(true, std::memory_order_relaxed);
      }
    }
  };
  const std::size_t helpers = std::min<std::size_t>(parallel_width(), count) - (count > 0 ? 1 : 0);
  run_loop(helpers, work, /*every_helper=*/false);
}

void reserve_thread_heap(std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
  // Taken and freed at once: the pool keeps the room (it hands memory back only past the trim
  // threshold the program sets). Volatile, so that the pair is not left out as doing nothing.
  void* volatile room = std::malloc(bytes);
  std::free(room);
#else
  (void)bytes;
#endif
}

void give_back_free_memory() {
#if defined(__linux__) && defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace lirn_gui_lib::engine
