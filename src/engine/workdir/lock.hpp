// The repository lock: `.lirn/lock`, created exclusively, serialises the operations that change a
// repository across threads and processes. Use RepoLock; the free functions are its parts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/fd.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::lock {

namespace fs = std::filesystem;

// The waits of the lock. Tests shorten them; everything else uses the defaults.
struct LockTiming {
  // Total wait for a held lock, measured on a monotonic clock from the call.
  std::chrono::milliseconds wait_limit{10'000};
  std::chrono::milliseconds retry_pause{200};
  // A lock file not modified for longer than this belongs to a holder that is gone.
  std::chrono::milliseconds stale_after{60'000};
  // A holder touches its file this often, well inside stale_after, so a long operation keeps it.
  std::chrono::milliseconds refresh_every{15'000};
};

// Proof that this holder created the current lock file: the descriptor of the file it created
// (which identifies it even after someone else replaced the path) and the content it wrote.
// Move-only; owning one does not by itself release anything.
class LockOwnership {
 public:
  LockOwnership(Fd fd, std::string content, dev_t dev, ino_t ino)
      : m_fd(std::move(fd)), m_content(std::move(content)), m_dev(dev), m_ino(ino) {}

  int fd() const { return m_fd.get(); }
  const std::string& content() const { return m_content; }
  dev_t dev() const { return m_dev; }
  ino_t ino() const { return m_ino; }

 private:
  Fd m_fd;
  std::string m_content;
  dev_t m_dev;
  ino_t m_ino;
};

fs::path lock_path(const fs::path& root);

// The text the lock file holds: "{pid}\n{milliseconds since the epoch}" (0 before the epoch),
// then the host name, the boot id and the process's start time, a line each, with no final line end.
// Only the first two lines were written by earlier versions; the text stays informational except
// for telling whether a holder on this machine is gone.
std::string lock_content();

// Creates `.lirn/lock` exclusively. While another holder keeps a fresh lock, retries every
// retry_pause until wait_limit has passed, then fails with Locked. A stale lock (older than
// stale_after, dated in the future, or written by a process of this machine that no longer runs
// or before this machine's last boot) is removed only while it is still the very file that was
// judged stale, so two waiters can never both break it and both hold the lock. Every path,
// including a stale entry that cannot be removed, ends by the deadline. Other creation failures:
// Other "cannot create lock: IO error: ...".
Result<LockOwnership> acquire_lock(const fs::path& root, const LockTiming& timing = {});

// Removes `.lirn/lock` only when it is still the file `held` created with the content it wrote;
// a lock that was broken and taken by someone else is left alone. No lock file: success.
Status release_lock(const fs::path& root, LockOwnership held);

// Sets the held lock file's modification time to now, so it is not judged stale.
Status refresh_lock(const LockOwnership& held);

// A held repository lock. Released by the destructor (a release failure is dropped: the work's
// outcome is what the caller reports). While held, a background thread refreshes the file every
// refresh_every, so an operation longer than stale_after is not broken into.
class [[nodiscard]] RepoLock {
 public:
  static Result<RepoLock> acquire(const fs::path& root, const LockTiming& timing = {});

  RepoLock(RepoLock&&) noexcept;
  RepoLock& operator=(RepoLock&&) noexcept;
  RepoLock(const RepoLock&) = delete;
  RepoLock& operator=(const RepoLock&) = delete;
  ~RepoLock();

  // Releases now instead of at destruction; the failure, if any, is returned.
  Status release();

 private:
  struct Held;
  explicit RepoLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> m_held;
};

namespace test_hooks {
// For tests only: called on the waiting thread each time acquire_lock finds the lock held and is
// about to pause, so that a test can change the repository while a command waits. Null (the
// default) outside tests.
using LockWaitHook = void (*)(const fs::path& root);
void set_lock_wait_hook(LockWaitHook hook);
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::lock
