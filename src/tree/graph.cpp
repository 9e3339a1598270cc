#include "tree/graph.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/repo/annotations.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/store/store.hpp"
#include "engine/workdir/cursor.hpp"
#include "tree/graph_json.hpp"
#include "tree/graph_scan.hpp"
#include "tree/tree_changes.hpp"

namespace lirn_gui_lib::tree::graph {

namespace {

// More repositories than this are rarely drawn in one session; each one kept costs memory.
constexpr std::size_t k_max_repositories = 8;

struct CommitFacts {
  engine::CommitData data;
  // The counts against `base` (a tree id; none: counted as a root), valid while counts_epoch is
  // the repository's epoch.
  std::uint64_t counts_epoch = 0;
  std::optional<std::string> base;
  ChangeCounts counts;

  std::size_t bytes() const {
    std::size_t total = sizeof(CommitFacts) + data.tree.capacity() + data.message.capacity() +
                        (base ? base->capacity() : 0) + data.parents.capacity() * sizeof(std::string);
    for (const std::string& parent : data.parents) {
      total += parent.capacity();
    }
    return total;
  }
};

// One object file of the store, as learnt.
struct Record {
  Digest id{};
  bool in_use = false;
  bool stamped = false;  // listed this time with a stamp: its content is fixed while the stamp is
  FileStamp stamp;
  // Unread until a finding lasts: such a file is examined again on every call.
  ObjectKind kind = ObjectKind::Unread;
  // Something remembered rests on this file's content read as a tree.
  bool tree_like = false;
  // A walkable tree's shape, valid while walk_epoch is the repository's epoch.
  std::uint64_t walk_epoch = 0;
  bool regular = true;
  std::uint64_t file_count = 0;
  std::unique_ptr<CommitFacts> commit;
};

// Record numbers by object id, open addressing over the digest's first bytes (they are a hash
// already), the whole id kept in the slot: a long history looks up an id for every tree entry,
// and one probe into a flat array costs far less than a node-based map's chain of pointers.
class IdIndex {
 public:
  std::optional<std::uint32_t> find(const Digest& id) const {
    if (m_slots.empty()) {
      return std::nullopt;
    }
    for (std::size_t i = key_of(id) & m_mask;; i = (i + 1) & m_mask) {
      const Slot& slot = m_slots[i];
      if (slot.record == 0) {
        return std::nullopt;
      }
      if (slot.id == id) {
        return slot.record - 1;
      }
    }
  }
  // Starts reading the slot find(id) will look at first.
  void prefetch(const Digest& id) const {
    if (!m_slots.empty()) {
      __builtin_prefetch(&m_slots[key_of(id) & m_mask]);
    }
  }
  // id must not be in the index yet.
  void insert(const Digest& id, std::uint32_t record) {
    // At most seven tenths full: linear probing stays short.
    if (10 * (m_used + 1) > 7 * m_slots.size()) {
      std::vector<Slot> old = std::move(m_slots);
      resize(std::max<std::size_t>(64, 2 * old.size()));
      for (const Slot& slot : old) {
        if (slot.record != 0) {
          place(slot.id, slot.record - 1);
        }
      }
    }
    place(id, record);
  }
  // Room for `count` ids in all.
  void reserve(std::size_t count) {
    std::size_t size = std::max<std::size_t>(64, m_slots.size());
    while (10 * (count + 1) > 7 * size) {
      size *= 2;
    }
    if (size != m_slots.size()) {
      std::vector<Slot> old = std::move(m_slots);
      resize(size);
      for (const Slot& slot : old) {
        if (slot.record != 0) {
          place(slot.id, slot.record - 1);
        }
      }
    }
  }
  // Rebuilt from the records in use, after some have gone.
  void rebuild(const std::vector<Record>& records) {
    std::size_t in_use = 0;
    for (const Record& record : records) {
      in_use += record.in_use ? 1 : 0;
    }
    std::size_t size = 64;
    while (10 * (in_use + 1) > 7 * size) {
      size *= 2;
    }
    resize(size);
    for (std::uint32_t r = 0; r < records.size(); ++r) {
      if (records[r].in_use) {
        place(records[r].id, r);
      }
    }
  }
  std::size_t bytes() const { return m_slots.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    Digest id{};
    std::uint32_t record = 0;  // record number + 1; 0 marks a free slot
  };
  static std::uint64_t key_of(const Digest& id) {
    std::uint64_t key = 0;
    std::memcpy(&key, id.data(), sizeof key);
    return key;
  }
  void resize(std::size_t size) {
    std::vector<Slot> slots;
    slots.assign(size, Slot{});
    m_slots = std::move(slots);
    m_mask = size - 1;
    m_used = 0;
  }
  void place(const Digest& id, std::uint32_t record) {
    std::size_t i = key_of(id) & m_mask;
    while (m_slots[i].record != 0) {
      i = (i + 1) & m_mask;
    }
    m_slots[i].id = id;
    m_slots[i].record = record + 1;
    ++m_used;
  }
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
  std::size_t m_used = 0;
};

// What a build reads the store into and no longer needs once the nodes are made.
struct Leftovers {
  NameTable names;
  std::vector<Examined> examined;
  std::optional<TreeChanges> trees;  // rests on names
};

}  // namespace

struct RepositoryFacts {
  std::mutex mutex;  // held for a whole build
  // Gives back a build's leftovers while the answer is written: tens of thousands of tree entry
  // lists, each made on one of the reading threads, take longer to free one by one than the rest
  // of the answer takes. Joined before the next build, and before the facts go.
  std::thread disposer;
  std::vector<Record> records;
  std::vector<std::uint32_t> free_slots;
  IdIndex index;
  // Moves on whenever a file that something remembered rests on changes or goes: every walk and
  // count learnt before is then void.
  std::uint64_t epoch = 1;
  std::size_t commit_bytes = 0;
  // The last build's versions, sorted, without annotations, and the store's figures. While the
  // store lists the same (no file new, changed or gone) and every count rested on stamped files,
  // the next build gives the same nodes: they are kept rather than made again.
  std::vector<CommitNode> nodes;
  bool nodes_hold = false;
  std::uint64_t nodes_epoch = 0;
  std::size_t node_bytes = 0;
  std::uint64_t object_count = 0;
  std::uint64_t total_size = 0;
  // Room kept from one call to the next: a repeat call then allocates (and faults in) little.
  StoreListing listing;
  std::vector<std::uint32_t> record_of;
  std::vector<std::uint32_t> to_examine;

