#include "engine/repo/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <memory>
#include <optional>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/fd.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/store/object.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/repo/head_tree.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/parallel.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

using parallel::Beside;

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// One regular file of the walk and what the status learnt of it.
struct Slot {
  snapshot::WorkdirFile file;
  enum class State : std::uint8_t { Known, Absent, NoMetadata, Unreadable } state = State::Known;
  std::uint64_t size = 0;
  std::uint64_t nanos = 0;
  // The blob id: the head's or the index's own string when the file was not read, otherwise
  // `hashed` (no copy of an id per file).
  const std::string* id = nullptr;
  std::string hashed;
  std::optional<LirnError> error;
};

// The size and time the status compares: those the walk read for a regular file (relative to
// its open folder, while listing it on several threads), the target's for a link.
void read_metadata(Slot& slot) {
  if (slot.file.kind == snapshot::EntryKind::Link) {
    // A link counts as the file it leads to, as the save stores it. One the save cannot read
    // (dangling, to a folder or a special file) stays out: the save refuses it with its own text.
    struct stat st {};
    if (::stat(slot.file.full_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      slot.state = Slot::State::Absent;
      return;
    }
    slot.size = static_cast<std::uint64_t>(st.st_size);
    slot.nanos = snapshot::modified_nanos(snapshot::FileMeta{
        slot.size, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
    return;
  }
  if (!slot.file.meta) {
    slot.state = Slot::State::NoMetadata;
    return;
  }
  slot.size = slot.file.meta->size;
  slot.nanos = snapshot::modified_nanos(*slot.file.meta);
}

}  // namespace

// The folder as the status sees it: the walk's files, in walk order, and how the walk ended.
struct WalkedFolder {
  std::vector<Slot> slots;
  Status walked;
};

namespace {

WalkedFolder walk_folder(const fs::path& root, StatusMode mode) {
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(root);
  // Growing the list file by file would move it several times and touch twice its final size in
  // fresh memory, on the thread the walk waits for. The index holds about one entry per file,
  // each at least this many bytes of text.
  constexpr std::uint64_t k_index_bytes_per_file = 120;
  WalkedFolder out;
  std::vector<Slot>& slots = out.slots;
  if (struct stat st {}; ::stat(snapshot::snapshot_index_path(root).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    slots.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) / k_index_bytes_per_file, 1u << 22)) + 1024);
  }
  // The strict mode opens every file anyway and reads its size and time through it: one stat
  // per file instead of two.
  const snapshot::WalkChoices& choices =
      mode == StatusMode::Strict ? snapshot::k_strict_status_walk : snapshot::k_status_walk;
  out.walked = snapshot::walk_workdir(root, rules, choices, [&](snapshot::WorkdirFile& file) -> Status {
    slots.push_back(Slot{std::move(file), Slot::State::Known, 0, 0, nullptr, {}, std::nullopt});
    return {};
  });
  return out;
}

// Calls work(i, hasher) for every slot index, on a few threads, each taking runs of neighbouring
// slots (files of one folder, mostly) with its own hasher, so that a folder is opened once per run
// and each file by its name alone. More threads than cores only contend for the process's table
// of open files, which every open and close takes.
void for_each_slot(std::size_t count, const std::function<void(std::size_t, snapshot::WorkdirHasher&)>& work) {
  constexpr std::size_t k_run = 32;
  std::atomic<std::size_t> next{0};
  auto loop = [&]() {
    snapshot::WorkdirHasher hasher;
    for (std::size_t begin = next.fetch_add(k_run); begin < count; begin = next.fetch_add(k_run)) {
      const std::size_t end = std::min(count, begin + k_run);
      for (std::size_t i = begin; i < end; ++i) {
        try {
          work(i, hasher);
        } catch (...) {
          next.store(count);
          throw;
        }
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())),
                            std::max<std::size_t>(1, count / (4 * k_run)));
  run_on_threads(threads - 1, loop);
}

