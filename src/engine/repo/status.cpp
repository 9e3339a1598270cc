#include "engine/repo/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "engine/cursor.hpp"
#include "engine/fd.hpp"
#include "engine/ignore.hpp"
#include "engine/object.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// The snapshot index together with the time its file was written. Entries stamped at or after
// that time are "racily clean": a change made within the file system's timestamp granularity
// right after the index was written keeps the recorded size and time, so only content tells.
struct TimedIndex {
  std::shared_ptr<const snapshot::SnapshotIndex> index = std::make_shared<snapshot::SnapshotIndex>();
  std::uint64_t written_nanos = 0;
};

// Reads index.json and its time from one open descriptor, so both belong to the same file even
// while a save replaces it. Missing, unreadable or malformed: no entries.
TimedIndex load_timed_index(const fs::path& root) {
  TimedIndex out;
  Fd fd(::open(snapshot::snapshot_index_path(root).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return out;
  }
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      text.resize(text.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return out;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  out.index = parse_index_cached(std::move(text));
  out.written_nanos = snapshot::modified_nanos(snapshot::FileMeta{
      0, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
  return out;
}

// Runs work on its own thread when one can be started, otherwise at once; get() waits for it.
template <typename T>
class Beside {
 public:
  template <typename F>
  explicit Beside(F work) {
    try {
      m_future = std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
      m_value.emplace(work());
    }
  }
  T get() { return m_value ? std::move(*m_value) : m_future.get(); }

 private:
  std::future<T> m_future;
  std::optional<T> m_value;
};

unsigned worker_count() { return std::max(1u, std::min(16u, std::thread::hardware_concurrency())); }

// Calls work(i) for every i below count on up to worker_count() threads (the caller's included).
void for_each_index(std::size_t count, std::size_t min_per_thread, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto loop = [&]() {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      work(i);
    }
  };
  const std::size_t threads = std::min<std::size_t>(worker_count(), std::max<std::size_t>(1, count / min_per_thread));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the caller's loop still covers every index
    }
  }
  loop();
  for (std::thread& worker : workers) {
    worker.join();
  }
}

// One piece of the current version's tree: a file, a subtree flattened on its own, or a tree
// that could not be read.
struct HeadPart {
  std::string path;
  TreeEntry entry;
  std::vector<std::string> above;  // ids of the trees above, to refuse a tree inside itself
  std::optional<LirnError> error;
  snapshot::FlatTree files;
};

// Splits the tree into parts by reading its first levels, until there are enough subtrees to
// keep every worker busy. Parts stay in the order a depth-first walk would meet them.
std::vector<HeadPart> split_head(const fs::path& root, const std::string& tree_id) {
  std::vector<HeadPart> parts;
  parts.push_back(HeadPart{"", TreeEntry{"tree", tree_id, ""}, {}, std::nullopt, {}});
  constexpr int k_levels = 2;
  for (int level = 0; level < k_levels; ++level) {
    const auto subtrees = std::count_if(parts.begin(), parts.end(), [](const HeadPart& p) { return p.entry.kind == "tree"; });
    if (level > 0 && static_cast<std::size_t>(subtrees) >= 4 * worker_count()) {
      break;
    }
    std::vector<HeadPart> next;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      HeadPart& part = parts[i];
      if (part.entry.kind != "tree") {
        next.push_back(std::move(part));
        continue;
      }
      auto object = store::read_object(root, part.entry.hash);
      auto entries = object ? object::parse_tree(object->second) : Result<std::vector<TreeEntry>>(object.error());
      if (!entries) {
        // Nothing after a failing tree matters: a walk in order stops there.
        part.error = entries.error();
        next.push_back(std::move(part));
        parts = std::move(next);
        return parts;
      }
      std::vector<std::string> above = part.above;
      above.push_back(part.entry.hash);
      for (TreeEntry& entry : *entries) {
        std::string path = part.path.empty() ? entry.name : part.path + "/" + entry.name;
        HeadPart child{std::move(path), std::move(entry), above, std::nullopt, {}};
        if (child.entry.kind == "tree" &&
            std::find(above.begin(), above.end(), child.entry.hash) != above.end()) {
          child.error = LirnError::invalid_object("tree " + child.entry.hash + " contains itself at " + child.path);
          next.push_back(std::move(child));
          parts = std::move(next);
          return parts;
        }
        next.push_back(std::move(child));
      }
    }
    parts = std::move(next);
  }
  return parts;
}

