#include "engine/merge/merge_plan.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "engine/content_text.hpp"
#include "engine/merge/ancestry.hpp"
#include "engine/merge/made_base.hpp"
#include "engine/merge/path_clash.hpp"
#include "engine/merge/side_scan.hpp"
#include "engine/merge/three_way_file.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/store/store.hpp"
#include "engine/store/tree_text.hpp"

namespace lirn_gui_lib::engine::merge {

namespace fs = std::filesystem;

namespace {

enum Side : std::size_t { k_base = 0, k_ours = 1, k_theirs = 2 };
using Ids = std::array<std::optional<std::string>, 3>;

// One entry of a read tree as where its parts lie in the tree's text: kind from start, hash from
// hash_at, name from name_at to end (a blank before each). A third of the size of its views.
struct EntryPlace {
  std::uint32_t start;
  std::uint32_t hash_at;
  std::uint32_t name_at;
  std::uint32_t end;
};

// One tree of the walk, read once: its content, and where its entries lie in it, in name order
// (a name used twice keeps its entries' order, so the last entry of each kind still counts). A
// folder of a hundred thousand files costs its text and sixteen bytes per entry, no more.
struct ReadTree {
  Bytes content;
  std::vector<EntryPlace> entries;

  std::string_view part(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(content).substr(from, to - from);
  }
  std::string_view name(std::size_t i) const { return part(entries[i].name_at, entries[i].end); }
  object::TreeEntryView entry(std::size_t i) const {
    const EntryPlace& at = entries[i];
    return {part(at.start, at.hash_at - 1), part(at.hash_at, at.name_at - 1), part(at.name_at, at.end)};
  }
};
using TreePtr = std::shared_ptr<const ReadTree>;

Result<TreePtr> read_tree(const fs::path& root, const std::string& id, snapshot::EntryNames names) {
  auto tree = std::make_shared<ReadTree>();
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  tree->content = std::move(object.second);
  if (tree->content.size() > std::numeric_limits<std::uint32_t>::max()) {
    return LirnError::invalid_object("tree " + id + " is too large to merge");
  }
  const char* const text = tree->content.data();
  const auto offset = [text](std::string_view part) { return static_cast<std::uint32_t>(part.data() - text); };
  // A line is at least "k h n" and usually about ninety bytes: one allocation in most trees.
  tree->entries.reserve(tree->content.size() / 64 + 1);
  LIRN_TRY(object::visit_tree_entries(tree->content, [&](const object::TreeEntryView& view) {
    const std::uint32_t name_at = offset(view.name);
    tree->entries.push_back(
        {offset(view.kind), offset(view.hash), name_at, name_at + static_cast<std::uint32_t>(view.name.size())});
  }));
  if (names == snapshot::EntryNames::Checked) {
    for (std::size_t i = 0; i < tree->entries.size(); ++i) {
      if (!snapshot::is_plain_entry_name(tree->name(i))) {
        // The checked reader words the refusal as every other reader of versions does.
        auto refused = snapshot::read_tree_entries(root, id, names);
        return refused ? LirnError::invalid_object("unsafe entry name in tree " + id) : std::move(refused).error();
      }
    }
  }
  const ReadTree& read = *tree;
  const auto by_name = [&read](const EntryPlace& a, const EntryPlace& b) {
    return read.part(a.name_at, a.end) < read.part(b.name_at, b.end);
  };
  if (!std::is_sorted(tree->entries.begin(), tree->entries.end(), by_name)) {
    std::stable_sort(tree->entries.begin(), tree->entries.end(), by_name);
  }
  return TreePtr(std::move(tree));
}

// Where an id falls among parts kept under locks of their own, 0 to 255: the value of its last two
// hex digits, which spread evenly (the last alone has only 16 values). Any other character of a
// damaged id still falls inside.
std::size_t part_key(std::string_view id) {
  const auto digit = [](char c) { return static_cast<std::size_t>(store::hex_value(c) & 15); };
  return id.size() < 2 ? 0 : digit(id[id.size() - 2]) * 16 + digit(id.back());
}

// Trees by id: the three versions share most of their folders, so each distinct folder is read
// and parsed once. Safe from several threads at once: the trees are kept in parts by id, each
// with its own lock, so that threads reading different trees seldom wait for each other.
class TreeReader {
 public:
  TreeReader(const fs::path& root, snapshot::EntryNames names) : m_root(root), m_names(names) {}
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  // Thousands of trees are as many thousands of blocks to free: on all cores, as they were read.
  ~TreeReader() {
    try {
      parallel_for(m_parts.size(), [this](std::size_t i) {
        decltype(Part::trees)().swap(m_parts[i].trees);
        return true;
      });
    } catch (...) {
      // Whatever is left goes with the parts, on this thread.
    }
  }

  Result<TreePtr> tree(const std::string& id) {
    Part& part = part_of(id);
    {
      const std::lock_guard lock(part.mutex);
      const auto found = part.trees.find(id);
      if (found != part.trees.end()) {
        return found->second;
      }
    }
    LIRN_ASSIGN_OR_RETURN(TreePtr read, read_tree(m_root, id, m_names));
    const std::lock_guard lock(part.mutex);
    return part.trees.emplace(id, std::move(read)).first->second;
  }

  // The tree `id`, read now unless it is held already, or once another thread has read it. Null
  // when it could not be read: tree() then reads it again for the walk, so its failure is
  // reported where the walk meets it.
  TreePtr fetch(const std::string& id) {
    Part& part = part_of(id);
    std::unique_lock lock(part.mutex);
    for (bool waited = false;; waited = true) {
      if (const auto found = part.trees.find(id); found != part.trees.end()) {
        return found->second;
      }
      if (part.reading.count(id) == 0) {
        if (waited) {
          return nullptr;  // the thread that read it failed
        }
        break;
      }
      part.read.wait(lock);
    }
    part.reading.insert(id);
    lock.unlock();
    TreePtr read;
    try {
      if (auto tree = read_tree(m_root, id, m_names)) {
        read = std::move(tree).value();
      }
    } catch (...) {
      // Memory ran out: the walk reads it again on its own and reports that.
    }
    lock.lock();
    part.reading.erase(id);
    if (read) {
      try {
        part.trees.emplace(id, read);
      } catch (...) {
        read = nullptr;
      }
    }
    lock.unlock();
    part.read.notify_all();
    return read;
  }