  RepositoryFacts() = default;
  RepositoryFacts(const RepositoryFacts&) = delete;
  RepositoryFacts& operator=(const RepositoryFacts&) = delete;
  ~RepositoryFacts() { settle_leftovers(); }

  void settle_leftovers() {
    if (disposer.joinable()) {
      disposer.join();
    }
  }

  void dispose(std::unique_ptr<Leftovers> leftovers) {
    settle_leftovers();
    try {
      disposer = std::thread([gone = std::move(leftovers)]() mutable { gone.reset(); });
    } catch (const std::system_error&) {
      // No thread to be had: the leftovers went with the lambda that was never run.
    }
  }

  std::size_t bytes() const {
    return sizeof(RepositoryFacts) + records.capacity() * sizeof(Record) + free_slots.capacity() * 4 +
           index.bytes() + commit_bytes + listing.bytes() + (record_of.capacity() + to_examine.capacity()) * 4 +
           node_bytes;
  }

  void forget(Record& record) {
    if (record.commit) {
      commit_bytes -= record.commit->bytes();
      record.commit.reset();
    }
    if (record.tree_like) {
      ++epoch;
    }
    record.kind = ObjectKind::Unread;
    record.tree_like = false;
    record.walk_epoch = 0;
  }
};

struct GraphCache::Impl {
  mutable std::mutex mutex;
  std::size_t budget;
  std::uint64_t clock = 0;
  struct Entry {
    std::shared_ptr<RepositoryFacts> facts;
    std::uint64_t last_use = 0;
    std::size_t bytes = 0;
  };
  std::map<std::string, Entry> repositories;

