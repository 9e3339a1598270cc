#include "engine/repo/file_diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "engine/content_text.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/snapshot/scan.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// Both sides of a compared file travel whole to the page (and text sides are line-diffed):
// larger files are refused with a clear text before they are read, instead of exhausting memory.
constexpr std::uint64_t k_max_compared_size = k_max_page_content_size;

LirnError too_large_to_compare(std::string_view path, std::uint64_t size) {
  return LirnError::other("file too large to compare: " + std::string(path) + " (" + store::format_size(size) + ")");
}

Result<Bytes> read_blob(const fs::path& root, std::string_view id, std::string_view path) {
  // The framing's size is known from the object's first bytes; a delta's payload stands for a
  // small file (only small files are stored as deltas).
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::stored_content_size(root, id));
  if (size > k_max_compared_size) {
    return too_large_to_compare(path, size);
  }
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  return std::move(object.second);
}

Result<snapshot::FlatTree> files_of_prefix(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  return commit_files(root, id);
}

void set_old_side(FileDiff& diff, Bytes bytes) {
  PreviewContent side = split_preview_content_for_path(diff.path, std::move(bytes));
  diff.old_content = std::move(side.text);
  diff.old_content_base64 = std::move(side.base64);
}

void set_new_side(FileDiff& diff, Bytes bytes) {
  PreviewContent side = split_preview_content_for_path(diff.path, std::move(bytes));
  diff.new_content = std::move(side.text);
  diff.new_content_base64 = std::move(side.base64);
}

FileDiff decide(std::string path, std::optional<Bytes> old_bytes, std::optional<Bytes> new_bytes) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.change_type = !old_bytes ? ChangeType::New : (!new_bytes ? ChangeType::Deleted : ChangeType::Modified);
  if (old_bytes) {
    set_old_side(diff, std::move(*old_bytes));
  }
  if (new_bytes) {
    set_new_side(diff, std::move(*new_bytes));
  }
  return diff;
}

// The working file at a checked repository path, or absent when it is not there. Every folder on
// the way must be a real folder: a link to a folder is never followed, so the path cannot lead
// out of the project. The file itself may be a link to a regular file, read through as a save
// reads it. A folder, a special file or an unreadable file there is Io.
Result<std::optional<Bytes>> read_working_file(const fs::path& root, const std::string& path) {
  std::string full = root.string();
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    full += '/';
    full.append(path, start, slash == std::string::npos ? std::string::npos : slash - start);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      return std::optional<Bytes>();
    }
    if (slash == std::string::npos) {
      snapshot::WorkdirFile file{path, full, snapshot::EntryKind::Regular, std::nullopt, true};
      if (S_ISLNK(st.st_mode)) {
        file.kind = snapshot::EntryKind::Link;
      } else if (S_ISDIR(st.st_mode)) {
        return LirnError::io(std::make_error_code(std::errc::is_a_directory));
      } else if (!S_ISREG(st.st_mode)) {
        return LirnError::io_text("not a regular file: " + full);
      }
      struct stat target {};
      if (::stat(full.c_str(), &target) == 0 && static_cast<std::uint64_t>(target.st_size) > k_max_compared_size) {
        return too_large_to_compare(path, static_cast<std::uint64_t>(target.st_size));
      }
      LIRN_ASSIGN_OR_RETURN(Bytes bytes, snapshot::read_workdir_file(file));
      return std::optional<Bytes>(std::move(bytes));
    }
    if (!S_ISDIR(st.st_mode)) {
      return std::optional<Bytes>();
    }
    start = slash + 1;
  }
}

}  // namespace

std::string_view change_type_name(ChangeType type) {
  switch (type) {
    case ChangeType::New: return "New";
    case ChangeType::Modified: return "Modified";
    case ChangeType::Deleted: return "Deleted";
  }
  return "Modified";
}

