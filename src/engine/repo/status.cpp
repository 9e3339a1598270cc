#include "engine/repo/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/cursor.hpp"
#include "engine/fd.hpp"
#include "engine/ignore.hpp"
#include "engine/object.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// The snapshot index together with the time its file was written. Entries stamped at or after
// that time are "racily clean": a change made within the file system's timestamp granularity
// right after the index was written keeps the recorded size and time, so only content tells.
struct TimedIndex {
  snapshot::SnapshotIndex index;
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
  std::optional<snapshot::SnapshotIndex> parsed = snapshot::parse_snapshot_index(text);
  if (!parsed) {
    return out;
  }
  out.index = std::move(*parsed);
  out.written_nanos = snapshot::modified_nanos(snapshot::FileMeta{
      0, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
  return out;
}

// The head map: repository path -> blob id of the current version; empty without one.
Result<snapshot::FlatTree> load_head(const fs::path& root, const std::string& current) {
  snapshot::FlatTree head;
  if (current.empty()) {
    return head;
  }
  auto object = store::read_object(root, current);
  if (!object) {
    return head;
  }
  auto commit = object::parse_commit(object->second);
  if (!commit) {
    return head;
  }
  LIRN_TRY(snapshot::walk_tree(root, commit->tree, "", head));
  return head;
}

// A file whose content must be read to learn its id.
struct Pending {
  snapshot::WorkdirFile file;
  std::string id;                  // set when read
  std::optional<LirnError> error;  // set when it could not be read
};

// Reads and hashes the pending files on several threads; nothing is shared but the slot index.
// In strict mode the first failure in walk order is the one reported, as one thread would give.
void hash_pending(std::vector<Pending>& pending, StatusMode mode) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{pending.size()};
  auto work = [&]() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= pending.size() || (mode == StatusMode::Strict && i > first_failure.load())) {
        return;
      }
      Pending& slot = pending[i];
      auto bytes = snapshot::read_workdir_file(slot.file);
      if (!bytes) {
        slot.error = bytes.error();
        std::size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
        continue;
      }
      slot.id = object::hash_object(ObjectType::Blob, *bytes);
    }
  };
  // Threads pay off only past a handful of files; one file is read on the calling thread.
  constexpr std::size_t k_files_per_thread = 8;
  const std::size_t wanted = pending.size() / k_files_per_thread;
  const std::size_t threads =
      std::min<std::size_t>(wanted, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    workers.emplace_back(work);
  }
  work();
  for (std::thread& worker : workers) {
    worker.join();
  }
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

Result<StatusResult> build_status(const fs::path& root, StatusMode mode) {
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(root);
  const TimedIndex timed = mode == StatusMode::Normal ? load_timed_index(root) : TimedIndex{};
  const std::string current = cursor::read_current(root);
  LIRN_ASSIGN_OR_RETURN(const snapshot::FlatTree head, load_head(root, current));

  // path -> id of the working file; files still to be read wait in `pending`.
  std::unordered_map<std::string, std::string> work;
  work.reserve(head.size());
  std::vector<Pending> pending;
  auto visit = [&](snapshot::WorkdirFile& file) -> Status {
    if (file.kind != snapshot::EntryKind::Regular) {
      return {};
    }
    std::uint64_t size = 0;
    std::uint64_t nanos = 0;
    if (file.meta) {
      size = file.meta->size;
      nanos = snapshot::modified_nanos(*file.meta);
    } else if (mode == StatusMode::Strict) {
      return LirnError::other("cannot read metadata for " + file.path + " while checking status");
    }
    if (mode == StatusMode::Normal && !head.empty()) {
      const auto indexed = timed.index.files.find(file.path);
      if (indexed != timed.index.files.end() && indexed->second.len == size &&
          indexed->second.modified_nanos == nanos && nanos < timed.written_nanos) {
        const auto saved = head.find(file.path);
        if (saved != head.end() && saved->second == indexed->second.blob_hash) {
          work.emplace(std::move(file.path), saved->second);
          return {};
        }
      }
    }
    pending.push_back(Pending{std::move(file), {}, std::nullopt});
    return {};
  };
  LIRN_TRY(snapshot::walk_workdir(root, rules, snapshot::k_status_walk, visit));

  hash_pending(pending, mode);
  for (Pending& slot : pending) {
    if (slot.error) {
      if (mode == StatusMode::Strict) {
        return LirnError::other("cannot read " + slot.file.path + " while checking status: " +
                                slot.error->message());
      }
      continue;
    }
    work.emplace(std::move(slot.file.path), std::move(slot.id));
  }

  StatusResult result;
  result.current_hash = current;
  result.short_current = store::short_hash(current);
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::vector<std::string> deleted;
  for (const auto& [path, id] : work) {
    const auto saved = head.find(path);
    if (saved == head.end()) {
      added.push_back(path);
    } else if (saved->second != id) {
      modified.push_back(path);
    }
  }
  for (const auto& [path, id] : head) {
    if (work.find(path) == work.end()) {
      deleted.push_back(path);
    }
  }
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
