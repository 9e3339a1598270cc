#include "lib/worker_pool.hpp"

#include <exception>
#include <typeinfo>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::lib {

namespace {

// What reserve_thread_heap lets a command thread's allocator pool grow by at once.
constexpr std::size_t k_command_heap = 8u << 20;

}  // namespace

void run_guarded(const std::function<void()>& job,
                 const std::function<void(const std::string& what)>& on_abort) noexcept {
  std::string what;
  try {
    job();
    return;
  } catch (const std::exception& e) {
    what = std::string(e.what()) + " (" + typeid(e).name() + ")";
  } catch (...) {
    what = "an unknown exception";
  }
  try {
    on_abort(what);
  } catch (...) {
    // Nothing is left that could report this: the reply's own destructor rejects the call.
  }
}

WorkerPool::WorkerPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() { shut_down(); }

void WorkerPool::post(Job job, Abort on_abort) {
  {
    std::unique_lock lock(m_mutex);
    if (!m_stopping) {
      m_queue.push_back(Task{std::move(job), std::move(on_abort)});
      if (m_idle < m_queue.size() && m_threads.size() < m_max_threads) {
        try {
          m_threads.emplace_back([this] { work(); });
        } catch (...) {
          // No thread to be had now: a running one takes the job when it is free. With none at
          // all it runs here, so it is never left waiting for a thread that does not come.
          if (m_threads.empty()) {
            Task task = std::move(m_queue.back());
            m_queue.pop_back();
            lock.unlock();
            run_guarded(task.job, task.on_abort);
            return;
          }
        }
      }
      lock.unlock();
      m_wake.notify_one();
      return;
    }
  }
  run_guarded(job, on_abort);
}

void WorkerPool::work() {
  // A command's own allocations (the records of a merge, say) are made on this thread.
  engine::reserve_thread_heap(k_command_heap);
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_queue.empty()) {
      return;  // stopping and nothing left
    }
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    run_guarded(task.job, task.on_abort);
    task = Task{};  // release what the job captured before waiting again
    lock.lock();
  }
}

void WorkerPool::shut_down() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    threads.swap(m_threads);
  }
  m_wake.notify_all();
  for (auto& thread : threads) {
    thread.join();
  }
}

}  // namespace lirn_gui_lib::lib