  // Entries of every tree read so far: as many paths as a walk of them can list, at most.
  std::size_t entries_held() const {
    std::size_t entries = 0;
    for (const Part& part : m_parts) {
      const std::lock_guard lock(part.mutex);
      for (const auto& [id, tree] : part.trees) {
        entries += tree->entries.size();
      }
    }
    return entries;
  }

 private:
  struct Part {
    mutable std::mutex mutex;
    std::condition_variable read;  // a tree being read is held, or its read failed
    std::unordered_map<std::string, TreePtr> trees;
    std::unordered_set<std::string> reading;
  };
  static constexpr std::size_t k_parts = 256;

  Part& part_of(const std::string& id) {
    return m_parts[part_key(id) % k_parts];
  }

  const fs::path& m_root;
  snapshot::EntryNames m_names;
  std::array<Part, k_parts> m_parts;
};

using IdView = std::optional<std::string_view>;

// One name of a folder on the three sides: its file ids and its folder ids, as views into the
// trees read.
struct NameGroup {
  std::string_view name;
  std::array<IdView, 3> files;
  std::array<IdView, 3> folders;
};

struct Level {
  Ids trees;
  std::string prefix;
  std::array<TreePtr, 3> sides;
  std::array<std::size_t, 3> at{};
  // With a walk along one path: the one name of this folder on the way to it.
  std::optional<std::string_view> only;
};

Result<Level> open_level(TreeReader& reader, Ids trees, std::string prefix, std::optional<std::string_view> only) {
  Level level;
  for (std::size_t side = 0; side < trees.size(); ++side) {
    if (trees[side]) {
      LIRN_ASSIGN_OR_RETURN(level.sides[side], reader.tree(*trees[side]));
    }
  }
  level.trees = std::move(trees);
  level.prefix = std::move(prefix);
  level.only = only;
  return level;
}

// The level's next name on any side with its entries there, in name order; false past the last.
bool next_group(Level& level, NameGroup& group) {
  for (;;) {
    std::optional<std::string_view> least;
    for (std::size_t side = 0; side < level.sides.size(); ++side) {
      const ReadTree* tree = level.sides[side].get();
      if (tree != nullptr && level.at[side] < tree->entries.size()) {
        const std::string_view name = tree->name(level.at[side]);
        if (!least || name < *least) {
          least = name;
        }
      }
    }
    if (!least) {
      return false;
    }
    group = NameGroup{};
    group.name = *least;
    for (std::size_t side = 0; side < level.sides.size(); ++side) {
      const ReadTree* tree = level.sides[side].get();
      for (; tree != nullptr && level.at[side] < tree->entries.size() && tree->name(level.at[side]) == *least;
           ++level.at[side]) {
        const object::TreeEntryView entry = tree->entry(level.at[side]);
        // As in a flattened tree, only the kind "tree" is a folder; any other kind is a file.
        (entry.kind == "tree" ? group.folders : group.files)[side] = entry.hash;
      }
    }
    if (!level.only || group.name == *level.only) {
      return true;
    }
  }
}

Ids owned(const std::array<IdView, 3>& ids) {
  Ids out;
  for (std::size_t side = 0; side < ids.size(); ++side) {
    if (ids[side]) {
      out[side] = std::string(*ids[side]);
    }
  }
  return out;
}

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }
bool same(const IdView& a, const IdView& b) { return a && b && *a == *b; }

// Decides a file by its ids alone. Returns false for a file changed differently on all three
// sides, which needs the text merge.
bool classify_by_ids(PlannedFile& file) {
  const auto& b = file.base_id;
  const auto& o = file.ours_id;
  const auto& t = file.theirs_id;
  auto set = [&file](MergeFileStatus status, std::uint64_t conflicts, MergedFrom merged) {
    file.status = status;
    file.conflicts = conflicts;
    file.merged = merged;
    return true;
  };
  if (o) {
    if (same(o, t)) {
      return set(MergeFileStatus::Unchanged, 0, MergedFrom::Ours);
    }
    if (same(b, o)) {
      return set(MergeFileStatus::OnlyInTheirs, 0, t ? MergedFrom::Theirs : MergedFrom::Nothing);
    }
    if (b && t) {
      if (same(b, t)) {
        return set(MergeFileStatus::OnlyInOurs, 0, MergedFrom::Ours);
      }
      return false;
    }
    if (b || t) {
      // Changed here and deleted there, or added on both sides with different contents.
      return set(MergeFileStatus::Conflict, 1, MergedFrom::Ours);
    }
    return set(MergeFileStatus::OnlyInOurs, 0, MergedFrom::Ours);
  }
  if (b && t) {
    if (same(b, t)) {
      return set(MergeFileStatus::OnlyInOurs, 0, MergedFrom::Nothing);
    }
    return set(MergeFileStatus::Conflict, 1, MergedFrom::Nothing);
  }
  if (b) {
    return set(MergeFileStatus::AutoMerged, 0, MergedFrom::Nothing);
  }
  return set(MergeFileStatus::OnlyInTheirs, 0, MergedFrom::Theirs);
}

void keep_ours_as_conflict(PlannedFile& file) {
  file.status = MergeFileStatus::Conflict;
  file.conflicts = 1;
  file.merged = MergedFrom::Ours;
}

// Each side is streamed only as far as it takes to learn whether it is text: a side that is not
// valid UTF-8 makes the file a conflict that keeps ours, which is what the text merge would make
// of it, and the rest of it (a video's hundred megabytes, say) is never read.
// With `together`, the sides are read at once on three threads (a large file's reading is most of
// its merge); what comes of them is what reading them one after another makes: the first side in
// order that fails or is not text decides.
Status merge_read_texts(PlannedFile& file, std::array<std::optional<store::BlobStream>, 3>& opened, bool together) {
  std::array<Bytes, 3> sides;
  std::array<std::optional<Result<ScannedSide>>, 3> scanned;
  const auto scan = [&](std::size_t side) {
    if (side != k_base || !file.base_made) {  // a made base is text, and held already
      scanned[side].emplace(scan_side(std::move(*opened[side]), KeepWhole::Yes, 0));
    }
  };
  for (std::size_t side = 0; side < opened.size() && !together; ++side) {
    scan(side);
    if (scanned[side] && !(*scanned[side] && (*scanned[side])->text)) {
      break;
    }
  }
  if (together) {
    parallel_for(opened.size(), [&](std::size_t side) {
      scan(side);
      return true;
    });
  }
  for (std::size_t side = 0; side < opened.size(); ++side) {
    if (side == k_base && file.base_made) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(ScannedSide read, std::move(*scanned[side]));
    if (!read.text) {
      keep_ours_as_conflict(file);
      return {};
    }
    sides[side] = std::move(*read.whole);
  }
  const std::string_view base = file.base_made ? std::string_view(*file.base_bytes) : sides[k_base];
  FileMergeResult merged = merge_utf8_texts(base, sides[k_ours], sides[k_theirs]);
  file.status = merged.conflicts == 0 ? MergeFileStatus::AutoMerged : MergeFileStatus::Conflict;
  file.conflicts = merged.conflicts;
  file.merged = MergedFrom::TextMerge;
  file.merged_bytes = std::move(merged.bytes);
  file.conflict_blocks = std::move(merged.blocks);
  file.block_layouts = std::move(merged.layouts);
  file.clean_from_ours = merged.clean_from_ours;
  file.clean_from_theirs = merged.clean_from_theirs;
  if (!file.base_made) {
    file.base_bytes = std::move(sides[k_base]);
  }
  file.ours_bytes = std::move(sides[k_ours]);
  file.theirs_bytes = std::move(sides[k_theirs]);
  return {};
}

// Sides together past this are read on three threads.
constexpr std::uint64_t k_read_sides_together_bytes = 4u << 20;

Status merge_texts(const fs::path& root, PlannedFile& file) {
  // A side too large to show is treated as a binary file is: a conflict that keeps ours, taken
  // from the store when written, and nothing of the three sides is read or merged.
  // Each side's size is looked at on the stream that then reads it: opening an object (and
  // rebuilding a delta from its base) once rather than twice: a third of the system calls of a
  // preview of many small conflicted files went to opening sides only to learn their size.
  std::uint64_t together = 0;
  std::array<std::optional<store::BlobStream>, 3> opened;
  const std::array<const std::string*, 3> ids = {&*file.base_id, &*file.ours_id, &*file.theirs_id};
  for (std::size_t side = 0; side < ids.size(); ++side) {
    if (side == k_base && file.base_made) {
      if (file.base_bytes->size() > k_max_page_content_size) {
        keep_ours_as_conflict(file);
        return {};
      }
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(store::BlobStream stream, store::BlobStream::open(root, *ids[side]));
    if (stream.size() > k_max_page_content_size) {
      keep_ours_as_conflict(file);
      return {};
    }
    together += stream.size();
    opened[side].emplace(std::move(stream));
  }
  try {
    return merge_read_texts(file, opened, together > k_read_sides_together_bytes);
  } catch (const std::bad_alloc&) {
    file.merged_bytes = Bytes();
    if (!file.base_made) {
      file.base_bytes.reset();
    }
    file.ours_bytes.reset();
    file.theirs_bytes.reset();
    return LirnError::out_of_memory_reading(file.path);
  }
}

Result<std::string> commit_tree(const fs::path& root, std::string_view commit_id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, commit_id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.tree);
}

// The component of `path` below the folder `prefix` (a folder on the way to it).
std::string_view next_component(std::string_view path, std::string_view prefix) {
  std::string_view rest = path.substr(prefix.empty() ? 0 : std::min(path.size(), prefix.size() + 1));
  return rest.substr(0, rest.find('/'));
}

// A folder whose files are all "Unchanged" whatever the base holds: the same tree on both lines,
// and in the base the same or none (a base folder of other files would make files deleted on
// both lines). Not where a file shares the folder's name, which only a damaged tree holds beside
// it: the walk goes in, so a clash with it is found as before.
bool unchanged_folder(const NameGroup& group) {
  if (group.files[k_base] || group.files[k_ours] || group.files[k_theirs]) {
    return false;
  }
  return same(group.folders[k_ours], group.folders[k_theirs]) &&
         (!group.folders[k_base] || same(group.folders[k_base], group.folders[k_ours]));
}

// Which files a walk lists.
enum class Listed : std::uint8_t {
  EveryFile,
  // Not a file the target and the source hold alike ("Unchanged" against any base), unless a
  // folder of its name stands beside it on some line (only a damaged tree holds one), whose
  // clash must still be found.
  ChangedFiles,
};

bool within(std::string_view path, std::optional<std::string_view> only) {
  return !only || (only->size() > path.size() && only->starts_with(path) && (*only)[path.size()] == '/');
}

// The most records a walk makes room for at once.
constexpr std::size_t k_most_reserved = 1u << 18;

// Three folders a walk starts from, and their path.
struct WalkTop {
  Ids trees;
  std::string prefix;
  std::size_t depth = 0;  // folders below the walk's own top
};

// How many sets of three folders read_ahead met at each depth below its tops (the last counts
// every deeper one too): where a walk can be shared out (walk_in_parts).
using SetsByDepth = std::array<std::size_t, 16>;

// Reads every tree the walks from `tops` will open, on all cores, so that each walk (which keeps
// its order, and so the plan's) finds them read. A set of three folders is looked into as soon as
// its trees are read and the sets below it are looked into next by the same thread, which hands
// some over only when another thread has nothing to do: no thread waits for the rest of a depth,
// which on a busy machine would wait for the slowest thread at every depth. Each set of three
// folders is looked into once, which also ends a tree that contains itself.
SetsByDepth read_ahead(TreeReader& reader, const std::vector<WalkTop>& tops, std::optional<std::string_view> only,
                       bool skips_unchanged) {
  std::array<std::atomic<std::size_t>, std::tuple_size_v<SetsByDepth>> met{};
  const auto wanted = [&only](std::string_view prefix) {
    return only ? std::optional<std::string_view>(next_component(*only, prefix)) : std::nullopt;
  };
  // The sets already met, in parts by their ids, each part with its own lock.
  struct SeenPart {
    std::mutex mutex;
    std::set<Ids> sets;
  };
  std::array<SeenPart, 256> seen;
  const auto first_meeting = [&seen](const Ids& trees) {
    std::size_t key = 0;
    for (const auto& id : trees) {
      if (id) {
        key = part_key(*id);
        break;
      }
    }
    SeenPart& part = seen[key % seen.size()];
    const std::lock_guard lock(part.mutex);
    return part.sets.insert(trees).second;
  };
  // The sets below one set that were not met before, appended to `found`.
  const auto look_into = [&](const WalkTop& pending, std::vector<WalkTop>& found) {
    Level level;
    for (std::size_t side = 0; side < pending.trees.size(); ++side) {
      if (pending.trees[side]) {
        level.sides[side] = reader.fetch(*pending.trees[side]);
        if (!level.sides[side]) {
          return;  // the walk meets the failure itself
        }
      }
    }
    level.prefix = pending.prefix;
    level.only = wanted(pending.prefix);
    NameGroup group;
    while (next_group(level, group)) {
      if (!group.folders[k_base] && !group.folders[k_ours] && !group.folders[k_theirs]) {
        continue;
      }
      std::string path = level.prefix.empty() ? std::string(group.name) : level.prefix + "/" + std::string(group.name);
      if (!within(path, only) || (skips_unchanged && unchanged_folder(group))) {
        continue;
      }
      Ids child = owned(group.folders);
      if (first_meeting(child)) {
        const std::size_t depth = pending.depth + 1;
        met[std::min(depth, met.size() - 1)].fetch_add(1, std::memory_order_relaxed);
        found.push_back({std::move(child), std::move(path), depth});
      }
    }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<WalkTop> shared;  // sets handed over to whichever thread is free
  std::size_t running = 0;      // threads in the loop below
  std::size_t idle = 0;         // of them, those waiting for a set
  std::atomic<bool> wanting{false};  // some thread waits for a set
  bool done = false;
  for (const WalkTop& top : tops) {
    if (first_meeting(top.trees)) {
      shared.push_back(top);
    }
  }
  const std::function<void()> loop = [&] {
    std::vector<WalkTop> own;  // this thread's sets, the walk's depth first
    {
      const std::lock_guard lock(mutex);
      ++running;
    }
    for (;;) {
      if (own.empty()) {
        std::unique_lock lock(mutex);
        ++idle;
        while (shared.empty() && !done) {
          if (idle == running) {
            done = true;  // nothing left, and nobody looking into a set that could add more
            changed.notify_all();
            break;
          }
          wanting.store(true, std::memory_order_relaxed);
          changed.wait(lock);
        }
        if (shared.empty()) {
          return;
        }
        --idle;
        own.push_back(std::move(shared.back()));
        shared.pop_back();
        wanting.store(idle > 0 && shared.empty(), std::memory_order_relaxed);
      }
      const WalkTop pending = std::move(own.back());
      own.pop_back();
      try {
        look_into(pending, own);
      } catch (...) {
        // Memory ran out: the walk reads what is below on its own.
      }
      if (own.size() > 1 && wanting.load(std::memory_order_relaxed)) {
        // Half of this thread's sets, those nearest the top (the most below them), go to the others.
        const std::lock_guard lock(mutex);
        const std::size_t half = own.size() / 2;
        try {
          shared.insert(shared.end(), std::make_move_iterator(own.begin()),
                        std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(half)));
          own.erase(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(half));
        } catch (...) {
          // Kept: this thread looks into them itself.
        }
        wanting.store(false, std::memory_order_relaxed);
        changed.notify_all();
      }
    }
  };
  run_on_threads(parallel_width() - 1, loop);
  SetsByDepth counts{};
  for (std::size_t depth = 0; depth < met.size(); ++depth) {
    counts[depth] = met[depth].load(std::memory_order_relaxed);
  }
  return counts;
}

// Room for `more` records beyond those in `out`, taken at once: growing the list step by step
// would write each record into fresh memory again and again, while room never written costs no
// memory at all. Never exactly what one more walk needs when the list holds records already:
// walks appending to one list would then each move every record made before them.
void make_room(std::vector<PlannedFile>& out, std::size_t more) {
  const std::size_t wanted = out.size() + std::min(more, k_most_reserved);
  if (wanted <= out.capacity()) {
    return;
  }
  try {
    out.reserve(std::max(wanted, 2 * out.capacity()));
  } catch (const std::bad_alloc&) {
    // The list grows as it goes.
  }
}

// A subtree a walk leaves to be walked apart, and where in the walk's lists its own go.
struct Hole {
  std::size_t files_at = 0;
  std::size_t unchanged_at = 0;
  WalkTop top;
  std::vector<Ids> above;  // the folders on the way to it, the outermost first
};

// Asks a walk to leave every set of three folders it meets at `depth` below its top as a hole.
struct Split {
  std::size_t depth = 0;
  std::vector<Hole> holes;
};

// walk_three_trees with the trees taken from `reader`, which reads any it does not hold yet.
// `above`: the folders on the way to the walk's top, when it walks a hole of another walk.
Status walk_read_trees(TreeReader& reader, Ids trees, std::vector<PlannedFile>& out,
                       std::optional<std::string_view> only, std::vector<UnchangedFolder>* unchanged,
                       std::string top_prefix, Listed listed, Split* split = nullptr,
                       const std::vector<Ids>* above = nullptr) {
  std::vector<Level> stack;
  const auto wanted = [&only](std::string_view prefix) {
    return only ? std::optional<std::string_view>(next_component(*only, prefix)) : std::nullopt;
  };
  {
    const auto inside = wanted(top_prefix);
    LIRN_ASSIGN_OR_RETURN(Level top, open_level(reader, std::move(trees), std::move(top_prefix), inside));
    stack.push_back(std::move(top));
  }
  NameGroup group;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!next_group(level, group)) {
      stack.pop_back();
      continue;
    }
    const bool has_folder = group.folders[k_base] || group.folders[k_ours] || group.folders[k_theirs];
    if (listed == Listed::ChangedFiles && !has_folder && !only && same(group.files[k_ours], group.files[k_theirs])) {
      continue;  // a file both lines hold alike, and nothing else of its name: no record, no path to make
    }
    std::string path = level.prefix.empty() ? std::string(group.name) : level.prefix + "/" + std::string(group.name);
    if ((group.files[k_base] || group.files[k_ours] || group.files[k_theirs]) && (!only || path == *only) &&
        !(listed == Listed::ChangedFiles && !has_folder && same(group.files[k_ours], group.files[k_theirs]))) {
      PlannedFile file;
      file.path = path;
      Ids ids = owned(group.files);
      file.base_id = std::move(ids[k_base]);
      file.ours_id = std::move(ids[k_ours]);
      file.theirs_id = std::move(ids[k_theirs]);
      out.push_back(std::move(file));
    }
    if (!has_folder || !within(path, only)) {
      continue;
    }
    if (unchanged != nullptr && unchanged_folder(group)) {
      unchanged->push_back({std::move(path), std::string(*group.folders[k_ours]), group.folders[k_base].has_value()});
      continue;
    }
    const auto contains_itself = [&group](const Ids& trees) {
      for (std::size_t side = 0; side < trees.size(); ++side) {
        if (trees[side] && same(IdView(*trees[side]), group.folders[side])) {
          return std::optional<std::string_view>(*group.folders[side]);
        }
      }
      return std::optional<std::string_view>();
    };
    std::optional<std::string_view> cycle;
    for (std::size_t k = 0; above != nullptr && k < above->size() && !cycle; ++k) {
      cycle = contains_itself((*above)[k]);
    }
    for (std::size_t k = 0; k < stack.size() && !cycle; ++k) {
      cycle = contains_itself(stack[k].trees);
    }
    if (cycle) {
      return LirnError::invalid_object("tree " + std::string(*cycle) + " contains itself at " + path);
    }
    if (split != nullptr && stack.size() >= split->depth) {
      Hole hole{out.size(), unchanged != nullptr ? unchanged->size() : 0, {owned(group.folders), std::move(path)}, {}};
      if (above != nullptr) {
        hole.above = *above;
      }
      for (const Level& outer : stack) {
        hole.above.push_back(outer.trees);
      }
      split->holes.push_back(std::move(hole));
      continue;
    }
    const auto inside = wanted(path);
    LIRN_ASSIGN_OR_RETURN(Level child, open_level(reader, owned(group.folders), std::move(path), inside));
    stack.push_back(std::move(child));  // `level` is stale from here
  }
  return {};
}

