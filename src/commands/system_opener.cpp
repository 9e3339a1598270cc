/*
 * Opens a path with the desktop's default program: xdg-open, found on PATH, is spawned on the
 * absolute path with standard input and output sent to /dev/null. The call returns once the child
 * starts, and a detached thread waits for it.
 */
#include "commands/system_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace lirn_gui_lib::commands {

namespace {

constexpr const char* k_opener = "xdg-open";

}  // namespace

Result<void, std::string> open_with_system(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  if (ec) {
    return os_error_text(ec);
  }
  std::string program = k_opener;
  std::string argument = absolute.string();
  // argv points into program and argument, so both must outlive the spawn call.
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno; only a failure to start is
  // reported, never the opener's own exit status.
  const int failed = ::posix_spawnp(&pid, k_opener, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return os_error_text(std::error_code(failed, std::generic_category()));
  }
  // The outcome of the opener is never observed; reaping it keeps no zombie behind.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace lirn_gui_lib::commands
