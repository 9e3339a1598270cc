#include "engine/workdir/lock.hpp"

#include "engine/workdir/lock_holder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace lirn_gui_lib::engine::lock {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* k_locked_reason =
    "repository is locked by another lirn process. Delete .lirn/lock manually if sure.";

std::error_code last_error() { return {errno, std::generic_category()}; }

std::atomic<test_hooks::LockWaitHook> g_lock_wait_hook{nullptr};

LirnError cannot_create(const std::error_code& ec) {
  return LirnError::other("cannot create lock: " + LirnError::io(ec).message());
}

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  timespec mtime;
};

bool same_file(const struct stat& st, const FileIdentity& id) {
  return st.st_dev == id.dev && st.st_ino == id.ino && st.st_mtim.tv_sec == id.mtime.tv_sec &&
         st.st_mtim.tv_nsec == id.mtime.tv_nsec;
}

bool is_stale(const timespec& mtime, std::chrono::milliseconds stale_after) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const __int128 mtime_ns = static_cast<__int128>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec;
  if (mtime_ns > now_ns) {
    return true;  // dated in the future: the clock was wrong when it was written
  }
  const __int128 limit = static_cast<__int128>(stale_after.count()) * 1'000'000;
  return now_ns - mtime_ns > limit;
}

// Serialises removals of the lock path between processes and threads. flock on the repository
// folder is released by the kernel when its holder dies, so it can never go stale itself; it is
// held only for a stat and an unlink.
class RemovalGuard {
 public:
  static std::optional<RemovalGuard> take(const fs::path& lirn_dir, SteadyClock::time_point deadline) {
    Fd dir(::open(lirn_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
      return std::nullopt;
    }
    while (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        return std::nullopt;
      }
      if (SteadyClock::now() >= deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return RemovalGuard(std::move(dir));
  }

 private:
  explicit RemovalGuard(Fd dir) : m_dir(std::move(dir)) {}
  Fd m_dir;  // closing it drops the flock
};

enum class BreakOutcome { Removed, Gone, Changed, Failed };

// Removes the lock file only if it is still the file judged stale (same inode, same time).
BreakOutcome break_stale_lock(const fs::path& root, const FileIdentity& judged,
                              SteadyClock::time_point deadline) {
  const fs::path path = lock_path(root);
  auto guard = RemovalGuard::take(path.parent_path(), deadline);
  if (!guard) {
    return BreakOutcome::Failed;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? BreakOutcome::Gone : BreakOutcome::Failed;
  }
  if (!same_file(st, judged)) {
    return BreakOutcome::Changed;
  }
  return ::unlink(path.c_str()) == 0 ? BreakOutcome::Removed : BreakOutcome::Failed;
}

Result<std::string> read_small_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    return LirnError::io(last_error());
  }
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(last_error());
    }
    if (n == 0 || out.size() > 4096) {
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Whether the holder named in the lock file `judged` is known to be gone. The text is read from the
// very file that was looked at, so a lock replaced in between is never judged by another's text.
bool holder_is_gone(const fs::path& path, const struct stat& judged) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != judged.st_dev || st.st_ino != judged.st_ino) {
    return false;
  }
  char buf[1024];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf + size, sizeof buf - size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0 || (size += static_cast<std::size_t>(n)) == sizeof buf) {
      break;
    }
  }
  return judge_holder(std::string_view(buf, size)) == HolderState::Gone;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LirnError::io(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// What creating the lock file gave: its descriptor, or the reason nothing was created.
struct Created {
  Fd fd;
  int error = 0;                         // errno when nothing was created (EEXIST: a lock stands)
  std::optional<LirnError> not_written;  // the text could not be written; nothing was left
};

// Creates the lock file exclusively with its whole text already in it, so that a holder killed at
// any instant leaves either no lock or one that names it (an empty lock could only age). The text
// goes into an unnamed file that then takes the lock's name; where the file system has no unnamed
// files, the file is created and then written.
Created create_lock_file(const fs::path& path, std::string_view content) {
  Created out;
  Fd unnamed(::open(path.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (unnamed.valid()) {
    if (Status written = write_all(unnamed.get(), content); !written) {
      out.not_written = written.error();
      return out;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      out.fd = std::move(unnamed);
      return out;
    }
    if (errno == EEXIST) {
      out.error = EEXIST;
      return out;
    }
    // No /proc, or a file system that cannot name the file: the plain way below says what holds.
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    out.error = errno;
    return out;
  }
  if (Status written = write_all(fd.get(), content); !written) {
    // Nobody else can have judged a file this new stale, so it is still ours to remove.
    ::unlink(path.c_str());
    out.not_written = written.error();
    return out;
  }
  out.fd = std::move(fd);
  return out;
}

}  // namespace

fs::path lock_path(const fs::path& root) { return root / ".lirn" / "lock"; }

std::string lock_content() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  const HolderFacts facts = this_process_facts();
  return std::to_string(::getpid()) + "\n" + std::to_string(ms < 0 ? 0 : ms) + "\n" + facts.host + "\n" +
         facts.boot_id + "\n" + facts.start;
}

Result<LockOwnership> acquire_lock(const fs::path& root, const LockTiming& timing) {
  const auto deadline = SteadyClock::now() + timing.wait_limit;
  const fs::path path = lock_path(root);
  int attempts_past_deadline = 0;
  for (;;) {
    std::string content = lock_content();
    Created created = create_lock_file(path, content);
    if (created.not_written) {
      return LirnError::other("cannot create lock: " + created.not_written->message());
    }
    if (created.fd.valid()) {
      struct stat st {};
      if (::fstat(created.fd.get(), &st) != 0) {
        const std::error_code ec = last_error();
        ::unlink(path.c_str());
        return cannot_create(ec);
      }
      return LockOwnership(std::move(created.fd), std::move(content), st.st_dev, st.st_ino);
    }
    if (created.error != EEXIST) {
      return cannot_create({created.error, std::generic_category()});
    }

    struct stat st {};
    bool pause = true;
    if (::lstat(path.c_str(), &st) != 0) {
      // The holder released between our attempt and this look: try again at once. Any other
      // failure leaves nothing we could safely identify and remove, so it waits like a held lock.
      pause = errno != ENOENT;
    } else if (!S_ISREG(st.st_mode) || is_stale(st.st_mtim, timing.stale_after) ||
               holder_is_gone(path, st)) {
      // A holder only ever creates a regular file: anything else there (a link left in the
      // repository folder, say) holds no lock, and only the entry itself is removed. A lock whose
      // holder died on this machine is stale at once: nobody is left to release it.
      const FileIdentity judged{st.st_dev, st.st_ino, st.st_mtim};
      const BreakOutcome outcome = break_stale_lock(root, judged, deadline);
      // A stale entry that cannot be removed (a folder, no permission) must not make us spin.
      pause = outcome == BreakOutcome::Failed;
    }
    if (!pause) {
      // A lock just broken (or gone) is tried once more even at the deadline; beyond that the
      // deadline holds here too, so a lock that keeps reappearing stale cannot make us spin.
      if (SteadyClock::now() >= deadline && ++attempts_past_deadline > 1) {
        return LirnError::locked(k_locked_reason);
      }
      continue;
    }
    if (SteadyClock::now() >= deadline) {
      return LirnError::locked(k_locked_reason);
    }
    if (const auto hook = g_lock_wait_hook.load(std::memory_order_relaxed)) {
      hook(root);
    }
    std::this_thread::sleep_for(timing.retry_pause);
  }
}

Status release_lock(const fs::path& root, LockOwnership held) {
  const fs::path path = lock_path(root);
  // Taken without a deadline worth speaking of: holders of the guard only stat and unlink.
  auto guard = RemovalGuard::take(path.parent_path(), SteadyClock::now() + std::chrono::seconds(10));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return {};  // already gone: nothing of ours to remove
  }
  if (st.st_dev != held.dev() || st.st_ino != held.ino()) {
    return {};  // broken and taken by someone else: theirs now
  }
  auto content = read_small_file(path);
  if (!content || *content != held.content()) {
    return {};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return LirnError::io(last_error());
  }
  return {};
}

