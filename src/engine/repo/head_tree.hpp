// The files of the current version as one map, for comparing with the working folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/snapshot/tree_walk.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

using HeadMap = std::shared_ptr<const snapshot::FlatTree>;

// Repository path -> blob id of every file of the version `current` names. Empty when current
// is empty or its object cannot be read as a commit; the store's error when a tree of it cannot
// be read. Subtrees are flattened on several threads with the same map and the same first error
// as one walk in order; a tree flattened before under the same id is reused (its root object is
// checked to be still there).
Result<HeadMap> load_head(const std::filesystem::path& root, const std::string& current);

// The files of the tree `tree_id` with every entry name checked: the map and the errors of
// snapshot::flatten_tree with EntryNames::Checked, read on several threads and shared with
// load_head through the same cache.
Result<HeadMap> load_checked_tree(const std::filesystem::path& root, const std::string& tree_id);

}  // namespace lirn_gui_lib::engine::repo