  std::shared_ptr<RepositoryFacts> acquire(const std::string& key) {
    const std::lock_guard<std::mutex> guard(mutex);
    Entry& entry = repositories[key];
    if (!entry.facts) {
      entry.facts = std::make_shared<RepositoryFacts>();
    }
    entry.last_use = ++clock;
    return entry.facts;
  }

  // Records what the repository now holds and drops the least recently used beyond the budget.
  void settle(const std::string& key, const std::shared_ptr<RepositoryFacts>& facts, std::size_t bytes) {
    const std::lock_guard<std::mutex> guard(mutex);
    const auto it = repositories.find(key);
    if (it != repositories.end() && it->second.facts == facts) {
      it->second.bytes = bytes;
    }
    for (;;) {
      std::size_t total = 0;
      auto oldest = repositories.end();
      for (auto entry = repositories.begin(); entry != repositories.end(); ++entry) {
        total += entry->second.bytes;
        if (oldest == repositories.end() || entry->second.last_use < oldest->second.last_use) {
          oldest = entry;
        }
      }
      if (oldest == repositories.end() || (total <= budget && repositories.size() <= k_max_repositories)) {
        return;
      }
      repositories.erase(oldest);  // a build still running on it keeps it until it ends
    }
  }
};

GraphCache::GraphCache(std::size_t byte_budget) : m_impl(std::make_unique<Impl>()) { m_impl->budget = byte_budget; }
GraphCache::~GraphCache() = default;

GraphCache& GraphCache::shared() {
  // Never destroyed: a whole-process run would otherwise spend its last moments freeing, one
  // by one, records the system takes back at once.
  static GraphCache* const cache = new GraphCache;
  return *cache;
}

std::size_t GraphCache::bytes_held() const {
  const std::lock_guard<std::mutex> guard(m_impl->mutex);
  std::size_t total = 0;
  for (const auto& [key, entry] : m_impl->repositories) {
    total += entry.bytes;
  }
  return total;
}

namespace {

// The listing applied to what was learnt: files gone or changed are forgotten, new ones get a
// record. Returns, per listed object, its record, and the listed objects to examine.
// Returns whether some record went.
bool apply_listing(RepositoryFacts& facts, const StoreListing& listing, std::vector<std::uint32_t>& record_of,
                   std::vector<std::uint32_t>& to_examine) {
  // A first call adds every object: room for them all at once instead of growing step by step,
  // and to spare, so that the objects of the next saves do not move every record each time.
  if (facts.records.capacity() < listing.objects.size()) {
    facts.records.reserve(std::max(listing.objects.size() + listing.objects.size() / 8, 2 * facts.records.capacity()));
  }
  facts.index.reserve(listing.objects.size());
  std::vector<bool> listed(facts.records.size(), false);
  record_of.assign(listing.objects.size(), 0);
  to_examine.clear();
  // Nothing to find on a first call: a listing names each id once (one file name per id).
  const bool first = facts.records.empty();
  // How far ahead the index slots of the next ids are asked for: each is a miss of its own, and
  // a first call inserts every object's id.
  constexpr std::uint32_t k_prefetch_ahead = 16;
  for (std::uint32_t i = 0; i < listing.objects.size(); ++i) {
    if (i + k_prefetch_ahead < listing.objects.size()) {
      facts.index.prefetch(listing.objects[i + k_prefetch_ahead].id);
    }
    const ListedObject& object = listing.objects[i];
    std::uint32_t slot = 0;
    if (const auto found = first ? std::nullopt : facts.index.find(object.id)) {
      slot = *found;
      Record& record = facts.records[slot];
      listed[slot] = true;
      // A file a first call read whole without its metadata is known by its metadata once its
      // folder is listed again; what was learnt from it holds when it has not changed since.
      if (!object.stamp || object.stamp_pending || !record.stamped ||
          !(record.stamp == *object.stamp || still_as_read(record.stamp, *object.stamp)) ||
          record.kind == ObjectKind::Unread) {
        facts.forget(record);
        to_examine.push_back(i);
      }
    } else {
      if (!facts.free_slots.empty()) {
        slot = facts.free_slots.back();
        facts.free_slots.pop_back();
      } else {
        slot = static_cast<std::uint32_t>(facts.records.size());
        facts.records.emplace_back();
        listed.push_back(false);
      }
      listed[slot] = true;
      facts.records[slot] = Record{};
      facts.records[slot].id = object.id;
      facts.records[slot].in_use = true;
      facts.index.insert(object.id, slot);
      to_examine.push_back(i);
    }
    Record& record = facts.records[slot];
    record.stamped = object.stamp.has_value() || object.stamp_pending;  // settled once it is opened
    if (object.stamp) {
      record.stamp = *object.stamp;
    }
    record_of[i] = slot;
  }
  bool gone = false;
  for (std::uint32_t slot = 0; slot < facts.records.size(); ++slot) {
    Record& record = facts.records[slot];
    if (record.in_use && !listed[slot]) {
      facts.forget(record);
      record = Record{};
      facts.free_slots.push_back(slot);
      gone = true;
    }
  }
  if (gone) {
    facts.index.rebuild(facts.records);
  }
  return gone;
}

std::size_t bytes_of(const CommitNode& node) {
  std::size_t total = sizeof(CommitNode) + node.hash.capacity() + node.short_hash.capacity() +
                      node.tree_hash.capacity() + node.message.capacity() +
                      (node.parents.capacity() + node.children.capacity()) * sizeof(std::string);
  for (const std::string& id : node.parents) {
    total += id.capacity();
  }
  for (const std::string& id : node.children) {
    total += id.capacity();
  }
  return total;
}

// Brings facts.nodes, facts.object_count and facts.total_size up to date with the store.
Status build_with(const std::filesystem::path& root, RepositoryFacts& facts) {
  facts.settle_leftovers();
  const std::uint64_t epoch_before = facts.epoch;
  facts.nodes_hold = facts.nodes_hold && facts.nodes_epoch == epoch_before;
  // A first call opens every object file anyway: their metadata comes from those opens.
  facts.listing.stamp_on_open = facts.records.empty();
  const auto listed = list_store(root, facts.listing);
  if (!listed) {
    facts.nodes_hold = false;
    return listed;
  }
  const StoreListing& listing = facts.listing;
  facts.object_count = listing.file_count;
  facts.total_size = listing.total_bytes;

  std::vector<std::uint32_t>& record_of = facts.record_of;
  std::vector<std::uint32_t>& to_examine = facts.to_examine;
  const bool gone = apply_listing(facts, listing, record_of, to_examine);
  std::vector<Record>& records = facts.records;
  // Trees whose walk is not remembered are read again, on all threads, rather than one by one
  // when the walk needs them.
  {
    std::vector<bool> queued(records.size(), false);
    for (const std::uint32_t i : to_examine) {
      queued[record_of[i]] = true;
    }
    for (std::uint32_t i = 0; i < listing.objects.size(); ++i) {
      const Record& record = records[record_of[i]];
      if (!queued[record_of[i]] && record.kind == ObjectKind::Tree && record.walk_epoch != facts.epoch) {
        to_examine.push_back(i);
      }
    }
  }

  if (facts.nodes_hold && !gone && to_examine.empty() && facts.epoch == epoch_before) {
    return {};  // nothing the nodes rest on has changed
  }
  facts.nodes_hold = false;

  // Apart from the records, which are large and far apart in memory: asked once per tree entry.
  std::vector<char> stamped(records.size(), 0);
  for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
    stamped[slot] = records[slot].in_use && records[slot].stamped ? 1 : 0;
  }
  const auto number_of = [&facts, &stamped](const std::optional<Digest>& digest) -> std::optional<std::uint32_t> {
    if (!digest) {
      return std::nullopt;
    }
    const auto found = facts.index.find(*digest);
    if (!found || stamped[*found] == 0) {
      return std::nullopt;  // read by its text, and nothing learnt from it is kept
    }
    return found;
  };
  KnownIds known;
  known.find = [&number_of](std::string_view text) { return number_of(digest_of(text)); };
  known.find_all = [&facts, &number_of](const std::vector<std::string_view>& ids,
                                        std::vector<std::optional<std::uint32_t>>& out) {
    // Every slot is asked for before any is read: the reads of one tree's ids then overlap.
    thread_local std::vector<std::optional<Digest>> digests;
    digests.clear();
    for (const std::string_view id : ids) {
      digests.push_back(digest_of(id));
      if (digests.back()) {
        facts.index.prefetch(*digests.back());
      }
    }
    out.clear();
    for (const auto& digest : digests) {
      out.push_back(number_of(digest));
    }
  };
  auto leftovers = std::make_unique<Leftovers>();
  NameTable& names = leftovers->names;
  std::vector<Examined>& examined = leftovers->examined;
  examine_objects(root, listing, to_examine, names, known, examined);
  settle_stamps(facts.listing, to_examine, examined);
  facts.total_size = listing.total_bytes;
  for (const std::uint32_t i : to_examine) {
    Record& record = records[record_of[i]];
    record.stamped = listing.objects[i].stamp.has_value();
    if (listing.objects[i].stamp) {
      record.stamp = *listing.objects[i].stamp;
    }
  }

