#include "engine/repo/file_diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "engine/content_text.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/scan.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// Both sides of a compared file are held whole in memory (and text sides are line-diffed):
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

LirnError no_changes(std::string_view path) { return LirnError::other("file has no changes: " + std::string(path)); }

ChangeType change_of(bool old_side, bool new_side) {
  return !old_side ? ChangeType::New : (!new_side ? ChangeType::Deleted : ChangeType::Modified);
}

FileDiff decide(std::string path, std::optional<Bytes> old_bytes, std::optional<Bytes> new_bytes) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.change_type = change_of(old_bytes.has_value(), new_bytes.has_value());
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

// One changed file of a comparison before it is loaded.
struct Pending {
  const std::string* path;
  const std::string* old_id;                // null when the old side has no such file
  const std::string* new_id;                // null when the new side has no such file
  const snapshot::WorkdirFile* new_file;  // the working file standing for new_id, if any
};

// How many of the sorted files, from the first on, fit the budget. A size is learnt without
// reading the content: a stored file's from its object's first bytes, a working file's from its
// metadata (a file that changes after that is read as it then is).
Result<std::size_t> files_within(const fs::path& root, const std::vector<Pending>& pending, const DiffBudget& budget) {
  std::uint64_t used = 0;
  std::size_t count = 0;
  for (; count < pending.size() && count < budget.files; ++count) {
    const Pending& item = pending[count];
    std::uint64_t size = 0;
    if (item.old_id != nullptr) {
      LIRN_ASSIGN_OR_RETURN(size, store::rebuilt_content_size(root, *item.old_id));
    }
    std::uint64_t new_size = 0;
    if (item.new_file != nullptr) {
      std::error_code ec;
      new_size = fs::file_size(item.new_file->full_path, ec);
      if (ec) {
        return LirnError::io(ec);
      }
    } else if (item.new_id != nullptr) {
      LIRN_ASSIGN_OR_RETURN(new_size, store::rebuilt_content_size(root, *item.new_id));
    }
    const std::uint64_t left = budget.content_bytes - used;
    if (size > left || new_size > left - size) {
      break;
    }
    used += size + new_size;
  }
  return count;
}

// Whether a file's two sides are read one after the other, or the old side on a thread of its
// own beside the new one.
enum class SideReads { InTurn, Beside };

Result<FileDiff> load_pending(const fs::path& root, const Pending& item, SideReads reads) {
  const auto read_old = [&]() -> Result<std::optional<Bytes>> {
    if (item.old_id == nullptr) {
      return std::optional<Bytes>();
    }
    LIRN_ASSIGN_OR_RETURN(Bytes bytes, read_blob(root, *item.old_id, *item.path));
    return std::optional<Bytes>(std::move(bytes));
  };
  const auto read_new = [&]() -> Result<std::optional<Bytes>> {
    if (item.new_file != nullptr) {
      LIRN_ASSIGN_OR_RETURN(Bytes bytes, snapshot::read_workdir_file(*item.new_file));
      return std::optional<Bytes>(std::move(bytes));
    }
    if (item.new_id != nullptr) {
      LIRN_ASSIGN_OR_RETURN(Bytes bytes, read_blob(root, *item.new_id, *item.path));
      return std::optional<Bytes>(std::move(bytes));
    }
    return std::optional<Bytes>();
  };
  std::optional<Bytes> old_bytes;
  std::optional<Bytes> new_bytes;
  if (reads == SideReads::Beside) {
    parallel::Beside<Result<std::optional<Bytes>>> old_read(read_old);
    Result<std::optional<Bytes>> new_read = read_new();
    // The old side's failure is still the one reported first.
    LIRN_ASSIGN_OR_RETURN(old_bytes, old_read.get());
    LIRN_ASSIGN_OR_RETURN(new_bytes, std::move(new_read));
  } else {
    LIRN_ASSIGN_OR_RETURN(old_bytes, read_old());
    LIRN_ASSIGN_OR_RETURN(new_bytes, read_new());
  }
  return decide(*item.path, std::move(old_bytes), std::move(new_bytes));
}

// The tree of the commit an id prefix names (its object read as commit text, type not tested).
Result<std::string> tree_of_prefix(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.tree);
}

// The working file at a path as the scan would list it, with its blob id; absent when the scan
// would not list it (unreadable files included).
std::optional<snapshot::ScannedId> scanned_file_at(const fs::path& root, const ignore::IgnoreRules& rules,
                                                   const std::string& path) {
  std::optional<snapshot::WorkdirFile> file = snapshot::find_workdir_file(root, rules, snapshot::k_scan_walk, path);
  if (!file) {
    return std::nullopt;
  }
  auto id = snapshot::hash_workdir_blob(*file);
  if (!id) {
    return std::nullopt;
  }
  return snapshot::ScannedId{std::move(*file), std::move(*id)};
}

