/*
 * Turns a backtrack result into JSON and performs a backtrack: it resolves the spec and refuses
 * disabled versions, then, under the repository lock, reads and parses the commit, checks for
 * unsaved changes, restores the working folder and finally moves CURRENT.
 */
#include "engine/repo/backtrack.hpp"

#include <optional>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/overwrite_check.hpp"
#include "engine/repo/restore.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

nlohmann::ordered_json to_json(const BacktrackResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["hash"] = result.hash;
  out["short_hash"] = result.short_hash;
  out["message"] = result.message;
  return out;
}

Result<BacktrackResult> cmd_backtrack(const std::filesystem::path& root, std::string_view spec,
                                      const lock::LockTiming& timing, UnsavedGuard* guard, InPlaceProof proof) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, resolve_target(root, spec));
  // Checked before the lock, so a disabled version is refused without waiting for it.
  if (is_commit_disabled(root, id)) {
    return LirnError::other("this version is disabled");
  }
  LIRN_ASSIGN_OR_RETURN(lock::RepoLock held, lock::RepoLock::acquire(root, timing));
  // The lock is released by its destructor whatever happens; a release failure is dropped
  // because the backtrack's own outcome is what the caller reports.
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  // When this holds a check, its address is passed to the restore below; otherwise the restore is
  // given null.
  LIRN_ASSIGN_OR_RETURN(const std::optional<OverwriteCheck> check,
                        overwrite_check_of_current(root, guard, HeadFiles::WhereDifferent));
  LIRN_TRY(restore_commit_to_workdir(root, id, nullptr, proof, nullptr, check ? &*check : nullptr));
  // Written only after the folder is restored, so a failed restore leaves CURRENT on the old
  // version.
  LIRN_TRY(cursor::write_current(root, id));
  BacktrackResult result;
  result.short_hash = store::short_hash(id);
  result.hash = std::move(id);
  result.message = std::move(commit.message);
  return result;
}

}  // namespace lirn_gui_lib::engine::repo
