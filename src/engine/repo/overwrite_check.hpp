// Tracked files a backtrack or merge is about to replace or delete, compared byte for byte with
// the version current before it. The normal status takes a file whose size and time match its
// index entry as unchanged without reading it; a change that kept both (a copy or an unpacked
// archive that keeps times, an editor that puts them back) would otherwise be written over with
// no version holding it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/repo/head_tree.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

// Asked of a backtrack or merge by the command that protects unsaved changes: stop before
// anything is written when a tracked file it would replace or delete differs from the current
// version, and name those files. Without it an operation writes as it always did.
struct UnsavedGuard {
  // Filled (sorted) when the operation stopped for changed files.
  std::vector<std::string> changed;
};

// What one operation compares with, taken under its lock.
struct OverwriteCheck {
  // The files of the version current before the operation; empty without one. Null when only
  // `current_tree` was taken (HeadFiles::WhereDifferent).
  HeadMap head;
  UnsavedGuard* guard = nullptr;
  // The root tree of that version, when `head` was left to be read where it differs.
  std::string current_tree;
  std::string current_version;  // its id
};

// How much of the current version a check reads up front. Whole: every file (an operation that
// may write any path). WhereDifferent: only its tree's id; an operation that writes one known
// version reads the current one's files only below the folders where the two differ
// (files_where_trees_differ), so that the check costs what the change costs.
enum class HeadFiles : std::uint8_t { Whole, WhereDifferent };

// The check for `guard` against the version CURRENT names now; absent without a guard (nothing is
// checked). Fails only when that version's tree cannot be read (the status fails the same way).
Result<std::optional<OverwriteCheck>> overwrite_check_of_current(const std::filesystem::path& root,
                                                                 UnsavedGuard* guard,
                                                                 HeadFiles files = HeadFiles::Whole);

// Reads every file of the current version into a check taken with HeadFiles::WhereDifferent.
Status read_whole_head(const std::filesystem::path& root, OverwriteCheck& check);

// The files of two trees below the folders where they differ: a sub-tree both hold under the same
// name and id (equal ids are equal contents), and a file both hold with the same blob, are never
// entered. A path of either tree that is in neither list is thus in both trees with the same blob.
struct TreeDifference {
  snapshot::FlatTree from;
  snapshot::FlatTree to;
};

// The difference of tree `from` to tree `to`, reading only the trees on the way to what
// differs. Absent when a tree on the way repeats a name or holds one that is no plain path
// component: the caller then reads the trees whole. The store's errors pass on; with
// EntryNames::Checked, an unsafe name in a tree of `to` read on the way fails as
// snapshot::read_tree_entries fails.
Result<std::optional<TreeDifference>> files_where_trees_differ(
    const std::filesystem::path& root, const std::string& from, const std::string& to,
    snapshot::EntryNames to_names = snapshot::EntryNames::AsStored);

// The refusal an operation stopped by its guard gives: Other "unsaved changes require explicit
// confirmation", the text the command shows when the status finds changes.
LirnError unsaved_changes_error();

// Among `paths` (the paths an operation will replace or delete), those `head` holds whose file
// is not proven to hold the head's blob: a regular file with other bytes, or one that cannot be
// read. Missing files, folders and links are not counted: the normal status lists them anyway.
// Only these files are read, on all cores; the result is sorted.
std::vector<std::string> changed_tracked_files(const std::filesystem::path& root, const snapshot::FlatTree& head,
                                               const std::vector<std::string_view>& paths);

// Nothing when `check` is absent or no path of `paths` is changed (changed_tracked_files).
// Otherwise the changed paths go to the guard, their snapshot index entries are dropped (so the
// normal status reads them and lists them as modified, and the safety save that may follow
// cannot take them as unchanged), and it fails with unsaved_changes_error(). Nothing in the
// working folder is touched.
Status stop_before_unsaved_changes(const std::filesystem::path& root, const OverwriteCheck* check,
                                   const std::vector<std::string_view>& paths);

namespace test_hooks {
// Files read by changed_tracked_files since the process started.
std::uint64_t tracked_files_compared();
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::repo
