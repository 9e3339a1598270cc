// The merge preview: what merging a source version ("theirs") into a target version ("ours")
// would do to every file, before anything is written. Reads only; takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_records.hpp"
#include "engine/repo/merge_regions.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// Which files' contents a preview carries. A file the same in target and source ("Unchanged")
// needs no decision, and reading it would make a preview of a large tree cost as much as a
// checkout; every other file always carries its contents.
enum class UnchangedContents : std::uint8_t { Omitted, Included };

// A file whose present sides together are larger than this gets the cut record
// (merge_records.hpp): the dialog shows the conflicting regions or a first part of such a file,
// never the whole, and a whole record would hold the file four times over, part of it as base64.
inline constexpr std::uint64_t k_merge_full_file_max_bytes = 1u << 20;
// The first part of a text side in a cut record, as a comparison's bounded record carries it.
inline constexpr std::size_t k_merge_first_part_bytes = 64u << 10;

// What one reply of the preview carries: the contents of files in path order while every
// content string carried (texts, base64 and region texts) stays within content_max_bytes and
// within what reply_max_bytes leaves beside the reply with every record unloaded; the records
// after that are unloaded (merge_records.hpp). So a merge of tens of thousands of conflicted
// files still answers with a few megabytes, and the page asks for each file when it shows it.
inline constexpr std::size_t k_merge_preview_content_max_bytes = 4u << 20;
inline constexpr std::size_t k_merge_preview_reply_max_bytes = 8u << 20;

struct MergePreviewBudget {
  std::size_t content_max_bytes = k_merge_preview_content_max_bytes;
  std::size_t reply_max_bytes = k_merge_preview_reply_max_bytes;
};

struct MergePreviewLimits {
  std::uint64_t full_file_max_bytes = k_merge_full_file_max_bytes;
  std::size_t first_part_bytes = k_merge_first_part_bytes;
  MergeRegionBudget region_budget = {};
  // Absent: every record loaded. A record that carries no contents in any case (an "Unchanged"
  // file left unread) is never unloaded: it is whole as it is.
  std::optional<MergePreviewBudget> budget = std::nullopt;
};

// The limits of the page's preview.
inline const MergePreviewLimits k_bounded_preview_limits = {.budget = MergePreviewBudget{}};

// The record of a merge plan, with the contents read and split into text or base64 (no file
// extension is consulted), or cut above limits.full_file_max_bytes; a side of a cut record is
// read only as far as it takes to learn it is not text. A cut conflict merged as text carries its
// conflicting regions (cut_merge_regions) from the bytes the plan read, instead of first parts,
// and a cut text changed on one line and deleted on the other its changes against the base.
// Every "Conflict" from one text merge names its blocks and clean counts. Fails with the store's
// error for a blob that cannot be read.
Result<MergePreview> preview_from_plan(const fs::path& root, merge::MergePlan plan, UnchangedContents unchanged,
                                       const MergePreviewLimits& limits = {});

// The one record of `path` exactly as preview_from_plan without a budget makes it (loaded);
// Other "no file {path} in this merge" when the plan has no such file. The plan's bytes of that
// file are used up.
Result<MergeFilePreview> file_preview_from_plan(const fs::path& root, merge::MergePlan& plan, std::string_view path,
                                                UnchangedContents unchanged, const MergePreviewLimits& limits = {});

// Arguments in the order source, target (full commit ids). plan_merge, then preview_from_plan.
Result<MergePreview> build_merge_preview(const fs::path& root, std::string_view source_id, std::string_view target_id,
                                         UnchangedContents unchanged = UnchangedContents::Omitted,
                                         const MergePreviewLimits& limits = {});

// Failures in this order: NotARepository; resolve_target's errors for the source, then the
// target; Other "cannot merge a version with itself"; Other "cannot merge disabled versions"
// (the source tested first); then build_merge_preview's.
Result<MergePreview> cmd_merge_preview(const fs::path& root, std::string_view source_spec, std::string_view target_spec,
                                       UnchangedContents unchanged = UnchangedContents::Omitted,
                                       const MergePreviewLimits& limits = k_bounded_preview_limits);

// The checks cmd_merge_preview and cmd_merge share before any lock: the two resolved ids
// (source first).
struct MergePair {
  std::string source_id;
  std::string target_id;
};
Result<MergePair> resolve_merge_pair(const fs::path& root, std::string_view source_spec, std::string_view target_spec);

}  // namespace lirn_gui_lib::engine::repo
