// The helpers that spread work over threads: memory running out in any piece of work, on any
// thread, reaches the caller as the exception once every thread is done, and never ends the
// program (a thread left unjoined, or an exception leaving a thread, would).
#include "engine/parallel.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <functional>
#include <new>

#include "engine/repo/parallel.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;

TEST(Parallel, MemoryRunningOutReachesTheCallerAfterEveryCallReturned) {
  const struct {
    const char* helper;
    std::function<void(std::size_t, const std::function<void(std::size_t)>&)> run;
  } helpers[] = {
      {"parallel_for", [](std::size_t count, const std::function<void(std::size_t)>& work) {
         engine::parallel_for(count, [&](std::size_t i) {
           work(i);
           return true;
         });
       }},
      {"for_each_index", [](std::size_t count, const std::function<void(std::size_t)>& work) {
         engine::repo::parallel::for_each_index(count, 1, work);
       }},
  };
  // Which calls fail: every one (so the calling thread and the helpers all throw), or the last.
  const struct {
    const char* which;
    std::function<bool(std::size_t)> fails;
  } failures[] = {
      {"every call", [](std::size_t) { return true; }},
      {"the last call", [](std::size_t i) { return i == 999; }},
  };
  for (const auto& h : helpers) {
    for (const auto& f : failures) {
      SCOPED_TRACE(std::string(h.helper) + ", " + f.which);
      std::atomic<int> running{0};
      std::atomic<int> calls{0};
      bool thrown = false;
      try {
        h.run(1000, [&](std::size_t i) {
          ++running;
          ++calls;
          const bool fail = f.fails(i);
          --running;
          if (fail) {
            throw std::bad_alloc();
          }
        });
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      EXPECT_TRUE(thrown);
      EXPECT_EQ(running.load(), 0);
      EXPECT_GE(calls.load(), 1);
    }
  }
}

TEST(Parallel, RunOnThreadsRunsEveryLoopAndRethrowsTheFirstFailure) {
  std::atomic<int> runs{0};
  engine::run_on_threads(3, [&] { ++runs; });
  EXPECT_EQ(runs.load(), 4);
  runs = 0;
  EXPECT_THROW(engine::run_on_threads(3,
                                      [&] {
                                        ++runs;
                                        throw std::bad_alloc();
                                      }),
               std::bad_alloc);
  EXPECT_EQ(runs.load(), 4);
}

TEST(Parallel, LoopAfterLoopRunsOnTheSameThreads) {
  const engine::ParallelWidth width(4);
  std::mutex mutex;
  std::set<pid_t> threads;
  for (int loop = 0; loop < 20; ++loop) {
    engine::parallel_for(8, [&](std::size_t) {
      {
        const std::lock_guard<std::mutex> guard(mutex);
        threads.insert(::gettid());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    });
  }
  // Threads started anew for each loop would each bring an id of their own.
  EXPECT_GE(threads.size(), 2u);
  EXPECT_LE(threads.size(), std::thread::hardware_concurrency() + 1);
}

TEST(Parallel, AChildOfForkRunsLoopsOnThreadsOfItsOwn) {
  std::atomic<int> runs{0};
  engine::run_on_threads(3, [&] { ++runs; });
  // The helpers are back waiting for work when the process forks: the child has none of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    runs = 0;
    engine::run_on_threads(3, [&] { ++runs; });
    engine::parallel_for(16, [&](std::size_t) {
      ++runs;
      return true;
    });
    ::_exit(runs.load() == 20 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child's loops never ended";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process allowed fewer cores than the machine has (a container, taskset) spreads its loops
// over those alone.
TEST(Parallel, LoopsTakeNoMoreThreadsThanTheCoresTheProcessMayUse) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      cores.push_back(cpu);
    }
  }
  EXPECT_EQ(engine::usable_cores(), cores.size());
  for (const std::size_t allowed : {std::size_t{1}, std::size_t{2}, cores.size()}) {
    if (allowed > cores.size()) {
      continue;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(20);
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < allowed; ++i) {
        CPU_SET(cores[i], &some);
      }
      if (::sched_setaffinity(0, sizeof some, &some) != 0) {
        ::_exit(2);
      }
      std::mutex mutex;
      std::set<pid_t> threads;
      engine::parallel_for(256, [&](std::size_t) {
        const std::lock_guard<std::mutex> guard(mutex);
        threads.insert(::gettid());
        return true;
      });
      const unsigned width = engine::parallel_width();
      const bool ok = engine::usable_cores() == allowed && width == allowed && threads.size() <= allowed;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "allowed " << allowed << " of " << cores.size() << " cores";
  }
}

}  // namespace
