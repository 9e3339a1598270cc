#include "engine/snapshot/snapshot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/workdir/cursor.hpp"
#include "engine/parallel.hpp"
#include "engine/store/delta.hpp"
#include "engine/store/object.hpp"
#include "engine/store/object_batch.hpp"
#include "engine/store/store.hpp"
#include "engine/store/temp_file.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/text.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

// The blobs of the current version, by path: the bases new contents are stored as deltas of.
// Only a file whose content is new asks for one, so only the trees on its path are read (a save
// of one changed file reads a handful, not every tree of the version). Any failure on the way
// only means that path has no base.
class DeltaBases {
 public:
  explicit DeltaBases(const std::filesystem::path& root) : m_root(root) {
    const std::string current = cursor::read_current(root);
    if (current.empty()) {
      return;
    }
    auto object = store::read_object(root, current);
    if (!object) {
      return;
    }
    auto commit = object::parse_commit(object->second);
    if (commit) {
      m_root_tree = std::move(commit->tree);
    }
  }

  // The blob id stored at path in the current version, or empty. Safe from several threads.
  std::string find(std::string_view path) {
    if (m_root_tree.empty()) {
      return {};
    }
    std::string tree = m_root_tree;
    for (;;) {
      const auto slash = path.find('/');
      const std::string_view name = path.substr(0, slash);
      const std::shared_ptr<const Entries> entries = entries_of(tree);
      if (!entries) {
        return {};
      }
      const auto found = entries->find(name);
      if (found == entries->end()) {
        return {};
      }
      const bool is_tree = found->second.first;
      if (slash == std::string_view::npos) {
        return is_tree ? std::string() : found->second.second;
      }
      if (!is_tree) {
        return {};
      }
      tree = found->second.second;
      path.remove_prefix(slash + 1);
    }
  }

 private:
  // name -> (is a tree, id)
  using Entries = std::map<std::string, std::pair<bool, std::string>, std::less<>>;

  std::shared_ptr<const Entries> entries_of(const std::string& tree) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (const auto known = m_trees.find(tree); known != m_trees.end()) {
        return known->second;
      }
    }
    // Read outside the lock: two threads may read the same tree once each, which is harmless.
    std::shared_ptr<const Entries> entries;
    if (auto object = store::read_object(m_root, tree)) {
      if (auto parsed = object::parse_tree(object->second)) {
        auto made = std::make_shared<Entries>();
        for (TreeEntry& entry : *parsed) {
          // A later entry of the same name replaces an earlier one, as a walk of the tree would.
          made->insert_or_assign(std::move(entry.name), std::make_pair(entry.kind == "tree", std::move(entry.hash)));
        }
        entries = std::move(made);
      }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_trees.emplace(tree, std::move(entries)).first->second;
  }

  const std::filesystem::path& m_root;
  std::string m_root_tree;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<const Entries>> m_trees;  // null: unreadable
};

// The on-disk relative path as the user sees it, with line breaks made visible.
std::string display_name(const std::filesystem::path& root, const WorkdirFile& file) {
  std::string_view rel = file.full_path;
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') {
    root_text.pop_back();
  }
  if (rel.substr(0, root_text.size()) == root_text) {
    rel.remove_prefix(root_text.size());
  }
  while (!rel.empty() && rel.front() == '/') {
    rel.remove_prefix(1);
  }
  std::string out;
  for (const char c : text::to_utf8_lossy(rel)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// One file on its way into the store, and then its row of the index. A save lists every file of
// the folder before reading any, so this is most of its memory: kept to what the index needs,
// the path on disk spelt out only where the project folder and the repository path do not spell
// it, and room for a failure only where there is one.
struct Slot {
  std::string path;  // repository path
  SnapshotIndexEntry entry;  // size and time as read through the open file, and the blob id
  std::unique_ptr<std::string> full_path;  // null: the project folder, '/', the repository path
  std::unique_ptr<LirnError> error;
  EntryKind kind = EntryKind::Regular;
  bool gone = false;    // removed since the walk listed it: not part of the version
  bool failed = false;  // error tells why, unless memory ran out for saying it
};

void fail(Slot& slot, LirnError error) {
  slot.failed = true;
  try {
    slot.error = std::make_unique<LirnError>(std::move(error));
  } catch (const std::bad_alloc&) {
    // Reported as memory running out (failure_of).
  }
}

// The failure to read a listed file, and why.
LirnError read_failure(const Slot& slot, std::string_view why) {
  return LirnError::other("cannot read " + slot.path + " while saving snapshot: " + std::string(why));
}

LirnError failure_of(const Slot& slot) {
  return slot.error ? *slot.error : LirnError::other("cannot store " + slot.path + " while saving snapshot: out of memory");
}

// The project folder as the walk spells the start of every path on disk.
std::string walk_root_text(const std::filesystem::path& root) {
  std::string text = root.string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

// The listed file as a slot, keeping its path on disk only where it cannot be made again.
Slot slot_of(WorkdirFile& file, const std::string& root_text) {
  Slot slot;
  const std::string_view on_disk = file.full_path;
  const bool derived = on_disk.size() == root_text.size() + 1 + file.path.size() && on_disk.starts_with(root_text) &&
                       on_disk[root_text.size()] == '/' && on_disk.ends_with(file.path);
  if (!derived) {
    slot.full_path = std::make_unique<std::string>(std::move(file.full_path));
  }
  slot.path = std::move(file.path);
  slot.kind = file.kind;
  return slot;
}

// The slot's file as open_workdir_file takes it, written into `file` (one per worker, so that
// its paths' room is reused from file to file).
void as_workdir_file(const Slot& slot, const std::string& root_text, WorkdirFile& file) {
  if (slot.full_path) {
    file.full_path.assign(*slot.full_path);
  } else {
    file.full_path.assign(root_text);
    file.full_path += '/';
    file.full_path += slot.path;
  }
  file.path.assign(slot.path);
  file.kind = slot.kind;
}

std::atomic<void (*)(const std::filesystem::path&)> g_after_listing_hook{nullptr};

// Files larger than this are hashed and stored piece by piece instead of read whole.
constexpr std::uint64_t k_stream_file_size = 16 * 1024 * 1024;

// Why a file that could not be opened failed the snapshot: its metadata could not be read (a
// folder on its path can be listed but not entered), or the file itself cannot be read. Looked
// at only on failure: the walk no longer reads every entry's metadata up front.
LirnError open_failure(const WorkdirFile& file, const LirnError& error) {
  struct stat st {};
  if (::lstat(file.full_path.c_str(), &st) != 0) {
    return LirnError::other("cannot read metadata for " + file.path + " while saving snapshot");
  }
  return LirnError::other("cannot read " + file.path + " while saving snapshot: " +
                          std::string(error.inner_text()));
}

// The size and time the index records for an opened file: those read through the open file, or
// for a link its own (the index keeps a link's own, as the walk lists it).
std::optional<FileMeta> indexed_meta(const WorkdirFile& file, const OpenedWorkdirFile& opened) {
  if (file.kind != EntryKind::Link) {
    return opened.meta;
  }
  struct stat st {};
  if (::lstat(file.full_path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileMeta{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::string store_file(store::ObjectBatch& batch, DeltaBases& bases, Slot& slot, const OpenedWorkdirFile& opened,
                       WorkdirHasher* hasher, ReadBuffer& buffer) {
  if (opened.size > k_stream_file_size) {
    Result<std::string> id = batch.write_blob_stream(opened.fd.get(), opened.size);
    if (!id) {
      fail(slot, read_failure(slot, id.error().inner_text()));
      return {};
    }
    return std::move(*id);
  }
  // Most files are stored already. Their id, from a read in pieces through a buffer small enough
  // to stay in the caches, tells so without reading them whole into memory; only a new one is
  // read again, whole, to be stored (the id it is stored under is that read's).
  if (hasher != nullptr) {
    auto known = hasher->hash_opened(opened);
    if (known && *known && batch.has_object(**known)) {
      return std::move(**known);
    }
    if (!known || ::lseek(opened.fd.get(), 0, SEEK_SET) != 0) {
      const LirnError error = known ? LirnError::io(std::error_code(errno, std::generic_category())) : known.error();
      fail(slot, read_failure(slot, error.inner_text()));
      return {};
    }
  }
  auto content = read_opened_workdir_file(opened, buffer);
  if (!content) {
    fail(slot, read_failure(slot, content.error().inner_text()));
    return {};
  }
  Result<std::string> id = std::string();
  if (content->size() <= delta::k_max_delta_file_size) {
    id = delta::write_blob_with_delta(batch, *content, [&] { return bases.find(slot.path); });
  } else {
    id = batch.write_object(ObjectType::Blob, *content);
  }
  if (!id) {
    fail(slot, std::move(id).error());
    return {};
  }
  return std::move(*id);
}

// Stores the walk's files on worker threads. Every file is listed before any is read: handing
// files over one by one as the walk finds them costs a thread wake-up per file, which on a
// virtual machine costs more than reading a small file.
class StoreWorkers {
 public:
  StoreWorkers(store::ObjectBatch& batch, DeltaBases& bases, std::deque<Slot>& slots, const std::string& root_text)
      : m_batch(batch), m_bases(bases), m_slots(slots), m_root_text(root_text) {}

  void run() {
    // Twice the cores: a file that is not cached keeps its worker waiting on the disk.
    const unsigned wanted = std::clamp(2 * parallel_width(), 2u, 32u);
    const auto n = static_cast<unsigned>(std::min<std::size_t>(wanted, m_slots.size() / k_claim + 1));
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < n; ++i) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers; this thread's own loop still covers every file
      }
    }
    work();
    for (auto& worker : workers) {
      worker.join();
    }
  }

 private:
  // Files claimed at once: mostly one folder's, so that a worker opens a folder once for many,
  // and few enough that the workers finish together.
  static constexpr std::size_t k_claim = 32;
  // Contents of large files in memory at once, whatever the number of workers; files below
  // k_small are not counted (the workers' own buffers bound them).
  static constexpr std::uint64_t k_memory_budget = 256ull * 1024 * 1024;
  static constexpr std::uint64_t k_small = 1024 * 1024;

  std::uint64_t reserve_memory(std::uint64_t size) {
    if (size < k_small) {
      return 0;
    }
    const std::uint64_t share = std::min(size, k_memory_budget);
    std::unique_lock<std::mutex> lk(m_memory_mutex);
    m_memory_freed.wait(lk, [&] { return m_memory_in_use + share <= k_memory_budget; });
    m_memory_in_use += share;
    return share;
  }

  void release_memory(std::uint64_t share) {
    if (share == 0) {
      return;
    }
    {
      std::lock_guard<std::mutex> lk(m_memory_mutex);
      m_memory_in_use -= share;
    }
    m_memory_freed.notify_all();
  }

  void work() {
    // Without memory for its buffer, a worker reads every file whole.
    std::optional<WorkdirHasher> hasher;
    try {
      hasher.emplace();
    } catch (const std::bad_alloc&) {
    }
    ReadBuffer buffer;
    OpenFolder folder;
    WorkdirFile file;
    for (;;) {
      const std::size_t begin = m_next.fetch_add(k_claim);
      if (begin >= m_slots.size()) {
        return;
      }
      const std::size_t end = std::min(begin + k_claim, m_slots.size());
      for (std::size_t index = begin; index < end; ++index) {
        // After a failure, later files need not be stored: the snapshot fails with the first one.
        if (index > m_first_failure.load()) {
          return;
        }
        store_one(index, hasher ? &*hasher : nullptr, buffer, folder, file);
      }
    }
  }

  void store_one(std::size_t index, WorkdirHasher* hasher, ReadBuffer& buffer, OpenFolder& folder,
                 WorkdirFile& file) {
    Slot& slot = m_slots[index];
    std::uint64_t share = 0;
    try {
      as_workdir_file(slot, m_root_text, file);
      // Opened once: its size and time come from the open file, not from a look before.
      auto opened = open_workdir_file(file, &folder, &slot.gone);
      std::optional<FileMeta> meta;
      if (!opened) {
        if (!slot.gone) {
          fail(slot, open_failure(file, opened.error()));
        }
      } else if (meta = indexed_meta(file, *opened); !meta) {
        fail(slot, LirnError::other("cannot read metadata for " + slot.path + " while saving snapshot"));
      } else {
        slot.entry.len = meta->size;
        slot.entry.modified_nanos = modified_nanos(*meta);
        share = reserve_memory(opened->size);
        slot.entry.blob_hash = store_file(m_batch, m_bases, slot, *opened, hasher, buffer);
        buffer.trim();
      }
    } catch (const std::bad_alloc&) {
      fail(slot, read_failure(slot, "out of memory"));
    } catch (...) {
      fail(slot, LirnError::other("cannot store " + slot.path + " while saving snapshot"));
    }
    release_memory(share);
    if (slot.failed) {
      std::size_t seen = m_first_failure.load();
      while (index < seen && !m_first_failure.compare_exchange_weak(seen, index)) {
      }
    }
  }

  store::ObjectBatch& m_batch;
  DeltaBases& m_bases;
  std::deque<Slot>& m_slots;
  const std::string& m_root_text;
  std::atomic<std::size_t> m_next{0};
  std::atomic<std::size_t> m_first_failure{static_cast<std::size_t>(-1)};
  std::mutex m_memory_mutex;
  std::condition_variable m_memory_freed;
  std::uint64_t m_memory_in_use = 0;
};

struct PendingTree {
  std::string id;
  Bytes content;
};

// The files stored, in walk order, as the index records them: path, size, time and blob id.
using StoredFiles = std::deque<Slot>;

// Encodes the trees of files [begin, end), all below the folder whose path (with its '/') is the
// first prefix_length bytes of their paths, and returns that folder's tree id. The walk goes
// depth first, so every sub-folder's files lie next to each other in walk order. Trees are only
// encoded here (ids need just the text); those the store lacks are collected for writing, the
// others dropped at once, as after a small change nearly every tree is stored already.
std::string encode_trees(const store::ObjectBatch& batch, const StoredFiles& files, std::size_t begin,
                         std::size_t end, std::size_t prefix_length, std::vector<PendingTree>& missing) {
  std::vector<TreeEntry> entries;
  for (std::size_t i = begin; i < end;) {
    const std::string& path = files[i].path;
    const std::string_view rest = std::string_view(path).substr(prefix_length);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
      entries.push_back(TreeEntry{"blob", files[i].entry.blob_hash, std::string(rest)});
      ++i;
      continue;
    }
    const std::string_view folder = std::string_view(path).substr(0, prefix_length + slash + 1);
    std::size_t j = i + 1;
    while (j < end && std::string_view(files[j].path).substr(0, folder.size()) == folder) {
      ++j;
    }
    std::string id = encode_trees(batch, files, i, j, folder.size(), missing);
    entries.push_back(TreeEntry{"tree", std::move(id), std::string(rest.substr(0, slash))});
    i = j;
  }
  Bytes content = object::build_tree_content(entries);
  std::string id = object::hash_object(ObjectType::Tree, content);
  if (!batch.has_object(id)) {
    missing.push_back(PendingTree{id, std::move(content)});
  }
  return id;
}

// Writes the trees not stored yet into the batch, on several threads when there are many. They
// reach the store together when the batch is committed.
Result<std::string> write_trees(store::ObjectBatch& batch, const StoredFiles& files) {
  std::vector<PendingTree> missing;
  const std::string root_id = encode_trees(batch, files, 0, files.size(), 0, missing);
  std::vector<std::optional<LirnError>> errors(missing.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < missing.size(); i = next++) {
      auto written = batch.write_raw_object(ObjectType::Tree, missing[i].id, missing[i].content);
      if (!written) {
        errors[i] = std::move(written).error();
      }
    }
  };
  const unsigned n = std::clamp(2 * parallel_width(), 1u, 32u);
  // Memory running out in one of them reaches the caller once all are done.
  run_on_threads(std::max<std::size_t>(std::min<std::size_t>(n, missing.size() / 16), 1) - 1, work);
  for (auto& error : errors) {
    if (error) {
      return std::move(*error);
    }
  }
  return root_id;
}

}  // namespace