// The files of a comparison at the given paths only, each loaded whole.
Result<std::vector<FileDiff>> diff_named_paths(const fs::path& root, std::string_view hash_a, std::string_view hash_b,
                                               std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::optional<std::string> old_tree;
  if (!hash_a.empty()) {
    LIRN_ASSIGN_OR_RETURN(old_tree, tree_of_prefix(root, hash_a));
  }
  std::optional<std::string> new_tree;
  std::optional<ignore::IgnoreRules> rules;
  if (!hash_b.empty()) {
    LIRN_ASSIGN_OR_RETURN(new_tree, tree_of_prefix(root, hash_b));
  } else {
    rules = ignore::IgnoreRules::load(root);
  }
  struct Named {
    std::optional<std::string> old_id;
    std::optional<std::string> new_id;
    std::optional<snapshot::WorkdirFile> new_file;
  };
  std::vector<Named> named(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Named& n = named[i];
    if (old_tree) {
      LIRN_ASSIGN_OR_RETURN(n.old_id, snapshot::find_tree_file(root, *old_tree, paths[i]));
    }
    if (new_tree) {
      LIRN_ASSIGN_OR_RETURN(n.new_id, snapshot::find_tree_file(root, *new_tree, paths[i]));
    } else if (auto scanned = scanned_file_at(root, *rules, paths[i])) {
      n.new_id = std::move(scanned->id);
      n.new_file = std::move(scanned->file);
    }
    if (n.old_id == n.new_id) {
      return no_changes(paths[i]);  // on both sides alike, or on neither
    }
  }
  std::vector<FileDiff> out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Named& n = named[i];
    const Pending item{&paths[i], n.old_id ? &*n.old_id : nullptr, n.new_id ? &*n.new_id : nullptr,
                       n.new_file ? &*n.new_file : nullptr};
    if (item.new_file != nullptr) {
      std::error_code ec;
      const std::uint64_t size = fs::file_size(item.new_file->full_path, ec);
      if (!ec && size > k_max_compared_size) {
        return too_large_to_compare(paths[i], size);
      }
    }
    // A file asked for by name is most often a big one the listing left out: its two sides are
    // read at the same time.
    LIRN_ASSIGN_OR_RETURN(FileDiff diff, load_pending(root, item, SideReads::Beside));
    out.push_back(std::move(diff));
  }
  return out;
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

Result<std::vector<FileDiff>> cmd_diff(const fs::path& root, std::string_view hash_a, std::string_view hash_b,
                                       const DiffOptions& options) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  if (options.paths) {
    return diff_named_paths(root, hash_a, hash_b, *options.paths);
  }
  // The two sides are read at the same time; A's failure is still the one reported first.
  parallel::Beside<Result<snapshot::FlatTree>> old_reader([&]() -> Result<snapshot::FlatTree> {
    if (hash_a.empty()) {
      return snapshot::FlatTree();
    }
    return files_of_prefix(root, hash_a);
  });
  // With no B, the working folder's files stand in for a version: their ids are what their
  // contents would be stored under.
  Result<snapshot::FlatTree> new_read = snapshot::FlatTree();
  std::vector<snapshot::ScannedId> scanned;
  if (!hash_b.empty()) {
    new_read = files_of_prefix(root, hash_b);
  } else {
    scanned = snapshot::scan_workdir_ids(root);
  }
  LIRN_ASSIGN_OR_RETURN(const snapshot::FlatTree old_map, old_reader.get());
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree new_map, std::move(new_read));
  std::unordered_map<std::string_view, const snapshot::WorkdirFile*> scanned_files;
  if (hash_b.empty()) {
    scanned_files.reserve(scanned.size());
    for (snapshot::ScannedId& file : scanned) {
      new_map.insert_or_assign(file.file.path, std::move(file.id));
    }
    for (const snapshot::ScannedId& file : scanned) {
      scanned_files.insert_or_assign(file.file.path, &file.file);
    }
  }

  std::vector<Pending> pending;
  for (const auto& [path, id] : new_map) {
    const auto old = old_map.find(path);
    const snapshot::WorkdirFile* file = hash_b.empty() ? scanned_files.at(path) : nullptr;
    if (old == old_map.end()) {
      pending.push_back({&path, nullptr, &id, file});
    } else if (old->second != id) {
      pending.push_back({&path, &old->second, &id, file});
    }
  }
  for (const auto& [path, id] : old_map) {
    if (new_map.find(path) == new_map.end()) {
      pending.push_back({&path, &id, nullptr, nullptr});
    }
  }
  std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return *a.path < *b.path; });

  LIRN_ASSIGN_OR_RETURN(const std::size_t loaded, files_within(root, pending, options.budget));
  std::vector<std::optional<FileDiff>> diffs(loaded);
  std::vector<std::optional<LirnError>> failures(loaded);
  parallel_for(loaded, [&](std::size_t i) {
    auto diff = load_pending(root, pending[i], SideReads::InTurn);
    if (!diff) {
      failures[i] = std::move(diff).error();
      return false;
    }
    diffs[i] = std::move(*diff);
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
  out.reserve(pending.size());
  for (auto& diff : diffs) {
    out.push_back(std::move(*diff));
  }
  for (std::size_t i = loaded; i < pending.size(); ++i) {
    const Pending& item = pending[i];
    FileDiff diff;
    diff.path = *item.path;
    diff.change_type = change_of(item.old_id != nullptr, item.new_id != nullptr);
    diff.loaded = false;
    out.push_back(std::move(diff));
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
    return no_changes(path);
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