// The depth below the top at which a walk is best shared out among the cores: the shallowest with
// some sets for each thread, else the one with the most; 0 when no depth has more than one set,
// and the walk is best left whole.
std::size_t split_depth(const SetsByDepth& sets) {
  const std::size_t wanted = 4 * std::size_t{parallel_width()};
  std::size_t best = 0;
  for (std::size_t depth = 1; depth + 1 < sets.size(); ++depth) {
    if (sets[depth] >= wanted) {
      return depth;
    }
    if (sets[depth] > 1 && sets[depth] > sets[best]) {
      best = depth;
    }
  }
  return best;
}

// walk_read_trees from the top down to the depth split_depth picks, the subtrees there walked on
// all cores, each into lists of its own, which are then moved into the walk's lists in the walk's
// order: the records, the unchanged folders and the failure reported are those one walk in order
// makes. A walk of thousands of folders otherwise stays on one core after the read ahead.
Status walk_in_parts(TreeReader& reader, const SetsByDepth& sets, Ids trees, std::vector<PlannedFile>& out,
                     std::vector<UnchangedFolder>* unchanged, std::string top_prefix, Listed listed) {
  Split split{split_depth(sets), {}};
  if (split.depth == 0 || parallel_width() == 1) {
    return walk_read_trees(reader, std::move(trees), out, std::nullopt, unchanged, std::move(top_prefix), listed);
  }
  std::vector<PlannedFile> top_files;
  std::vector<UnchangedFolder> top_unchanged;
  const Status top = walk_read_trees(reader, std::move(trees), top_files, std::nullopt,
                                     unchanged != nullptr ? &top_unchanged : nullptr, std::move(top_prefix), listed,
                                     &split);
  struct Part {
    std::vector<PlannedFile> files;
    std::vector<UnchangedFolder> unchanged;
    Status status;
    bool done = false;
  };
  std::vector<Part> parts(split.holes.size());
  std::size_t files_taken = 0;
  std::size_t unchanged_taken = 0;
  const auto take_top_until = [&](std::size_t files_at, std::size_t unchanged_at) {
    std::move(top_files.begin() + static_cast<std::ptrdiff_t>(files_taken),
              top_files.begin() + static_cast<std::ptrdiff_t>(files_at), std::back_inserter(out));
    files_taken = files_at;
    if (unchanged != nullptr) {
      std::move(top_unchanged.begin() + static_cast<std::ptrdiff_t>(unchanged_taken),
                top_unchanged.begin() + static_cast<std::ptrdiff_t>(unchanged_at), std::back_inserter(*unchanged));
      unchanged_taken = unchanged_at;
    }
  };
  // Each part goes into the walk's lists as soon as those before it have: the parts are handed
  // out in order, so few wait, and the records are never held twice over.
  std::mutex taking;
  std::size_t taken = 0;
  const auto take_finished_parts = [&] {
    for (; taken < parts.size() && parts[taken].done && parts[taken].status.ok(); ++taken) {
      take_top_until(split.holes[taken].files_at, split.holes[taken].unchanged_at);
      std::move(parts[taken].files.begin(), parts[taken].files.end(), std::back_inserter(out));
      std::vector<PlannedFile>().swap(parts[taken].files);
      if (unchanged != nullptr) {
        std::move(parts[taken].unchanged.begin(), parts[taken].unchanged.end(), std::back_inserter(*unchanged));
        std::vector<UnchangedFolder>().swap(parts[taken].unchanged);
      }
    }
  };
  parallel_for(parts.size(), [&](std::size_t i) {
    Hole& hole = split.holes[i];
    Part& part = parts[i];
    part.status = walk_read_trees(reader, std::move(hole.top.trees), part.files, std::nullopt,
                                  unchanged != nullptr ? &part.unchanged : nullptr, std::move(hole.top.prefix),
                                  listed, nullptr, &hole.above);
    const std::lock_guard lock(taking);
    part.done = true;
    take_finished_parts();
    return part.status.ok();
  });
  // The holes lie before where the top's walk failed, and one walk in order would have met theirs first.
  for (const Part& part : parts) {
    if (!part.status.ok()) {
      return part.status;
    }
  }
  if (!top.ok()) {
    return top;
  }
  take_finished_parts();
  take_top_until(top_files.size(), top_unchanged.size());
  return {};
}

// Walks the three trees side by side from the folder `top` ("" for the root), depth-first with
// an explicit stack (a deep or damaged tree must not exhaust the thread's stack), and appends one
// planned file per path (with Listed::ChangedFiles, per path the lines hold apart). With `only`
// set, just the folders on the way to that path are read, and only that path is planned. With
// `unchanged`, a folder unchanged_folder accepts is not entered but listed there. The trees are
// read ahead on all cores; the files come out in the walk's order all the same.
Status walk_three_trees(const fs::path& root, Ids trees, snapshot::EntryNames names, std::vector<PlannedFile>& out,
                        std::optional<std::string_view> only, std::vector<UnchangedFolder>* unchanged,
                        std::string top_prefix = "", Listed listed = Listed::EveryFile) {
  TreeReader reader(root, names);
  const SetsByDepth sets = read_ahead(reader, {WalkTop{trees, top_prefix}}, only, unchanged != nullptr);
  make_room(out, reader.entries_held());
  if (only) {
    return walk_read_trees(reader, std::move(trees), out, only, unchanged, std::move(top_prefix), listed);
  }
  return walk_in_parts(reader, sets, std::move(trees), out, unchanged, std::move(top_prefix), listed);
}

// What a planned file turns into: whether the user is asked, and the content it proposes (by
// blob id; absent when the file is gone after the merge). Two plans of a file that agree on
// this leave the same file behind and ask the same question, whatever their statuses say.
struct Outcome {
  bool conflict = false;
  std::optional<std::string> content;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const PlannedFile& file) {
  Outcome outcome;
  outcome.conflict = file.status == MergeFileStatus::Conflict;
  switch (file.merged) {
    case MergedFrom::Nothing:
      break;
    case MergedFrom::Ours:
      outcome.content = file.ours_id;
      break;
    case MergedFrom::Theirs:
      outcome.content = file.theirs_id;
      break;
    case MergedFrom::TextMerge:
      outcome.content = object::hash_object(ObjectType::Blob, file.merged_bytes);
      break;
  }
  return outcome;
}

// The bases disagree on the file: the user decides, shown the reported base's side, and the
// proposal keeps ours as the other conflicts without a merged text do.
void leave_to_user(PlannedFile& file) {
  file.status = MergeFileStatus::Conflict;
  file.conflicts = 1;
  file.merged = file.ours_id ? MergedFrom::Ours : MergedFrom::Nothing;
  file.merged_bytes = Bytes();
}

// With several lowest common ancestors the files were planned against the first. A file's plan
// can only change where another base holds a different blob, so only those files are planned
// again (merged as text only when that base needs it), and a file whose outcome against any of
// them differs is left to the user. Past k_max_planned_merge_bases, a base is not merged
// against: any file it would need merging for counts as disagreeing.
Status settle_other_bases(const fs::path& root, const std::string& base_tree, const std::vector<std::string>& bases,
                          std::vector<PlannedFile>& files) {
  std::unordered_map<std::string_view, PlannedFile*> by_path;
  by_path.reserve(files.size());
  for (PlannedFile& file : files) {
    by_path.emplace(file.path, &file);
  }
  std::unordered_map<PlannedFile*, Outcome> planned;  // outcome against the first base
  std::unordered_set<PlannedFile*> disagreeing;
  for (std::size_t b = 1; b < bases.size(); ++b) {
    LIRN_ASSIGN_OR_RETURN(const std::string other_tree, commit_tree(root, bases[b]));
    LIRN_ASSIGN_OR_RETURN(auto differing, differing_files(root, base_tree, other_tree));
    std::vector<std::pair<PlannedFile*, PlannedFile>> replans;
    for (auto& [path, other_id] : differing) {
      // A path absent from both versions merged is gone against any base: nothing to compare.
      auto found = by_path.find(path);
      if (found == by_path.end() || disagreeing.count(found->second) != 0) {
        continue;
      }
      PlannedFile again;
      again.path = found->second->path;
      again.base_id = std::move(other_id);
      again.ours_id = found->second->ours_id;
      again.theirs_id = found->second->theirs_id;
      replans.emplace_back(found->second, std::move(again));
    }
    std::vector<std::size_t> text_merges;
    for (std::size_t i = 0; i < replans.size(); ++i) {
      if (!classify_by_ids(replans[i].second)) {
        if (b < k_max_planned_merge_bases) {
          text_merges.push_back(i);
        } else {
          disagreeing.insert(replans[i].first);
        }
      }
    }
    std::vector<std::optional<LirnError>> failures(text_merges.size());
    parallel_for(text_merges.size(), [&](std::size_t i) {
      PlannedFile& again = replans[text_merges[i]].second;
      if (auto merged = merge_texts(root, again); !merged) {
        failures[i] = std::move(merged).error();
        return false;
      }
      // Only the outcome is compared: keep its id, not the bytes of every side.
      again.base_bytes.reset();
      again.ours_bytes.reset();
      again.theirs_bytes.reset();
      return true;
    });
    for (auto& failure : failures) {
      if (failure) {
        return std::move(*failure);
      }
    }
    for (auto& [file, again] : replans) {
      if (disagreeing.count(file) != 0) {
        continue;
      }
      auto first = planned.find(file);
      if (first == planned.end()) {
        first = planned.emplace(file, outcome_of(*file)).first;
      }
      if (!(outcome_of(again) == first->second)) {
        disagreeing.insert(file);
      }
    }
  }
  for (PlannedFile* file : disagreeing) {
    leave_to_user(*file);
  }
  return {};
}

