#include "engine/repo/head_tree.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/store/object.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/repo/status_cache.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {

using parallel::for_each_index;
using parallel::worker_count;

// One piece of the current version's tree: a file, a subtree flattened on its own, or a tree
// that could not be read.
struct HeadPart {
  std::string path;
  TreeEntry entry;
  std::vector<std::string> above;  // ids of the trees above, to refuse a tree inside itself
  std::optional<LirnError> error;
  snapshot::FlatTree files;
};

// Splits the tree into parts by reading its first levels, until there are enough subtrees to
// keep every worker busy. Parts stay in the order a depth-first walk would meet them.
std::vector<HeadPart> split_head(const fs::path& root, const std::string& tree_id, snapshot::EntryNames names) {
  std::vector<HeadPart> parts;
  parts.push_back(HeadPart{"", TreeEntry{"tree", tree_id, ""}, {}, std::nullopt, {}});
  constexpr int k_levels = 2;
  for (int level = 0; level < k_levels; ++level) {
    const auto subtrees = std::count_if(parts.begin(), parts.end(), [](const HeadPart& p) { return p.entry.kind == "tree"; });
    if (level > 0 && static_cast<std::size_t>(subtrees) >= 4 * worker_count()) {
      break;
    }
    std::vector<HeadPart> next;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      HeadPart& part = parts[i];
      if (part.entry.kind != "tree") {
        next.push_back(std::move(part));
        continue;
      }
      auto entries = snapshot::read_tree_entries(root, part.entry.hash, names);
      if (!entries) {
        // Nothing after a failing tree matters: a walk in order stops there.
        part.error = entries.error();
        next.push_back(std::move(part));
        parts = std::move(next);
        return parts;
      }
      std::vector<std::string> above = part.above;
      above.push_back(part.entry.hash);
      for (TreeEntry& entry : *entries) {
        std::string path = part.path.empty() ? entry.name : part.path + "/" + entry.name;
        HeadPart child{std::move(path), std::move(entry), above, std::nullopt, {}};
        if (child.entry.kind == "tree" &&
            std::find(above.begin(), above.end(), child.entry.hash) != above.end()) {
          child.error = LirnError::invalid_object("tree " + child.entry.hash + " contains itself at " + child.path);
          next.push_back(std::move(child));
          parts = std::move(next);
          return parts;
        }
        next.push_back(std::move(child));
      }
    }
    parts = std::move(next);
  }
  return parts;
}

// The head map: repository path -> blob id of the current version; empty without one. The
// subtrees are flattened on several threads; the map and the error reported are those of one
// walk in order (a later entry for the same path replaces an earlier one; the first failure wins).
Result<snapshot::FlatTree> flatten_head(const fs::path& root, const std::string& tree_id, snapshot::EntryNames names) {
  snapshot::FlatTree head;
  std::vector<HeadPart> parts = split_head(root, tree_id, names);
  for_each_index(parts.size(), 1, [&](std::size_t i) {
    HeadPart& part = parts[i];
    if (part.error || part.entry.kind != "tree") {
      return;
    }
    // No exception may leave a worker thread: it would end the program.
    try {
      if (auto walked = snapshot::walk_tree(root, part.entry.hash, part.path, part.files, names); !walked) {
        part.error = walked.error();
      }
    } catch (const std::exception& e) {
      part.error = LirnError::other("cannot read tree " + part.entry.hash + ": " + e.what());
    }
  });
  std::size_t total = 0;
  for (const HeadPart& part : parts) {
    total += part.entry.kind == "tree" ? part.files.size() : 1;
  }
  head.reserve(total);
  for (HeadPart& part : parts) {
    if (part.error) {
      return std::move(*part.error);
    }
    if (part.entry.kind != "tree") {
      head.insert_or_assign(std::move(part.path), std::move(part.entry.hash));
      continue;
    }
    // The nodes move over whole: no path or id is copied.
    while (!part.files.empty()) {
      auto moved = head.insert(part.files.extract(part.files.begin()));
      if (!moved.inserted) {
        moved.position->second = std::move(moved.node.mapped());
      }
    }
  }
  return head;
}

// A tree never changes under its id, so an earlier flattening is reused; only a root tree
// deleted since (a damaged store) must still fail as a fresh read would.
std::optional<HeadMap> still_cached(const fs::path& root, const std::string& tree_id, bool names_checked) {
  auto known = cached_flat_tree(root, tree_id);
  if (!known || (names_checked && !known->names_checked)) {
    return std::nullopt;
  }
  std::error_code ec;
  if (!store::is_hex_id_text(tree_id) || !fs::exists(store::object_path(root, tree_id), ec)) {
    return std::nullopt;
  }
  return known->files;
}

}  // namespace

Result<HeadMap> load_head(const fs::path& root, const std::string& current) {
  static const HeadMap k_empty = std::make_shared<const snapshot::FlatTree>();
  if (current.empty()) {
    return k_empty;
  }
  auto object = store::read_object(root, current);
  if (!object) {
    return k_empty;
  }
  auto commit = object::parse_commit(object->second);
  if (!commit) {
    return k_empty;
  }
  if (auto known = still_cached(root, commit->tree, false)) {
    return *known;
  }
  // Flattened with the names checked when they all pass, so a restore of this version later
  // in the process can use the same map; otherwise exactly as stored.
  if (auto checked = flatten_head(root, commit->tree, snapshot::EntryNames::Checked)) {
    HeadMap head = std::make_shared<const snapshot::FlatTree>(std::move(*checked));
    remember_flat_tree(root, commit->tree, CachedFlatTree{head, true});
    return head;
  }
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree flat, flatten_head(root, commit->tree, snapshot::EntryNames::AsStored));
  HeadMap head = std::make_shared<const snapshot::FlatTree>(std::move(flat));
  remember_flat_tree(root, commit->tree, CachedFlatTree{head, false});
  return head;
}

Result<HeadMap> load_checked_tree(const fs::path& root, const std::string& tree_id) {
  if (auto known = still_cached(root, tree_id, true)) {
    return *known;
  }
  if (auto checked = flatten_head(root, tree_id, snapshot::EntryNames::Checked)) {
    HeadMap files = std::make_shared<const snapshot::FlatTree>(std::move(*checked));
    remember_flat_tree(root, tree_id, CachedFlatTree{files, true});
    return files;
  }
  // The walk in order names the first failure exactly (the parallel one may meet a tree that
  // contains itself further down).
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree flat, snapshot::flatten_tree(root, tree_id, snapshot::EntryNames::Checked));
  return std::make_shared<const snapshot::FlatTree>(std::move(flat));
}

}  // namespace lirn_gui_lib::engine::repo
