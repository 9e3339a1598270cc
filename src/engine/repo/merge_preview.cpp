#include "engine/repo/merge_preview.hpp"

#include <algorithm>
#include <span>

#include "engine/parallel.hpp"
#include "engine/repo/annotations.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

using merge::PlannedFile;
using Sizes = SideSizes;

// Every content string the record carries, in bytes.
std::size_t carried_bytes(const MergeFilePreview& file) {
  std::size_t bytes = 0;
  for (const auto* content : {&file.base_content, &file.ours_content, &file.theirs_content, &file.merged_content,
                              &file.base_content_base64, &file.ours_content_base64, &file.theirs_content_base64,
                              &file.merged_content_base64}) {
    bytes += content->has_value() ? (*content)->size() : 0;
  }
  if (file.regions) {
    for (const MergeConflictRegion& region : file.regions->carried) {
      bytes += region.base.text.size() + region.ours.text.size() + region.theirs.text.size();
    }
  }
  return bytes;
}

std::size_t json_size(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
}

// Fills the records at `indices` (positions in the plan and the preview) on all cores; a failure
// is kept at its index and stops the indices not yet handed out.
void fill_all(const fs::path& root, merge::MergePlan& plan, const std::vector<Sizes>& sizes,
              std::span<const std::size_t> indices, MergePreview& preview, const MergePreviewLimits& limits,
              std::vector<std::optional<LirnError>>& failures) {
  failures.assign(indices.size(), std::nullopt);
  parallel_for(indices.size(), [&](std::size_t k) {
    const std::size_t i = indices[k];
    if (auto filled = fill_contents(root, plan.files[i], sizes[i], preview.files[i], limits); !filled) {
      failures[k] = std::move(filled).error();
      return false;
    }
    return true;
  });
}

// Loads records in path order while their contents stay within the content budget and the reply
// within its own; the first record that would pass either, and every record after it, stays
// unloaded. Records are loaded a batch at a time on all cores, so at most one batch past the
// budget is read in vain.
Status load_within_budget(const fs::path& root, merge::MergePlan& plan, const std::vector<Sizes>& sizes,
                          const std::vector<std::size_t>& to_read, MergePreview& preview,
                          const MergePreviewLimits& limits) {
  const MergePreviewBudget& budget = *limits.budget;
  // The reply with every record unloaded: what the budget leaves room for.
  std::vector<std::size_t> unloaded_size(preview.files.size());
  std::size_t unloaded_reply = 0;
  {
    std::vector<MergeFilePreview> files = std::move(preview.files);
    unloaded_reply = json_size(to_json(preview));
    preview.files = std::move(files);
  }
  for (std::size_t i = 0; i < preview.files.size(); ++i) {
    unloaded_size[i] = json_size(to_json(preview.files[i]));
    unloaded_reply += unloaded_size[i] + (i > 0 ? 1 : 0);
  }
  const std::size_t room = budget.reply_max_bytes > unloaded_reply ? budget.reply_max_bytes - unloaded_reply : 0;
  const std::size_t content_budget = std::min(budget.content_max_bytes, room);
  std::size_t carried = 0;
  std::size_t grown = 0;
  const std::size_t batch = std::max<std::size_t>(64, 16 * parallel_width());
  std::vector<std::optional<LirnError>> failures;
  for (std::size_t next = 0; next < to_read.size(); next += batch) {
    const std::span<const std::size_t> indices =
        std::span<const std::size_t>(to_read).subspan(next, std::min(batch, to_read.size() - next));
    fill_all(root, plan, sizes, indices, preview, limits, failures);
    for (std::size_t k = 0; k < indices.size(); ++k) {
      const std::size_t i = indices[k];
      MergeFilePreview& file = preview.files[i];
      if (failures[k]) {
        return std::move(*failures[k]);
      }
      const std::size_t bytes = carried_bytes(file);
      const std::size_t loaded_size = json_size(to_json(file));
      const std::size_t growth = loaded_size > unloaded_size[i] ? loaded_size - unloaded_size[i] : 0;
      if (bytes > content_budget - carried || growth > room - grown) {
        for (std::size_t rest = next + k; rest < to_read.size(); ++rest) {
          unload(sizes[to_read[rest]], preview.files[to_read[rest]]);
        }
        return {};
      }
      carried += bytes;
      grown += growth;
    }
  }
  return {};
}

}  // namespace

