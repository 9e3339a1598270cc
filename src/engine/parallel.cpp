#include "engine/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lirn_gui_lib::engine {

namespace {

std::atomic<unsigned> g_width_set{0};  // 0: one thread per core

}  // namespace

unsigned parallel_width() {
  const unsigned set = g_width_set.load(std::memory_order_relaxed);
  return set != 0 ? set : std::max(1u, std::thread::hardware_concurrency());
}

ParallelWidth::ParallelWidth(unsigned width) : m_before(g_width_set.exchange(std::max(1u, width))) {}

ParallelWidth::~ParallelWidth() { g_width_set.store(m_before); }

void run_on_threads(std::size_t helpers, const std::function<void()>& loop) {
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto guarded = [&] {
    try {
      loop();
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_mutex);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      threads.emplace_back(guarded);
    }
  } catch (...) {
    // No more threads (or no room to keep them): the ones started and this one do the work.
  }
  guarded();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void parallel_for(std::size_t count, const std::function<bool(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto work = [&] {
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
  run_on_threads(helpers, work);
}

void give_back_free_memory() {
#if defined(__linux__) && defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace lirn_gui_lib::engine
