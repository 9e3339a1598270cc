// Small helpers for spreading one operation's independent pieces over a few threads. An exception
// of a worker reaches the caller, never ends the process.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::engine::repo::parallel {

// Runs work on its own thread when one can be started, otherwise at once; get() waits for it.
template <typename T>
class Beside {
 public:
  template <typename F>
  explicit Beside(F work) {
    try {
      m_future = std::async(std::launch::async, work);  // a copy: work must still be callable below
    } catch (const std::system_error&) {
      m_value.emplace(work());
    }
  }
  T get() { return m_value ? std::move(*m_value) : m_future.get(); }

 private:
  std::future<T> m_future;
  std::optional<T> m_value;
};

inline unsigned worker_count() { return std::min(16u, parallel_width()); }

// Calls work(i) for every i below count on up to worker_count() threads (the caller's included).
// An exception thrown by work stops the handing out of indices and is rethrown here once every
// thread has finished.
inline void for_each_index(std::size_t count, std::size_t min_per_thread, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto loop = [&]() {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        next.store(count);
        throw;
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(worker_count(), std::max<std::size_t>(1, count / min_per_thread));
  run_on_threads(threads - 1, loop);
}

}  // namespace lirn_gui_lib::engine::repo::parallel
