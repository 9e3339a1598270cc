// The working folder compared with the current version: which files are new, modified or
// deleted. Writes nothing and changes no repository state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>

#include "engine/repo/records.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

enum class StatusMode : std::uint8_t {
  // Fast: a file whose size and time match the snapshot index, whose index entry is older than
  // the index itself, and whose recorded blob is the current version's, is not read. Files
  // that cannot be read are left out (a tracked one then counts as deleted).
  Normal,
  // Every file is read and hashed; a file whose metadata or content cannot be read fails with
  // Other "cannot read metadata for {} while checking status" or
  // "cannot read {} while checking status: {}".
  Strict,
};

// What a snapshot learnt by reading every file, handed to the strict status right after it: per
// path the size and time the file had before it was read and the id of the blob read. An entry
// stands for its file while the file's size and time are unchanged, unless the file was
// modified at or after `settled_before_nanos` (a time comfortably before the snapshot's first
// read: a later change in the same timestamp step would keep the time), which is read again.
struct ReadJustNow {
  snapshot::SnapshotIndex files;
  std::uint64_t settled_before_nanos = 0;
};

// The settled_before_nanos for reading that starts now: 2 s back, the coarsest timestamp step of
// common file systems.
std::uint64_t settled_before_now();

// Does not test that the repository exists. A CURRENT that is empty, missing, or names an object
// that cannot be read as a commit gives an empty head (every file is new); a current version
// whose tree cannot be read fails with the store's error. A symbolic link to a regular file counts
// as that file (as the save stores it) and is read on every call, never taken from the index; a
// link to anything else, or a dangling one, is left out.
// In strict mode, a file that `read_now` stands for is not read again.
Result<StatusResult> build_status(const fs::path& root, StatusMode mode, const ReadJustNow* read_now = nullptr);

// The status to report after an operation changed the repository under the lock (save, merge):
// strict mode, falling back to normal mode when the strict one fails. The change has already
// happened by then, so an unreadable file must not turn it into a reported failure; only when
// the normal mode fails too is its error returned.
Result<StatusResult> build_status_after_change(const fs::path& root, const ReadJustNow* read_now = nullptr);

// build_status_after_change with the folder's walk started at once on another thread, for an
// operation with work left to do on the repository that does not touch the working folder (the
// save writes its trees, index and version meanwhile). finish() gives the status a walk started
// then would give; dropping it unfinished stops the walk.
struct WalkedFolder;
class StatusAfterChange {
 public:
  explicit StatusAfterChange(fs::path root);
  StatusAfterChange(const StatusAfterChange&) = delete;
  StatusAfterChange& operator=(const StatusAfterChange&) = delete;
  ~StatusAfterChange();
  Result<StatusResult> finish(const ReadJustNow* read_now);

 private:
  fs::path m_root;
  std::atomic<bool> m_cancelled{false};
  std::future<std::shared_ptr<WalkedFolder>> m_walk;
};

// NotARepository when root has no `.lirn`; otherwise build_status in normal mode.
Result<StatusResult> cmd_status(const fs::path& root);

}  // namespace lirn_gui_lib::engine::repo