  // What each record is this time: what was learnt, or what the examination just found.
  std::vector<ObjectKind> kind(records.size(), ObjectKind::Unread);
  bool walks_remembered = false;
  for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
    kind[slot] = records[slot].kind;
    walks_remembered = walks_remembered || (records[slot].in_use && records[slot].walk_epoch == facts.epoch);
  }
  TreeChanges& trees = leftovers->trees.emplace(root, names, static_cast<std::uint32_t>(records.size()), known,
                    [&facts](std::uint32_t slot) { return hex_of(facts.records[slot].id); },
                    [&facts](std::uint32_t slot) -> std::optional<TreeChanges::WalkableShape> {
                      const Record& record = facts.records[slot];
                      if (!record.in_use || record.walk_epoch != facts.epoch) {
                        return std::nullopt;
                      }
                      return TreeChanges::WalkableShape{record.regular, record.file_count};
                    });
  // The trees are taken in on a thread of their own while this one takes the versions in and
  // links them up: on a long history each is tens of thousands of memory misses. That thread
  // touches only the trees and the examined trees; this one, until it is joined, everything else.
  const auto add_trees = [&] {
    for (std::size_t k = 0; k < to_examine.size(); ++k) {
      Examined& found = examined[k];
      if (found.kind == ObjectKind::Tree) {
        trees.add_tree(record_of[to_examine[k]],
                       found.tree ? std::optional<PreparedTree>(std::move(*found.tree)) : std::nullopt);
      }
    }
  };
  engine::repo::parallel::Beside<bool> adding([&] {
    add_trees();
    return true;
  });
  for (std::size_t k = 0; k < to_examine.size(); ++k) {
    const std::uint32_t slot = record_of[to_examine[k]];
    Record& record = records[slot];
    Examined& found = examined[k];
    kind[slot] = found.kind;
    if (found.kind == ObjectKind::Commit) {
      record.commit = std::make_unique<CommitFacts>();
      record.commit->data = std::move(*found.commit);
      facts.commit_bytes += record.commit->bytes();
    }
    record.kind = found.lasting && record.stamped ? found.kind : ObjectKind::Unread;
  }