Status refresh_lock(const LockOwnership& held) {
  if (::futimens(held.fd(), nullptr) != 0) {
    return LirnError::io(last_error());
  }
  return {};
}

// The refresher thread and the ownership live here, at a fixed address, so RepoLock can move.
struct RepoLock::Held {
  Held(fs::path root_in, LockOwnership ownership_in)
      : root(std::move(root_in)), ownership(std::move(ownership_in)) {}

  fs::path root;
  std::optional<LockOwnership> ownership;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread refresher;

  void stop_refresher() {
    {
      std::lock_guard<std::mutex> lk(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (refresher.joinable()) {
      refresher.join();
    }
  }
};

RepoLock::RepoLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
RepoLock::RepoLock(RepoLock&&) noexcept = default;

namespace {

// Releasing where nothing may be thrown: memory running out on the way leaves the lock file, which
// turns stale on its own, like any other failed release.
void release_quietly(RepoLock& lock) noexcept {
  try {
    (void)lock.release();
  } catch (...) {
  }
}

}  // namespace

RepoLock& RepoLock::operator=(RepoLock&& other) noexcept {
  if (this != &other) {
    release_quietly(*this);  // a release failure of the lock being replaced has nobody to report to
    m_held = std::move(other.m_held);
  }
  return *this;
}

RepoLock::~RepoLock() {
  // The work's outcome is what callers report; a failed release only leaves a file that turns
  // stale on its own.
  release_quietly(*this);
}

Result<RepoLock> RepoLock::acquire(const fs::path& root, const LockTiming& timing) {
  LIRN_ASSIGN_OR_RETURN(LockOwnership ownership, acquire_lock(root, timing));
  auto held = std::make_unique<Held>(root, std::move(ownership));
  Held* state = held.get();
  try {
    held->refresher = std::thread([state, every = timing.refresh_every] {
      std::unique_lock<std::mutex> lk(state->mutex);
      while (!state->wake.wait_for(lk, every, [state] { return state->stopping; })) {
        try {
          (void)refresh_lock(*state->ownership);  // a failed touch is retried at the next tick
        } catch (...) {
          // Memory ran out for the failure's text: the same, and nothing may leave this thread.
        }
      }
    });
  } catch (const std::system_error& e) {
    (void)release_lock(root, std::move(*held->ownership));
    return LirnError::other(std::string("cannot create lock: cannot start its refresher: ") + e.what());
  }
  return RepoLock(std::move(held));
}

Status RepoLock::release() {
  if (!m_held) {
    return {};
  }
  std::unique_ptr<Held> held = std::move(m_held);
  held->stop_refresher();
  return release_lock(held->root, std::move(*held->ownership));
}

namespace test_hooks {

void set_lock_wait_hook(LockWaitHook hook) { g_lock_wait_hook.store(hook, std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::lock