// The head map: repository path -> blob id of the current version; empty without one. The
// subtrees are flattened on several threads; the map and the error reported are those of one
// walk in order (a later entry for the same path replaces an earlier one; the first failure wins).
using HeadMap = std::shared_ptr<const snapshot::FlatTree>;

Result<snapshot::FlatTree> flatten_head(const fs::path& root, const std::string& tree_id) {
  snapshot::FlatTree head;
  std::vector<HeadPart> parts = split_head(root, tree_id);
  for_each_index(parts.size(), 1, [&](std::size_t i) {
    HeadPart& part = parts[i];
    if (part.error || part.entry.kind != "tree") {
      return;
    }
    if (auto walked = snapshot::walk_tree(root, part.entry.hash, part.path, part.files); !walked) {
      part.error = walked.error();
    }
  });
  std::size_t total = 0;
  for (const HeadPart& part : parts) {
    total += part.entry.kind == "tree" ? part.files.size() : 1;
  }
  head.reserve(total);
  for (HeadPart& part : parts) {
    if (part.error) {
      return std::move(*part.error);
    }
    if (part.entry.kind != "tree") {
      head.insert_or_assign(std::move(part.path), std::move(part.entry.hash));
      continue;
    }
    for (auto& [path, id] : part.files) {
      head.insert_or_assign(path, std::move(id));
    }
  }
  return head;
}

Result<HeadMap> load_head(const fs::path& root, const std::string& current) {
  static const HeadMap k_empty = std::make_shared<const snapshot::FlatTree>();
  if (current.empty()) {
    return k_empty;
  }
  auto object = store::read_object(root, current);
  if (!object) {
    return k_empty;
  }
  auto commit = object::parse_commit(object->second);
  if (!commit) {
    return k_empty;
  }
  // A tree never changes under its id, so an earlier flattening is reused; only a root tree
  // deleted since (a damaged store) must still fail as a fresh read would.
  if (HeadMap known = cached_flat_tree(commit->tree)) {
    std::error_code ec;
    if (store::is_hex_id_text(commit->tree) && fs::exists(store::object_path(root, commit->tree), ec)) {
      return known;
    }
  }
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree flat, flatten_head(root, commit->tree));
  HeadMap head = std::make_shared<const snapshot::FlatTree>(std::move(flat));
  remember_flat_tree(commit->tree, head);
  return head;
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// One regular file of the walk and what the status learnt of it.
struct Slot {
  snapshot::WorkdirFile file;
  enum class State : std::uint8_t { Known, Absent, NoMetadata, Unreadable } state = State::Known;
  std::string id;
  std::optional<LirnError> error;
};

}  // namespace

