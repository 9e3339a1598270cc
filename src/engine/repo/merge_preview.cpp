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

bool is_conflict(const PlannedFile& file) { return file.status == merge::MergeFileStatus::Conflict; }

// Fills the records at `indices` (positions in the plan and the preview) on all cores, reading a
// clean record's sizes first (they are read only for a record about to be loaded); a failure is
// kept at its index and stops the indices not yet handed out.
void fill_all(const fs::path& root, merge::MergePlan& plan, std::vector<Sizes>& sizes, std::vector<char>& sized,
              std::span<const std::size_t> indices, MergePreview& preview, const MergePreviewLimits& limits,
              std::vector<std::optional<LirnError>>& failures) {
  failures.assign(indices.size(), std::nullopt);
  parallel_for(indices.size(), [&](std::size_t k) {
    const std::size_t i = indices[k];
    if (sized[i] == 0) {
      if (auto made = unloaded_record(root, plan.files[i], sizes[i], preview.files[i]); !made) {
        failures[k] = std::move(made).error();
        return false;
      }
      sized[i] = 1;
    }
    if (auto filled = fill_contents(root, plan.files[i], sizes[i], preview.files[i], limits); !filled) {
      failures[k] = std::move(filled).error();
      return false;
    }
    return true;
  });
}

// The reply with every record unloaded, brought within `bound` where it passes it: blocks left
// out of unloaded conflicts, the last first; then clean records left out, the last first (flagged
// in `left_out` and counted); last, conflicts made bare, the last first, so every conflict stays
// listed. Returns the reply's size; `sizes` follows each record's form.
std::size_t fit_unloaded(MergePreview& preview, std::vector<std::size_t>& sizes, std::vector<char>& left_out,
                         std::size_t bound) {
  std::size_t total = 0;
  {
    std::vector<MergeFilePreview> files = std::move(preview.files);
    // Room for the count of records left out, whatever it becomes.
    total = json_size(to_json(preview)) + 20;
    preview.files = std::move(files);
  }
  const std::size_t n = preview.files.size();
  sizes.assign(n, 0);
  parallel_for(n, [&](std::size_t i) {
    sizes[i] = json_size(to_json(preview.files[i]));
    return true;
  });
  for (std::size_t i = 0; i < n; ++i) {
    total += sizes[i] + (i > 0 ? 1 : 0);
  }
  left_out.assign(n, 0);
  const auto reshape = [&](std::size_t i, auto change) {
    change(preview.files[i]);
    const std::size_t now = json_size(to_json(preview.files[i]));
    total -= sizes[i] - now;
    sizes[i] = now;
  };
  for (std::size_t i = n; i-- > 0 && total > bound;) {
    if (preview.files[i].blocks && preview.files[i].status == "Conflict") {
      reshape(i, [](MergeFilePreview& file) { file.blocks_left_out = true; });
    }
  }
  for (std::size_t i = n; i-- > 0 && total > bound;) {
    if (preview.files[i].status != "Conflict") {
      left_out[i] = 1;
      total -= sizes[i] + 1;
      ++preview.files_left_out;
    }
  }
  for (std::size_t i = n; i-- > 0 && total > bound;) {
    if (preview.files[i].status == "Conflict") {
      reshape(i, [](MergeFilePreview& file) { file.bare = true; });
    }
  }
  return total;
}

// Loads the conflicts in path order while their contents stay within the content budget and the
// reply within its own; the first conflict that would pass either, and every one after it, stays
// unloaded. Clean records are never loaded. Records are loaded a batch at a
// time on all cores, so at most one batch past the budget is read in vain. Clean records left out
// are removed from the reply.
Status load_within_budget(const fs::path& root, merge::MergePlan& plan, std::vector<Sizes>& sizes,
                          std::vector<char>& sized, MergePreview& preview, const MergePreviewLimits& limits) {
  const MergePreviewBudget& budget = *limits.budget;
  std::vector<std::size_t> unloaded_size;
  std::vector<char> left_out;
  const std::size_t unloaded_reply = fit_unloaded(preview, unloaded_size, left_out, budget.reply_max_bytes);
  // The page shows and fetches conflicts only: a clean record stays in its short form whatever
  // room is left, so none of its sides is ever opened here.
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (is_conflict(plan.files[i]) && left_out[i] == 0) {
      to_read.push_back(i);
    }
  }
  const std::size_t room = budget.reply_max_bytes > unloaded_reply ? budget.reply_max_bytes - unloaded_reply : 0;
  const std::size_t content_budget = std::min(budget.content_max_bytes, room);
  std::size_t carried = 0;
  std::size_t grown = 0;
  const std::size_t batch = std::max<std::size_t>(64, 16 * parallel_width());
  std::vector<std::optional<LirnError>> failures;
  const auto back_to_unloaded = [&](std::span<const std::size_t> indices) {
    for (const std::size_t i : indices) {
      MergeFilePreview& file = preview.files[i];
      const bool bare = file.bare;
      const bool blocks_left_out = file.blocks_left_out;
      unload(sizes[i], file);
      file.bare = file.bare || bare;
      file.blocks_left_out = blocks_left_out;
    }
  };
  for (std::size_t next = 0; next < to_read.size(); next += batch) {
    const std::span<const std::size_t> indices =
        std::span<const std::size_t>(to_read).subspan(next, std::min(batch, to_read.size() - next));
    // What each record's unloaded form was, to go back to when it does not fit.
    std::vector<std::pair<bool, bool>> forms;
    for (const std::size_t i : indices) {
      forms.emplace_back(preview.files[i].bare, preview.files[i].blocks_left_out);
    }
    fill_all(root, plan, sizes, sized, indices, preview, limits, failures);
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
        for (std::size_t rest = k; rest < indices.size(); ++rest) {
          preview.files[indices[rest]].bare = forms[rest].first;
          preview.files[indices[rest]].blocks_left_out = forms[rest].second;
        }
        back_to_unloaded(indices.subspan(k));
        next = to_read.size();
        break;
      }
      carried += bytes;
      grown += growth;
    }
  }
  if (preview.files_left_out > 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < preview.files.size(); ++i) {
      if (left_out[i] == 0) {
        if (kept != i) {
          preview.files[kept] = std::move(preview.files[i]);
        }
        ++kept;
      }
    }
    preview.files.resize(kept);
  }
  return {};
}

}  // namespace

Result<MergePreview> preview_from_plan(const fs::path& root, merge::MergePlan plan, const MergePreviewLimits& limits) {
  MergePreview preview;
  preview.source_hash = std::move(plan.source_id);
  preview.target_hash = std::move(plan.target_id);
  preview.merge_base = std::move(plan.merge_base);
  preview.merge_bases = std::move(plan.merge_bases);
  preview.merge_bases_over_limit = plan.merge_bases_over_limit;
  preview.fast_forward = plan.fast_forward;
  preview.already_merged = plan.already_merged;
  preview.auto_merged_count = plan.auto_merged_count;
  preview.conflict_count = plan.conflict_count;
  // A file the same on both lines needs no decision and changes nothing: it is not listed.
  std::erase_if(plan.files,
                [](const PlannedFile& file) { return file.status == merge::MergeFileStatus::Unchanged; });
  // The merges on all cores freed what they read: it goes back before the records are made, when
  // they are many. Handing it back costs milliseconds, more than a few records could ever take.
  constexpr std::size_t k_records_worth_giving_back = 4096;
  if (plan.files.size() >= k_records_worth_giving_back) {
    give_back_free_memory();
  }
  preview.files.resize(plan.files.size());
  std::vector<std::size_t> conflicts;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    bare_record(plan.files[i], preview.files[i]);
    if (is_conflict(plan.files[i])) {
      conflicts.push_back(i);
    } else {
      preview.files[i].loaded = false;
      preview.files[i].bare = true;
      if (limits.budget) {
        // Its record is made and stays bare: what the plan held of the file goes now.
        plan.files[i] = PlannedFile{};
      }
    }
  }
  // A conflict's unloaded form carries its sizes (and a deletion's counts): read for every one,
  // each on its own, on all cores. A clean record's sizes are read only if it is loaded.
  std::vector<Sizes> sizes(plan.files.size());
  std::vector<char> sized(plan.files.size(), 0);
  std::vector<std::optional<LirnError>> failures(conflicts.size());
  parallel_for(conflicts.size(), [&](std::size_t k) {
    const std::size_t i = conflicts[k];
    if (auto made = unloaded_record(root, plan.files[i], sizes[i], preview.files[i]); !made) {
      failures[k] = std::move(made).error();
      return false;
    }
    sized[i] = 1;
    return true;
  });
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  if (limits.budget) {
    LIRN_TRY(load_within_budget(root, plan, sizes, sized, preview, limits));
  } else {
    std::vector<std::size_t> all(plan.files.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i] = i;
    }
    fill_all(root, plan, sizes, sized, all, preview, limits, failures);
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
                                         const MergePreviewLimits& limits) {
  const store::StoreHold held(root);
  // Within a budget only conflicts are loaded: the plan need not hold what the others read.
  const merge::PlanFor purpose = limits.budget ? merge::PlanFor::Preview : merge::PlanFor::Merge;
  LIRN_ASSIGN_OR_RETURN(merge::MergePlan plan,
                        merge::plan_merge(root, source_id, target_id, snapshot::EntryNames::AsStored, purpose));
  return preview_from_plan(root, std::move(plan), limits);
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
                                       const MergePreviewLimits& limits) {
  LIRN_ASSIGN_OR_RETURN(MergePair pair, resolve_merge_pair(root, source_spec, target_spec));
  return build_merge_preview(root, pair.source_id, pair.target_id, limits);
}

}  // namespace lirn_gui_lib::engine::repo
