#include "engine/merge/made_base.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <new>
#include <unordered_map>

#include "engine/content_text.hpp"
#include "engine/merge/quick_reader.hpp"
#include "engine/merge/side_scan.hpp"
#include "engine/parallel.hpp"
#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "threeway_merge/merge.hpp"

namespace lirn_gui_lib::engine::merge {

namespace fs = std::filesystem;

namespace {

using Index = Ancestry::Index;

bool same_file(const MadeFile& a, const MadeFile& b) { return a.id == b.id; }

// What a merge of ancestors that cannot merge a file as text leaves of it: their base, as the
// recursive merge does; two sides added apart have the empty text as their base.
MadeFile base_of_binary(const MadeFile& base) {
  if (base.id) {
    return base;
  }
  MadeFile empty;
  empty.bytes = std::make_shared<Bytes>();
  empty.id = object::hash_object(ObjectType::Blob, *empty.bytes);
  return empty;
}

// The files of versions at a few paths, reading only the folders that lead to them. Folders are
// kept by id: the ancestors of one history share most of theirs.
class TreeFiles {
 public:
  TreeFiles(const fs::path& root, snapshot::EntryNames names) : m_root(root), m_names(names), m_quick(root) {}

  // As the plan's walk sees a folder: of the entries with one name, the last of kind "tree" is
  // the folder and the last of any other kind the file.
  Result<std::vector<MadeFile>> files(const std::string& tree, const std::vector<std::string>& table,
                                      const std::vector<std::uint32_t>& paths) {
    std::vector<MadeFile> out(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string_view rest = table[paths[i]];
      std::string folder = tree;
      for (;;) {
        LIRN_ASSIGN_OR_RETURN(const Entries* entries, this->entries(folder));
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        const bool want_folder = slash != std::string_view::npos;
        const TreeEntry* found = nullptr;
        auto at = std::lower_bound(entries->begin(), entries->end(), name,
                                   [](const TreeEntry& entry, std::string_view n) { return entry.name < n; });
        for (; at != entries->end() && at->name == name; ++at) {
          if ((at->kind == "tree") == want_folder) {
            found = &*at;
          }
        }
        if (found == nullptr) {
          break;
        }
        if (!want_folder) {
          out[i].id = found->hash;
          break;
        }
        folder = found->hash;
        rest.remove_prefix(slash + 1);
      }
    }
    return out;
  }

 private:
  using Entries = std::vector<TreeEntry>;
  // Entries enough for the folders along the changed paths of many levels; past it the cache
  // starts again rather than grow with the history (a level reads a root folder of its own).
  static constexpr std::size_t k_max_cached_entries = std::size_t{1} << 18;

  Result<const Entries*> entries(const std::string& id) {
    if (auto found = m_cache.find(id); found != m_cache.end()) {
      return &found->second;
    }
    LIRN_ASSIGN_OR_RETURN(Entries read, read_entries(id));
    // Sorted by name, equal names in stored order: the last of a kind is the one that counts.
    std::stable_sort(read.begin(), read.end(),
                     [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
    if (m_cached_entries + read.size() > k_max_cached_entries) {
      m_cache.clear();
      m_cached_entries = 0;
    }
    m_cached_entries += read.size();
    return &m_cache.emplace(id, std::move(read)).first->second;
  }

  // A long crossed history's levels each read a few small trees: through the quick reader, and
  // through the store (with its checks and errors) for anything it does not take.
  Result<Entries> read_entries(const std::string& id) {
    if (auto content = m_quick.read(id, ObjectType::Tree)) {
      if (auto entries = object::parse_tree(*content)) {
        const bool plain = m_names == snapshot::EntryNames::AsStored ||
                           std::all_of(entries->begin(), entries->end(), [](const TreeEntry& entry) {
                             return snapshot::is_plain_entry_name(entry.name);
                           });
        if (plain) {
          return std::move(*entries);
        }
      }
    }
    return snapshot::read_tree_entries(m_root, id, m_names);
  }

  const fs::path& m_root;
  snapshot::EntryNames m_names;
  QuickReader m_quick;
  std::unordered_map<std::string, Entries> m_cache;
  std::size_t m_cached_entries = 0;
};

// One merge of two ancestors' files at a level, waiting for its base.
struct Step {
  std::vector<std::size_t> at;       // positions in the level's paths where the two differ
  std::vector<MadeFile> theirs;      // the second ancestor's files there
  std::vector<Index> bases;          // their lowest common ancestors
};

// One level of the making: the ancestors to merge, the paths it must give, what is merged so far.
struct Level {
  std::vector<Index> ancestors;        // in the order they are merged
  std::vector<std::uint32_t> paths;    // into the path table, ascending
  std::uint32_t depth = 1;             // 1 for the merges of the merge's own lowest common ancestors
  std::size_t next = 1;                // the next ancestor to merge in
  std::vector<MadeFile> made;          // parallel to paths
  std::vector<Index> merged;           // the ancestors merged into `made`
  Step step;
};

// What a text merge of one path needs, found before any of them runs so the budget is known.
struct TextMerge {
  std::size_t at = 0;  // position in the step
  std::array<const MadeFile*, 3> sides{};
  std::uint64_t size = 0;
};

class Maker {
 public:
  Maker(const fs::path& root, Ancestry& graph, std::size_t max_bases, snapshot::EntryNames names,
        std::uint64_t merge_bytes)
      : m_root(root), m_graph(graph), m_max_bases(max_bases), m_merge_bytes(merge_bytes), m_trees(root, names) {}

  Result<std::optional<MadeBase>> make(std::vector<Index> bases, const std::vector<std::string>& wanted,
                                       snapshot::EntryNames names);

 private:
  Result<std::vector<MadeFile>> files(Index version, const std::vector<std::uint32_t>& paths) {
    return m_trees.files(m_graph.tree(version), m_paths, paths);
  }
  // Opens the level's next merge; false when the base cannot be made within bounds.
  Result<bool> open_step(Level& level);
  // Merges the level's open step against `base` (its files at the step's paths).
  Result<bool> close_step(Level& level, std::vector<MadeFile> base);
  Result<MadeFile> merge_texts(const TextMerge& merge, std::uint32_t depth, const std::string& base_label);

  const fs::path& m_root;
  Ancestry& m_graph;
  std::size_t m_max_bases;
  std::uint64_t m_merge_bytes;  // the budget
  TreeFiles m_trees;
  std::vector<std::string> m_paths;  // every path the made base may change, sorted
  std::uint64_t m_merged_bytes = 0;
};

Result<bool> Maker::open_step(Level& level) {
  const Index theirs = level.ancestors[level.next];
  LIRN_ASSIGN_OR_RETURN(std::vector<MadeFile> all, files(theirs, level.paths));
  Step step;
  for (std::size_t i = 0; i < level.paths.size(); ++i) {
    if (!same_file(level.made[i], all[i])) {
      step.at.push_back(i);
      step.theirs.push_back(std::move(all[i]));
    }
  }
  if (!step.at.empty()) {
    // The result so far has every ancestor merged into it behind it.
    step.bases = m_graph.lowest_common(level.merged, theirs);
    if (step.bases.size() > m_max_bases) {
      return false;
    }
    m_graph.order_for_merging(step.bases, level.merged, theirs);
  }
  level.step = std::move(step);
  return true;
}

Result<MadeFile> Maker::merge_texts(const TextMerge& merge, std::uint32_t depth, const std::string& base_label) {
  std::array<std::optional<Result<ScannedSide>>, 3> scanned;
  auto scan = [&](std::size_t side) {
    const MadeFile& file = *merge.sides[side];
    // A made side is text already; a side without an id is the base of two sides added apart.
    if (!file.bytes && file.id) {
      scanned[side] = scan_side(m_root, *file.id, KeepWhole::Yes, 0);
    }
    return true;
  };
  // The stored sides of a big file are read side by side: reading is most of what the made base
  // adds to a merge of it.
  constexpr std::uint64_t k_read_apart = 4u << 20;
  if (merge.size >= k_read_apart) {
    parallel_for(3, scan);
  } else {
    for (std::size_t side = 0; side < 3; ++side) {
      scan(side);
    }
  }
  std::array<std::string_view, 3> texts;
  for (std::size_t side = 0; side < 3; ++side) {
    const MadeFile& file = *merge.sides[side];
    if (file.bytes) {
      texts[side] = *file.bytes;
    } else if (scanned[side]) {
      if (!*scanned[side]) {
        return std::move(*scanned[side]).error();
      }
      if (!(*scanned[side])->text) {
        return MadeFile();  // a binary side: the caller keeps the base
      }
      texts[side] = *(*scanned[side])->whole;
    }
  }
  threeway_merge::MergeOptions options;
  // As the plan's own merges (three_way_file), with the markers of a merge of ancestors.
  options.marker_size = 7 + 2 * std::uint64_t{depth};
  options.style = threeway_merge::ConflictStyle::Diff3;
  options.diff_algorithm = threeway_merge::DiffAlgorithm::Histogram;
  options.level = threeway_merge::MergeLevel::ZealousAlnum;
  options.ours_label = k_made_ours_label;
  options.theirs_label = k_made_theirs_label;
  options.base_label = base_label;
  auto merged = threeway_merge::merge_strings(texts[0], texts[1], texts[2], options);
  if (!merged) {
    return MadeFile();  // too large for the text merge: as a binary file
  }
  MadeFile out;
  out.id = object::hash_object(ObjectType::Blob, merged->text);
  out.bytes = std::make_shared<Bytes>(std::move(merged->text));
  out.conflicted = merged->conflicts > 0 || merge.sides[1]->conflicted || merge.sides[2]->conflicted;
  return out;
}

Result<bool> Maker::close_step(Level& level, std::vector<MadeFile> base) {
  Step& step = level.step;
  const std::string base_label = step.bases.empty()       ? std::string(k_made_none_label)
                                 : step.bases.size() == 1 ? store::short_hash(m_graph.id(step.bases.front()))
                                                          : std::string(k_made_several_label);
  std::vector<TextMerge> merges;
  std::vector<MadeFile> results(step.at.size());
  for (std::size_t k = 0; k < step.at.size(); ++k) {
    const MadeFile& b = base[k];
    const MadeFile& o = level.made[step.at[k]];
    const MadeFile& t = step.theirs[k];
    // The same table as any merge, by ids; where the ancestors conflict without a text to
    // merge (changed on one and deleted on the other), the base stands, as it does in the
    // recursive merge the outcome must equal.
    if (same_file(b, o)) {
      results[k] = t;
    } else if (same_file(b, t)) {
      results[k] = o;
    } else if (o.id && t.id) {
      TextMerge merge;
      merge.at = k;
      merge.sides = {&b, &o, &t};
      bool too_large = false;
      for (const MadeFile* side : merge.sides) {
        std::uint64_t size = 0;
        if (side->bytes) {
          size = side->bytes->size();
        } else if (side->id) {
          LIRN_ASSIGN_OR_RETURN(size, store::rebuilt_content_size(m_root, *side->id));
        }
        too_large = too_large || size > k_max_page_content_size;
        merge.size += size;
      }
      if (too_large) {
        results[k] = base_of_binary(b);  // as a binary file: never read
      } else {
        merges.push_back(merge);
      }
    } else {
      results[k] = b;
    }
  }
  std::uint64_t total = 0;
  for (const TextMerge& merge : merges) {
    total += merge.size;
  }
  if (total > m_merge_bytes - m_merged_bytes) {
    return false;
  }
  m_merged_bytes += total;
  std::vector<std::optional<LirnError>> failures(merges.size());
  parallel_for(merges.size(), [&](std::size_t i) {
    const TextMerge& merge = merges[i];
    try {
      auto made = merge_texts(merge, level.depth, base_label);
      if (!made) {
        failures[i] = std::move(made).error();
        return false;
      }
      // A binary side, or sides too large for the text merge: the base stands.
      results[merge.at] = made->id ? std::move(*made) : base_of_binary(*merge.sides[0]);
    } catch (const std::bad_alloc&) {
      failures[i] = LirnError::out_of_memory_reading(m_paths[level.paths[step.at[merge.at]]]);
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  for (std::size_t k = 0; k < step.at.size(); ++k) {
    level.made[step.at[k]] = std::move(results[k]);
  }
  level.merged.push_back(level.ancestors[level.next]);
  ++level.next;
  level.step = Step();
  return true;
}

Result<std::optional<MadeBase>> Maker::make(std::vector<Index> bases, const std::vector<std::string>& wanted,
                                             snapshot::EntryNames names) {
  const Index target = m_graph.target();
  m_graph.order_for_merging(bases, {&target, 1}, m_graph.source());
  // The paths where any ancestor's tree differs from the first's: nowhere else can the made base
  // differ from the first, whatever the ancestors' own bases hold.
  std::set<std::string> differing;
  for (std::size_t i = 1; i < bases.size(); ++i) {
    LIRN_ASSIGN_OR_RETURN(auto changed,
                          differing_files(m_root, m_graph.tree(bases.front()), m_graph.tree(bases[i]), names));
    for (auto& entry : changed) {
      differing.insert(std::move(entry.first));
    }
  }
  MadeBase made;
  std::set_intersection(differing.begin(), differing.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(m_paths));
  if (m_paths.empty()) {
    return std::optional<MadeBase>(std::move(made));
  }

  // Each level merges its ancestors one after the other; a merge whose two sides differ needs
  // the base made from their own lowest common ancestors, which is the next level down. The
  // levels live on a stack of our own, so the thread's stack does not grow with the history.
  std::vector<Level> stack;
  auto open_level = [&](std::vector<Index> ancestors, std::vector<std::uint32_t> paths,
                        std::uint32_t depth) -> Status {
    Level level;
    level.ancestors = std::move(ancestors);
    level.paths = std::move(paths);
    level.depth = depth;
    LIRN_ASSIGN_OR_RETURN(level.made, files(level.ancestors.front(), level.paths));
    level.merged.push_back(level.ancestors.front());
    stack.push_back(std::move(level));
    return {};
  };
  std::vector<std::uint32_t> all(m_paths.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  LIRN_TRY(open_level(bases, std::move(all), 1));
  std::optional<std::vector<MadeFile>> finished;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (finished) {
      LIRN_ASSIGN_OR_RETURN(const bool within, close_step(level, std::move(*finished)));
      finished.reset();
      if (!within) {
        return std::optional<MadeBase>();
      }
      continue;
    }
    if (level.next == level.ancestors.size()) {
      finished = std::move(level.made);
      stack.pop_back();
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(const bool within, open_step(level));
    if (!within) {
      return std::optional<MadeBase>();
    }
    Step& step = level.step;
    if (step.at.empty()) {
      // The two agree at every path this level gives: nothing to merge.
      level.merged.push_back(level.ancestors[level.next]);
      ++level.next;
      continue;
    }
    std::vector<std::uint32_t> paths;
    paths.reserve(step.at.size());
    for (const std::size_t at : step.at) {
      paths.push_back(level.paths[at]);
    }
    if (step.bases.size() >= 2) {
      const std::uint32_t depth = level.depth + 1;
      LIRN_TRY(open_level(step.bases, std::move(paths), depth));  // `level` is stale from here
      continue;
    }
    std::vector<MadeFile> base(paths.size());
    if (!step.bases.empty()) {
      LIRN_ASSIGN_OR_RETURN(base, files(step.bases.front(), paths));
    }
    LIRN_ASSIGN_OR_RETURN(const bool merged, close_step(level, std::move(base)));
    if (!merged) {
      return std::optional<MadeBase>();
    }
  }
  made.files.reserve(m_paths.size());
  for (std::size_t i = 0; i < m_paths.size(); ++i) {
    made.files.emplace_back(std::move(m_paths[i]), std::move((*finished)[i]));
  }
  return std::optional<MadeBase>(std::move(made));
}

struct NameGroup {
  std::array<std::optional<std::string>, 2> files;
  std::array<std::optional<std::string>, 2> folders;
};

}  // namespace

Result<std::optional<MadeBase>> make_merge_base(const fs::path& root, Ancestry& graph, const std::vector<Index>& bases,
                                                const std::vector<std::string>& wanted, std::size_t max_bases,
                                                snapshot::EntryNames names, std::uint64_t merge_bytes) {
  Maker maker(root, graph, max_bases, names, merge_bytes);
  return maker.make(bases, wanted, names);
}

Result<std::vector<std::pair<std::string, std::optional<std::string>>>> differing_files(const fs::path& root,
                                                                                       const std::string& from_tree,
                                                                                       const std::string& to_tree,
                                                                                       snapshot::EntryNames names) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  struct Pending {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string prefix;
    std::vector<std::string> above;  // the folder ids on the way here, both sides
  };
  std::vector<Pending> stack{{from_tree, to_tree, "", {}}};
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    if (folder.from && folder.to && *folder.from == *folder.to) {
      continue;
    }
    // Only a damaged store holds a tree that contains itself; it must not make this walk endless.
    for (const auto* side : {&folder.from, &folder.to}) {
      if (*side && std::find(folder.above.begin(), folder.above.end(), **side) != folder.above.end()) {
        return LirnError::invalid_object("tree " + **side + " contains itself at " + folder.prefix);
      }
    }
    std::map<std::string, NameGroup> groups;
    for (const auto* side : {&folder.from, &folder.to}) {
      if (!*side) {
        continue;
      }
      LIRN_ASSIGN_OR_RETURN(auto entries, snapshot::read_tree_entries(root, **side, names));
      const std::size_t index = side == &folder.from ? 0 : 1;
      for (TreeEntry& entry : entries) {
        NameGroup& group = groups[entry.name];
        (entry.kind == "tree" ? group.folders : group.files)[index] = std::move(entry.hash);
      }
    }
    for (auto& [name, group] : groups) {
      std::string path = folder.prefix.empty() ? name : folder.prefix + "/" + name;
      if (group.files[0] != group.files[1]) {
        out.emplace_back(path, group.files[1]);
      }
      if (group.folders[0] || group.folders[1]) {
        std::vector<std::string> above = folder.above;
        for (const auto* side : {&folder.from, &folder.to}) {
          if (*side) {
            above.push_back(**side);
          }
        }
        stack.push_back({std::move(group.folders[0]), std::move(group.folders[1]), std::move(path), std::move(above)});
      }
    }
  }
  return out;
}

}  // namespace lirn_gui_lib::engine::merge
