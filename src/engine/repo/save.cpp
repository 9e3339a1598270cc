#include "engine/repo/save.hpp"

#include <ctime>
#include <memory>
#include <new>
#include <optional>

#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/repo/commit_message.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/snapshot/snapshot.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;


namespace {

void remember_saved_tree(const fs::path& root, const std::string& tree, snapshot::FlatTree saved) {
  try {
    // Names are not marked checked: whoever needs them checked reads the tree itself.
    remember_flat_tree(root, tree,
                       CachedFlatTree{std::make_shared<const snapshot::FlatTree>(std::move(saved)), false});
  } catch (const std::bad_alloc&) {
    // Only a shortcut: the status reads the tree instead.
  }
}

}  // namespace

Result<std::optional<SaveResult>> save_changes_locked(const fs::path& root, std::string_view message) {
  const std::string stored_message =
      commit_message_line(message.empty() ? k_default_save_message : message);
  snapshot::FlatTree read;
  LIRN_ASSIGN_OR_RETURN(const std::string tree, snapshot::build_snapshot(root, &read));

  const std::string current = cursor::read_current(root);
  CommitData commit;
  if (!current.empty()) {
    auto object = store::read_object(root, current);
    if (object) {
      auto parsed = object::parse_commit(object->second);
      if (parsed && parsed->tree == tree) {
        return std::optional<SaveResult>();
      }
    }
    commit.parents.push_back(current);
  }
  commit.tree = tree;
  commit.message = stored_message;
  commit.timestamp = static_cast<std::int64_t>(std::time(nullptr));
  LIRN_ASSIGN_OR_RETURN(std::string id,
                        store::write_object(root, ObjectType::Commit, object::build_commit_content(commit)));
  LIRN_TRY(cursor::write_current(root, id));
  // The status below compares the folder with this very tree: it is known already, file by file.
  remember_saved_tree(root, tree, std::move(read));

  // The strict status is the snapshot's own read: every file was opened, read and hashed under
  // the lock, and the tree just stored is exactly what was read, so reading every file a second
  // time could tell nothing that read did not. Unreadable files already failed the snapshot.
  StatusResult status;
  status.current_hash = id;
  status.short_current = store::short_hash(id);
  status.is_clean = true;
  SaveResult result;
  result.short_hash = store::short_hash(id);
  result.hash = std::move(id);
  result.message = stored_message;
  result.status = std::move(status);
  return std::optional<SaveResult>(std::move(result));
}

Result<SaveResult> save_locked(const fs::path& root, std::string_view message) {
  LIRN_ASSIGN_OR_RETURN(std::optional<SaveResult> saved, save_changes_locked(root, message));
  if (!saved) {
    return LirnError::other("nothing to save, working directory unchanged");
  }
  return std::move(*saved);
}

Result<SaveResult> cmd_save(const fs::path& root, std::string_view message, const lock::LockTiming& timing) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(lock::RepoLock held, lock::RepoLock::acquire(root, timing));
  // The lock is released by its destructor whatever happens; a release failure is dropped
  // because the save's own outcome is what the caller reports.
  return save_locked(root, message);
}

Result<std::optional<SaveResult>> cmd_save_changes(const fs::path& root, std::string_view message,
                                                   const lock::LockTiming& timing) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(lock::RepoLock held, lock::RepoLock::acquire(root, timing));
  return save_changes_locked(root, message);
}

}  // namespace lirn_gui_lib::engine::repo
