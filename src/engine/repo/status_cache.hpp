// What one status can hand to the next in the same process: the parsed snapshot index and the
// flattened current tree. The page asks for the status every few seconds, and on a large folder
// parsing the index and reading every tree would cost more than looking at the files.
// Both are exact: the index is reused only for byte-identical file text, and a flattened tree
// only for the same tree id (objects never change under their id). One entry each.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"

namespace lirn_gui_lib::engine::repo {

// The index parsed from text (empty when malformed), reusing the last parse of identical text.
std::shared_ptr<const snapshot::SnapshotIndex> parse_index_cached(std::string text);

// The flattened tree last remembered under tree_id, or null.
std::shared_ptr<const snapshot::FlatTree> cached_flat_tree(std::string_view tree_id);
void remember_flat_tree(std::string tree_id, std::shared_ptr<const snapshot::FlatTree> files);

}  // namespace lirn_gui_lib::engine::repo