  // The versions, and for each record the version it is (if any).
  constexpr std::uint32_t k_none = ~std::uint32_t{0};
  std::vector<std::uint32_t> versions;
  std::vector<std::uint32_t> version_of(records.size(), k_none);
  for (std::uint32_t slot = 0; slot < records.size(); ++slot) {
    if (records[slot].in_use && kind[slot] == ObjectKind::Commit && records[slot].commit) {
      version_of[slot] = static_cast<std::uint32_t>(versions.size());
      versions.push_back(slot);
    }
  }
  const auto version_named = [&](const std::string& id) -> std::uint32_t {
    const auto digest = digest_of(id);
    if (!digest) {
      return k_none;
    }
    const auto found = facts.index.find(*digest);
    return found ? version_of[*found] : k_none;
  };

  // Children of every version, each list by ascending timestamp of the child. Every parent is
  // counted, not only the first, so a merge shows under both lines it joins.
  // Each version's first parent as a version (k_none: none), and the number its tree has among
  // the records, looked up side by side: on a long history every lookup waits on memory.
  constexpr std::size_t k_versions_per_piece = 512;
  const std::size_t version_pieces = (versions.size() + k_versions_per_piece - 1) / k_versions_per_piece;
  const std::size_t version_threads = versions.size() / 2048 + 1;
  std::vector<std::uint32_t> first_parent(versions.size(), k_none);
  std::vector<std::optional<std::uint32_t>> tree_number(versions.size());
  parallel_for(version_pieces, version_threads, [&](std::size_t piece) {
    const std::size_t end = std::min(versions.size(), (piece + 1) * k_versions_per_piece);
    for (std::size_t v = piece * k_versions_per_piece; v < end; ++v) {
      const engine::CommitData& data = records[versions[v]].commit->data;
      if (!data.parents.empty()) {
        first_parent[v] = version_named(data.parents.front());
      }
      tree_number[v] = known.find(data.tree);
    }
  });
  std::vector<std::vector<std::uint32_t>> children(versions.size());
  for (std::uint32_t v = 0; v < versions.size(); ++v) {
    const std::vector<std::string>& parents = records[versions[v]].commit->data.parents;
    for (std::size_t i = 0; i < parents.size(); ++i) {
      const std::uint32_t p = i == 0 ? first_parent[v] : version_named(parents[i]);
      if (p != k_none) {
        children[p].push_back(v);
      }
    }
  }
  const auto timestamp_of = [&](std::uint32_t v) { return records[versions[v]].commit->data.timestamp; };
  for (auto& list : children) {
    if (list.size() > 1) {  // a stable sort takes a buffer even for one element
      std::stable_sort(list.begin(), list.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return timestamp_of(a) < timestamp_of(b); });
    }
  }

  adding.get();

  // The counts. On a first call the trees of every pair are walked one version after another
  // (the walks share what they learn), and the comparisons, which then only read, run side by
  // side; otherwise the counts run one after another, reading what was remembered as needed.
  constexpr std::uint32_t k_counted = ~std::uint32_t{0};
  struct Pair {
    std::optional<std::string> base;
    std::optional<std::uint32_t> from;
    std::uint32_t to = k_counted;  // k_counted: the remembered counts hold
    bool lasting = false;
  };
  std::vector<ChangeCounts> counts_of(versions.size());
  std::vector<Pair> pairs(versions.size());
  for (std::uint32_t v = 0; v < versions.size(); ++v) {
    CommitFacts& commit = *records[versions[v]].commit;
    Pair& pair = pairs[v];
    const std::uint32_t parent = first_parent[v];
    if (parent != k_none) {
      pair.base = records[versions[parent]].commit->data.tree;
    }
    if (commit.counts_epoch == facts.epoch && commit.base == pair.base) {
      counts_of[v] = commit.counts;
      continue;
    }
    // An id the records do not know gets its number from the trees (the same lookup first).
    pair.to = tree_number[v] ? *tree_number[v] : trees.object_of(commit.data.tree);
    if (parent != k_none) {
      pair.from = tree_number[parent] ? *tree_number[parent] : trees.object_of(*pair.base);
    }
  }
  const auto count = [&](std::uint32_t v) {
    if (pairs[v].to != k_counted) {
      counts_of[v] = trees.count_changes(pairs[v].from, pairs[v].to, &pairs[v].lasting);
    }
  };
  constexpr std::size_t k_counts_per_piece = 64;
  if (!walks_remembered && versions.size() >= 2 * k_counts_per_piece) {
    for (const Pair& pair : pairs) {
      if (pair.to != k_counted) {
        trees.is_walkable(pair.to);
        if (pair.from) {
          trees.is_walkable(*pair.from);
        }
      }
    }
    const std::size_t pieces = (versions.size() + k_counts_per_piece - 1) / k_counts_per_piece;
    parallel_for(pieces, pieces, [&](std::size_t piece) {
      const std::size_t end = std::min(versions.size(), (piece + 1) * k_counts_per_piece);
      for (std::size_t v = piece * k_counts_per_piece; v < end; ++v) {
        count(static_cast<std::uint32_t>(v));
      }
    });
  } else {
    for (std::uint32_t v = 0; v < versions.size(); ++v) {
      count(v);
    }
  }
  bool all_lasting = true;
  for (std::uint32_t v = 0; v < versions.size(); ++v) {
    Pair& pair = pairs[v];
    if (pair.to == k_counted) {
      continue;
    }
    all_lasting = all_lasting && pair.lasting;
    if (pair.lasting) {
      CommitFacts& commit = *records[versions[v]].commit;
      facts.commit_bytes -= commit.bytes();
      commit.counts_epoch = facts.epoch;
      commit.base = std::move(pair.base);
      commit.counts = counts_of[v];
      facts.commit_bytes += commit.bytes();
    }
  }

  // The nodes in their order (the hex ids compare as the ids' bytes do), made side by side.
  std::vector<std::uint32_t> order(versions.size());
  for (std::uint32_t v = 0; v < versions.size(); ++v) {
    order[v] = v;
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::int64_t time_a = timestamp_of(a);
    const std::int64_t time_b = timestamp_of(b);
    return time_a != time_b ? time_a < time_b : records[versions[a]].id < records[versions[b]].id;
  });
  std::vector<CommitNode>& nodes = facts.nodes;
  nodes.clear();
  nodes.reserve(versions.size());
  nodes.resize(versions.size());
  constexpr std::size_t k_nodes_per_piece = 512;
  parallel_for((versions.size() + k_nodes_per_piece - 1) / k_nodes_per_piece, versions.size() / 2048 + 1,
               [&](std::size_t piece) {
                 const std::size_t end = std::min(versions.size(), (piece + 1) * k_nodes_per_piece);
                 for (std::size_t i = piece * k_nodes_per_piece; i < end; ++i) {
                   const std::uint32_t v = order[i];
                   const Record& record = records[versions[v]];
                   const CommitFacts& commit = *record.commit;
                   const ChangeCounts& counts = counts_of[v];
                   CommitNode& node = nodes[i];
                   node.hash = hex_of(record.id);
                   node.short_hash = engine::store::short_hash(node.hash);
                   node.tree_hash = commit.data.tree;
                   node.parents = commit.data.parents;
                   node.timestamp = commit.data.timestamp;
                   node.message = commit.data.message;
                   node.children.reserve(children[v].size());
                   for (const std::uint32_t child : children[v]) {
                     node.children.push_back(hex_of(records[versions[child]].id));
                   }
                   node.added_count = counts.added;
                   node.modified_count = counts.modified;
                   node.deleted_count = counts.deleted;
                   node.change_count = counts.added + counts.modified + counts.deleted;
                 }
               });
  facts.node_bytes = nodes.capacity() * sizeof(CommitNode);
  for (const CommitNode& node : nodes) {
    facts.node_bytes += bytes_of(node) - sizeof(CommitNode);
  }

  // What the walks learnt that rests only on files listed with a stamp is kept.
  trees.for_each_lasting([&](std::uint32_t slot, const TreeChanges::WalkableShape& shape) {
    Record& record = records[slot];
    record.walk_epoch = facts.epoch;
    record.regular = shape.regular;
    record.file_count = shape.file_count;
    record.tree_like = true;
  });
  // Whatever was examined this time now lasts or is examined again next time; counts that did
  // not last would be worked out again.
  facts.nodes_hold = all_lasting;
  facts.nodes_epoch = facts.epoch;
  facts.dispose(std::move(leftovers));
  return {};
}

}  // namespace