Result<StatusResult> build_status(const fs::path& root, StatusMode mode) {
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(root);
  // The index and the head map are read while the folder is walked. Reading them in another
  // order than a single thread would is safe: a fast-path id is only taken when the index entry
  // and the head agree on it, so a save landing in between cannot hide a change.
  Beside<TimedIndex> index_reader([&]() { return mode == StatusMode::Normal ? load_timed_index(root) : TimedIndex{}; });
  const std::string current = cursor::read_current(root);
  Beside<Result<HeadMap>> head_reader([&]() { return load_head(root, current); });

  // The walk only lists; the metadata of the files is read below, on several threads.
  constexpr snapshot::WalkChoices k_listing{snapshot::k_status_walk.errors, snapshot::k_status_walk.links,
                                            snapshot::k_status_walk.ignore_file, snapshot::NeedMetadata::No};
  std::vector<Slot> slots;
  const Status walked = snapshot::walk_workdir(root, rules, k_listing, [&](snapshot::WorkdirFile& file) -> Status {
    if (file.kind == snapshot::EntryKind::Regular) {
      slots.push_back(Slot{std::move(file), Slot::State::Known, {}, std::nullopt});
    }
    return {};
  });
  const TimedIndex timed = index_reader.get();
  LIRN_ASSIGN_OR_RETURN(const HeadMap head_map, head_reader.get());
  const snapshot::FlatTree& head = *head_map;
  const snapshot::SnapshotIndex& index = *timed.index;
  LIRN_TRY(walked);

  std::atomic<std::size_t> first_failure{slots.size()};
  auto fail_at = [&](std::size_t i) {
    std::size_t seen = first_failure.load();
    while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
    }
  };
  for_each_index(slots.size(), 256, [&](std::size_t i) {
    if (mode == StatusMode::Strict && i > first_failure.load()) {
      return;  // an earlier file already failed the status
    }
    Slot& slot = slots[i];
    std::uint64_t size = 0;
    std::uint64_t nanos = 0;
    struct stat st {};
    if (::lstat(slot.file.full_path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        slot.state = Slot::State::Absent;  // replaced by a link, folder or special file since listed
        return;
      }
      size = static_cast<std::uint64_t>(st.st_size);
      nanos = snapshot::modified_nanos(snapshot::FileMeta{size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                                          static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
    } else if (mode == StatusMode::Strict) {
      slot.state = Slot::State::NoMetadata;
      fail_at(i);
      return;
    }
    if (mode == StatusMode::Normal && !head.empty()) {
      const auto indexed = index.files.find(slot.file.path);
      if (indexed != index.files.end() && indexed->second.len == size &&
          indexed->second.modified_nanos == nanos && nanos < timed.written_nanos) {
        const auto saved = head.find(slot.file.path);
        if (saved != head.end() && saved->second == indexed->second.blob_hash) {
          slot.id = saved->second;
          return;
        }
      }
    }
    auto bytes = snapshot::read_workdir_file(slot.file);
    if (!bytes) {
      slot.state = Slot::State::Unreadable;
      slot.error = bytes.error();
      fail_at(i);
      return;
    }
    slot.id = object::hash_object(ObjectType::Blob, *bytes);
  });

  // Paths are unique unless some name had to be changed to become a path (not UTF-8, a
  // backslash); only then is a set of the paths seen needed before the deleted files are known.
  const bool names_changed =
      std::any_of(slots.begin(), slots.end(), [](const Slot& slot) { return !slot.file.name_storable; });
  std::unordered_set<std::string_view> present;
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::size_t tracked = 0;
  for (Slot& slot : slots) {
    switch (slot.state) {
      case Slot::State::NoMetadata:
        return LirnError::other("cannot read metadata for " + slot.file.path + " while checking status");
      case Slot::State::Unreadable:
        if (mode == StatusMode::Strict) {
          return LirnError::other("cannot read " + slot.file.path + " while checking status: " +
                                  slot.error->message());
        }
        continue;
      case Slot::State::Absent:
        continue;
      case Slot::State::Known:
        break;
    }
    // Two listed names can stand for one path; the first one counts.
    if (names_changed && !present.insert(slot.file.path).second) {
      continue;
    }
    const auto saved = head.find(slot.file.path);
    if (saved == head.end()) {
      added.push_back(slot.file.path);
      continue;
    }
    ++tracked;
    if (saved->second != slot.id) {
      modified.push_back(slot.file.path);
    }
  }
  std::vector<std::string> deleted;
  if (tracked < head.size()) {
    if (!names_changed) {
      for (const Slot& slot : slots) {
        if (slot.state == Slot::State::Known) {
          present.insert(slot.file.path);
        }
      }
    }
    for (const auto& [path, id] : head) {
      if (present.find(path) == present.end()) {
        deleted.push_back(path);
      }
    }
  }

  StatusResult result;
  result.current_hash = current;
  result.short_current = store::short_hash(current);
  result.new_files = sorted(std::move(added));
  result.modified_files = sorted(std::move(modified));
  result.deleted_files = sorted(std::move(deleted));
  result.is_clean = result.new_files.empty() && result.modified_files.empty() && result.deleted_files.empty();
  return result;
}

Result<StatusResult> build_status_after_change(const fs::path& root) {
  auto strict = build_status(root, StatusMode::Strict);
  if (strict) {
    return strict;
  }
  return build_status(root, StatusMode::Normal);
}

Result<StatusResult> cmd_status(const fs::path& root) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  return build_status(root, StatusMode::Normal);
}

}  // namespace lirn_gui_lib::engine::repo
