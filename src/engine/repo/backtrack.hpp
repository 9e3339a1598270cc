// Going back to a saved version: the working folder is made to hold exactly that version (ignored
// paths aside, see restore.hpp) and the version becomes the current one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/repo/overwrite_check.hpp"
#include "engine/repo/restore.hpp"
#include "engine/workdir/lock.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

struct BacktrackResult {
  std::string hash;        // the full id of the restored version
  std::string short_hash;  // its first 7 characters
  std::string message;     // the message stored in its commit (a description override is not applied)
  bool operator==(const BacktrackResult&) const = default;
};

// {"hash", "short_hash", "message"} in that order.
nlohmann::ordered_json to_json(const BacktrackResult& result);

// Restores the version the spec names (resolve_target) and points CURRENT at it, in this order:
// NotARepository; the lookup's failures; Other "this version is disabled" (steps so far take no
// lock and change nothing); the lock's failure; then under the lock: the version's files are read
// (a read error or an unsafe path changes nothing), written (the first failure is Io, with the
// files written before it kept), untracked files deleted, empty folders removed, CURRENT written
// (its failure is reported with the folder already restored). The lock is released in every case.
// With `guard`, a tracked file the backtrack would write over or delete is first compared with
// the current version: when one differs, nothing is written, the guard names the changed files
// and the backtrack fails with unsaved_changes_error() (overwrite_check.hpp); only the current
// version's trees where it differs from the one restored are read for that.
// `proof` tells how a file is taken as already holding its blob (restore.hpp): IndexEntry only
// for a caller that has just found the folder matching the index (a normal status that found it
// clean, or a save): a file then found missing makes the restore look at every file.
Result<BacktrackResult> cmd_backtrack(const std::filesystem::path& root, std::string_view spec,
                                      const lock::LockTiming& timing = {}, UnsavedGuard* guard = nullptr,
                                      InPlaceProof proof = InPlaceProof::Look);

}  // namespace lirn_gui_lib::engine::repo
