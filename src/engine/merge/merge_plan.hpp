// What a merge of one version (the source, "theirs") into another (the target, "ours") does to
// every file, decided by comparing ids: a file whose id is the same on the sides that matter is
// never read. Only files changed on both sides are read and merged as text, and only when no side
// is larger than k_max_page_content_size: with a larger side the file is a conflict (1) that keeps
// ours (MergedFrom::Ours), and none of its sides is read. Each side is streamed only until it
// proves not to be UTF-8; such a file is a conflict (1) that keeps ours (MergedFrom::Ours) too.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::engine::merge {

enum class MergeFileStatus : std::uint8_t { Unchanged, OnlyInTheirs, OnlyInOurs, AutoMerged, Conflict };

// "Unchanged", "OnlyInTheirs", "OnlyInOurs", "AutoMerged", "Conflict".
std::string_view status_word(MergeFileStatus status);

// Where the proposed content of a file after the merge comes from.
enum class MergedFrom : std::uint8_t {
  Nothing,    // the file does not exist after the merge
  Ours,       // the target's blob
  Theirs,     // the source's blob
  TextMerge,  // the bytes of the three-way merge in `merged_bytes`
};

namespace test_hooks {
// Every copy and move of a planned file's record since the process started: a plan's handling of
// records grows with its files, never with its folders times its files.
std::uint64_t planned_records_moved();
// Every planned file's record made since the process started, copies and moves apart: what a
// merge plans follows what it changes.
std::uint64_t planned_records_made();
}  // namespace test_hooks

// Counts the records made, and the copies and moves of the record it is part of
// (test_hooks::planned_records_made, planned_records_moved).
struct MoveTally {
  static inline std::atomic<std::uint64_t> count{0};
  static inline std::atomic<std::uint64_t> made{0};
  MoveTally() noexcept { made.fetch_add(1, std::memory_order_relaxed); }
  MoveTally(const MoveTally&) noexcept { count.fetch_add(1, std::memory_order_relaxed); }
  MoveTally(MoveTally&&) noexcept { count.fetch_add(1, std::memory_order_relaxed); }
  MoveTally& operator=(const MoveTally&) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }
  MoveTally& operator=(MoveTally&&) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }
  ~MoveTally() = default;
};

struct PlannedFile {
  [[no_unique_address]] MoveTally tally;
  std::string path;
  MergeFileStatus status = MergeFileStatus::Unchanged;
  // Conflict blocks of a three-way merge; 1 for the other conflicts; 0 without conflict.
  std::uint64_t conflicts = 0;
  std::optional<std::string> base_id;
  std::optional<std::string> ours_id;
  std::optional<std::string> theirs_id;
  MergedFrom merged = MergedFrom::Nothing;
  Bytes merged_bytes;
  // The three sides' bytes, kept when they were read for the text merge (all three valid UTF-8),
  // so nobody reads them twice; and a made base's bytes, whatever became of the file.
  std::optional<Bytes> base_bytes;
  std::optional<Bytes> ours_bytes;
  std::optional<Bytes> theirs_bytes;
  // The text merge's conflict blocks in the three sides (MergedFrom::TextMerge with conflicts
  // only), so a preview can show them without merging again.
  std::vector<threeway_merge::ConflictBlock> conflict_blocks;
  // Where each of those blocks lies in `merged_bytes` (parallel to conflict_blocks), so the merge
  // can rewrite them with the user's picks; and the changes of each side alone that merged
  // cleanly. Set with the text merge, whether or not it conflicts.
  std::vector<threeway_merge::BlockLayout> block_layouts{};
  std::uint64_t clean_from_ours = 0;
  std::uint64_t clean_from_theirs = 0;
  // The base side was made by merging several lowest common ancestors (made_base.hpp) and is in
  // no store: its bytes are in base_bytes, and base_id is their id, which no store holds.
  bool base_made = false;
  // The base side holds a conflict between the ancestors it was made from, with their markers:
  // it cannot be kept as the file's content.
  bool base_conflicted = false;
  // A conflict that one line holds as a file where the other line holds files inside a folder of
  // the same name: the choices that keep it as a file clash with that folder (the merge refuses
  // them), the other line's pick merges.
  struct FolderClash {
    std::string folder_version;  // the full id of the version holding the folder
    bool ours_keeps = false;     // the target holds the file (else the source)
    bool operator==(const FolderClash&) const = default;
  };
  std::optional<FolderClash> clash;
};

// A folder the walk did not enter: the target and the source hold the same tree there, and the
// base the same tree or no folder of that name, so every file in it is "Unchanged" and taken
// from the target.
struct UnchangedFolder {
  std::string path;
  std::string tree;
  bool in_base = false;
};

