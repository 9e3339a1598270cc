// File changes between two stored trees, counted the way flattening both trees and comparing
// their path maps would count them, without flattening: subtrees with equal ids are skipped, and
// every tree is read and parsed at most once per TreeChanges. Over a long history each version
// then costs what it changed, not the size of its tree.
//
// A long history holds millions of tree entries, so an entry is three small numbers: its name
// interned in a NameTable, and the object it names as a number (objects the caller already
// numbered keep their number; any other id text gets one of its own). Two entries name the same
// object exactly when their numbers are equal.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace lirn_gui_lib::tree::graph {

struct ChangeCounts {
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t deleted = 0;
  bool operator==(const ChangeCounts&) const = default;
};

// Entry names, each kept once. intern may be called from several threads at once; name must not
// run while another thread interns.
class NameTable {
 public:
  NameTable();
  std::uint32_t intern(std::string_view name);
  std::string_view name(std::uint32_t id) const;

 private:
  // Tells tables apart for the per-thread memory of what was interned: another table may later
  // stand at the same address.
  std::uint64_t m_serial;
  // What one thread remembers at most.
  static constexpr std::size_t k_remembered_names = 4096;
  std::uint32_t intern_shared(std::string_view name);
  static constexpr unsigned k_stripe_bits = 6;
  static constexpr unsigned k_local_bits = 32 - k_stripe_bits;
  struct Stripe {
    std::mutex mutex;
    std::unordered_map<std::string_view, std::uint32_t> index;  // views into names
    std::deque<std::string> names;                               // never moves an element
  };
  std::array<Stripe, 1u << k_stripe_bits> m_stripes;
};

// The number of an object id the caller knows (64 lowercase hex characters naming an object it
// listed), or nothing. Both must be safe to call from several threads at once.
struct KnownIds {
  std::function<std::optional<std::uint32_t>(std::string_view id)> find;
  // May be empty. Otherwise out[i] = find(ids[i]) for every i, in a way that lets the lookups of
  // a whole tree overlap their memory reads.
  std::function<void(const std::vector<std::string_view>& ids, std::vector<std::optional<std::uint32_t>>& out)>
      find_all;
};

// One tree's entries made ready for comparison. Preparing is the costly part of taking a tree
// in; it may run on any thread.
struct PreparedTree {
  struct Entry {
    std::uint32_t name = 0;    // in the NameTable
    std::uint32_t object = 0;  // the object the entry names, numbered as described above
    bool is_tree = false;
  };
  // Names unique, non-empty and free of '/': its entries then cover disjoint sets of paths,
  // so two such trees can be compared entry by entry. Otherwise only flattening is exact.
  bool regular = true;
  std::vector<Entry> entries;  // sorted by name when regular, as stored otherwise
  // How many entries are trees: a walk passes over a tree without any without reading its entries.
  std::uint32_t subtrees = 0;
  // Entries whose id KnownIds did not know: (position in entries, id text). Their `object` is
  // filled in by the TreeChanges that takes the tree.
  std::vector<std::pair<std::uint32_t, std::string>> unknown_ids;
};

PreparedTree prepare_tree(std::vector<engine::TreeEntry> entries, NameTable& names, const KnownIds& known);
// The same from a tree object's content, without making its entries first: absent exactly when
// parse_tree would fail.
std::optional<PreparedTree> prepare_tree_text(std::string_view content, NameTable& names, const KnownIds& known);

// Not thread-safe; meant to live for one build of the graph.
class TreeChanges {
 public:
  // What a caller remembers of a walkable tree: whether it is regular, and its file count.
  struct WalkableShape {
    bool regular = true;
    std::uint64_t file_count = 0;
  };
  // Objects 0 .. known_count-1 are the caller's: known_text gives the id of each (to read it when
  // needed), known maps an id back to its number, and remembered tells what an earlier walk
  // learnt of it (such a tree is read only if a comparison needs its entries).
  TreeChanges(std::filesystem::path root, NameTable& names, std::uint32_t known_count, KnownIds known,
              std::function<std::string(std::uint32_t)> known_text,
              std::function<std::optional<WalkableShape>(std::uint32_t)> remembered);

