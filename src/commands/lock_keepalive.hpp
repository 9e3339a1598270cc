// Keeps a held repository lock from turning stale while a long run holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace lirn_gui_lib::commands {

// Waiters break a lock whose file has not been modified for 60 s, whoever holds it. A run that
// may take longer (walking a large store) refreshes the file's modification time from a helper
// thread, so the lock it relies on cannot be broken under it. Construct only while holding the
// lock; the thread stops when this object is destroyed.
class LockKeepAlive {
 public:
  static constexpr std::chrono::milliseconds k_default_interval{10'000};

  explicit LockKeepAlive(std::filesystem::path lock_file,
                         std::chrono::milliseconds interval = k_default_interval);
  ~LockKeepAlive();
  LockKeepAlive(const LockKeepAlive&) = delete;
  LockKeepAlive& operator=(const LockKeepAlive&) = delete;

  // True while the lock file still holds what it held when this object was made: no waiter
  // broke it and nobody took it since.
  bool still_held() const;

 private:
  void run();

  std::filesystem::path m_lock_file;
  std::chrono::milliseconds m_interval;
  std::string m_content;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace lirn_gui_lib::commands