namespace {

// What the annotation files and the current pointer say, read before the store is listed.
struct Annotations {
  std::string current_hash;
  std::set<std::string> disabled;
  std::map<std::string, std::string> overrides;

  NodeAnnotations of(const CommitNode& node) const {
    const auto it = overrides.find(node.hash);
    return NodeAnnotations{it != overrides.end() ? &it->second : &node.message, node.hash == current_hash,
                           disabled.count(node.hash) != 0};
  }
};

// Brings root's facts up to date and hands them, with the annotations, to use, under the
// repository's lock.
template <typename Use>
auto with_graph(const std::filesystem::path& root, GraphCache::Impl& cache, Use use)
    -> Result<decltype(use(std::declval<const RepositoryFacts&>(), std::declval<const Annotations&>()))> {
  Annotations annotations;
  annotations.current_hash = engine::cursor::read_current(root);
  annotations.disabled = engine::repo::read_disabled_commits(root);
  annotations.overrides = engine::repo::read_commit_message_overrides(root);

  const std::string key = root.lexically_normal().string();
  const std::shared_ptr<RepositoryFacts> facts = cache.acquire(key);
  const std::lock_guard<std::mutex> guard(facts->mutex);
  const Status built = build_with(root, *facts);
  cache.settle(key, facts, facts->bytes());
  if (!built) {
    return built.error();
  }
  return use(*facts, annotations);
}

}  // namespace

