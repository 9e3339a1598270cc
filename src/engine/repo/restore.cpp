#include "engine/repo/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/fd.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/folder_in_way.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

LirnError last_io_error() { return LirnError::io(std::error_code(errno, std::generic_category())); }

std::string join(const fs::path& root, std::string_view path) {
  std::string full = root.string();
  full += '/';
  full += path;
  return full;
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

template <typename Paths>
Status check_paths(const Paths& paths) {
  std::unordered_set<std::string_view> folders;
  for (const std::string& path : paths) {
    if (!is_restorable_path(path)) {
      return LirnError::invalid_object("unsafe path in version: " + path);
    }
    for (std::string_view folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
      if (!folders.insert(folder).second) {
        break;  // its own parents are in already
      }
    }
  }
  for (const std::string& path : paths) {
    if (folders.count(path) != 0) {
      return LirnError::invalid_object("path is both a file and a folder in version: " + path);
    }
  }
  return {};
}

struct PathsOfMap {
  const snapshot::FlatTree& map;
  struct Iterator {
    snapshot::FlatTree::const_iterator it;
    const std::string& operator*() const { return it->first; }
    Iterator& operator++() {
      ++it;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return it != other.it; }
  };
  Iterator begin() const { return {map.begin()}; }
  Iterator end() const { return {map.end()}; }
};

struct PathsOfEntries {
  const std::vector<WorkdirEntry>& entries;
  struct Iterator {
    std::vector<WorkdirEntry>::const_iterator it;
    const std::string& operator*() const { return it->path; }
    Iterator& operator++() {
      ++it;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return it != other.it; }
  };
  Iterator begin() const { return {entries.begin()}; }
  Iterator end() const { return {entries.end()}; }
};

Status write_all(int fd, std::string_view bytes) {
  // write() moves at most about 2 GiB per call on Linux.
  constexpr std::size_t k_max_chunk = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), k_max_chunk));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_io_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

enum class FolderInWay : std::uint8_t { Fails, GivesWay };

// Writes one file whose folder is known to be a real folder. See the header for the rules.
Status write_one(const std::string& full, std::string_view bytes, bool ignored, FolderInWay folder_in_way) {
  // Each turn looks at what is there and acts on it; something that changes in between (a file
  // appearing, a link replacing a file) is looked at again rather than written through.
  for (int turn = 0; turn < 4; ++turn) {
    struct stat st {};
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        return last_io_error();
      }
      flags |= O_CREAT | O_EXCL;
    } else if (ignored) {
      return {};  // protected by the ignore rules: whatever is there stays as it is
    } else if (S_ISREG(st.st_mode)) {
      flags |= O_TRUNC | O_NONBLOCK;
    } else if (S_ISDIR(st.st_mode)) {
      if (folder_in_way == FolderInWay::Fails) {
        return LirnError::io(std::make_error_code(std::errc::is_a_directory));
      }
      LIRN_TRY(remove_folder_tree(full));
      folder_in_way = FolderInWay::Fails;  // checked once; a folder made again meanwhile stays
      continue;
    } else {
      // A link or a FIFO, socket or device where a file belongs: opening it could write through
      // the link or have effects of its own, so it goes and a real file takes its place.
      if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
        return last_io_error();
      }
      continue;
    }
    Fd fd(::open(full.c_str(), flags, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST || errno == ELOOP || errno == ENXIO) {
        continue;
      }
      return last_io_error();
    }
    if ((flags & O_TRUNC) != 0) {
      struct stat opened {};
      if (::fstat(fd.get(), &opened) != 0) {
        return last_io_error();
      }
      if (!S_ISREG(opened.st_mode)) {
        continue;  // replaced by something else since it was looked at
      }
    }
    LIRN_TRY(write_all(fd.get(), bytes));
    if (fd.close_checked() != 0) {
      return last_io_error();
    }
    return {};
  }
  return LirnError::io_text("path keeps changing while it is written: " + full);
}

