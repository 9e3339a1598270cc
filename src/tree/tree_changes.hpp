// File changes between two stored trees, counted the way flattening both trees and comparing
// their path maps would count them, without flattening: subtrees with equal ids are skipped, and
// every tree is read and parsed at most once per TreeChanges. Over a long history each version
// then costs what it changed, not the size of its tree.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"

namespace lirn_gui_lib::tree::graph {

struct ChangeCounts {
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t deleted = 0;
  bool operator==(const ChangeCounts&) const = default;
};

// An object id as a tree entry names it, kept compact: a history holds millions of entries, and
// 64 hex characters on the heap each cost more to allocate than to compare. Any text that is
// not 64 lowercase hex characters (only a damaged tree has one) is kept as it is. Two EntryIds
// are equal exactly when their texts are.
class EntryId {
 public:
  EntryId() = default;
  explicit EntryId(std::string_view text);
  bool operator==(const EntryId&) const = default;
  std::string text() const;

 private:
  std::array<std::uint8_t, 32> m_digest{};
  std::string m_other;  // the whole text when it is not 64 lowercase hex characters
};

// One tree's entries made ready for comparison. Preparing is the costly part of taking a tree
// in, and needs nothing shared, so it may run on any thread.
struct PreparedTree {
  struct Entry {
    std::string name;
    EntryId id;
    bool is_tree = false;
    // For a subtree: its number inside the TreeChanges that took the tree in.
    std::uint32_t tree = ~std::uint32_t{0};
  };
  // Names unique, non-empty and free of '/': its entries then cover disjoint sets of paths,
  // so two such trees can be compared entry by entry. Otherwise only flattening is exact.
  bool regular = true;
  std::vector<Entry> entries;  // sorted by name when regular, as stored otherwise
};

PreparedTree prepare_tree(std::vector<engine::TreeEntry> entries);

// Not thread-safe; meant to live for one build of the graph.
class TreeChanges {
 public:
  explicit TreeChanges(std::filesystem::path root);

  // A tree already read elsewhere: absent means it could not be read or parsed.
  // Trees not given here are read from the store when first needed.
  void add_tree(std::string_view id, std::optional<PreparedTree> tree);

  // True when walk_tree would succeed on the tree: it and every tree below it can be read and
  // parsed, and no tree contains itself.
  bool is_walkable(std::string_view tree_id);

  // Paths of `to` absent from `from` (added), present in both with different ids (modified),
  // and paths of `from` absent from `to` (deleted). No `from` counts every file as added.
  // Both trees must be walkable; a tree that is not counts as empty.
  ChangeCounts count_changes(const std::optional<std::string>& from, std::string_view to);

 private:
  using Index = std::uint32_t;

  static constexpr Index k_no_tree = ~Index{0};

  // The interned subtree is filled in for entries of kind "tree"; k_no_tree otherwise.
  using Entry = PreparedTree::Entry;

  enum class Walk : std::uint8_t { Unknown, InProgress, Walkable, Broken };

  struct Node {
    std::string id;
    bool loaded = false;
    bool readable = false;
    bool regular = true;  // as PreparedTree::regular
    Walk walk = Walk::Unknown;
    std::uint64_t file_count = 0;  // paths below a non-empty prefix; valid once Walkable
    std::vector<Entry> entries;
  };

  Index intern(std::string_view id);
  Node& load(Index index);
  void set_tree(Index index, PreparedTree tree);
  void finish_walkable(Index index);
  // Path -> file id, exactly as walk_tree would produce it from this prefix.
  std::unordered_map<std::string, EntryId> flatten(Index tree, const std::string& prefix);
  void count_flattened(Index from, Index to, const std::string& prefix, ChangeCounts& counts);

  std::filesystem::path m_root;
  std::unordered_map<std::string, Index> m_index;
  std::vector<Node> m_nodes;
};

}  // namespace lirn_gui_lib::tree::graph