Result<std::vector<FileDiff>> cmd_diff(const fs::path& root, std::string_view hash_a, std::string_view hash_b) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  snapshot::FlatTree old_map;
  if (!hash_a.empty()) {
    LIRN_ASSIGN_OR_RETURN(old_map, files_of_prefix(root, hash_a));
  }
  snapshot::FlatTree new_map;
  // With no B, the working folder's files stand in for a version: their ids are what their
  // contents would be stored under, and their bytes are kept for the new sides.
  std::unordered_map<std::string, Bytes> scanned;
  if (!hash_b.empty()) {
    LIRN_ASSIGN_OR_RETURN(new_map, files_of_prefix(root, hash_b));
  } else {
    for (WorkdirEntry& entry : snapshot::scan_workdir(root)) {
      new_map.insert_or_assign(entry.path, object::hash_object(ObjectType::Blob, entry.content));
      scanned.insert_or_assign(std::move(entry.path), std::move(entry.content));
    }
  }

  struct Pending {
    const std::string* path;
    const std::string* old_id;  // null when the old side has no such file
    const std::string* new_id;  // null when the new side has no such file
  };
  std::vector<Pending> pending;
  for (const auto& [path, id] : new_map) {
    const auto old = old_map.find(path);
    if (old == old_map.end()) {
      pending.push_back({&path, nullptr, &id});
    } else if (old->second != id) {
      pending.push_back({&path, &old->second, &id});
    }
  }
  for (const auto& [path, id] : old_map) {
    if (new_map.find(path) == new_map.end()) {
      pending.push_back({&path, &id, nullptr});
    }
  }
  std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return *a.path < *b.path; });

  std::vector<std::optional<FileDiff>> diffs(pending.size());
  std::vector<std::optional<LirnError>> failures(pending.size());
  parallel_for(pending.size(), [&](std::size_t i) {
    const Pending& item = pending[i];
    std::optional<Bytes> old_bytes;
    std::optional<Bytes> new_bytes;
    if (item.old_id != nullptr) {
      auto bytes = read_blob(root, *item.old_id, *item.path);
      if (!bytes) {
        failures[i] = std::move(bytes).error();
        return false;
      }
      old_bytes = std::move(*bytes);
    }
    if (item.new_id != nullptr) {
      if (hash_b.empty()) {
        new_bytes = std::move(scanned.at(*item.path));
      } else {
        auto bytes = read_blob(root, *item.new_id, *item.path);
        if (!bytes) {
          failures[i] = std::move(bytes).error();
          return false;
        }
        new_bytes = std::move(*bytes);
      }
    }
    diffs[i] = decide(*item.path, std::move(old_bytes), std::move(new_bytes));
    return true;
  });
  // Which read fails first is a matter of thread timing; the lowest path among the failures
  // found is reported.
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  std::vector<FileDiff> out;
  out.reserve(diffs.size());
  for (auto& diff : diffs) {
    out.push_back(std::move(*diff));
  }
  return out;
}

Result<FileDiff> cmd_working_file_diff(const fs::path& root, std::string_view file_path) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string path, parse_repo_path(file_path));
  std::optional<Bytes> old_bytes;
  const std::string current = cursor::read_current(root);
  if (!current.empty()) {
    LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree files, commit_files(root, current));
    const auto it = files.find(path);
    if (it != files.end()) {
      LIRN_ASSIGN_OR_RETURN(old_bytes, read_blob(root, it->second, path));
    }
  }
  LIRN_ASSIGN_OR_RETURN(std::optional<Bytes> new_bytes, read_working_file(root, path));
  if (!old_bytes && !new_bytes) {
    return LirnError::other("file has no changes: " + path);
  }
  return decide(std::move(path), std::move(old_bytes), std::move(new_bytes));
}

Result<FileDiff> cmd_commit_file_diff(const fs::path& root, std::string_view spec, std::string_view file_path) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, resolve_target(root, spec));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  LIRN_ASSIGN_OR_RETURN(std::string path, parse_repo_path(file_path));
  snapshot::FlatTree old_map;
  if (!commit.parents.empty()) {
    LIRN_ASSIGN_OR_RETURN(old_map, commit_files(root, commit.parents.front()));
  }
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree new_map, snapshot::flatten_tree(root, commit.tree));
  std::optional<Bytes> old_bytes;
  if (const auto it = old_map.find(path); it != old_map.end()) {
    LIRN_ASSIGN_OR_RETURN(old_bytes, read_blob(root, it->second, path));
  }
  std::optional<Bytes> new_bytes;
  if (const auto it = new_map.find(path); it != new_map.end()) {
    LIRN_ASSIGN_OR_RETURN(new_bytes, read_blob(root, it->second, path));
  }
  if (!old_bytes && !new_bytes) {
    return LirnError::other("file did not change in commit: " + path);
  }
  return decide(std::move(path), std::move(old_bytes), std::move(new_bytes));
}

Result<std::vector<TreeDiffEntry>> cmd_commit_changes(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  std::optional<std::string> old_tree;
  if (!commit.parents.empty()) {
    LIRN_ASSIGN_OR_RETURN(auto parent_object, store::read_object(root, commit.parents.front()));
    LIRN_ASSIGN_OR_RETURN(CommitData parent, object::parse_commit(parent_object.second));
    old_tree = std::move(parent.tree);
  }
  return snapshot::diff_trees(root, old_tree, commit.tree);
}

}  // namespace lirn_gui_lib::engine::repo
