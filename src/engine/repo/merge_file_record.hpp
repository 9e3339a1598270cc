// The record of one planned file of a merge preview: read, split into text or base64, or cut
// above the limits, in its loaded form; or its unloaded form, which a preview past its content
// budget sends instead.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/merge/merge_plan.hpp"
#include "engine/repo/merge_records.hpp"
#include "engine/repo/merge_regions.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::repo {

namespace fs = std::filesystem;

// Whether one file's record (lirn_merge_file) carries the contents of a file the same in target
// and source ("Unchanged"): it needs no decision, and the preview does not list it at all.
enum class UnchangedContents : std::uint8_t { Omitted, Included };

// A file whose present sides together are larger than this gets the cut record
// (merge_records.hpp): the dialog shows the conflicting regions or a first part of such a file,
// never the whole, and a whole record would hold the file four times over, part of it as base64.
inline constexpr std::uint64_t k_merge_full_file_max_bytes = 1u << 20;
// The first part of a text side in a cut record, as a comparison's bounded record carries it.
inline constexpr std::size_t k_merge_first_part_bytes = 64u << 10;

// What one reply of the preview carries: the contents of the conflicts in path order (never of a
// clean file), while every content string carried (texts, base64 and region texts) stays within content_max_bytes and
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
  // Absent: every record loaded.
  std::optional<MergePreviewBudget> budget = std::nullopt;
};

// Each side's whole size in bytes; absent for a side without the file.
using SideSizes = std::array<std::optional<std::uint64_t>, 3>;

// Whether the record carries contents at all (an "Unchanged" file left unread does not).
bool carries_contents(const merge::PlannedFile& file, UnchangedContents unchanged);

// The record's parts known without its contents: path, status, conflicts, blocks and their clean
// counts, whether its base is conflicted, its clash with a folder.
void bare_record(merge::PlannedFile& file, MergeFilePreview& out);

// The unloaded form of a record that carries contents, made from the bare one: each side's size
// (from what the plan read, else from the blob's first bytes) and, for a file deleted on one line
// and changed on the other, the changed side's changes against the base, which both forms carry.
// `sizes` is set for fill_contents. Fails with the store's errors.
Status unloaded_record(const fs::path& root, const merge::PlannedFile& file, SideSizes& sizes, MergeFilePreview& out);

// The loaded form: the whole record, or the cut one above limits.full_file_max_bytes; the plan's
// bytes of the file are used up. Fails with the store's errors, or out of memory naming the path.
Status fill_contents(const fs::path& root, merge::PlannedFile& file, const SideSizes& sizes, MergeFilePreview& out,
                     const MergePreviewLimits& limits);

// Back to the unloaded form: what the loaded one read goes; a clean record becomes bare.
void unload(const SideSizes& sizes, MergeFilePreview& out);

}  // namespace lirn_gui_lib::engine::repo