// The paths where the two versions merged differ, sorted: only there can the base change what
// the merge does. Elsewhere the file is the same on both lines, whatever the base holds, and the
// first ancestor's file stays its base side.
std::vector<std::string> paths_that_differ(const std::vector<PlannedFile>& files) {
  std::vector<std::string> out;
  for (const PlannedFile& file : files) {
    if (file.ours_id != file.theirs_id) {
      out.push_back(file.path);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files were walked against the first lowest common ancestor; where the made base differs
// from it, its file becomes the base side.
void use_made_base(MadeBase made, std::vector<PlannedFile>& files) {
  std::unordered_map<std::string_view, PlannedFile*> by_path;
  by_path.reserve(files.size());
  for (PlannedFile& file : files) {
    by_path.emplace(file.path, &file);
  }
  for (auto& [path, base] : made.files) {
    const auto found = by_path.find(path);
    if (found == by_path.end()) {
      continue;  // made only at the paths of these files
    }
    PlannedFile* file = found->second;
    file->base_id = std::move(base.id);
    file->base_made = base.bytes != nullptr;
    file->base_conflicted = base.conflicted;
    if (base.bytes) {
      // Made for this plan alone, so moved rather than copied: it may be a large file.
      if (base.bytes.use_count() == 1) {
        file->base_bytes = std::move(*base.bytes);
      } else {
        file->base_bytes = *base.bytes;
      }
    }
  }
}

}  // namespace

std::string_view status_word(MergeFileStatus status) {
  switch (status) {
    case MergeFileStatus::Unchanged:
      return "Unchanged";
    case MergeFileStatus::OnlyInTheirs:
      return "OnlyInTheirs";
    case MergeFileStatus::OnlyInOurs:
      return "OnlyInOurs";
    case MergeFileStatus::AutoMerged:
      return "AutoMerged";
    case MergeFileStatus::Conflict:
      return "Conflict";
  }
  return "Unchanged";
}

namespace {

bool by_path(const PlannedFile& a, const PlannedFile& b) { return a.path < b.path; }

// A file's path and ids alone: what the clash checks need, without a made base's bytes.
PlannedFile ids_of(const PlannedFile& file) {
  PlannedFile out;
  out.path = file.path;
  out.base_id = file.base_id;
  out.ours_id = file.ours_id;
  out.theirs_id = file.theirs_id;
  return out;
}

// The whole merge's refusal of a clash that every choice leads to, and the clash mark of `path`,
// from the files' ids alone: a file changed on both lines is kept whatever its text merge makes
// of it (merged, or a conflict both lines hold), so nothing is read.
Result<std::optional<PlannedFile::FolderClash>> whole_merge_clash(const MergePlan& plan, std::vector<PlannedFile> files,
                                                                  std::string_view path) {
  for (PlannedFile& file : files) {
    if (!classify_by_ids(file)) {
      file.status = MergeFileStatus::AutoMerged;
      file.merged = MergedFrom::TextMerge;
    }
  }
  std::sort(files.begin(), files.end(), by_path);
  MergePlan whole;
  whole.source_id = plan.source_id;
  whole.target_id = plan.target_id;
  whole.merge_base = plan.merge_base;
  whole.files = std::move(files);
  LIRN_TRY(refuse_certain_clash(whole));
  mark_folder_clashes(whole);
  const auto found = std::lower_bound(whole.files.begin(), whole.files.end(), path,
                                      [](const PlannedFile& file, std::string_view p) { return file.path < p; });
  if (found == whole.files.end() || found->path != path) {
    return std::optional<PlannedFile::FolderClash>();
  }
  return std::move(found->clash);
}

// The files of the unchanged folders that pass `wanted`, planned as the walk would have planned
// them had it entered, put into plan.files in path order. One reader serves every folder, its
// trees read ahead for all of them at once: thousands of small folders each read on their own
// would each pay for starting the work on all cores.
template <typename Wanted>
Status expand_folders(const fs::path& root, MergePlan& plan, snapshot::EntryNames names, Wanted wanted) {
  std::vector<WalkTop> tops;
  std::vector<UnchangedFolder> kept;
  for (UnchangedFolder& folder : plan.unchanged_folders) {
    if (!wanted(folder)) {
      kept.push_back(std::move(folder));
      continue;
    }
    tops.push_back({{folder.in_base ? std::optional<std::string>(folder.tree) : std::nullopt, folder.tree, folder.tree},
                    std::move(folder.path)});
  }
  plan.unchanged_folders = std::move(kept);
  TreeReader reader(root, names);
  read_ahead(reader, tops, std::nullopt, false);
  // Appended to the plan's own list: a list of their own, moved over afterwards, would hold every
  // record twice at once. Folders that share a tree are counted once here; the list grows for the
  // rest as it goes.
  const std::size_t before = plan.files.size();
  make_room(plan.files, reader.entries_held());
  for (WalkTop& top : tops) {
    LIRN_TRY(walk_read_trees(reader, std::move(top.trees), plan.files, std::nullopt, nullptr, std::move(top.prefix),
                             Listed::EveryFile));
  }
  const auto first_added = plan.files.begin() + static_cast<std::ptrdiff_t>(before);
  for (auto file = first_added; file != plan.files.end(); ++file) {
    classify_by_ids(*file);
  }
  // The folders come in path order and each walk in tree order, which path order rarely differs
  // from ("a.b" before "a/b"): a look costs less than moving every record again.
  if (!std::is_sorted(first_added, plan.files.end(), by_path)) {
    std::sort(first_added, plan.files.end(), by_path);
  }
  std::inplace_merge(plan.files.begin(), first_added, plan.files.end(), by_path);
  return {};
}

// One path's plan wants its own file even where it lies in an unchanged folder.
Status expand_unchanged_folders_containing(const fs::path& root, MergePlan& plan, snapshot::EntryNames names,
                                           std::string_view path) {
  return expand_folders(root, plan, names, [path](const UnchangedFolder& folder) {
    return path.size() > folder.path.size() && path.starts_with(folder.path) && path[folder.path.size()] == '/';
  });
}

// A file merged cleanly, in a preview's plan: nothing of it is shown, so its bytes go at once.
void release_clean(PlannedFile& file) {
  if (file.status == MergeFileStatus::Conflict) {
    return;
  }
  // Assigning an empty string would keep the buffer.
  Bytes().swap(file.merged_bytes);
  file.base_bytes.reset();
  file.ours_bytes.reset();
  file.theirs_bytes.reset();
  file.block_layouts = {};
  file.conflict_blocks = {};
}

Result<MergePlan> plan_paths(const fs::path& root, std::string_view source_id, std::string_view target_id,
                             snapshot::EntryNames names, std::optional<std::string_view> only,
                             std::optional<std::string_view> known_base = std::nullopt,
                             PlanFor purpose = PlanFor::Merge) {
  const store::StoreHold held(root);
  MergePlan plan;
  plan.source_id = std::string(source_id);
  plan.target_id = std::string(target_id);
  std::optional<Ancestry> graph;
  std::vector<Ancestry::Index> lowest;
  if (source_id == target_id) {
    plan.merge_bases = {plan.target_id};
  } else if (known_base) {
    plan.merge_bases = {std::string(*known_base)};
  } else {
    LIRN_ASSIGN_OR_RETURN(graph, Ancestry::read(root, target_id, source_id));
    const Ancestry::Index target = graph->target();
    lowest = graph->lowest_common({&target, 1}, graph->source());
    if (lowest.empty()) {
      return LirnError::other("no common ancestor found");
    }
    for (const Ancestry::Index at : lowest) {
      plan.merge_bases.push_back(graph->id(at));
    }
  }
  const std::vector<std::string>& bases = plan.merge_bases;
  plan.merge_base = bases.front();
  plan.fast_forward = plan.merge_base == plan.target_id;
  plan.already_merged = plan.merge_base == plan.source_id;

  Ids trees;
  LIRN_ASSIGN_OR_RETURN(trees[k_base], commit_tree(root, plan.merge_base));
  LIRN_ASSIGN_OR_RETURN(trees[k_ours], commit_tree(root, plan.target_id));
  LIRN_ASSIGN_OR_RETURN(trees[k_theirs], commit_tree(root, plan.source_id));
  const std::string base_tree = *trees[k_base];
  // With several ancestors, whether their base can be made is bounded over the whole merge, and
  // past the bounds every file is planned against each ancestor instead: one path's plan is the
  // whole plan's only when made from the whole tree.
  const bool one_path = only && bases.size() == 1;
  std::optional<PlannedFile::FolderClash> only_clash;
  if (one_path) {
    // A clash anywhere refuses the whole merge, so one file's answer must see it too.
    std::vector<PlannedFile> all;
    std::vector<UnchangedFolder> unchanged;
    LIRN_TRY(walk_three_trees(root, trees, names, all, std::nullopt, &unchanged));
    LIRN_ASSIGN_OR_RETURN(only_clash, whole_merge_clash(plan, std::move(all), *only));
  }
  LIRN_TRY(walk_three_trees(root, std::move(trees), names, plan.files,
                            one_path ? only : std::optional<std::string_view>(),
                            one_path ? nullptr : &plan.unchanged_folders, "",
                            purpose == PlanFor::Preview && !only ? Listed::ChangedFiles : Listed::EveryFile));

  bool made = false;
  if (bases.size() > 1 && bases.size() <= k_max_planned_merge_bases) {
    LIRN_ASSIGN_OR_RETURN(std::optional<MadeBase> base,
                          make_merge_base(root, *graph, lowest, paths_that_differ(plan.files),
                                          k_max_planned_merge_bases, names));
    if (base) {
      use_made_base(std::move(*base), plan.files);
      made = true;
    }
  }
  plan.merge_bases_over_limit = bases.size() > 1 && !made;

  if (only && !one_path) {
    if (!made) {
      // Settled between the ancestors file by file, each outcome needing its text merges: the
      // whole plan decides what the merge refuses and marks. Only crossed histories past the
      // made base's bounds come here.
      LIRN_ASSIGN_OR_RETURN(MergePlan whole, plan_paths(root, source_id, target_id, names, std::nullopt));
      std::erase_if(whole.files, [&only](const PlannedFile& file) { return file.path != *only; });
      LIRN_TRY(expand_unchanged_folders_containing(root, whole, names, *only));
      whole.auto_merged_count = 0;
      whole.conflict_count = 0;
      for (const PlannedFile& file : whole.files) {
        whole.auto_merged_count += file.status == MergeFileStatus::AutoMerged ? 1 : 0;
        whole.conflict_count += file.status == MergeFileStatus::Conflict ? 1 : 0;
      }
      return whole;
    }
    std::vector<PlannedFile> all;
    all.reserve(plan.files.size());
    for (const PlannedFile& file : plan.files) {
      all.push_back(ids_of(file));
    }
    LIRN_ASSIGN_OR_RETURN(only_clash, whole_merge_clash(plan, std::move(all), *only));
    // Each file is planned on its own from here (against the made base).
    std::erase_if(plan.files, [&only](const PlannedFile& file) { return file.path != *only; });
    LIRN_TRY(expand_unchanged_folders_containing(root, plan, names, *only));
  }
  std::vector<PlannedFile*> text_merges;
  for (PlannedFile& file : plan.files) {
    if (!classify_by_ids(file)) {
      text_merges.push_back(&file);
    }
  }
  // Files changed on both sides are independent of each other: read and merge them on all cores.
  // Settling between several bases compares each clean file's merged bytes, which then stay.
  const bool releases = purpose == PlanFor::Preview && !only && (bases.size() == 1 || made);
  std::vector<std::optional<LirnError>> failures(text_merges.size());
  parallel_for(text_merges.size(), [&](std::size_t i) {
    if (auto merged = merge_texts(root, *text_merges[i]); !merged) {
      failures[i] = std::move(merged).error();
      return false;
    }
    if (releases) {
      release_clean(*text_merges[i]);
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  if (bases.size() > 1 && !made) {
    LIRN_TRY(settle_other_bases(root, base_tree, bases, plan.files));
  }
  for (const PlannedFile& file : plan.files) {
    if (file.status == MergeFileStatus::AutoMerged) {
      ++plan.auto_merged_count;
    } else if (file.status == MergeFileStatus::Conflict) {
      ++plan.conflict_count;
    }
  }
  // Tree order is by name, path order by bytes of the whole path ("a.b" before "a/b"), so sort;
  // the two rarely differ, and moving tens of thousands of records costs more than a look.
  if (!std::is_sorted(plan.files.begin(), plan.files.end(), by_path)) {
    std::sort(plan.files.begin(), plan.files.end(), by_path);
  }
  LIRN_TRY(refuse_certain_clash(plan));
  if (only) {
    for (PlannedFile& file : plan.files) {
      file.clash = file.status == MergeFileStatus::Conflict ? only_clash : std::nullopt;
    }
  } else {
    mark_folder_clashes(plan);
  }
  return plan;
}

}  // namespace

Result<MergePlan> plan_merge(const fs::path& root, std::string_view source_id, std::string_view target_id,
                             snapshot::EntryNames names, PlanFor purpose) {
  return plan_paths(root, source_id, target_id, names, std::nullopt, std::nullopt, purpose);
}

Result<MergePlan> plan_merge_of_path(const fs::path& root, std::string_view source_id, std::string_view target_id,
                                     snapshot::EntryNames names, std::string_view path,
                                     std::optional<std::string_view> only_base) {
  return plan_paths(root, source_id, target_id, names, path, only_base);
}

namespace test_hooks {

std::uint64_t planned_records_moved() { return MoveTally::count.load(std::memory_order_relaxed); }
std::uint64_t planned_records_made() { return MoveTally::made.load(std::memory_order_relaxed); }

}  // namespace test_hooks

Status expand_unchanged_folders(const fs::path& root, MergePlan& plan, snapshot::EntryNames names) {
  if (plan.unchanged_folders.empty()) {
    return {};
  }
  LIRN_TRY(expand_folders(root, plan, names, [](const UnchangedFolder&) { return true; }));
  return refuse_certain_clash(plan);
}

}  // namespace lirn_gui_lib::engine::merge