Result<std::string> build_tree(const std::filesystem::path& root, const TNode& node) {
  std::vector<TreeEntry> entries;
  entries.reserve(node.files.size() + node.folders.size());
  for (const auto& [name, id] : node.files) {
    entries.push_back(TreeEntry{"blob", id, name});
  }
  for (const auto& [name, child] : node.folders) {
    LIRN_ASSIGN_OR_RETURN(std::string id, build_tree(root, child));
    entries.push_back(TreeEntry{"tree", std::move(id), name});
  }
  return store::write_object(root, ObjectType::Tree, object::build_tree_content(entries));
}

Result<std::string> build_snapshot(const std::filesystem::path& root, FlatTree* stored,
                                   const std::function<void()>& files_read) {
  const auto rules = ignore::IgnoreRules::load(root);
  DeltaBases bases(root);

  std::optional<LirnError> walk_failure;
  const std::string root_text = walk_root_text(root);
  std::deque<Slot> listed;
  store::ObjectBatch batch(root);
  batch.list_store_ahead();
  Status walked = walk_workdir(root, rules, k_snapshot_walk, [&](WorkdirFile& file) -> Status {
    if (!file.name_storable) {
      return LirnError::other("cannot save " + display_name(root, file) +
                              ": its name holds a line break, a backslash or bytes that are not UTF-8, "
                              "which a saved version cannot keep; add it to the ignore file");
    }
    listed.push_back(slot_of(file, root_text));
    return {};
  });
  if (!walked) {
    walk_failure = std::move(walked).error();
  }
  if (const auto hook = g_after_listing_hook.load(std::memory_order_relaxed)) {
    hook(root);
  }
  StoreWorkers(batch, bases, listed, root_text).run();
  // A file removed between the listing and its read is left out, as if the walk had come after
  // its removal; its folder then holds one file less, and no tree when it holds none.
  std::erase_if(listed, [](const Slot& slot) { return slot.gone; });

  // The first failure in walk order is the one reported, as if the files were stored one by one.
  for (const Slot& slot : listed) {
    if (slot.failed) {
      return failure_of(slot);
    }
  }
  if (walk_failure) {
    return *walk_failure;
  }
  if (files_read) {
    files_read();
  }

  // The listing is the index itself: a copy of its rows would set the save's peak. What the
  // workers freed (their buffers) is given back before the trees and the index text are made.
  const StoredFiles& index = listed;
  give_back_free_memory();

  // The index text goes straight to a file beside index.json, a piece at a time, and takes its
  // place only once the objects it names are on disk; trees are encoded meanwhile.
  const fs::path index_path = snapshot_index_path(root);
  auto write_index_text = [&index, &index_path]() -> Result<TempFile> {
    LIRN_ASSIGN_OR_RETURN(TempFile file, TempFile::create_beside(index_path));
    std::vector<SnapshotIndexRow> rows;
    rows.reserve(index.size());
    for (const Slot& slot : index) {
      rows.emplace_back(&slot.path, &slot.entry);
    }
    LIRN_TRY(write_snapshot_index_rows(rows, [&file](std::string_view piece) { return file.write_all(piece); }));
    return file;
  };
  std::future<Result<TempFile>> text;
  try {
    text = std::async(std::launch::async, write_index_text);
  } catch (const std::system_error&) {
    // No thread: the text is written after the trees.
  }
  Result<std::string> trees = write_trees(batch, index);
  Result<TempFile> index_file = text.valid() ? text.get() : write_index_text();
  LIRN_ASSIGN_OR_RETURN(std::string root_tree, std::move(trees));
  if (!index_file) {
    return std::move(index_file).error();
  }
  // The index and the caller's CURRENT name these objects: they must be on disk first.
  LIRN_TRY(batch.commit());
  LIRN_TRY(index_file->commit_as(index_path));
  if (stored != nullptr) {
    stored->clear();
    stored->reserve(index.size());
    for (Slot& slot : listed) {
      stored->insert_or_assign(std::move(slot.path), std::move(slot.entry.blob_hash));
    }
  }
  return root_tree;
}

namespace test_hooks {

void set_after_listing_hook(void (*hook)(const std::filesystem::path& root)) {
  g_after_listing_hook.store(hook, std::memory_order_relaxed);
}

}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot
