#include "engine/repo/merge_file.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_regions.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

namespace {

// One file's text merge, kept between calls for the same folder, versions and file: a dialog
// pages through the blocks of one large file at a time, and merging a 40 MB log again for every
// page would take seconds each. At most one is kept, so the memory held is that file's three
// texts (each at most k_max_page_content_size, as the text merge reads no larger side) and its
// block list: no more than the preview of that file holds while it runs, and less, as the merged
// text is not kept. A call for another key replaces it, and a merge carried out drops it.
struct KeptMerge {
  std::string key;
  Bytes base;
  Bytes ours;
  Bytes theirs;
  std::vector<threeway_merge::ConflictBlock> blocks;
};

std::mutex g_kept_mutex;
std::shared_ptr<const KeptMerge> g_kept;

std::string key_of(const fs::path& root, const MergePair& pair, std::string_view file) {
  std::string key = root.string();
  for (std::string_view part : {std::string_view(pair.source_id), std::string_view(pair.target_id), file}) {
    key += '\0';
    key += part;
  }
  return key;
}

// The kept merge of `key`; any other is dropped first, so that it is not held beside the merge
// about to be made (a call still reading it keeps it until it is done).
std::shared_ptr<const KeptMerge> kept_for(const std::string& key) {
  std::lock_guard lock(g_kept_mutex);
  if (g_kept && g_kept->key == key) {
    return g_kept;
  }
  g_kept.reset();
  return nullptr;
}

// The one lowest common ancestor of the last pair of versions planned here, so that a dialog
// fetching file after file reads the history once (a long one takes longer than the file).
// Pairs with several ancestors are not kept: their plan reads the history to make their base.
struct KnownBase {
  std::string key;  // folder, source, target
  std::string base;
};
std::mutex g_base_mutex;
KnownBase g_known_base;

std::string pair_key(const fs::path& root, const MergePair& pair) {
  return root.string() + '\0' + pair.source_id + '\0' + pair.target_id;
}

// plan_merge_of_path, with the pair's merge base known from an earlier call when it is.
Result<merge::MergePlan> plan_of_path(const fs::path& root, const MergePair& pair, std::string_view file) {
  const std::string key = pair_key(root, pair);
  std::optional<std::string> known;
  {
    std::lock_guard lock(g_base_mutex);
    if (g_known_base.key == key) {
      known = g_known_base.base;
    }
  }
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan,
                        merge::plan_merge_of_path(root, pair.source_id, pair.target_id,
                                                  snapshot::EntryNames::AsStored, file, known));
  if (!known && plan.merge_bases.size() == 1) {
    std::lock_guard lock(g_base_mutex);
    g_known_base = {key, plan.merge_bases.front()};
  }
  return plan;
}

merge::PlannedFile* find_planned(merge::MergePlan& plan, std::string_view path) {
  const auto found = std::lower_bound(plan.files.begin(), plan.files.end(), path,
                                      [](const merge::PlannedFile& file, std::string_view p) { return file.path < p; });
  return found == plan.files.end() || found->path != path ? nullptr : &*found;
}

Result<std::shared_ptr<const KeptMerge>> merge_of(const fs::path& root, const MergePair& pair, std::string_view file) {
  std::string key = key_of(root, pair, file);
  if (auto kept = kept_for(key)) {
    return kept;
  }
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan, plan_of_path(root, pair, file));
  merge::PlannedFile* planned = find_planned(plan, file);
  // The preview names blocks for exactly these files (a text merge that conflicts), whose three
  // texts the plan holds.
  if (planned == nullptr || planned->status != merge::MergeFileStatus::Conflict ||
      planned->merged != merge::MergedFrom::TextMerge || planned->conflict_blocks.empty() || !planned->base_bytes ||
      !planned->ours_bytes || !planned->theirs_bytes) {
    return LirnError::other("no conflict blocks to choose from in " + std::string(file));
  }
  auto made = std::make_shared<KeptMerge>();
  made->key = std::move(key);
  made->base = std::move(*planned->base_bytes);
  made->ours = std::move(*planned->ours_bytes);
  made->theirs = std::move(*planned->theirs_bytes);
  made->blocks = std::move(planned->conflict_blocks);
  plan = {};  // the rest of the plan goes before the merge is kept
  {
    std::lock_guard lock(g_kept_mutex);
    g_kept = made;
  }
  return std::shared_ptr<const KeptMerge>(std::move(made));
}

}  // namespace

Result<MergeFilePreview> cmd_merge_file(const fs::path& root, std::string_view source_spec,
                                        std::string_view target_spec, std::string_view file) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  // Only the folders on the way to the file are read: a file of a large merge answers in
  // milliseconds, not in the time of the whole preview.
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan, plan_of_path(root, pair, file));
  return file_preview_from_plan(root, plan, file, UnchangedContents::Omitted);
}

Result<MergeBlocksReply> cmd_merge_blocks(const fs::path& root, std::string_view source_spec,
                                          std::string_view target_spec, std::string_view file, std::uint64_t first,
                                          std::uint64_t count) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  LIRN_ASSIGN_OR_RETURN(std::shared_ptr<const KeptMerge> kept, merge_of(root, pair, file));
  const std::size_t blocks = kept->blocks.size();
  if (first >= blocks) {
    return LirnError::other("block " + std::to_string(first) + " is past the last conflict block of " +
                            std::string(file) + " (" + std::to_string(blocks) + " blocks)");
  }
  if (count < 1) {
    return LirnError::other("count must be at least 1");
  }
  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, blocks - first));
  BlockRegions regions = block_regions(kept->base, kept->ours, kept->theirs,
                                       std::span(kept->blocks).subspan(static_cast<std::size_t>(first), taken),
                                       k_merge_blocks_max_bytes, k_merge_blocks_first_part_bytes);
  MergeBlocksReply reply;
  reply.path = std::string(file);
  reply.first = first;
  reply.regions = std::move(regions.regions);
  reply.through = first + regions.blocks;
  return reply;
}

void forget_kept_merge() {
  std::lock_guard lock(g_kept_mutex);
  g_kept.reset();
}

}  // namespace lirn_gui_lib::engine::repo