enum class FolderState : std::uint8_t { Ready, Blocked };

// Makes sure a folder exists as a real folder, its parent being ready already.
Result<FolderState> prepare_folder(const fs::path& root, const std::string& folder,
                                   const ignore::IgnoreRules& ignored_before) {
  const std::string full = join(root, folder);
  for (int turn = 0; turn < 4; ++turn) {
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        return last_io_error();
      }
      if (::mkdir(full.c_str(), 0777) == 0) {
        return FolderState::Ready;
      }
      if (errno == EEXIST) {
        continue;
      }
      return last_io_error();
    }
    if (S_ISDIR(st.st_mode)) {
      return FolderState::Ready;
    }
    if (ignored_before.is_ignored(folder)) {
      return FolderState::Blocked;  // an ignored file or link stays; nothing goes below it
    }
    // A link is never followed into wherever it points; a file in the way is not part of the
    // version being written (the version has a folder here), so both make room for the folder.
    if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
      return last_io_error();
    }
  }
  return LirnError::io_text("path keeps changing while it is written: " + full);
}

}  // namespace

Status check_restorable_paths(const std::vector<std::string>& paths) { return check_paths(paths); }

Result<snapshot::FlatTree> restorable_commit_files(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree files,
                        snapshot::flatten_tree(root, commit.tree, snapshot::EntryNames::Checked));
  LIRN_TRY(check_paths(PathsOfMap{files}));
  return files;
}