// Why a file the strict mode could not open failed: gone since the listing (left out, as if
// listed after), metadata that cannot be read, or the file itself that cannot be read.
Slot::State state_of_unopened(const Slot& slot) {
  struct stat st {};
  if (::lstat(slot.file.full_path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Slot::State::Absent : Slot::State::NoMetadata;
  }
  return Slot::State::Unreadable;
}

Result<StatusResult> compare_folder(StatusMode mode, const std::string& current, WalkedFolder walked_folder,
                                    const TimedIndex& timed, const Result<HeadMap>& head_read) {
  LIRN_ASSIGN_OR_RETURN(const HeadMap head_map, head_read);
  const snapshot::FlatTree& head = *head_map;
  const snapshot::SnapshotIndex& index = *timed.index;
  LIRN_TRY(walked_folder.walked);
  std::vector<Slot>& slots = walked_folder.slots;

  std::atomic<std::size_t> first_failure{slots.size()};
  auto fail_at = [&](std::size_t i) {
    std::size_t seen = first_failure.load();
    while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
    }
  };
  for_each_slot(slots.size(), [&](std::size_t i, snapshot::WorkdirHasher& hasher) {
    if (mode == StatusMode::Strict && i > first_failure.load()) {
      return;  // an earlier file already failed the status
    }
    Slot& slot = slots[i];
    const bool strict_read = mode == StatusMode::Strict && slot.file.kind == snapshot::EntryKind::Regular;
    if (!strict_read) {
      read_metadata(slot);
      if (slot.state == Slot::State::Absent) {
        return;
      }
      if (slot.state == Slot::State::NoMetadata) {
        if (mode == StatusMode::Strict) {
          fail_at(i);
          return;
        }
        slot.state = Slot::State::Known;  // the normal mode goes on with size 0 and time 0
      }
    }
    // Never for a link: its own size and time, which the index records, stay the same when the
    // file it leads to changes, so only its content tells.
    if (mode == StatusMode::Normal && !head.empty() && slot.file.kind == snapshot::EntryKind::Regular) {
      const auto indexed = index.files.find(slot.file.path);
      if (indexed != index.files.end() && indexed->second.len == slot.size &&
          indexed->second.modified_nanos == slot.nanos && slot.nanos < timed.written_nanos) {
        const auto saved = head.find(slot.file.path);
        if (saved != head.end() && saved->second == indexed->second.blob_hash) {
          slot.id = &saved->second;
          return;
        }
      }
    }
    // No exception may leave a worker thread: a file too large for memory counts as unreadable.
    try {
      bool gone = false;
      auto hashed = hasher.hash(slot.file, &gone);
      if (!hashed) {
        slot.state = !strict_read ? Slot::State::Unreadable : gone ? Slot::State::Absent : state_of_unopened(slot);
        if (slot.state == Slot::State::Absent) {
          return;
        }
        slot.error = hashed.error();
        fail_at(i);
        return;
      }
      slot.hashed = std::move(hashed->id);
      slot.id = &slot.hashed;
    } catch (const std::bad_alloc&) {
      slot.state = Slot::State::Unreadable;
      slot.error = LirnError::io(std::make_error_code(std::errc::not_enough_memory));
      fail_at(i);
    }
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
                                  std::string(slot.error->inner_text()));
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
    if (slot.id == nullptr || saved->second != *slot.id) {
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

}  // namespace

Result<StatusResult> build_status(const fs::path& root, StatusMode mode) {
  // The index and the head map are read while the folder is walked. Reading them in another
  // order than a single thread would is safe: a fast-path id is only taken when the index entry
  // and the head agree on it, so a save landing in between cannot hide a change.
  Beside<TimedIndex> index_reader([&]() { return mode == StatusMode::Normal ? load_timed_index(root) : TimedIndex{}; });
  const std::string current = cursor::read_current(root);
  Beside<Result<HeadMap>> head_reader([&]() { return load_head(root, current); });
  WalkedFolder walked = walk_folder(root, mode);
  const TimedIndex timed = index_reader.get();
  const Result<HeadMap> head = head_reader.get();
  return compare_folder(mode, current, std::move(walked), timed, head);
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