Result<MergePreview> preview_from_plan(const fs::path& root, merge::MergePlan plan, UnchangedContents unchanged,
                                       const MergePreviewLimits& limits) {
  MergePreview preview;
  preview.source_hash = std::move(plan.source_id);
  preview.target_hash = std::move(plan.target_id);
  preview.merge_base = std::move(plan.merge_base);
  preview.merge_bases = std::move(plan.merge_bases);
  preview.fast_forward = plan.fast_forward;
  preview.already_merged = plan.already_merged;
  preview.auto_merged_count = plan.auto_merged_count;
  preview.conflict_count = plan.conflict_count;
  preview.files.resize(plan.files.size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    bare_record(plan.files[i], preview.files[i]);
    if (carries_contents(plan.files[i], unchanged)) {
      to_read.push_back(i);
    }
  }
  // Each file's blobs are read and split on their own: all cores share the work.
  std::vector<Sizes> sizes(plan.files.size());
  std::vector<std::optional<LirnError>> failures(to_read.size());
  parallel_for(to_read.size(), [&](std::size_t k) {
    const std::size_t i = to_read[k];
    if (auto made = unloaded_record(root, plan.files[i], sizes[i], preview.files[i]); !made) {
      failures[k] = std::move(made).error();
      return false;
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  if (limits.budget) {
    LIRN_TRY(load_within_budget(root, plan, sizes, to_read, preview, limits));
  } else {
    fill_all(root, plan, sizes, to_read, preview, limits, failures);
    for (auto& failure : failures) {
      if (failure) {
        return std::move(*failure);
      }
    }
  }
  return preview;
}

Result<MergeFilePreview> file_preview_from_plan(const fs::path& root, merge::MergePlan& plan, std::string_view path,
                                                UnchangedContents unchanged, const MergePreviewLimits& limits) {
  const auto found = std::lower_bound(plan.files.begin(), plan.files.end(), path,
                                      [](const PlannedFile& file, std::string_view p) { return file.path < p; });
  if (found == plan.files.end() || found->path != path) {
    return LirnError::other("no file " + std::string(path) + " in this merge");
  }
  MergeFilePreview out;
  bare_record(*found, out);
  if (!carries_contents(*found, unchanged)) {
    return out;
  }
  Sizes sizes;
  LIRN_TRY(unloaded_record(root, *found, sizes, out));
  LIRN_TRY(fill_contents(root, *found, sizes, out, limits));
  return out;
}

Result<MergePreview> build_merge_preview(const fs::path& root, std::string_view source_id, std::string_view target_id,
                                         UnchangedContents unchanged, const MergePreviewLimits& limits) {
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan,
                        merge::plan_merge(root, source_id, target_id, snapshot::EntryNames::AsStored));
  return preview_from_plan(root, std::move(plan), unchanged, limits);
}

Result<MergePair> resolve_merge_pair(const fs::path& root, std::string_view source_spec, std::string_view target_spec) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  MergePair pair;
  LIRN_ASSIGN_OR_RETURN(pair.source_id, resolve_target(root, source_spec));
  LIRN_ASSIGN_OR_RETURN(pair.target_id, resolve_target(root, target_spec));
  if (pair.source_id == pair.target_id) {
    return LirnError::other("cannot merge a version with itself");
  }
  if (is_commit_disabled(root, pair.source_id) || is_commit_disabled(root, pair.target_id)) {
    return LirnError::other("cannot merge disabled versions");
  }
  return pair;
}

Result<MergePreview> cmd_merge_preview(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                                       UnchangedContents unchanged, const MergePreviewLimits& limits) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  return build_merge_preview(root, pair.source_id, pair.target_id, unchanged, limits);
}

}  // namespace lirn_gui_lib::engine::repo