Result<CommitGraph> build_commit_graph(const std::filesystem::path& root, GraphCache& cache) {
  return with_graph(root, *cache.m_impl, [](const RepositoryFacts& facts, const Annotations& annotations) {
    CommitGraph graph;
    graph.current_hash = annotations.current_hash;
    graph.object_count = facts.object_count;
    graph.total_size = facts.total_size;
    graph.total_size_display = engine::store::format_size(facts.total_size);
    graph.nodes = facts.nodes;
    for (CommitNode& node : graph.nodes) {
      const NodeAnnotations annotated = annotations.of(node);
      node.message = *annotated.message;
      node.is_current = annotated.is_current;
      node.is_disabled = annotated.is_disabled;
    }
    return graph;
  });
}

Result<std::string> build_commit_graph_text(const std::filesystem::path& root, GraphCache& cache) {
  return with_graph(root, *cache.m_impl, [](const RepositoryFacts& facts, const Annotations& annotations) {
    return to_json_text(facts.nodes, [&](const CommitNode& node) { return annotations.of(node); },
                        annotations.current_hash, facts.object_count, facts.total_size,
                        engine::store::format_size(facts.total_size));
  });
}

Result<std::string> build_commit_graph_text(const std::filesystem::path& root) {
  return build_commit_graph_text(root, GraphCache::shared());
}

Result<CommitGraph> build_commit_graph(const std::filesystem::path& root) {
  return build_commit_graph(root, GraphCache::shared());
}

}  // namespace lirn_gui_lib::tree::graph
