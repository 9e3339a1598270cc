// The working folder compared with the current version: which files are new, modified or
// deleted. Writes nothing and changes no repository state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/repo/records.hpp"
#include "engine/repo/status_cache.hpp"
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

// Does not test that the repository exists. A CURRENT that is empty, missing, or names an object
// that cannot be read as a commit gives an empty head (every file is new); a current version
// whose tree cannot be read fails with the store's error. A symbolic link to a regular file counts
// as that file (as the save stores it) and is read on every call, never taken from the index; a
// link to anything else, or a dangling one, is left out.
Result<StatusResult> build_status(const fs::path& root, StatusMode mode);

// The status to report after an operation changed the repository under the lock (save, merge):
// strict mode, falling back to normal mode when the strict one fails. The change has already
// happened by then, so an unreadable file must not turn it into a reported failure; only when
// the normal mode fails too is its error returned.
Result<StatusResult> build_status_after_change(const fs::path& root);

// The tree id of the commit `current` names; absent when there is none or it is not a commit
// (the status then has no head).
std::optional<std::string> current_tree(const fs::path& root, const std::string& current);

// The snapshot index when it names exactly the files of tree `tree_id`, each with its blob (as
// the normal status proves it, remembering the last proof in the process); absent otherwise.
std::optional<TimedFlatIndex> index_naming_tree(const fs::path& root, const std::string& tree_id);

// NotARepository when root has no `.lirn`; otherwise build_status in normal mode.
Result<StatusResult> cmd_status(const fs::path& root);

}  // namespace lirn_gui_lib::engine::repo