Result<std::vector<WorkdirEntry>> read_target_file_contents(const fs::path& root, const snapshot::FlatTree& files) {
  std::vector<const std::pair<const std::string, std::string>*> items;
  items.reserve(files.size());
  for (const auto& item : files) {
    items.push_back(&item);
  }
  std::vector<WorkdirEntry> entries(items.size());
  std::vector<std::optional<LirnError>> failures(items.size());
  parallel_for(items.size(), [&](std::size_t i) {
    auto object = store::read_object(root, items[i]->second);
    if (!object) {
      failures[i] = std::move(object).error();
      return false;
    }
    entries[i] = WorkdirEntry{items[i]->first, std::move(object->second)};
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  return entries;
}

Status write_workdir_files(const fs::path& root, const std::vector<WorkdirEntry>& files,
                           const ignore::IgnoreRules& ignored_before) {
  LIRN_TRY(check_paths(PathsOfEntries{files}));
  LIRN_ASSIGN_OR_RETURN(const std::unordered_set<std::string> replaced,
                        folders_to_replace(root, files, ignored_before,
                                           ignore_rules_after_writes(root, files, ignored_before)));
  // Folders first, each once, parents before children (a parent is always the shorter path).
  std::vector<std::string> folders;
  {
    std::unordered_set<std::string_view> seen;
    for (const WorkdirEntry& file : files) {
      for (std::string_view folder = parent_of(file.path); !folder.empty(); folder = parent_of(folder)) {
        if (!seen.insert(folder).second) {
          break;
        }
        folders.emplace_back(folder);
      }
    }
  }
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::unordered_map<std::string_view, FolderState> states;
  states.reserve(folders.size());
  for (const std::string& folder : folders) {
    const std::string_view parent = parent_of(folder);
    if (!parent.empty() && states.at(parent) == FolderState::Blocked) {
      states.emplace(folder, FolderState::Blocked);
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(FolderState state, prepare_folder(root, folder, ignored_before));
    states.emplace(folder, state);
  }

  std::vector<std::optional<LirnError>> failures(files.size());
  parallel_for(files.size(), [&](std::size_t i) {
    const WorkdirEntry& file = files[i];
    const std::string_view parent = parent_of(file.path);
    if (!parent.empty() && states.at(parent) == FolderState::Blocked) {
      return true;
    }
    const FolderInWay folder_in_way =
        replaced.count(file.path) != 0 ? FolderInWay::GivesWay : FolderInWay::Fails;
    auto written =
        write_one(join(root, file.path), file.content, ignored_before.is_ignored(file.path), folder_in_way);
    if (!written) {
      failures[i] = std::move(written).error();
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  return {};
}

void remove_workdir_files(const fs::path& root, const std::vector<std::string>& paths,
                          const ignore::IgnoreRules& ignored_before) {
  const auto ignored_now = ignore::IgnoreRules::load(root);
  for (const std::string& path : paths) {
    if (!is_restorable_path(path) || ignored_before.is_ignored(path) || ignored_now.is_ignored(path)) {
      continue;
    }
    // Only below real folders: a link on the way would make this remove a file elsewhere.
    bool below_real_folders = true;
    for (std::string_view folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
      struct stat st {};
      if (::lstat(join(root, folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        below_real_folders = false;
        break;
      }
    }
    struct stat st {};
    const std::string full = join(root, path);
    if (below_real_folders && ::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      (void)::unlink(full.c_str());  // a file that cannot be removed simply stays
    }
  }
}

void remove_untracked_files(const fs::path& root, const snapshot::FlatTree& keep,
                            const ignore::IgnoreRules& ignored_before) {
  const auto ignored_now = ignore::IgnoreRules::load(root);
  (void)snapshot::walk_workdir(root, ignored_now, snapshot::k_scan_walk, [&](snapshot::WorkdirFile& file) -> Status {
    // Only what the scan would list: a name it can carry, and a link only when it leads to a
    // regular file. The walk has already left out what the rules now in force ignore.
    if (!file.name_storable || keep.count(file.path) != 0 || ignored_before.is_ignored(file.path)) {
      return {};
    }
    if (file.kind == snapshot::EntryKind::Link) {
      struct stat target {};
      if (::stat(file.full_path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
        return {};
      }
    }
    (void)::unlink(file.full_path.c_str());  // a file that cannot be removed simply stays
    return {};
  });  // the scan walk skips what it cannot list, so it never fails
}

void cleanup_empty_dirs(const fs::path& root, const ignore::IgnoreRules& ignored_before) {
  const auto ignored_now = ignore::IgnoreRules::load(root);
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) {
    return;
  }
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      return;  // an unreadable folder somewhere: remove nothing at all
    }
    // The type as listed, a link's own: links to folders are neither entered nor removed.
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) {
      return;
    }
    if (type != fs::file_type::directory) {
      continue;
    }
    const std::string rel = it->path().lexically_relative(root).string();
    // `.lirn` is never touched, and an ignored folder stays as it is, even when empty.
    if (rel == ".lirn" || ignored_now.is_ignored(rel) || ignored_before.is_ignored(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    folders.push_back(it->path());
  }
  if (ec) {
    return;
  }
  // Listed parents first, so from the back every folder comes after everything inside it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    (void)::rmdir(folder->c_str());  // a folder that still holds anything stays
  }
}

void cleanup_empty_dirs(const fs::path& root) { cleanup_empty_dirs(root, ignore::IgnoreRules()); }

Status restore_files_to_workdir(const fs::path& root, const snapshot::FlatTree& files) {
  LIRN_TRY(check_paths(PathsOfMap{files}));
  // Every blob is read before the folder changes, so a missing or damaged object leaves it as
  // it was.
  LIRN_ASSIGN_OR_RETURN(std::vector<WorkdirEntry> contents, read_target_file_contents(root, files));
  const auto ignored_before = ignore::IgnoreRules::load(root);
  LIRN_TRY(write_workdir_files(root, contents, ignored_before));
  contents.clear();
  contents.shrink_to_fit();
  remove_untracked_files(root, files, ignored_before);
  cleanup_empty_dirs(root, ignored_before);
  return {};
}

Status restore_commit_to_workdir(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree files, restorable_commit_files(root, commit_id));
  return restore_files_to_workdir(root, files);
}

}  // namespace lirn_gui_lib::engine::repo
