// The records of a merge: the preview the page shows, the user's resolutions, and the result.
// Plain values; their JSON form (camelCase keys) is in merge_records_json.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/repo/records.hpp"

namespace lirn_gui_lib::engine::repo {

// One file of a merge preview. Each of the four contents is either text (valid UTF-8) or
// standard base64, never both; both are absent for a side without the file, for a merged
// content that is absent (the file does not exist after the merge), for a side larger than
// k_max_page_content_size (not read: the page offers it as it offers a binary side, and the merge
// writes it from the store), and for the contents of an "Unchanged" file when the preview was
// asked to leave unchanged files unread. A file changed on both sides with a side that large is
// a "Conflict" (1) whose merged content is ours, without a text merge.
struct MergeFilePreview {
  std::string path;
  std::string status;  // "Unchanged", "OnlyInTheirs", "OnlyInOurs", "AutoMerged" or "Conflict"
  std::uint64_t conflicts = 0;
  std::optional<std::string> base_content;
  std::optional<std::string> ours_content;
  std::optional<std::string> theirs_content;
  std::optional<std::string> merged_content;
  std::optional<std::string> base_content_base64;
  std::optional<std::string> ours_content_base64;
  std::optional<std::string> theirs_content_base64;
  std::optional<std::string> merged_content_base64;
  bool operator==(const MergeFilePreview&) const = default;
};

struct MergePreview {
  std::string source_hash;  // theirs
  std::string target_hash;  // ours
  std::string merge_base;
  bool fast_forward = false;
  bool already_merged = false;
  std::vector<MergeFilePreview> files;  // sorted by path bytes
  std::uint64_t auto_merged_count = 0;
  std::uint64_t conflict_count = 0;  // files, not conflict blocks
  bool operator==(const MergePreview&) const = default;
};

enum class ResolutionChoice : std::uint8_t { Ours, Theirs, Merged };

// The user's decision for one conflicting file.
struct MergeResolution {
  std::string path;
  ResolutionChoice choice = ResolutionChoice::Ours;
  std::optional<std::string> content;         // merged text; wins over content_base64
  std::optional<std::string> content_base64;  // merged bytes in standard base64
  bool operator==(const MergeResolution&) const = default;
};

struct MergeResult {
  std::string hash;
  std::string short_hash;
  std::string message;  // "fast-forward merge", "already merged", or the new version's message
  bool fast_forward = false;
  bool already_merged = false;
  StatusResult status;
  bool operator==(const MergeResult&) const = default;
};

}  // namespace lirn_gui_lib::engine::repo
