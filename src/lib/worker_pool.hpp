// A plain pool of blocking worker threads for the longer commands, and the one wall where an
// exception that escaped a command turns into a failure the caller can answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirn_gui_lib::lib {

// Runs job; if it throws, calls on_abort with a text naming what was thrown instead. Nothing
// escapes: an exception thrown by on_abort itself is dropped, since there is no one left to tell.
void run_guarded(const std::function<void()>& job,
                 const std::function<void(const std::string& what)>& on_abort) noexcept;

class WorkerPool {
 public:
  using Job = std::function<void()>;
  using Abort = std::function<void(const std::string& what)>;

  // Threads are started when work arrives and no thread is idle, up to max_threads (at least 1),
  // so a few long commands never hold back a short one while the limit is not reached.
  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();  // shut_down()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues job; any thread may call. After shut_down the job runs on the calling thread, so it
  // is never lost.
  void post(Job job, Abort on_abort);
  // Runs every queued job to its end, then joins the threads. Idempotent.
  void shut_down();

 private:
  struct Task {
    Job job;
    Abort on_abort;
  };
  void work();

  std::size_t m_max_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_queue;
  std::vector<std::thread> m_threads;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace lirn_gui_lib::lib
