// The read side of stored snapshots: a tree flattened into paths, and two trees compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::snapshot {

// Repository path -> blob id. Unordered: callers that need an order sort.
using FlatTree = std::unordered_map<std::string, std::string>;

// Whether entry names are taken as stored, or refused unless each is one plain path component.
// Whatever writes a version's files out (restore, merge, export) asks for the check: a crafted
// name such as "..", "/etc" or "a\\b" would otherwise reach outside the folder it is written to.
enum class EntryNames : std::uint8_t { AsStored, Checked };

// True when name can stand for exactly one component of a path in a folder: not empty, not "."
// or "..", and without '/', '\\' or a zero byte.
bool is_plain_entry_name(std::string_view name);

// The entries of one tree object as stored; with EntryNames::Checked, the first name that
// is_plain_entry_name refuses fails with InvalidObject "unsafe entry name {} in tree {}".
Result<std::vector<TreeEntry>> read_tree_entries(const std::filesystem::path& root, std::string_view id,
                                                 EntryNames names);

// Adds every file of the tree (and its subtrees) to `out`, each path prefixed by `prefix` ("" at
// the top). An entry whose kind is exactly "tree" is walked; any other kind is a file. A later
// entry with the same path replaces an earlier one. The first store error ends the walk; a tree
// that contains itself (only a damaged store can hold one) fails with InvalidObject. With
// EntryNames::Checked, a name that is_plain_entry_name refuses fails with InvalidObject
// "unsafe entry name {} in tree {}" before `out` gets any path of that tree.
Status walk_tree(const std::filesystem::path& root, std::string_view tree_id, std::string_view prefix,
                 FlatTree& out, EntryNames names = EntryNames::AsStored);

// The blob id walk_tree (from the empty prefix) would give `path`, reading only the trees whose
// paths lead towards it: where several entries would give the path, the one walk_tree keeps.
// Absent when no file of the tree has that path. The store's failures on the way pass on, and a
// tree on the way that contains itself fails as in walk_tree.
Result<std::optional<std::string>> find_tree_file(const std::filesystem::path& root, std::string_view tree_id,
                                                  std::string_view path);

Result<FlatTree> flatten_tree(const std::filesystem::path& root, std::string_view tree_id,
                              EntryNames names = EntryNames::AsStored);

// The files that differ between two trees, sorted by path bytewise. With no "from" tree every
// file of "to" is Added. The "to" tree is read first, so its error wins when both fail.
Result<std::vector<TreeDiffEntry>> diff_trees(const std::filesystem::path& root,
                                              const std::optional<std::string>& from_tree,
                                              std::string_view to_tree);

namespace test_hooks {
// Tree objects read by read_tree_entries (and so by every walk here) since the process started.
std::uint64_t trees_read();
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot
