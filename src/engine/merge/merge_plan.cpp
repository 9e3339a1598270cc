#include "engine/merge/merge_plan.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <unordered_map>

#include "engine/content_text.hpp"
#include "engine/merge/merge_base.hpp"
#include "engine/merge/side_scan.hpp"
#include "engine/merge/three_way_file.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::merge {

namespace fs = std::filesystem;

namespace {

enum Side : std::size_t { k_base = 0, k_ours = 1, k_theirs = 2 };
using Ids = std::array<std::optional<std::string>, 3>;

// One name of a folder on the three sides: its file ids and its folder ids.
struct NameGroup {
  Ids files;
  Ids folders;
};

struct Level {
  Ids trees;
  std::string prefix;
  std::vector<std::pair<std::string, NameGroup>> names;  // sorted by name
  std::size_t next = 0;
};

// Tree entries by tree id: the three versions share most of their folders, so each distinct
// folder is read and parsed once.
class TreeReader {
 public:
  TreeReader(const fs::path& root, snapshot::EntryNames names) : m_root(root), m_names(names) {}

  Result<const std::vector<TreeEntry>*> entries(const std::string& id) {
    auto found = m_cache.find(id);
    if (found != m_cache.end()) {
      return &found->second;
    }
    LIRN_ASSIGN_OR_RETURN(auto parsed, snapshot::read_tree_entries(m_root, id, m_names));
    return &m_cache.emplace(id, std::move(parsed)).first->second;
  }

  // Folders are visited depth-first, so a folder's entries are not needed again once it is left
  // unless another side shares it; dropping them keeps memory to one path's worth.
  void forget(const std::string& id) { m_cache.erase(id); }

 private:
  const fs::path& m_root;
  snapshot::EntryNames m_names;
  std::unordered_map<std::string, std::vector<TreeEntry>> m_cache;
};

Result<Level> open_level(TreeReader& reader, Ids trees, std::string prefix) {
  std::map<std::string, NameGroup> names;
  for (std::size_t side = 0; side < trees.size(); ++side) {
    if (!trees[side]) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(const std::vector<TreeEntry>* entries, reader.entries(*trees[side]));
    for (const TreeEntry& entry : *entries) {
      NameGroup& group = names[entry.name];
      // As in a flattened tree, only the kind "tree" is a folder; any other kind is a file.
      (entry.kind == "tree" ? group.folders : group.files)[side] = entry.hash;
    }
  }
  Level level;
  level.trees = std::move(trees);
  level.prefix = std::move(prefix);
  level.names.reserve(names.size());
  for (auto& named : names) {
    level.names.emplace_back(named.first, std::move(named.second));
  }
  return level;
}

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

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
Status merge_read_texts(const fs::path& root, PlannedFile& file) {
  std::array<Bytes, 3> sides;
  const std::array<const std::string*, 3> ids = {&*file.base_id, &*file.ours_id, &*file.theirs_id};
  for (std::size_t side = 0; side < ids.size(); ++side) {
    LIRN_ASSIGN_OR_RETURN(ScannedSide scanned, scan_side(root, *ids[side], KeepWhole::Yes, 0));
    if (!scanned.text) {
      keep_ours_as_conflict(file);
      return {};
    }
    sides[side] = std::move(*scanned.whole);
  }
  FileMergeResult merged = merge_utf8_texts(sides[k_base], sides[k_ours], sides[k_theirs]);
  file.status = merged.conflicts == 0 ? MergeFileStatus::AutoMerged : MergeFileStatus::Conflict;
  file.conflicts = merged.conflicts;
  file.merged = MergedFrom::TextMerge;
  file.merged_bytes = std::move(merged.bytes);
  file.conflict_blocks = std::move(merged.blocks);
  file.base_bytes = std::move(sides[k_base]);
  file.ours_bytes = std::move(sides[k_ours]);
  file.theirs_bytes = std::move(sides[k_theirs]);
  return {};
}

// True when a side is too large to be shown to the page; its stated size is read from the
// object's first bytes only.
Result<bool> too_large_to_show(const fs::path& root, const std::string& id) {
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::stored_content_size(root, id));
  return size > k_max_page_content_size;
}

Status merge_texts(const fs::path& root, PlannedFile& file) {
  // A side too large to show is treated as a binary file is: a conflict that keeps ours, taken
  // from the store when written, and nothing of the three sides is read or merged.
  for (const std::string* id : {&*file.base_id, &*file.ours_id, &*file.theirs_id}) {
    LIRN_ASSIGN_OR_RETURN(const bool too_large, too_large_to_show(root, *id));
    if (too_large) {
      keep_ours_as_conflict(file);
      return {};
    }
  }
  try {
    return merge_read_texts(root, file);
  } catch (const std::bad_alloc&) {
    file.merged_bytes = Bytes();
    file.base_bytes.reset();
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

// Walks the three trees side by side, depth-first with an explicit stack (a deep or damaged
// tree must not exhaust the thread's stack), and appends one planned file per path.
Status walk_three_trees(const fs::path& root, Ids trees, snapshot::EntryNames names, std::vector<PlannedFile>& out) {
  TreeReader reader(root, names);
  std::vector<Level> stack;
  {
    LIRN_ASSIGN_OR_RETURN(Level top, open_level(reader, std::move(trees), ""));
    stack.push_back(std::move(top));
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      for (const auto& id : level.trees) {
        if (id) {
          reader.forget(*id);
        }
      }
      stack.pop_back();
      continue;
    }
    auto& [name, group] = level.names[level.next++];
    std::string path = level.prefix.empty() ? name : level.prefix + "/" + name;
    if (group.files[k_base] || group.files[k_ours] || group.files[k_theirs]) {
      PlannedFile file;
      file.path = path;
      file.base_id = std::move(group.files[k_base]);
      file.ours_id = std::move(group.files[k_ours]);
      file.theirs_id = std::move(group.files[k_theirs]);
      out.push_back(std::move(file));
    }
    if (!group.folders[k_base] && !group.folders[k_ours] && !group.folders[k_theirs]) {
      continue;
    }
    for (const Level& above : stack) {
      for (std::size_t side = 0; side < above.trees.size(); ++side) {
        if (same(above.trees[side], group.folders[side])) {
          return LirnError::invalid_object("tree " + *group.folders[side] + " contains itself at " + path);
        }
      }
    }
    LIRN_ASSIGN_OR_RETURN(Level child, open_level(reader, std::move(group.folders), std::move(path)));
    stack.push_back(std::move(child));  // `level` is stale from here
  }
  return {};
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

Result<MergePlan> plan_merge(const fs::path& root, std::string_view source_id, std::string_view target_id,
                             snapshot::EntryNames names) {
  MergePlan plan;
  plan.source_id = std::string(source_id);
  plan.target_id = std::string(target_id);
  LIRN_ASSIGN_OR_RETURN(plan.merge_base, find_merge_base(root, target_id, source_id));
  plan.fast_forward = plan.merge_base == plan.target_id;
  plan.already_merged = plan.merge_base == plan.source_id;

  Ids trees;
  LIRN_ASSIGN_OR_RETURN(trees[k_base], commit_tree(root, plan.merge_base));
  LIRN_ASSIGN_OR_RETURN(trees[k_ours], commit_tree(root, plan.target_id));
  LIRN_ASSIGN_OR_RETURN(trees[k_theirs], commit_tree(root, plan.source_id));
  LIRN_TRY(walk_three_trees(root, std::move(trees), names, plan.files));

  std::vector<PlannedFile*> text_merges;
  for (PlannedFile& file : plan.files) {
    if (!classify_by_ids(file)) {
      text_merges.push_back(&file);
    }
  }
  // Files changed on both sides are independent of each other: read and merge them on all cores.
  std::vector<std::optional<LirnError>> failures(text_merges.size());
  parallel_for(text_merges.size(), [&](std::size_t i) {
    if (auto merged = merge_texts(root, *text_merges[i]); !merged) {
      failures[i] = std::move(merged).error();
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  for (const PlannedFile& file : plan.files) {
    if (file.status == MergeFileStatus::AutoMerged) {
      ++plan.auto_merged_count;
    } else if (file.status == MergeFileStatus::Conflict) {
      ++plan.conflict_count;
    }
  }
  // Tree order is by name, path order by bytes of the whole path ("a.b" before "a/b"), so sort.
  std::sort(plan.files.begin(), plan.files.end(),
            [](const PlannedFile& a, const PlannedFile& b) { return a.path < b.path; });
  return plan;
}

}  // namespace lirn_gui_lib::engine::merge
