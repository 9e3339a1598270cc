#include "engine/store/disk_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lirn_gui_lib::engine {

SyncHandle open_for_sync(const std::filesystem::path& folder) {
  SyncHandle handle;
  handle.fd = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  handle.open_errno = handle.fd.valid() ? 0 : errno;
  return handle;
}

Status sync_file_system(const SyncHandle& handle) {
  if (!handle.valid()) {
    return LirnError::io(std::error_code(handle.open_errno, std::system_category()));
  }
  // syncfs is Linux's: one call flushes every file of the file system and (since Linux 5.8)
  // reports a write-back failure of any of them that happened since the descriptor was opened.
  if (::syncfs(handle.fd.get()) != 0) {
    return LirnError::io(std::error_code(errno, std::system_category()));
  }
  return {};
}

}  // namespace lirn_gui_lib::engine
