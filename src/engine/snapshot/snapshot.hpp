// Saving the working folder: one blob per file, one tree per folder, and the snapshot index.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/engine.hpp"
#include "engine/snapshot/snapshot_index.hpp"
#include "engine/snapshot/tree_walk.hpp"

namespace lirn_gui_lib::engine::snapshot {

// One folder of a snapshot being built: its sub-folders and its files (name -> blob id). A node
// exists only on the way to a stored file, so folders without stored files never become trees.
struct TNode {
  std::map<std::string, TNode> folders;
  std::map<std::string, std::string> files;
};

// Stores the working folder and returns the id of its root tree; rewrites `.lirn/index.json`.
// Called under the repository lock. Files are read, hashed and compressed on several threads;
// the objects, trees, index and the error reported are the same as one thread in walk order
// would give. The new objects are flushed to disk together, once, before the index is replaced:
// they reach the store only then, so a failed snapshot stores nothing. File contents in memory
// at once stay within a fixed budget (256 MiB; a larger file is stored alone).
// Fails with: Walk for a folder that cannot be listed; Other "cannot read metadata for {} while
// saving snapshot"; Other "cannot read {} while saving snapshot: {}"; Other "cannot save {}: ..."
// for a name a stored tree cannot carry; store errors; "serialize snapshot index: {}".
// A file (or folder) removed between the walk's listing and its read is left out of the version
// and the index, as if the walk had come after its removal; any other read failure fails.
// When `stored` is given, it receives every path of the version with its blob id. `files_read` is
// called once every file has been read and stored, before the trees, the index and the flush.
Result<std::string> build_snapshot(const std::filesystem::path& root, FlatTree* stored = nullptr,
                                   const std::function<void()>& files_read = {});

// Writes the trees of node and everything below it, each subtree before its parent.
Result<std::string> build_tree(const std::filesystem::path& root, const TNode& node);

namespace test_hooks {
// For tests only: called by build_snapshot once the walk has listed every file and before any is
// read, so that a test can change the folder in between. Null (the default) outside tests.
void set_after_listing_hook(void (*hook)(const std::filesystem::path& root));
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot
