// The merge preview: what merging a source version ("theirs") into a target version ("ours")
// would do to every file, before anything is written. Reads only; takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_records.hpp"
#include "engine/repo/merge_file_record.hpp"
#include "engine/repo/merge_regions.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// The limits of the page's preview.
inline const MergePreviewLimits k_bounded_preview_limits = {.budget = MergePreviewBudget{}};

// The record of a merge plan: every file but the "Unchanged" ones (which need no decision), with
// the contents read and split into text or base64 (no file extension is consulted), or cut above
// limits.full_file_max_bytes; a side of a cut record is read only as far as it takes to learn it
// is not text. A cut conflict merged as text carries its conflicting regions (cut_merge_regions)
// from the bytes the plan read, instead of first parts, and a cut text changed on one line and
// deleted on the other its changes against the base. Every "Conflict" from one text merge names
// its blocks and clean counts. With limits.budget, only conflicts are loaded, in path order,
// within the budget, and the rest are unloaded; a clean record is always bare then, whatever room
// is left (the page shows and fetches conflicts only). Where the unloaded forms pass the reply's
// bound, blocks are left out of unloaded conflicts, then clean records left out (files_left_out),
// then conflicts made bare, each the last first. Fails with the store's error for a blob that cannot be read.
Result<MergePreview> preview_from_plan(const fs::path& root, merge::MergePlan plan, const MergePreviewLimits& limits = {});

// The one record of `path` exactly as preview_from_plan without a budget makes it (loaded);
// Other "no file {path} in this merge" when the plan has no such file. The plan's bytes of that
// file are used up.
Result<MergeFilePreview> file_preview_from_plan(const fs::path& root, merge::MergePlan& plan, std::string_view path,
                                                UnchangedContents unchanged, const MergePreviewLimits& limits = {});

// Arguments in the order source, target (full commit ids). plan_merge, then preview_from_plan.
Result<MergePreview> build_merge_preview(const fs::path& root, std::string_view source_id, std::string_view target_id,
                                         const MergePreviewLimits& limits = {});

// Failures in this order: NotARepository; resolve_target's errors for the source, then the
// target; Other "cannot merge a version with itself"; Other "cannot merge disabled versions"
// (the source tested first); then build_merge_preview's.
Result<MergePreview> cmd_merge_preview(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                                       const MergePreviewLimits& limits = k_bounded_preview_limits);

// The checks cmd_merge_preview and cmd_merge share before any lock: the two resolved ids
// (source first).
struct MergePair {
  std::string source_id;
  std::string target_id;
};
Result<MergePair> resolve_merge_pair(const fs::path& root, std::string_view source_spec, std::string_view target_spec);

}  // namespace lirn_gui_lib::engine::repo