struct MergePlan {
  std::string source_id;
  std::string target_id;
  std::string merge_base;
  std::vector<std::string> merge_bases;  // every lowest common ancestor, in the tie rule's order
  // Several lowest common ancestors and no one base made from them (more than
  // k_max_planned_merge_bases at some level, or past the merging bound): files were planned
  // against each ancestor, and any file they disagree on is left to the user whole.
  bool merge_bases_over_limit = false;
  bool fast_forward = false;       // the base is the target
  bool already_merged = false;     // the base is the source
  // One per path of base, target and source, sorted by path bytes, except the files inside
  // unchanged_folders.
  std::vector<PlannedFile> files;
  std::vector<UnchangedFolder> unchanged_folders;
  std::uint64_t auto_merged_count = 0;
  std::uint64_t conflict_count = 0;  // files, not conflict blocks
};

// How many lowest common ancestors a base is made from, at any level of the making. With more,
// the plan is made against the first k_max_planned_merge_bases of the merge's own ones, one by
// one, and a file that would need a text merge against one of the rest is left to the user
// rather than merged again.
inline constexpr std::size_t k_max_planned_merge_bases = 8;

// Arguments in the order source, target (full commit ids). Finds the merge base, walks the three
// versions' trees side by side and classifies every path; subtrees are read once per id, and a
// folder the target and the source hold alike (the base alike or without it) is not entered but
// listed in unchanged_folders, so a small merge in a large project reads what changed. Fails
// with find_merge_base's errors and the store's errors for any commit, tree or blob it reads;
// a tree that contains itself fails with InvalidObject, and so does, with EntryNames::Checked,
// any entry name of the three versions that is not one plain path component (what will be
// written or removed in a folder must come from checked names). A name used twice in one tree
// counts once, by its last entry of each kind. When the versions have several lowest common
// ancestors, the plan is made against one base made from them (make_merge_base), whose files are
// the first ancestor's except where the ancestors differ; it is made only where the target and
// the source differ (a file the same on both is "Unchanged" against any base, and keeps the first
// ancestor's file as its base side). When that base cannot be made within
// its bounds, the plan is made against each ancestor (up to k_max_planned_merge_bases) instead:
// a file whose outcome (conflict or not, and the proposed content) differs against another is a
// conflict (1) that proposes ours, shown against the reported base; only files whose blob
// differs between the bases are planned again. A plan whose result would hold a path as a file
// and as a folder whatever the choices is refused (refuse_certain_clash), and a conflict whose
// keeping would clash with a folder of the other line is marked (mark_folder_clashes). The names
// inside unchanged folders are checked only when expand_unchanged_folders reads them.
// With PlanFor::Preview, the plan is what a preview shows, which is conflicts: its files are only
// those the target and the source hold apart (no "Unchanged" one, unless a folder of its name
// stands beside it on some line), and a file merged cleanly keeps none of its bytes, only its
// status and ids. PlanFor::Merge lists every file the walk enters with what it read.
enum class PlanFor : std::uint8_t { Merge, Preview };
Result<MergePlan> plan_merge(const std::filesystem::path& root, std::string_view source_id, std::string_view target_id,
                             snapshot::EntryNames names, PlanFor purpose = PlanFor::Merge);

// plan_merge for one path alone: the same merge bases, made base and settling between bases,
// with only the folders on the way to `path` read in the three versions. Its files are that
// path's, when any of the three versions holds a file there, and nothing else; counts are
// those of that file. The merge is refused as plan_merge refuses it for a file that every choice
// keeps as a file and as a folder, anywhere in the merge, and the file carries plan_merge's
// clash mark: the whole merge is walked for that, without entering unchanged folders and without
// reading any file. Fails as plan_merge does for what it reads. `only_base`: the one lowest
// common ancestor of the two versions, when an earlier plan of them found it, so that their
// history is not read again (it cannot change: ids name their contents and their parents).
Result<MergePlan> plan_merge_of_path(const std::filesystem::path& root, std::string_view source_id,
                                     std::string_view target_id, snapshot::EntryNames names, std::string_view path,
                                     std::optional<std::string_view> only_base = std::nullopt);

// Puts the files of plan.unchanged_folders into plan.files as "Unchanged" (their names read with
// `names`), in path order, and empties the list; refused as plan_merge refuses a clash among
// them (only a damaged tree holds one). What a merge writes and stores needs every file.
Status expand_unchanged_folders(const std::filesystem::path& root, MergePlan& plan, snapshot::EntryNames names);

}  // namespace lirn_gui_lib::engine::merge
