#include "engine/repo/status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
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
using parallel::for_each_index;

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
  std::optional<std::string_view> id;
  // The id read from the file, held in the slot itself: freeing tens of thousands of ids one by
  // one, on the thread that waits for the result, took a good share of a strict status.
  std::array<char, 64> hashed{};
  std::string hashed_long;  // an id longer than `hashed` holds (none is, today)
  std::optional<LirnError> error;
  // How the file stands against the head, when looked up ahead of the comparison.
  enum class Versus : std::uint8_t { NotLooked, Added, Same, Modified } versus = Versus::NotLooked;

  // Keeps `text` as the file's id. The slot must not move afterwards: `id` views it.
  void set_hashed(std::string&& text) {
    if (text.size() <= hashed.size()) {
      std::copy(text.begin(), text.end(), hashed.begin());
      id = std::string_view(hashed.data(), text.size());
    } else {
      hashed_long = std::move(text);
      id = hashed_long;
    }
  }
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

// Slots in walk order, in blocks that never move: slots handed over can be worked on while more
// are added (the block table itself only under the adder's lock), and a block is one allocation
// for many slots.
class SlotList {
 public:
  std::size_t size() const { return m_size; }
  Slot& operator[](std::size_t i) { return (*m_blocks[i / k_block])[i % k_block]; }
  void push_back(Slot&& slot) {
    if (m_size % k_block == 0) {
      m_blocks.push_back(std::make_unique<std::vector<Slot>>());
      m_blocks.back()->reserve(k_block);
    }
    m_blocks.back()->push_back(std::move(slot));
    ++m_size;
  }

  class Iterator {
   public:
    Iterator(SlotList& list, std::size_t i) : m_list(&list), m_i(i) {}
    Slot& operator*() const { return (*m_list)[m_i]; }
    Iterator& operator++() {
      ++m_i;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return m_i != other.m_i; }

   private:
    SlotList* m_list;
    std::size_t m_i;
  };
  Iterator begin() { return Iterator(*this, 0); }
  Iterator end() { return Iterator(*this, m_size); }

 private:
  static constexpr std::size_t k_block = 256;
  std::vector<std::unique_ptr<std::vector<Slot>>> m_blocks;
  std::size_t m_size = 0;
};

// The folder as the status sees it: the walk's files, in walk order, and how the walk ended.
struct WalkedFolder {
  SlotList slots;
  Status walked;
};

namespace {

// Told of each regular file with its metadata as the walk lists it; true when the file needs no
// further look (it is then not kept among the slots).
using Settled = std::function<bool(const snapshot::WorkdirFile& file)>;

// The normal mode's walk (the strict mode's is walk_and_hash).
WalkedFolder walk_folder(const fs::path& root, const Settled& settled = {}) {
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(root);
  WalkedFolder out;
  SlotList& slots = out.slots;
  out.walked = snapshot::walk_workdir(root, rules, snapshot::k_status_walk, [&](snapshot::WorkdirFile& file) -> Status {
    if (settled && settled(file)) {
      return {};
    }
    slots.push_back(Slot{std::move(file), Slot::State::Known, 0, 0, std::nullopt, {}, {}, std::nullopt, {}});
    return {};
  });
  return out;
}

// Slots are handed to the hashing threads in runs of this many neighbouring files (of one folder,
// mostly), so that a folder is opened once per run and each file by its name alone.
constexpr std::size_t k_slot_run = 32;

// Calls work(i, hasher) for every slot index, on a few threads, each taking runs of neighbouring
// slots with its own hasher. More threads than cores only contend for the process's table of open
// files, which every open and close takes.
void for_each_slot(std::size_t count, const std::function<void(std::size_t, snapshot::WorkdirHasher&)>& work) {
  constexpr std::size_t k_run = k_slot_run;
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
      std::min<std::size_t>(std::min(8u, parallel_width()),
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

// The id of the root tree a save of exactly the index's files would store: trees encoded as a
// snapshot encodes them, from the paths in byte order (each folder's paths lie next to each
// other there). Null for a path no tree can hold (an empty name). Every tree's id is added to
// `trees`. The entries of the folders being encoded share one list and one text, so that nothing
// is allocated per entry.
using IndexItem = snapshot::IndexEntryView;

struct EncodedEntry {
  std::string_view name;
  std::string_view id;
  bool tree;
};

struct TreeEncoder {
  const std::vector<const IndexItem*>& items;
  std::vector<EncodedEntry> entries;
  std::string text;
  std::deque<std::string> trees;  // never moves what it holds: entries point into it

  const std::string* encode(std::size_t begin, std::size_t end, std::size_t prefix_length) {
    const std::size_t first = entries.size();
    for (std::size_t i = begin; i < end;) {
      const std::string_view path = items[i]->path;
      const std::string_view rest = path.substr(prefix_length);
      const auto slash = rest.find('/');
      if (rest.empty() || slash == 0) {
        return nullptr;
      }
      if (slash == std::string_view::npos) {
        entries.push_back(EncodedEntry{rest, items[i]->blob_hash, false});
        ++i;
        continue;
      }
      const std::string_view folder = path.substr(0, prefix_length + slash + 1);
      std::size_t j = i + 1;
      while (j < end && items[j]->path.substr(0, folder.size()) == folder) {
        ++j;
      }
      const std::string* id = encode(i, j, folder.size());
      if (id == nullptr) {
        return nullptr;
      }
      entries.push_back(EncodedEntry{rest.substr(0, slash), *id, true});
      i = j;
    }
    // The order and text object::build_tree_content gives.
    const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
    std::stable_sort(from, entries.end(), [](const EncodedEntry& a, const EncodedEntry& b) { return a.name < b.name; });
    text.clear();
    for (auto it = from; it != entries.end(); ++it) {
      text += it->tree ? "tree " : "blob ";
      text += it->id;
      text += ' ';
      text += it->name;
      text += '\n';
    }
    entries.erase(from, entries.end());
    trees.push_back(object::hash_object(ObjectType::Tree, text));
    return &trees.back();
  }
};

// True when the index records exactly the files of the tree tree_id, each with its blob: then
// the tree need not be read, the index stands for it. Trees are named by the digest of their
// content, so equal ids mean equal trees. The last index proven is remembered: the page asks
// again and again while nothing is saved.
bool index_is_tree(const fs::path& root, const TimedFlatIndex& timed, const std::string& tree_id) {
  static std::mutex mutex;
  static std::weak_ptr<const FlatIndex> proven_index;
  static std::string proven_tree;
  static fs::path proven_root;
  // Looked up from the store's folder, opened once: two names per tree instead of the whole path.
  Fd objects;
  {
    const fs::path path = store::object_path(root, tree_id);
    if (!path.empty()) {
      objects = Fd(::open(path.parent_path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  const auto stored = [&](const std::string& tree) {
    const fs::path path = store::object_path(root, tree);
    struct stat st {};
    if (path.empty()) {
      return false;
    }
    if (!objects.valid()) {
      return ::stat(path.c_str(), &st) == 0;
    }
    const fs::path within = path.parent_path().filename() / path.filename();
    return ::fstatat(objects.get(), within.c_str(), &st, 0) == 0;
  };
  {
    std::lock_guard<std::mutex> lock(mutex);
    // As with a remembered tree, only a root tree deleted since must still fail the status.
    if (proven_tree == tree_id && proven_root == root && proven_index.lock() == timed.index) {
      return stored(tree_id);
    }
  }
  std::vector<const IndexItem*> items;
  items.reserve(timed.index->entries().size());
  for (const IndexItem& item : timed.index->entries()) {
    items.push_back(&item);
  }
  std::sort(items.begin(), items.end(), [](const IndexItem* a, const IndexItem* b) { return a->path < b->path; });
  // The folders at the top are encoded on several threads, each with an encoder of its own; the
  // top tree then names them as encode() would.
  struct Top {
    std::size_t begin;
    std::size_t end;
    std::string_view name;
    bool folder;
  };
  std::vector<Top> tops;
  for (std::size_t i = 0; i < items.size();) {
    const std::string_view path = items[i]->path;
    const auto slash = path.find('/');
    if (path.empty() || slash == 0) {
      return false;
    }
    if (slash == std::string_view::npos) {
      tops.push_back(Top{i, i + 1, path, false});
      ++i;
      continue;
    }
    const std::string_view folder = path.substr(0, slash + 1);
    std::size_t j = i + 1;
    while (j < items.size() && items[j]->path.substr(0, folder.size()) == folder) {
      ++j;
    }
    tops.push_back(Top{i, j, path.substr(0, slash), true});
    i = j;
  }
  std::deque<TreeEncoder> encoders;
  for (std::size_t k = 0; k < tops.size(); ++k) {
    encoders.push_back(TreeEncoder{items, {}, {}, {}});
  }
  std::vector<const std::string*> top_ids(tops.size(), nullptr);
  parallel_for(tops.size(), [&](std::size_t k) {
    if (tops[k].folder) {
      top_ids[k] = encoders[k].encode(tops[k].begin, tops[k].end, tops[k].name.size() + 1);
    }
    return true;
  });
  std::vector<EncodedEntry> entries;
  entries.reserve(tops.size());
  for (std::size_t k = 0; k < tops.size(); ++k) {
    if (!tops[k].folder) {
      entries.push_back(EncodedEntry{tops[k].name, items[tops[k].begin]->blob_hash, false});
    } else if (top_ids[k] == nullptr) {
      return false;
    } else {
      entries.push_back(EncodedEntry{tops[k].name, *top_ids[k], true});
    }
  }
  // The order and text object::build_tree_content gives.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const EncodedEntry& a, const EncodedEntry& b) { return a.name < b.name; });
  std::string text;
  for (const EncodedEntry& entry : entries) {
    text += entry.tree ? "tree " : "blob ";
    text += entry.id;
    text += ' ';
    text += entry.name;
    text += '\n';
  }
  if (object::hash_object(ObjectType::Tree, text) != tree_id) {
    return false;
  }
  // A tree missing from the store fails the status, as reading the version would.
  std::vector<const std::string*> trees{&tree_id};
  for (const TreeEncoder& encoder : encoders) {
    for (const std::string& id : encoder.trees) {
      trees.push_back(&id);
    }
  }
  std::atomic<bool> all_stored{true};
  parallel_for(trees.size(), [&](std::size_t k) {
    if (!stored(*trees[k])) {
      all_stored.store(false);
      return false;
    }
    return true;
  });
  if (!all_stored.load()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  proven_index = timed.index;
  proven_tree = tree_id;
  proven_root = root;
  return true;
}

// The current version's files, path -> blob id: a flattened tree, or the snapshot index when it
// was proven to hold exactly them.
class Head {
 public:
  explicit Head(HeadMap tree) : m_tree(std::move(tree)) {}
  explicit Head(std::shared_ptr<const FlatIndex> index) : m_index(std::move(index)) {}

  bool empty() const { return size() == 0; }
  // True when the head is this index itself: an index entry's blob is then the head's.
  bool is(const FlatIndex& index) const { return m_index.get() == &index; }
  std::size_t size() const { return m_tree ? m_tree->size() : m_index->entries().size(); }
  std::optional<std::string_view> find(const std::string& path) const {
    if (m_tree) {
      const auto found = m_tree->find(path);
      return found == m_tree->end() ? std::nullopt : std::optional<std::string_view>(found->second);
    }
    const snapshot::IndexEntryView* found = m_index->find(path);
    return found == nullptr ? std::nullopt : std::optional<std::string_view>(found->blob_hash);
  }
  template <typename F>
  void for_each_path(F f) const {
    if (m_tree) {
      for (const auto& item : *m_tree) {
        f(item.first);
      }
      return;
    }
    for (const snapshot::IndexEntryView& entry : m_index->entries()) {
      f(entry.path);
    }
  }

 private:
  HeadMap m_tree;
  std::shared_ptr<const FlatIndex> m_index;
};

// Reads what the status needs of each slot: its size and time, and its blob id unless the index
// and the head prove the file unchanged (normal mode, with `head`). Never throws, as it runs on
// worker threads. In strict mode the first failure (by walk order) fails the status, so files
// after it are left alone.
class SlotExaminer {
 public:
  SlotExaminer(StatusMode mode, const TimedFlatIndex* timed, const Head* head)
      : m_mode(mode), m_timed(timed), m_head(head) {}

  void operator()(std::size_t i, Slot& slot, snapshot::WorkdirHasher& hasher) {
    if (m_mode == StatusMode::Strict && i > m_first_failure.load()) {
      return;  // an earlier file already failed the status
    }
    const bool strict_read = m_mode == StatusMode::Strict && slot.file.kind == snapshot::EntryKind::Regular;
    if (!strict_read) {
      read_metadata(slot);
      if (slot.state == Slot::State::Absent) {
        return;
      }
      if (slot.state == Slot::State::NoMetadata) {
        if (m_mode == StatusMode::Strict) {
          fail_at(i);
          return;
        }
        slot.state = Slot::State::Known;  // the normal mode goes on with size 0 and time 0
      }
    }
    // Never for a link: its own size and time, which the index records, stay the same when the
    // file it leads to changes, so only its content tells.
    if (m_mode == StatusMode::Normal && m_head != nullptr && !m_head->empty() &&
        slot.file.kind == snapshot::EntryKind::Regular) {
      const snapshot::IndexEntryView* indexed = m_timed->index->find(slot.file.path);
      if (indexed != nullptr && m_timed->proves(*indexed, slot.size, slot.nanos)) {
        const auto saved = m_head->find(slot.file.path);
        if (saved && *saved == indexed->blob_hash) {
          slot.id = saved;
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
      slot.set_hashed(std::move(hashed->id));
    } catch (const std::bad_alloc&) {
      slot.state = Slot::State::Unreadable;
      slot.error = LirnError::io(std::make_error_code(std::errc::not_enough_memory));
      fail_at(i);
    }
  }

 private:
  void fail_at(std::size_t i) {
    std::size_t seen = m_first_failure.load();
    while (i < seen && !m_first_failure.compare_exchange_weak(seen, i)) {
    }
  }

  StatusMode m_mode;
  const TimedFlatIndex* m_timed;
  const Head* m_head;
  std::atomic<std::size_t> m_first_failure{std::numeric_limits<std::size_t>::max()};
};

// Files the last save recorded as large, biggest first. The walk hands files over in its own order,
// and a large file met near its end would be hashed on one thread after all the others are done;
// these are hashed first instead, as soon as the index is read, and the hashing of the walk's file
// at the same path takes the result (or waits for it). Only a hint: a file no longer large, or
// gone, costs nothing but its one early read.
class LargeFiles {
 public:
  // Smaller files take too little time to matter at the end.
  static constexpr std::uint64_t k_large = 2u << 20;

  explicit LargeFiles(const fs::path& root) : m_index(load_flat_index(root).index) {
    for (const snapshot::IndexEntryView& entry : m_index->entries()) {
      if (entry.len >= k_large) {
        m_files.emplace_back(entry.path, entry.len);
      }
    }
    std::sort(m_files.begin(), m_files.end(), [](const File& a, const File& b) { return a.len > b.len; });
    m_by_path.reserve(m_files.size());
    for (File& file : m_files) {
      m_by_path.emplace(file.path, &file);
    }
  }

  // Hashes the next large file nobody has taken yet; false when there is none left.
  bool hash_next(const fs::path& root, const ignore::IgnoreRules& rules, snapshot::WorkdirHasher& hasher) {
    for (std::size_t k = m_next.fetch_add(1); k < m_files.size(); k = m_next.fetch_add(1)) {
      File& file = m_files[k];
      int free = k_free;
      if (!file.state.compare_exchange_strong(free, k_hashing)) {
        continue;  // the walk's file got there first
      }
      int outcome = k_left;
      try {
        // Exactly the file the walk reports at this path, if it reports one.
        const std::optional<snapshot::WorkdirFile> found =
            snapshot::find_workdir_file(root, rules, snapshot::k_strict_status_walk, file.path);
        if (found && found->kind == snapshot::EntryKind::Regular) {
          if (auto hashed = hasher.hash(*found)) {
            file.id = std::move(hashed->id);
            outcome = k_hashed;
          }
        }
      } catch (...) {
        // Nothing may leave a worker thread, and the walk's file must not wait for this one
        // forever: it is read as any other.
        outcome = k_left;
      }
      file.state.store(outcome);
      file.state.notify_all();
      return true;
    }
    return false;
  }

  // Leaves the file at this path to the walk's slot, which read it before this list was known.
  void leave(std::string_view path) {
    if (const auto found = m_by_path.find(path); found != m_by_path.end()) {
      int free = k_free;
      found->second->state.compare_exchange_strong(free, k_left);
    }
  }

  // The id hashed early for the walk's regular file at this path; absent when the file is not
  // among the large ones or was not hashed early (the caller then reads it itself).
  std::optional<std::string> take(const Slot& slot) {
    if (slot.file.kind != snapshot::EntryKind::Regular) {
      return std::nullopt;
    }
    const auto found = m_by_path.find(slot.file.path);
    if (found == m_by_path.end()) {
      return std::nullopt;
    }
    File& file = *found->second;
    int free = k_free;
    if (file.state.compare_exchange_strong(free, k_left)) {
      return std::nullopt;
    }
    file.state.wait(k_hashing);
    if (file.state.load() != k_hashed) {
      return std::nullopt;
    }
    return std::move(file.id);
  }

 private:
  static constexpr int k_free = 0;
  static constexpr int k_hashing = 1;
  static constexpr int k_hashed = 2;
  static constexpr int k_left = 3;
  struct File {
    File(std::string_view p, std::uint64_t l) : path(p), len(l) {}
    File(File&& other) noexcept : path(other.path), len(other.len) {}
    File& operator=(File&& other) noexcept {
      path = other.path;
      len = other.len;
      return *this;
    }
    std::string_view path;  // into the index
    std::uint64_t len;
    std::atomic<int> state{k_free};
    std::string id;
  };
  std::shared_ptr<const FlatIndex> m_index;
  std::vector<File> m_files;
  std::unordered_map<std::string_view, File*> m_by_path;
  std::atomic<std::size_t> m_next{0};
};

// The strict mode: every file is hashed, whatever the index says, so the hashing threads need
// neither the index nor the head and start on the first run of files the walk hands over, while
// later folders are still being listed.
WalkedFolder walk_and_hash(const fs::path& root) {
  const ignore::IgnoreRules rules = ignore::IgnoreRules::load(root);
  SlotExaminer examine(StatusMode::Strict, nullptr, nullptr);
  WalkedFolder out;
  std::mutex mutex;
  std::condition_variable handed_more;
  std::size_t handed = 0;  // slots the hashing threads may take; guarded by mutex
  std::size_t taken = 0;   // guarded by mutex
  bool walk_ended = false;  // guarded by mutex
  // Filled on the walking thread alone, then moved over under the lock a run at a time.
  std::vector<Slot> batch;
  batch.reserve(k_slot_run);
  const auto hand_over = [&](bool last) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (Slot& slot : batch) {
        out.slots.push_back(std::move(slot));
      }
      handed = out.slots.size();
      walk_ended = last;
    }
    batch.clear();
    if (last) {
      handed_more.notify_all();
    } else {
      handed_more.notify_one();
    }
  };
  // Read beside the walk; the hashing threads look for it before each run of files.
  std::atomic<LargeFiles*> large{nullptr};
  std::unique_ptr<LargeFiles> large_read;  // outlives the reader, which is waited for on leaving
  // The regular files hashed before the large ones were known (guarded by mutex; slots never
  // move): the list must not read them a second time.
  std::vector<std::string_view> read_before;
  Beside<bool> large_reader([&]() {
    try {
      large_read = std::make_unique<LargeFiles>(root);
    } catch (const std::bad_alloc&) {
      return false;  // no hint: files are hashed in walk order
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string_view path : read_before) {
        large_read->leave(path);
      }
      large.store(large_read.get());
    }
    handed_more.notify_all();
    return true;
  });
  Beside<Status> walker([&]() -> Status {
    try {
      Status walked = snapshot::walk_workdir(root, rules, snapshot::k_strict_status_walk,
                                             [&](snapshot::WorkdirFile& file) -> Status {
                                               batch.push_back(Slot{std::move(file), Slot::State::Known, 0, 0,
                                                                    std::nullopt, {}, {}, std::nullopt, {}});
                                               if (batch.size() == k_slot_run) {
                                                 hand_over(false);
                                               }
                                               return {};
                                             });
      hand_over(true);
      return walked;
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        walk_ended = true;  // no hashing thread may wait for files that never come
      }
      handed_more.notify_all();
      throw;
    }
  });
  run_on_threads(std::min(8u, parallel_width()) - 1, [&]() {
    snapshot::WorkdirHasher hasher;
    std::array<Slot*, k_slot_run> run{};
    bool large_left = true;
    for (;;) {
      // The large files first, as soon as they are known.
      if (LargeFiles* const files = large.load(); large_left && files != nullptr) {
        if (files->hash_next(root, rules, hasher)) {
          continue;
        }
        large_left = false;
      }
      std::size_t begin = 0;
      std::size_t end = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        handed_more.wait(lock, [&] {
          return taken < handed || walk_ended || (large_left && large.load() != nullptr);
        });
        if (taken == handed) {
          if (walk_ended) {
            return;
          }
          continue;  // the large files became known
        }
        begin = taken;
        end = std::min(handed, begin + k_slot_run);
        taken = end;
        // Looked up under the lock: the walk may be adding blocks meanwhile.
        for (std::size_t i = begin; i < end; ++i) {
          run[i - begin] = &out.slots[i];
        }
        if (large.load() == nullptr) {
          for (std::size_t i = begin; i < end; ++i) {
            if (run[i - begin]->file.kind == snapshot::EntryKind::Regular) {
              read_before.push_back(run[i - begin]->file.path);
            }
          }
        }
      }
      LargeFiles* const files = large.load();
      for (std::size_t i = begin; i < end; ++i) {
        Slot& slot = *run[i - begin];
        if (files != nullptr) {
          if (std::optional<std::string> id = files->take(slot)) {
            slot.set_hashed(std::move(*id));
            continue;
          }
        }
        examine(i, slot, hasher);
      }
    }
  });
  out.walked = walker.get();
  return out;
}

// How the slot's file stands against the head: not in it, as it holds it, or otherwise.
Slot::Versus versus_head(const Slot& slot, const Head& head) {
  const auto saved = head.find(slot.file.path);
  if (!saved) {
    return Slot::Versus::Added;
  }
  return slot.id && *saved == *slot.id ? Slot::Versus::Same : Slot::Versus::Modified;
}

// `proven` are the paths (viewing the index) of files the walk already found unchanged
// by their index entries; they are not among the slots. With `examined`, every slot was already
// read (walk_and_hash).
Result<StatusResult> compare_folder(StatusMode mode, const std::string& current, WalkedFolder walked_folder,
                                    const TimedFlatIndex& timed, const Result<Head>& head_read,
                                    const std::vector<std::string_view>& proven = {}, bool examined = false) {
  LIRN_ASSIGN_OR_RETURN(const Head head, head_read);
  LIRN_TRY(walked_folder.walked);
  SlotList& slots = walked_folder.slots;

  if (!examined) {
    SlotExaminer examine(mode, &timed, &head);
    for_each_slot(slots.size(), [&](std::size_t i, snapshot::WorkdirHasher& hasher) { examine(i, slots[i], hasher); });
  }

  // Paths are unique unless some name had to be changed to become a path (not UTF-8, a
  // backslash); only then is a set of the paths seen needed before the deleted files are known.
  bool names_changed = false;
  for (const Slot& slot : slots) {
    names_changed = names_changed || !slot.file.name_storable;
  }
  // Each path looked up in the head on several threads: one by one they would take a good share
  // of a strict status's time, after every file was read.
  if (!names_changed) {
    constexpr std::size_t k_chunk = 1024;
    for_each_index((slots.size() + k_chunk - 1) / k_chunk, 1, [&](std::size_t chunk) {
      const std::size_t end = std::min(slots.size(), (chunk + 1) * k_chunk);
      for (std::size_t i = chunk * k_chunk; i < end; ++i) {
        Slot& slot = slots[i];
        if (slot.state != Slot::State::Known) {
          continue;
        }
        slot.versus = versus_head(slot, head);
      }
    });
  }
  std::unordered_set<std::string_view> present;
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::size_t tracked = proven.size();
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
    if (slot.versus == Slot::Versus::NotLooked) {
      slot.versus = versus_head(slot, head);
    }
    if (slot.versus == Slot::Versus::Added) {
      added.push_back(slot.file.path);
      continue;
    }
    ++tracked;
    if (slot.versus == Slot::Versus::Modified) {
      modified.push_back(slot.file.path);
    }
  }
  std::vector<std::string> deleted;
  if (tracked < head.size()) {
    for (const std::string_view path : proven) {
      present.insert(path);
    }
    if (!names_changed) {
      for (const Slot& slot : slots) {
        if (slot.state == Slot::State::Known) {
          present.insert(slot.file.path);
        }
      }
    }
    head.for_each_path([&](std::string_view path) {
      if (present.find(path) == present.end()) {
        deleted.emplace_back(path);
      }
    });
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

// The tree id of the commit `current` names; absent when there is none or it is not a commit
// (the status then has no head).
std::optional<std::string> current_tree(const fs::path& root, const std::string& current) {
  if (current.empty()) {
    return std::nullopt;
  }
  auto object = store::read_object(root, current);
  if (!object) {
    return std::nullopt;
  }
  auto commit = object::parse_commit(object->second);
  if (!commit) {
    return std::nullopt;
  }
  return std::move(commit->tree);
}

Result<StatusResult> build_status(const fs::path& root, StatusMode mode) {
  const std::string current = cursor::read_current(root);
  struct Loaded {
    TimedFlatIndex timed;
    Result<Head> head = Head(std::make_shared<const snapshot::FlatTree>());
  };
  // The index and the head are read while the folder is walked. Reading them in another order
  // than a single thread would is safe: a fast-path id is only taken when the index entry and the
  // head agree on it, so a save landing in between cannot hide a change.
  Beside<Loaded> loader([&]() {
    Loaded out;
    if (mode == StatusMode::Normal) {
      out.timed = load_flat_index(root);
      // After a save, and after a restore that rewrote it, the index names exactly the current
      // version's files: reading every tree of the version would only tell the same again.
      if (!out.timed.index->empty()) {
        const auto tree = current_tree(root, current);
        if (tree && !cached_flat_tree(root, *tree) && index_is_tree(root, out.timed, *tree)) {
          out.head = Head(out.timed.index);
          return out;
        }
      }
    }
    auto head = load_head(root, current);
    out.head = head ? Result<Head>(Head(std::move(*head))) : Result<Head>(std::move(head).error());
    return out;
  });
  if (mode == StatusMode::Strict) {
    WalkedFolder walked = walk_and_hash(root);
    Loaded loaded = loader.get();
    return compare_folder(mode, current, std::move(walked), loaded.timed, loaded.head, {}, true);
  }
  // Most files of a large folder are unchanged since the index recorded them. Each is settled as
  // the walk hands it over, against the index and the head (waited for at the first file, while
  // the folders go on being listed): nothing is kept of it but its index entry's path.
  std::optional<Loaded> loaded;
  std::vector<std::string_view> proven;
  bool names_changed = false;
  const auto settled = [&](const snapshot::WorkdirFile& file) {
    if (!loaded) {
      loaded.emplace(loader.get());
      if (loaded->head) {
        proven.reserve(loaded->timed.index->entries().size());
      }
    }
    names_changed = names_changed || !file.name_storable;
    // Never for a link: its own size and time, which the index records, stay the same when the
    // file it leads to changes, so only its content tells.
    if (names_changed || file.kind != snapshot::EntryKind::Regular || !file.meta || !loaded->head ||
        loaded->head->empty()) {
      return false;
    }
    const FlatIndex& index = *loaded->timed.index;
    const snapshot::IndexEntryView* indexed = index.find(file.path);
    if (indexed == nullptr || !loaded->timed.proves(*indexed, file.meta->size, snapshot::modified_nanos(*file.meta))) {
      return false;
    }
    const Head& head = *loaded->head;
    if (!head.is(index)) {
      const auto saved = head.find(file.path);
      if (!saved || *saved != indexed->blob_hash) {
        return false;
      }
    }
    proven.push_back(indexed->path);
    return true;
  };
  WalkedFolder walked = walk_folder(root, settled);
  if (!loaded) {
    loaded.emplace(loader.get());
  }
  if (names_changed) {
    // Two listed names can then stand for one path, and the first one listed counts: every
    // file is kept, in walk order, as the general comparison needs.
    walked = walk_folder(root);
    proven.clear();
  }
  return compare_folder(mode, current, std::move(walked), loaded->timed, loaded->head, proven);
}

std::optional<TimedFlatIndex> index_naming_tree(const fs::path& root, const std::string& tree_id) {
  TimedFlatIndex timed = load_flat_index(root);
  if (timed.index->empty() || !index_is_tree(root, timed, tree_id)) {
    return std::nullopt;
  }
  return timed;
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
