#include "engine/repo/overwrite_check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <unordered_set>

#include "engine/parallel.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/workdir/cursor.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

std::atomic<std::uint64_t> g_files_compared{0};

// The entries of the index but those of `dropped`, and but those stamped at or after the index's
// own time: the index written now is newer than they are, and would make them look proven
// without anybody having read their files.
void drop_index_entries(const std::filesystem::path& root, const std::vector<std::string>& dropped) {
  const TimedIndex timed = load_timed_index(root);
  const std::unordered_set<std::string_view> gone(dropped.begin(), dropped.end());
  std::vector<snapshot::SnapshotIndexRow> rows;
  rows.reserve(timed.index->files.size());
  for (const auto& [path, entry] : timed.index->files) {
    if (gone.count(path) == 0 && entry.modified_nanos < timed.written_nanos) {
      rows.emplace_back(&path, &entry);
    }
  }
  write_index_unsynced(root, rows);
}

}  // namespace

Result<OverwriteCheck> overwrite_check_of_current(const std::filesystem::path& root, UnsavedGuard& guard) {
  LIRN_ASSIGN_OR_RETURN(HeadMap head, load_head(root, cursor::read_current(root)));
  return OverwriteCheck{std::move(head), &guard};
}

LirnError unsaved_changes_error() { return LirnError::other("unsaved changes require explicit confirmation"); }

std::vector<std::string> changed_tracked_files(const std::filesystem::path& root, const snapshot::FlatTree& head,
                                               const std::vector<std::string_view>& paths) {
  std::vector<std::pair<std::string_view, const std::string*>> tracked;
  for (const std::string_view path : paths) {
    if (const auto found = head.find(std::string(path)); found != head.end()) {
      tracked.emplace_back(found->first, &found->second);
    }
  }
  const std::string root_text = root.string();
  std::vector<char> changed(tracked.size(), 0);
  parallel_for(tracked.size(), [&](std::size_t i) {
    const auto& [path, id] = tracked[i];
    snapshot::WorkdirFile file{std::string(path), root_text + "/" + std::string(path), snapshot::EntryKind::Regular,
                               std::nullopt, true};
    struct stat st {};
    if (::lstat(file.full_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return true;
    }
    g_files_compared.fetch_add(1, std::memory_order_relaxed);
    try {
      // Piece by piece: the file may be far larger than any memory the operation may take.
      auto hashed = snapshot::hash_workdir_blob(file);
      changed[i] = !hashed || *hashed != *id ? 1 : 0;
    } catch (const std::bad_alloc&) {
      changed[i] = 1;  // not proven to hold the version's bytes
    }
    return true;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    if (changed[i] != 0) {
      out.emplace_back(tracked[i].first);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

Status stop_before_unsaved_changes(const std::filesystem::path& root, const OverwriteCheck* check,
                                   const std::vector<std::string_view>& paths) {
  if (check == nullptr || check->guard == nullptr || !check->head || check->head->empty()) {
    return {};
  }
  std::vector<std::string> changed = changed_tracked_files(root, *check->head, paths);
  if (changed.empty()) {
    return {};
  }
  drop_index_entries(root, changed);
  check->guard->changed = std::move(changed);
  return unsaved_changes_error();
}

namespace test_hooks {

std::uint64_t tracked_files_compared() { return g_files_compared.load(std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::repo
