// Flushing what was written to disk. The platform's flush call lives here and nowhere else.
#pragma once

#include <filesystem>

#include "engine/fd.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine {

// A descriptor on some folder of a file system, to flush that file system through; invalid when
// the folder could not be opened (a flush through it then fails).
struct SyncHandle {
  Fd fd;
  int open_errno = 0;
  bool valid() const { return fd.valid(); }
};

SyncHandle open_for_sync(const std::filesystem::path& folder);

// Flushes everything written on the handle's file system to disk. Io on failure, including a
// write-back failure of any file on it since the handle was opened.
Status sync_file_system(const SyncHandle& handle);

}  // namespace lirn_gui_lib::engine