  // The number of an object id: the caller's number, or one given here to any other text.
  std::uint32_t object_of(std::string_view id);

  // A tree already read elsewhere: absent means it could not be read or parsed.
  // Trees not given here are read from the store when first needed.
  void add_tree(std::uint32_t object, std::optional<PreparedTree> tree);

  // True when walk_tree would succeed on the tree: it and every tree below it can be read and
  // parsed, and no tree contains itself.
  bool is_walkable(std::uint32_t tree);

  // Calls found(object, shape) for every tree of the caller's numbers this TreeChanges found
  // walkable where that rests only on files read under the caller's numbers, stored whole (no
  // delta chain, no id resolved from a prefix): only that may be remembered beyond it.
  void for_each_lasting(const std::function<void(std::uint32_t, const WalkableShape&)>& found) const;

  // Paths of `to` absent from `from` (added), present in both with different ids (modified),
  // and paths of `from` absent from `to` (deleted). No `from` counts every file as added.
  // Both trees must be walkable; a tree that is not counts as empty. *lasting (when given) is
  // set to whether the counts may be remembered: both trees lasting and every tree read.
  ChangeCounts count_changes(std::optional<std::uint32_t> from, std::uint32_t to, bool* lasting = nullptr);
  // Calls for several pairs may run side by side once is_walkable has been asked of every tree
  // in them, provided the caller remembered nothing: every tree below them is read by then, so
  // the counts only read. (A tree taken as walkable from what was remembered is read on demand.)

 private:
  using Index = std::uint32_t;

  static constexpr Index k_no_tree = ~Index{0};

  using Entry = PreparedTree::Entry;

  enum class Walk : std::uint8_t { Unknown, InProgress, Walkable, Broken };

  struct Node {
    Index object = 0;
    bool remembered = false;  // walkable from what the caller remembered
    bool loaded = false;
    bool readable = false;
    bool regular = true;   // as PreparedTree::regular
    std::uint32_t subtrees = 0;    // as PreparedTree::subtrees
    std::vector<Entry> entries;
  };

  // The node of an object, made on first use. Nodes never move.
  Node& at(Index object);
  // What a walk learns of an object, apart from its node: a walk asks it of every subtree it
  // meets, and one small array answers from the cache where the nodes, far apart, would each
  // cost a miss.
  struct Shape {
    Walk walk = Walk::Unknown;
    bool fragile = false;          // see is_lasting
    std::uint64_t file_count = 0;  // paths below a non-empty prefix; valid once Walkable
  };
  Shape& shape_of(Index object) {
    at(object);  // made with what the caller remembered
    return m_shape_of[object];
  }
  bool is_lasting(Index object) { return shape_of(object).walk == Walk::Walkable && !shape_of(object).fragile; }
  Node& load(Index index);
  void set_tree(Index index, PreparedTree tree);
  void finish_walkable(Index index);
  // Path -> file object, exactly as walk_tree would produce it from this prefix.
  std::unordered_map<std::string, Index> flatten(Index tree, const std::string& prefix);
  void count_flattened(Index from, Index to, const std::string& prefix, ChangeCounts& counts);
  bool name_less(std::uint32_t a, std::uint32_t b) const;

  std::filesystem::path m_root;
  NameTable& m_names;
  std::uint32_t m_known_count;
  KnownIds m_known;
  std::function<std::string(std::uint32_t)> m_known_text;
  std::unordered_map<std::string, Index> m_other_ids;  // ids outside the caller's numbers
  std::vector<std::string> m_other_texts;              // by number - m_known_count
  std::function<std::optional<WalkableShape>(std::uint32_t)> m_remembered;
  std::vector<Index> m_node_of;  // by object number; k_no_tree until the node is made
  std::vector<Shape> m_shape_of;  // by object number
  std::deque<Node> m_nodes;
  bool m_read_failed = false;  // a tree known walkable could not be read again
};

}  // namespace lirn_gui_lib::tree::graph
