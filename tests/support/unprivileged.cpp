/*
 * Runs a callback in a forked child and returns the callback's text to the parent through a pipe;
 * when the test runs as root, the child first becomes uid and gid 65534. The parent reads the pipe
 * to its end and then reaps the child. Exit code 2 (dropping privileges failed), exit code 3
 * (sending failed), a signal or any other non-zero status gives nullopt. give_to_unprivileged
 * hands a folder tree to that same user.
 */
#include "support/unprivileged.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lirn_test {

namespace {
constexpr uid_t k_nobody = 65534;

// write may take fewer bytes than asked, so this loops; EINTR retries, while zero or an error
// gives false.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group is dropped first, because a process that is no longer root cannot change its
    // group.
    if (::geteuid() == 0 && (::setgid(k_nobody) != 0 || ::setuid(k_nobody) != 0)) {
      ::_exit(2);
    }
    const bool sent = write_all(pipe_fds[1], body());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  // Reading to end of file before waitpid keeps a child whose output exceeds the pipe buffer from
  // blocking; end of file arrives only because the parent has closed its own write end.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int wstatus = 0;
  while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    return std::nullopt;
  }
  return out;
}

void give_to_unprivileged(const std::filesystem::path& folder) {
  if (::geteuid() != 0) {
    return;  // the body runs as this very user
  }
  (void)::lchown(folder.c_str(), k_nobody, k_nobody);
  // lchown changes links themselves, never their targets, and its failures are ignored.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    (void)::lchown(entry.path().c_str(), k_nobody, k_nobody);
  }
}

}  // namespace lirn_test
