// The blob id of a working-folder file, computed while reading it piece by piece.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/sha256.hpp"
#include "engine/snapshot/walk.hpp"

namespace lirn_gui_lib::engine::snapshot {

// The id the file's bytes would get as a blob (object::hash_object of Blob and its content),
// without holding the file: memory stays bounded whatever its size. The framing needs the size
// before the bytes, so a file whose size changes while it is read is read again (a few times);
// one that keeps changing fails with Io "the file changed while it was read". Other failures
// are read_workdir_file's.
Result<std::string> hash_workdir_blob(const WorkdirFile& file);

// What one thread needs to hash many files in turn, kept from one file to the next: the folder
// the last file was opened in (so a file is opened by its name alone), a read buffer and a hash
// context. Each file is opened once, its size and time are read through the open descriptor, and
// it is read in large pieces; nothing is allocated per file. Not shared between threads.
class WorkdirHasher {
 public:
  WorkdirHasher();
  WorkdirHasher(const WorkdirHasher&) = delete;
  WorkdirHasher& operator=(const WorkdirHasher&) = delete;

  struct Hashed {
    std::string id;
    FileMeta meta;  // as read through the open file, before its bytes
  };
  // As hash_workdir_blob. With `gone`, a failure also tells whether the file is no longer there
  // (see open_workdir_file).
  Result<Hashed> hash(const WorkdirFile& file, bool* gone = nullptr);
  // The blob id of a file opened by open_workdir_file, read from its start to its end; absent
  // when its size moved from the one it was opened with while it was read.
  Result<std::optional<std::string>> hash_opened(const OpenedWorkdirFile& opened);

 private:
  OpenFolder m_folder;
  std::unique_ptr<char[]> m_buffer;
  Sha256 m_sha;
};

}  // namespace lirn_gui_lib::engine::snapshot
