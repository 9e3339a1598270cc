#include "engine/repo/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <new>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/fd.hpp"
#include "engine/store/object.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/folder_in_way.hpp"
#include "engine/repo/head_tree.hpp"
#include "engine/repo/overwrite_check.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/repo/status.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/repo/sweep.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/store.hpp"
#include "engine/store/temp_file.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

std::atomic<std::uint64_t> g_files_considered{0};

LirnError last_io_error() { return LirnError::io(std::error_code(errno, std::generic_category())); }

std::uint64_t nanos_of(const struct stat& st) {
  return snapshot::modified_nanos(snapshot::FileMeta{static_cast<std::uint64_t>(st.st_size),
                                                     static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                                     static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
}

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

// What a write left at a path: Written with the file's size and time right after the bytes went
// in, or Kept when an ignored entry stood there and was left alone.
struct WrittenFile {
  bool written = false;
  std::uint64_t size = 0;
  std::uint64_t nanos = 0;
};

// Fills a file just opened for writing (created, or truncated to nothing).
using Filler = std::function<Status(int fd)>;

// Writes one file whose folder is known to be a real folder. See the header for the rules.
Result<WrittenFile> write_one(const std::string& full, const Filler& fill, bool ignored, FolderInWay folder_in_way) {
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
      return WrittenFile{};  // protected by the ignore rules: whatever is there stays as it is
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
    LIRN_TRY(fill(fd.get()));
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) {
      return last_io_error();
    }
    if (fd.close_checked() != 0) {
      return last_io_error();
    }
    return WrittenFile{true, static_cast<std::uint64_t>(after.st_size), nanos_of(after)};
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

namespace {

// The version's files with their names checked; the paths are not checked yet.
Result<HeadMap> commit_files_checked_names(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return load_checked_tree(root, commit.tree);
}

}  // namespace

Result<snapshot::FlatTree> restorable_commit_files(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(HeadMap files, commit_files_checked_names(root, commit_id));
  LIRN_TRY(check_paths(PathsOfMap{*files}));
  return *files;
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

namespace {

// The folders of a set of files made ready for their writes, and the folders that give way to a
// file.
struct PreparedWrites {
  std::unordered_map<std::string, FolderState> folders;
  std::unordered_set<std::string> replaced;
};

// Everything of a write that happens once, before the first file: paths checked, folders in the
// way of a file found (failing when one holds an ignored path), folders created. Only the paths
// of `files` count, and the content of an ignore file among them.
Result<PreparedWrites> prepare_writes(const fs::path& root, const std::vector<WorkdirEntry>& files,
                                      const ignore::IgnoreRules& ignored_before) {
  LIRN_TRY(check_paths(PathsOfEntries{files}));
  PreparedWrites out;
  LIRN_ASSIGN_OR_RETURN(out.replaced, folders_to_replace(root, files, ignored_before,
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
  out.folders.reserve(folders.size());
  for (std::string& folder : folders) {
    const std::string_view parent = parent_of(folder);
    if (!parent.empty() && out.folders.at(std::string(parent)) == FolderState::Blocked) {
      out.folders.emplace(std::move(folder), FolderState::Blocked);
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(FolderState state, prepare_folder(root, folder, ignored_before));
    out.folders.emplace(std::move(folder), state);
  }
  return out;
}

// Writes one file of a prepared set; `Kept` when it lies below a blocked folder.
Result<WrittenFile> write_prepared(const fs::path& root, const PreparedWrites& prepared, const std::string& path,
                                   const Filler& fill, const ignore::IgnoreRules& ignored_before) {
  const std::string_view parent = parent_of(path);
  if (!parent.empty() && prepared.folders.at(std::string(parent)) == FolderState::Blocked) {
    return WrittenFile{};
  }
  const FolderInWay folder_in_way = prepared.replaced.count(path) != 0 ? FolderInWay::GivesWay : FolderInWay::Fails;
  return write_one(join(root, path), fill, ignored_before.is_ignored(path), folder_in_way);
}

Result<WrittenFile> write_prepared(const fs::path& root, const PreparedWrites& prepared, const std::string& path,
                                   std::string_view bytes, const ignore::IgnoreRules& ignored_before) {
  return write_prepared(root, prepared, path, [bytes](int fd) { return write_all(fd, bytes); }, ignored_before);
}

// Copies a blob's content from the store into an open file piece by piece, never holding it
// whole. Only for an object stored whole: a delta's payload is not the file's content.
Status stream_blob_into(const fs::path& root, const std::string& id, int fd) {
  std::optional<LirnError> failed;
  auto streamed = store::stream_raw_object(root, id, [&](std::string_view piece) {
    Status written = write_all(fd, piece);
    if (!written) {
      failed = std::move(written).error();
      return false;
    }
    return true;
  });
  if (failed) {
    return std::move(*failed);
  }
  if (!streamed) {
    return std::move(streamed).error();
  }
  return {};
}

// Keeps the first failure by index, as if the items had been handled one by one.
class FirstFailure {
 public:
  explicit FirstFailure(std::size_t count) : m_failures(count) {}
  void set(std::size_t i, LirnError error) { m_failures[i] = std::move(error); }
  Status take() {
    for (auto& failure : m_failures) {
      if (failure) {
        return std::move(*failure);
      }
    }
    return {};
  }

 private:
  std::vector<std::optional<LirnError>> m_failures;
};

}  // namespace

Status write_workdir_files(const fs::path& root, const std::vector<WorkdirEntry>& files,
                           const ignore::IgnoreRules& ignored_before) {
  LIRN_ASSIGN_OR_RETURN(const PreparedWrites prepared, prepare_writes(root, files, ignored_before));
  FirstFailure failures(files.size());
  parallel_for(files.size(), [&](std::size_t i) {
    auto written = write_prepared(root, prepared, files[i].path, files[i].content, ignored_before);
    if (!written) {
      failures.set(i, std::move(written).error());
      return false;
    }
    return true;
  });
  return failures.take();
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
  remove_empty_folders(root, ignored_before);
}

void cleanup_empty_dirs(const fs::path& root) { cleanup_empty_dirs(root, ignore::IgnoreRules()); }

namespace {

// Blob contents held between the check that every blob reads and the writes. Beyond it, a blob
// is read once to check it and again when its file is written. Besides these, each thread holds
// at most one content of up to k_max_held_content, or a piece of a larger one.
constexpr std::uint64_t k_restore_memory_budget = 64ull * 1024 * 1024;

// Contents up to this size may be held whole between the check and the write; a larger one is
// only ever streamed from the store, whatever its size.
constexpr std::uint64_t k_max_held_content = 8ull * 1024 * 1024;

// Files about to be written. Each entry gives the path, and the bytes once they are in memory;
// a file with a blob gets that blob's content, read from the store.
struct PendingWrites {
  std::vector<WorkdirEntry> entries;
  std::vector<const std::string*> blobs;  // null: the entry's bytes are its content already
  std::vector<char> held;                 // the entry's bytes are the whole content
  std::vector<char> rebuilt;              // the blob is a delta, rebuilt whole when written

  void add(std::string path, Bytes bytes) {
    entries.push_back(WorkdirEntry{std::move(path), std::move(bytes)});
    blobs.push_back(nullptr);
    held.push_back(1);
    rebuilt.push_back(0);
  }
  void add_blob(std::string path, const std::string& id) {
    entries.push_back(WorkdirEntry{std::move(path), {}});
    blobs.push_back(&id);
    held.push_back(0);
    rebuilt.push_back(0);
  }
};

// Reads one blob through for the check, keeping its content when it is small and the budget
// allows. A delta (only small files are stored as deltas) is rebuilt whole.
Status check_one_blob(const fs::path& root, PendingWrites& pending, std::size_t i, std::uint64_t budget,
                      std::atomic<std::uint64_t>& in_memory) {
  const std::string& id = *pending.blobs[i];
  WorkdirEntry& entry = pending.entries[i];
  Bytes content;
  bool whole = true;
  // An ignore file is always kept: the rules after the writes are read from it.
  const bool keep_anyway = ignore::is_ignore_file_name(entry.path);
  LIRN_ASSIGN_OR_RETURN(const ObjectType type, store::stream_raw_object(root, id, [&](std::string_view piece) {
                          if (whole && (keep_anyway || content.size() + piece.size() <= k_max_held_content)) {
                            content.append(piece);
                          } else if (whole) {
                            whole = false;
                            Bytes().swap(content);
                          }
                          return true;
                        }));
  if (type == ObjectType::Delta) {
    LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
    content = std::move(object.second);
    whole = true;
    pending.rebuilt[i] = 1;
  }
  if (!whole) {
    return {};
  }
  const std::uint64_t size = content.size();
  if (in_memory.fetch_add(size) + size <= budget || keep_anyway) {
    entry.content = std::move(content);
    pending.held[i] = 1;
  }
  return {};
}

// Every blob of `pending` is read through once before anything is written, so a missing or
// damaged object leaves the folder as it was. Memory running out is a failure naming the file.
Status check_pending_blobs(const fs::path& root, PendingWrites& pending, std::uint64_t budget) {
  const std::size_t count = pending.entries.size();
  std::atomic<std::uint64_t> in_memory{0};
  FirstFailure failures(count);
  parallel_for(count, [&](std::size_t i) {
    if (pending.blobs[i] == nullptr) {
      return true;
    }
    Status checked;
    try {
      checked = check_one_blob(root, pending, i, budget, in_memory);
    } catch (const std::bad_alloc&) {
      Bytes().swap(pending.entries[i].content);
      pending.held[i] = 0;
      checked = LirnError::out_of_memory_reading(pending.entries[i].path);
    }
    if (!checked) {
      failures.set(i, std::move(checked).error());
      return false;
    }
    return true;
  });
  return failures.take();
}

// Writes every pending file (see write_workdir_files for the rules): held contents from memory,
// each freed once written, the others streamed from the store. What each write left is in the
// result, in the order of the entries.
Result<std::vector<WrittenFile>> write_pending(const fs::path& root, PendingWrites& pending,
                                               const ignore::IgnoreRules& ignored_before) {
  LIRN_ASSIGN_OR_RETURN(const PreparedWrites prepared, prepare_writes(root, pending.entries, ignored_before));
  const std::size_t count = pending.entries.size();
  std::vector<WrittenFile> written(count);
  FirstFailure failures(count);
  parallel_for(count, [&](std::size_t i) {
    WorkdirEntry& entry = pending.entries[i];
    Result<WrittenFile> done = WrittenFile{};
    try {
      if (pending.held[i] != 0 || pending.blobs[i] == nullptr) {
        done = write_prepared(root, prepared, entry.path, entry.content, ignored_before);
        Bytes().swap(entry.content);
      } else if (pending.rebuilt[i] != 0) {
        auto object = store::read_object(root, *pending.blobs[i]);
        done = object ? write_prepared(root, prepared, entry.path, object->second, ignored_before)
                      : Result<WrittenFile>(std::move(object).error());
      } else {
        const std::string& id = *pending.blobs[i];
        done = write_prepared(
            root, prepared, entry.path, [&](int fd) { return stream_blob_into(root, id, fd); }, ignored_before);
      }
    } catch (const std::bad_alloc&) {
      Bytes().swap(entry.content);
      done = LirnError::out_of_memory_reading(entry.path);
    }
    if (!done) {
      failures.set(i, std::move(done).error());
      return false;
    }
    written[i] = *done;
    return true;
  });
  LIRN_TRY(failures.take());
  return written;
}

// One entry of the index after a restore: a path of the version and the entry that stands for
// its file (the old index's for a file left alone, a fresh one for a file written).
using IndexRow = snapshot::SnapshotIndexRow;

// A target file that must be written, and the index entry that proves a file left alone.
struct RestorePlan {
  std::vector<snapshot::FlatTree::const_pointer> to_write;
  // Point into the version's map and the index, which outlive the plan.
  std::vector<IndexRow> kept;
};

// Per folder of the target: true when it is a real folder reached through real folders only.
std::unordered_map<std::string_view, bool> real_folders(const fs::path& root, const snapshot::FlatTree& files) {
  std::vector<std::string_view> folders;
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& [path, id] : files) {
      for (std::string_view folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) {
        if (!seen.insert(folder).second) {
          break;
        }
        folders.push_back(folder);
      }
    }
  }
  std::vector<char> is_dir(folders.size(), 0);
  parallel_for(folders.size(), [&](std::size_t i) {
    struct stat st {};
    is_dir[i] = ::lstat(join(root, folders[i]).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    return true;
  });
  std::vector<std::size_t> order(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return folders[a].size() < folders[b].size(); });
  std::unordered_map<std::string_view, bool> real;
  real.reserve(folders.size());
  for (const std::size_t i : order) {
    const std::string_view parent = parent_of(folders[i]);
    real.emplace(folders[i], is_dir[i] != 0 && (parent.empty() || real.at(parent)));
  }
  return real;
}

// True when the file at `full` is proven to hold blob `id`: a regular file whose size and time
// match its index entry, which names that blob; an entry not older than the index itself is
// proven only by the file's content.
bool holds_blob(const std::string& path, const std::string& full, const std::string& id, const TimedIndex& timed,
                const snapshot::SnapshotIndexEntry*& entry) {
  const auto found = timed.index->files.find(path);
  if (found == timed.index->files.end() || found->second.blob_hash != id) {
    return false;
  }
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t nanos = nanos_of(st);
  if (found->second.len != size || found->second.modified_nanos != nanos) {
    return false;
  }
  entry = &found->second;
  if (timed.proves(found->second, size, nanos)) {
    return true;
  }
  try {
    // Hashed piece by piece: the file may be far larger than any memory the restore may take.
    auto hashed = snapshot::hash_workdir_blob(
        snapshot::WorkdirFile{path, full, snapshot::EntryKind::Regular, std::nullopt, true});
    return hashed && *hashed == id;
  } catch (const std::bad_alloc&) {
    return false;  // written instead
  }
}

RestorePlan plan_restore(const fs::path& root, const snapshot::FlatTree& files, const TimedIndex& timed) {
  g_files_considered.fetch_add(files.size(), std::memory_order_relaxed);
  const std::string root_text = root.string();
  const auto real = real_folders(root, files);
  std::vector<snapshot::FlatTree::const_pointer> items;
  items.reserve(files.size());
  for (const auto& item : files) {
    items.push_back(&item);
  }
  std::vector<const snapshot::SnapshotIndexEntry*> proven(items.size(), nullptr);
  parallel_for(items.size(), [&](std::size_t i) {
    const auto& [path, id] = *items[i];
    const std::string_view parent = parent_of(path);
    const snapshot::SnapshotIndexEntry* entry = nullptr;
    // One path buffer per thread: a fresh string per file was tens of thousands of allocations.
    thread_local std::string full;
    full.assign(root_text);
    full += '/';
    full += path;
    if ((parent.empty() || real.at(parent)) && holds_blob(path, full, id, timed, entry)) {
      proven[i] = entry;
    }
    return true;
  });
  RestorePlan plan;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (proven[i] != nullptr) {
      plan.kept.emplace_back(&items[i]->first, proven[i]);
    } else {
      plan.to_write.push_back(items[i]);
    }
  }
  return plan;
}

}  // namespace

Status write_workdir_contents(const fs::path& root, std::vector<WorkdirEntry> contents, const snapshot::FlatTree& blobs,
                              const ignore::IgnoreRules& ignored_before) {
  PendingWrites pending;
  pending.entries.reserve(contents.size() + blobs.size());
  for (WorkdirEntry& entry : contents) {
    pending.add(std::move(entry.path), std::move(entry.content));
  }
  for (const auto& [path, id] : blobs) {
    pending.add_blob(path, id);
  }
  LIRN_TRY(check_pending_blobs(root, pending, k_restore_memory_budget));
  LIRN_TRY(write_pending(root, pending, ignored_before));
  return {};
}

namespace {

// A file whose index entry names its blob, taken as in place without a look at it. An entry
// stamped at or after the index's own time is not trusted: only the content would prove it, and
// the index written next would make it look proven.
RestorePlan plan_from_index(const snapshot::FlatTree& files, const TimedIndex& timed) {
  g_files_considered.fetch_add(files.size(), std::memory_order_relaxed);
  RestorePlan plan;
  for (const auto& item : files) {
    const auto found = timed.index->files.find(item.first);
    if (found != timed.index->files.end() && found->second.blob_hash == item.second &&
        found->second.modified_nanos < timed.written_nanos) {
      plan.kept.emplace_back(&item.first, &found->second);
    } else {
      plan.to_write.push_back(&item);
    }
  }
  return plan;
}

// Stops before anything is written when a tracked file that the restore writes over, or that
// the sweep would delete, differs from the version current before the restore. A check that
// holds only the current version's tree reads that version where it differs from `target_tree`:
// a written file outside the difference holds the same blob in both versions.
// Stops before a restore between two versions writes a file of `to_write` or deletes one the
// target lacks (`difference` holds both versions where they differ), when that file is not as the
// version current before holds it. A file written outside the difference holds the same blob in
// both versions, and is compared with that.
Status stop_before_replacing_difference(const fs::path& root, UnsavedGuard* guard, const TreeDifference& difference,
                                        const std::vector<snapshot::FlatTree::const_pointer>& to_write) {
  auto head = std::make_shared<snapshot::FlatTree>(difference.from);
  std::vector<std::string_view> replaced;
  replaced.reserve(to_write.size() + difference.from.size());
  for (const auto& [path, id] : difference.from) {
    if (difference.to.count(path) == 0) {
      replaced.push_back(path);
    }
  }
  for (const auto* item : to_write) {
    replaced.push_back(item->first);
    if (difference.from.count(item->first) == 0 && difference.to.count(item->first) == 0) {
      head->emplace(item->first, item->second);
    }
  }
  const OverwriteCheck narrowed{std::move(head), guard, {}, {}};
  return stop_before_unsaved_changes(root, &narrowed, replaced);
}

Status stop_before_overwriting(const fs::path& root, const snapshot::FlatTree& files, const RestorePlan& plan,
                               const OverwriteCheck* check, const std::string& target_tree) {
  if (check == nullptr) {
    return {};
  }
  if (!check->head) {
    std::optional<TreeDifference> difference;
    if (!check->current_tree.empty() && !target_tree.empty()) {
      LIRN_ASSIGN_OR_RETURN(difference, files_where_trees_differ(root, check->current_tree, target_tree));
    }
    if (!difference) {
      OverwriteCheck whole = *check;
      LIRN_TRY(read_whole_head(root, whole));
      return stop_before_overwriting(root, files, plan, &whole, target_tree);
    }
    return stop_before_replacing_difference(root, check->guard, *difference, plan.to_write);
  }
  std::vector<std::string_view> replaced;
  replaced.reserve(plan.to_write.size());
  for (const auto* item : plan.to_write) {
    replaced.push_back(item->first);
  }
  for (const auto& [path, id] : *check->head) {
    if (files.count(path) == 0) {
      replaced.push_back(path);
    }
  }
  return stop_before_unsaved_changes(root, check, replaced);
}

snapshot::FlatTree to_write_of(const RestorePlan& plan) {
  snapshot::FlatTree out;
  out.reserve(plan.to_write.size());
  for (const auto* item : plan.to_write) {
    out.insert(*item);
  }
  return out;
}

}  // namespace

snapshot::FlatTree files_not_in_place(const fs::path& root, const snapshot::FlatTree& files, InPlaceProof proof) {
  const TimedIndex timed = load_timed_index(root);
  return to_write_of(proof == InPlaceProof::Look ? plan_restore(root, files, timed) : plan_from_index(files, timed));
}

namespace {

Status restore_files(const fs::path& root, const snapshot::FlatTree& files, std::uint64_t memory_budget,
                     snapshot::SnapshotIndex* written_index, InPlaceProof proof,
                     const ignore::IgnoreRules& ignored_before, const OverwriteCheck* check,
                     const std::string& tree = {}) {
  // A file that already holds its blob is left alone, keeping its time and its index entry. The
  // index is read while the paths are checked: neither waits for the other.
  std::future<TimedIndex> index_read;
  try {
    index_read = std::async(std::launch::async, [&root]() { return load_timed_index(root); });
  } catch (const std::system_error&) {
    // No thread to spare: read below, after the check.
  }
  LIRN_TRY(check_paths(PathsOfMap{files}));
  const TimedIndex timed = index_read.valid() ? index_read.get() : load_timed_index(root);
  RestorePlan plan = proof == InPlaceProof::Look ? plan_restore(root, files, timed) : plan_from_index(files, timed);
  LIRN_TRY(stop_before_overwriting(root, files, plan, check, tree));

  // Every blob to be written is read before the folder changes, so a missing or damaged object
  // leaves it as it was. Small contents within the budget stay in memory until written; the
  // rest are read again as their files are written, a large one piece by piece.
  const std::size_t count = plan.to_write.size();
  PendingWrites pending;
  pending.entries.reserve(count);
  for (const auto* item : plan.to_write) {
    pending.add_blob(item->first, item->second);
  }
  LIRN_TRY(check_pending_blobs(root, pending, memory_budget));
  LIRN_ASSIGN_OR_RETURN(const std::vector<WrittenFile> written, write_pending(root, pending, ignored_before));
  // The untracked files and empty folders go while the index is written: the index names only
  // files of the version, which the sweep leaves alone.
  parallel::Beside<std::size_t> swept(
      [&root, &files, &ignored_before]() { return sweep_untracked_and_empty(root, files, ignored_before); });

  // The files left alone keep their entries and the written ones get fresh ones, so the next
  // status reads only what changed since. Only a speed-up: a failure leaves the old index, whose
  // entries for rewritten files no longer match them.
  std::vector<snapshot::SnapshotIndexEntry> fresh;
  fresh.reserve(count);  // never moves: rows point into it
  std::vector<IndexRow> index = std::move(plan.kept);
  for (std::size_t i = 0; i < count; ++i) {
    if (written[i].written) {
      fresh.push_back(snapshot::SnapshotIndexEntry{written[i].size, written[i].nanos, plan.to_write[i]->second});
      index.emplace_back(&plan.to_write[i]->first, &fresh.back());
    }
  }
  write_index_unsynced(root, index);
  const std::size_t found = swept.get();
  if (proof == InPlaceProof::IndexEntry && found != files.size()) {
    // Some file of the version is missing or is no regular file: the index entries that stood for
    // it were wrong, and every file is looked at, against the index just written (its entries
    // for the files written here hold; the others are looked at as before).
    return restore_files(root, files, memory_budget, written_index, InPlaceProof::Look, ignored_before, check, tree);
  }
  if (written_index != nullptr) {
    written_index->files.clear();
    written_index->files.reserve(index.size());
    for (const auto& [path, entry] : index) {
      written_index->files.insert_or_assign(*path, *entry);
    }
  }
  return {};
}

}  // namespace

Status restore_files_to_workdir(const fs::path& root, const snapshot::FlatTree& files,
                                snapshot::SnapshotIndex* written_index) {
  return restore_files_to_workdir(root, files, k_restore_memory_budget, written_index);
}

Status restore_files_to_workdir(const fs::path& root, const snapshot::FlatTree& files, std::uint64_t memory_budget,
                                snapshot::SnapshotIndex* written_index) {
  return restore_files(root, files, memory_budget, written_index, InPlaceProof::Look,
                       ignore::IgnoreRules::load(root), nullptr);
}

namespace {

// A restore that costs what the two versions differ by, for a caller that has just found the
// folder as the index records it (InPlaceProof::IndexEntry), given `timed`, the index that names
// exactly the files of the version current before (check.current_tree): only the trees where the
// versions differ are read, only their paths checked, and only the files that differ looked at
// and written. The index's other entries stand for files left alone, as plan_from_index takes
// them. Absent when the two trees cannot be compared so: the caller then restores the whole
// version.
std::optional<Status> restore_by_difference(const fs::path& root, const std::string& target_tree,
                                            const ignore::IgnoreRules& ignored_before, const OverwriteCheck& check,
                                            const TimedFlatIndex& timed) {
  if (check.current_tree.empty() || target_tree.empty()) {
    return std::nullopt;
  }
  auto found = files_where_trees_differ(root, check.current_tree, target_tree, snapshot::EntryNames::Checked);
  if (!found) {
    return Status(std::move(found).error());
  }
  if (!*found) {
    return std::nullopt;
  }
  const TreeDifference& difference = **found;
  if (Status checked = check_paths(PathsOfMap{difference.to}); !checked) {
    return checked;
  }
  const FlatIndex& index = *timed.index;
  // The paths whose entries go: the files the version drops or changes, and those whose entry
  // was stamped too late to prove anything (written again, as plan_from_index does).
  std::unordered_set<std::string_view> replaced_entries;
  for (const auto& [path, id] : difference.from) {
    replaced_entries.insert(path);
  }
  snapshot::FlatTree racy;  // path -> blob, the same in both versions
  for (const snapshot::IndexEntryView& entry : index.entries()) {
    if (entry.modified_nanos >= timed.written_nanos && replaced_entries.count(entry.path) == 0) {
      racy.emplace(entry.path, entry.blob_hash);
    }
  }
  std::vector<snapshot::FlatTree::const_pointer> to_write;
  to_write.reserve(difference.to.size() + racy.size());
  g_files_considered.fetch_add(difference.from.size() + difference.to.size() + racy.size(), std::memory_order_relaxed);
  for (const auto& item : difference.to) {
    to_write.push_back(&item);
  }
  for (const auto& item : racy) {
    to_write.push_back(&item);
    replaced_entries.insert(item.first);
  }

  if (Status stopped = stop_before_replacing_difference(root, check.guard, difference, to_write); !stopped) {
    return stopped;
  }

  const std::size_t count = to_write.size();
  PendingWrites pending;
  pending.entries.reserve(count);
  for (const auto* item : to_write) {
    pending.add_blob(item->first, item->second);
  }
  if (Status read = check_pending_blobs(root, pending, k_restore_memory_budget); !read) {
    return read;
  }
  auto written = write_pending(root, pending, ignored_before);
  if (!written) {
    return Status(std::move(written).error());
  }

  const KeptPath kept = [&](const std::string& path) {
    return difference.to.count(path) != 0 || (index.find(path) != nullptr && difference.from.count(path) == 0);
  };
  parallel::Beside<std::size_t> swept(
      [&root, &kept, &ignored_before]() { return sweep_untracked_and_empty(root, kept, ignored_before); });
  std::vector<snapshot::IndexEntryView> fresh;
  fresh.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if ((*written)[i].written) {
      fresh.push_back(snapshot::IndexEntryView{to_write[i]->first, (*written)[i].size, (*written)[i].nanos,
                                               to_write[i]->second});
    }
  }
  write_index_kept_unsynced(
      root, index, [&](std::string_view path) { return replaced_entries.count(path) != 0; }, fresh);
  const std::size_t version_files = index.entries().size() - difference.from.size() + difference.to.size();
  if (swept.get() != version_files) {
    // Some file of the version is missing or is no regular file: every file is looked at, against
    // the index just written.
    auto files = load_checked_tree(root, target_tree);
    if (!files) {
      return Status(std::move(files).error());
    }
    return restore_files(root, **files, k_restore_memory_budget, nullptr, InPlaceProof::Look, ignored_before,
                         &check, target_tree);
  }
  return Status();
}

}  // namespace

namespace {

// The index when it names exactly the files of the version CURRENT names, so that its entries
// stand for what a clean status found in the folder.
std::optional<TimedFlatIndex> index_of_current_version(const fs::path& root, const OverwriteCheck* check) {
  std::optional<std::string> tree;
  if (check != nullptr && !check->current_tree.empty()) {
    tree = check->current_tree;
  } else {
    tree = current_tree(root, cursor::read_current(root));
  }
  return tree ? index_naming_tree(root, *tree) : std::nullopt;
}

}  // namespace

Status restore_commit_to_workdir(const fs::path& root, std::string_view commit_id,
                                 snapshot::SnapshotIndex* written_index, InPlaceProof proof,
                                 const ignore::IgnoreRules* ignored_before, const OverwriteCheck* check) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  std::optional<ignore::IgnoreRules> rules_now;
  if (ignored_before == nullptr) {
    rules_now.emplace(ignore::IgnoreRules::load(root));
  }
  const ignore::IgnoreRules& rules = ignored_before != nullptr ? *ignored_before : *rules_now;
  if (proof == InPlaceProof::IndexEntry) {
    const std::optional<TimedFlatIndex> timed = index_of_current_version(root, check);
    if (!timed) {
      // A clean status proves the folder holds the current version, not that the index does: an
      // operation that moved CURRENT without writing the index leaves entries naming other blobs,
      // and a file taken as in place by such an entry would keep the wrong content.
      proof = InPlaceProof::Look;
    } else if (check != nullptr && written_index == nullptr) {
      if (auto done = restore_by_difference(root, commit.tree, rules, *check, *timed)) {
        return std::move(*done);
      }
    }
  }
  LIRN_ASSIGN_OR_RETURN(HeadMap files, load_checked_tree(root, commit.tree));
  // The restore checks the paths first thing, as restorable_commit_files would.
  return restore_files(root, *files, k_restore_memory_budget, written_index, proof, rules, check, commit.tree);
}

namespace test_hooks {

std::uint64_t restore_files_considered() { return g_files_considered.load(std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::repo
