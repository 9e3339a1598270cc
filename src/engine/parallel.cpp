#include "engine/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#if __has_include(<pthread.h>)
#include <pthread.h>
#endif

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lirn_gui_lib::engine {

namespace {

std::atomic<unsigned> g_width_set{0};  // 0: one thread per free core

// Threads of the pool inside a loop right now: they are counted among the system's runnable
// tasks, and are this process's own, not another program's.
std::atomic<unsigned> g_helpers_running{0};

// Asked once: the library reads a system file for it on every call.
unsigned online_cores() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

// Linux keeps the count of runnable tasks on the whole machine in /proc/loadavg's fourth field
// ("running/total"): the one instant figure, where the load averages trail by a minute.
// -1 where it cannot be read.
long runnable_tasks() {
#if defined(__linux__)
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) {
    return -1;
  }
  text[n] = '\0';
  int spaces = 0;
  const char* p = text;
  for (; *p != '\0' && spaces < 3; ++p) {
    spaces += *p == ' ' ? 1 : 0;
  }
  long running = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    running = running * 10 + (*p - '0');
    digits = true;
  }
  return digits && *p == '/' ? running : -1;
#else
  return -1;
#endif
}

// Asked anew at most this often: a loop's width need not follow the machine closer than that,
// and a merge runs dozens of small loops in a row.
constexpr auto k_free_cores_kept = std::chrono::milliseconds(20);

unsigned free_cores() {
  static std::atomic<std::int64_t> asked_at{std::numeric_limits<std::int64_t>::min()};
  static std::atomic<unsigned> kept{0};
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::int64_t kept_for = std::chrono::steady_clock::duration(k_free_cores_kept).count();
  const std::int64_t then = asked_at.load(std::memory_order_relaxed);
  if (kept.load(std::memory_order_relaxed) != 0 && now - then < kept_for) {
    return kept.load(std::memory_order_relaxed);
  }
  const unsigned usable = usable_cores();
  unsigned free = usable;
  const long running = runnable_tasks();
  if (running > 0) {
    const long ours = 1 + static_cast<long>(g_helpers_running.load(std::memory_order_relaxed));
    // Other programs' tasks spread over every core; only their share of ours takes from us.
    const long others = std::max(0L, running - ours) * static_cast<long>(usable) /
                        static_cast<long>(std::max(usable, online_cores()));
    // Never below half the cores: the scheduler shares a busy core evenly among the threads
    // that want it, so a process that stepped back further would only get less than its share
    // (one thread per free core made a save 1.4 times as slow at a load of 10).
    const long floor = (static_cast<long>(usable) + 1) / 2;
    free = static_cast<unsigned>(std::clamp<long>(static_cast<long>(usable) - others, floor, usable));
  }
  kept.store(free, std::memory_order_relaxed);
  asked_at.store(now, std::memory_order_relaxed);
  return free;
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
      g_helpers_running.fetch_add(1, std::memory_order_relaxed);
      job->run();
      g_helpers_running.fetch_sub(1, std::memory_order_relaxed);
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
  return set != 0 ? set : free_cores();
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

void give_back_free_memory() {
#if defined(__linux__) && defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace lirn_gui_lib::engine
