#include "engine/folder_watch.hpp"

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#endif

namespace lirn_gui_lib::engine {

#if defined(__linux__)

FolderWatch::FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool FolderWatch::covers(int folder_fd) {
  struct statfs info {};
  if (::fstatfs(folder_fd, &info) != 0) {
    return false;
  }
  // Disks and memory of this machine only: a network share can be changed by another machine
  // without this kernel hearing of it.
  constexpr long k_xfs = 0x58465342;
  constexpr long k_f2fs = 0xF2F52010;
  switch (static_cast<long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case k_xfs:
    case k_f2fs:
      return true;
    default:
      return false;
  }
}

int FolderWatch::watch(int folder_fd) {
  if (m_fd < 0) {
    return -1;
  }
  // Through the open folder, not its path: the watch is then on the very folder being read,
  // even if a folder of the same name takes its place meanwhile.
  const std::string path = "/proc/self/fd/" + std::to_string(folder_fd);
  constexpr std::uint32_t k_mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  return ::inotify_add_watch(m_fd, path.c_str(), k_mask);
}

void FolderWatch::unwatch(int watch) {
  if (m_fd >= 0 && watch >= 0) {
    static_cast<void>(::inotify_rm_watch(m_fd, watch));
  }
}

bool FolderWatch::take(const std::function<void(const Report&)>& each) {
  if (m_fd < 0) {
    return true;
  }
  bool complete = true;
  alignas(inotify_event) std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // EAGAIN: nothing more. Any other failure may have lost reports.
      return complete && !(n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        complete = false;
      } else {
        // The name is padded with zero bytes up to its stored length.
        const char* name = buffer.data() + at + sizeof(inotify_event);
        each(Report{event.wd, std::string_view(name, event.len > 0 ? ::strnlen(name, event.len) : 0),
                    (event.mask & IN_ISDIR) != 0, (event.mask & IN_IGNORED) != 0});
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

#else

FolderWatch::FolderWatch() = default;
FolderWatch::~FolderWatch() = default;
bool FolderWatch::covers(int) { return false; }
int FolderWatch::watch(int) { return -1; }
void FolderWatch::unwatch(int) {}
bool FolderWatch::take(const std::function<void(const Report&)>&) { return true; }

#endif

void FolderWatch::collect(std::vector<int>& changed, bool& everything) {
  changed.clear();
  everything = !take([&](const Report& report) {
    if (changed.empty() || changed.back() != report.watch) {
      changed.push_back(report.watch);
    }
  });
}

}  // namespace lirn_gui_lib::engine
