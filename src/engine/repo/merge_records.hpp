// The records of a merge: the preview the page shows, the user's resolutions, and the result.
// Plain values; their JSON form (camelCase keys) is in merge_records_json.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/repo/records.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::engine::repo {

// One side's lines of a conflicting region: `line` is the 1-based number of the first line of
// `text` in that side (for an empty text, of the line that would follow); `text` holds whole lines
// with their line ends.
struct MergeRegionSide {
  std::uint64_t line = 1;
  std::string text;
  bool operator==(const MergeRegionSide&) const = default;
};

// One conflict block of a text merge (or several whose context lines meet), with its context.
struct MergeConflictRegion {
  MergeRegionSide base;
  MergeRegionSide ours;
  MergeRegionSide theirs;
  // Only a block fetched on its own whose region passes the text budget: each side is its first
  // part, not the whole region.
  bool cut = false;
  bool operator==(const MergeConflictRegion&) const = default;
};

// Some conflict blocks of one file, fetched by index: the regions of blocks first .. through - 1
// (0-based), joined and widened as a cut record's are, but counted from those blocks alone.
struct MergeBlocksReply {
  std::string path;
  std::uint64_t first = 0;
  std::vector<MergeConflictRegion> regions;
  std::uint64_t through = 0;  // the first block not carried
  bool operator==(const MergeBlocksReply&) const = default;
};

struct MergeSideLineCounts {
  std::uint64_t base = 0;
  std::uint64_t ours = 0;
  std::uint64_t theirs = 0;
  bool operator==(const MergeSideLineCounts&) const = default;
};

// What a cut text conflict shows instead of each side's first part: its conflicting regions in
// file order, as many as the budget allows, and how many did not fit.
struct MergeRegions {
  std::vector<MergeConflictRegion> carried;
  std::uint64_t left_out = 0;
  MergeSideLineCounts line_counts;
  bool operator==(const MergeRegions&) const = default;
};

// One side's lines of a conflict block: `line` is the 1-based number of its first line in that
// side; with no lines (`count` 0), of the line that follows the block.
struct MergeBlockSide {
  std::uint64_t line = 1;
  std::uint64_t count = 0;
  bool operator==(const MergeBlockSide&) const = default;
};

// One conflict block of a text merge, as the merge found it (never widened or joined).
struct MergeBlock {
  MergeBlockSide base;
  MergeBlockSide ours;
  MergeBlockSide theirs;
  bool operator==(const MergeBlock&) const = default;
};

// The folder a kept file would clash with (see MergeFilePreview::clash).
struct MergeClash {
  std::string folder;   // repository path, no trailing '/'
  std::string version;  // full id of the version holding the folder
  bool ours_keeps = false;  // the target's choices keep the file as a file (else the source's)
  bool operator==(const MergeClash&) const = default;
};

// One file of a merge preview. Each of the four contents is either text (valid UTF-8) or
// standard base64, never both; both are absent for a side without the file, for a merged
// content that is absent (the file does not exist after the merge), and for the contents of an
// "Unchanged" file when the preview was asked to leave unchanged files unread.
// A file whose present sides together are larger than the preview's limit
// (k_merge_full_file_max_bytes) is a cut record instead: it carries each side's size, no base64
// and no merged content; a "Conflict" carries the first part of each side that is text (valid
// UTF-8 over its whole length, and not larger than k_max_page_content_size, which is never
// read for the page), and a file of any other status no contents at all. A "Conflict" whose three
// sides were merged as text carries its conflicting regions (`regions`) instead of first parts;
// so does a text changed on one line and deleted on the other, its changes against the base in
// the changed side and the deleted side's parts empty (line 1, no text, 0 lines). A file
// changed on both sides with a side larger than k_max_page_content_size is a "Conflict" (1)
// whose merged content is ours, without a text merge.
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
  // The cut form: each side's whole size in bytes, absent for a side without the file.
  bool cut = false;
  std::optional<std::uint64_t> base_size;
  std::optional<std::uint64_t> ours_size;
  std::optional<std::uint64_t> theirs_size;
  std::optional<MergeRegions> regions;
  // A "Conflict" from one text merge (whole or cut): its conflict blocks in file order, one pick
  // each settles it; absent for any other conflict (a binary, deleted or too large side, a file
  // added on both lines, a merge that fell back to ours). The clean counts are the changes of
  // each side alone that merged without conflict, which a whole-file pick of the other drops.
  std::optional<std::vector<MergeBlock>> blocks;
  std::uint64_t clean_from_ours = 0;
  std::uint64_t clean_from_theirs = 0;
  // A "Conflict" whose base side is a base made from several lowest common ancestors that holds
  // a conflict of theirs: it cannot be picked.
  bool base_conflicted = false;
  // A "Conflict" that one line holds as a file where the other line holds a folder of that name
  // with files the merge may keep: the version holding the folder, and the side whose choices
  // keep the file (its pick, and a merged, base or edited content) and so clash; the other
  // side's pick merges.
  std::optional<MergeClash> clash;
  // A "Conflict" where one line deleted the file and the other changed it: the clean counts are
  // the changed side's groups of changed lines against the base (the deleted side's 0), which
  // picking the deletion drops; both 0 without a text base and changed side.
  bool deleted_on_one_line = false;
  // An unloaded record (a preview past its content budget) has no contents, no regions and no
  // line counts, but every side's whole size and what a loaded one says of its blocks; the page
  // asks for the file's own record when it needs it.
  bool loaded = true;
  // Forms of an unloaded record that a preview past its reply's bound sends: a "Conflict"
  // without its blocks (the page fetches the file's record for them), and the bare record of
  // path, status and conflict count that a clean file always gets when unloaded, and a
  // "Conflict" only where nothing else keeps every conflict in the reply.
  bool blocks_left_out = false;
  bool bare = false;
  bool operator==(const MergeFilePreview&) const = default;
};

struct MergePreview {
  std::string source_hash;  // theirs
  std::string target_hash;  // ours
  std::string merge_base;
  std::vector<std::string> merge_bases;  // every lowest common ancestor, merge_base first
  bool fast_forward = false;
  bool already_merged = false;
  // Sorted by path bytes; never an "Unchanged" file, which needs no decision.
  std::vector<MergeFilePreview> files;
  std::uint64_t auto_merged_count = 0;
  std::uint64_t conflict_count = 0;  // files, not conflict blocks
  // Clean records left out (the last in path order) where even their bare form would take the
  // reply past its bound.
  std::uint64_t files_left_out = 0;
  // The merge was planned against each of many ancestors rather than one base made from them.
  bool merge_bases_over_limit = false;
  bool operator==(const MergePreview&) const = default;
};

// Base: the merge base's bytes (a file without a base cannot take it, nor one whose base was made
// from several ancestors and holds a conflict of theirs). Blocks: the planned merge with each
// conflict block replaced by its pick (a conflict from one text merge only).
enum class ResolutionChoice : std::uint8_t { Ours, Theirs, Merged, Base, Blocks };

// The user's decision for one conflicting file.
struct MergeResolution {
  std::string path;
  ResolutionChoice choice = ResolutionChoice::Ours;
  std::optional<std::string> content;         // merged text; wins over content_base64
  std::optional<std::string> content_base64;  // merged bytes in standard base64
  // One per conflict block, in order (choice Blocks only).
  std::vector<threeway_merge::BlockPick> picks{};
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
