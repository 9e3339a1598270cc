/*
 * Runs work in a forked child and sends the growth of its peak resident memory back to the parent
 * through a pipe. The child may first cap its address space at what it holds plus some headroom.
 * Allocations in the parent test process therefore never count toward the measurement.
 */
#include "support/peak_memory.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace lirn_test {

namespace {

// The child writes exactly one long to the pipe, either the growth of ru_maxrss or -1 when body
// fails.
long run_measured(const std::function<bool()>& body, std::optional<std::uint64_t> headroom) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A limit that cannot be set is ignored, and the body then runs without one.
    if (headroom) {
      (void)limit_address_space_growth(*headroom);
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const bool ok = body();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long growth = ok ? after.ru_maxrss - before.ru_maxrss : -1;
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  long growth = -1;
  // A child that died before writing leaves a short read, which is reported as -1.
  if (::read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) {
    growth = -1;
  }
  ::close(fds[0]);
  // Only reaps the child; its exit status is never looked at.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return growth;
}

}  // namespace

// GCC defines the macro, while Clang reports the sanitizer through __has_feature.
bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

bool limit_address_space_growth(std::uint64_t headroom) {
  if (built_with_address_sanitizer()) {
    return false;
  }
  // The first field of statm is the whole address space, in pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages)) {
    return false;
  }
  // Converts pages to bytes; for example, 50000 pages of 4096 bytes is 204,800,000 bytes, and with
  // 64 MiB of headroom the limit becomes 271,908,864.
  const std::uint64_t now = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Soft and hard limits are both set, so the process cannot raise the limit again.
  const rlimit limit{static_cast<rlim_t>(now + headroom), static_cast<rlim_t>(now + headroom)};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

long peak_memory_growth_kib(const std::function<bool()>& body) { return run_measured(body, std::nullopt); }

long peak_memory_growth_kib(const std::function<bool()>& body, std::uint64_t headroom) {
  return run_measured(body, headroom);
}

}  // namespace lirn_test
