// The read side of the version graph: which object files of the store are versions and trees.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "error.hpp"
#include "tree/tree_changes.hpp"

namespace lirn_gui_lib::tree::graph {

struct ScannedVersion {
  std::string id;
  engine::CommitData commit;
};

struct ScannedTree {
  std::string id;
  // Absent when the object could not be read or parsed as a tree.
  std::optional<PreparedTree> entries;
};

// Everything of interest found in `.lirn/objects`, in no particular order.
struct StoreScan {
  std::vector<ScannedVersion> versions;
  // Every file whose header says "tree", read now so that tree walks later need not open it
  // again; trees that are missing from the store are simply not here.
  std::vector<ScannedTree> trees;
};

// Peeks the header of every file named like an object (engine::repo::is_object_shard_name and
// is_object_file_name: a leftover ".lirn-tmp-" file is not a version); reads and parses each "commit" and each
// "tree". A file that cannot be peeked, read or parsed is left out. A store that does not exist
// gives an empty scan. Fails only with Io when `.lirn/objects` or a shard folder cannot be listed.
Result<StoreScan> scan_store(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::tree::graph
