// One merge base made from several lowest common ancestors, as a recursive three-way merge makes
// it: the ancestors are merged pairwise, oldest first (Ancestry::order_for_merging), the result so
// far as the first side and the next ancestor as the second, each pair against a base made the
// same way from its own lowest common ancestors. Where the ancestors' merge conflicts, the made
// file holds the conflict's text. Only the paths where the ancestors' trees differ can be affected, so the made
// base is kept as any ancestor's tree with those paths changed, and nothing of it is ever
// written to the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/merge/ancestry.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "error.hpp"

namespace lirn_gui_lib::engine::merge {

// One path of a made base.
struct MadeFile {
  std::optional<std::string> id;  // absent: no file here
  // The content when it was made by a text merge (`id` is then its id, which no store holds);
  // null for a stored file.
  std::shared_ptr<Bytes> bytes;
  // The content holds a conflict between the ancestors it was made from, in their markers.
  bool conflicted = false;
};

struct MadeBase {
  // The paths asked for where the made base may differ from the ancestors' trees (where they
  // differ among themselves), sorted by path.
  std::vector<std::pair<std::string, MadeFile>> files;
};

// The merging a made base may do, summed over the three sides of each text merge at every level:
// a big file made from two ancestors costs one more text merge, and only a history that keeps
// conflicting with itself level after level (each level's text holding the one below) comes near.
inline constexpr std::uint64_t k_made_base_merge_bytes = std::uint64_t{1} << 30;

// How a text merge of ancestors marks its conflicts, as the recursive merge that the outcome must
// equal marks them: each level of depth makes the markers two characters longer, so that the
// outer merge never mistakes them for its own; the sides are the two temporary branches, and the
// base is named after its ancestor, "merged common ancestors" when made from several, or
// "empty tree" when there is none.
inline constexpr char k_made_ours_label[] = "Temporary merge branch 1";
inline constexpr char k_made_theirs_label[] = "Temporary merge branch 2";
inline constexpr char k_made_several_label[] = "merged common ancestors";
inline constexpr char k_made_none_label[] = "empty tree";

// Makes the base of a merge of the graph's source into its target, whose lowest common ancestors
// are `bases` (two or more, in any order), at the paths of `wanted` (sorted): a merge needs its base only
// where the two versions it merges differ. Reads only the trees and blobs it needs; `names`
// checks the entry names of the ancestors' differing folders as the plan checks its three
// versions'.
// Absent when the base cannot be made within bounds: a merge of ancestors that has more than
// `max_bases` lowest common ancestors of its own, or more merging than `merge_bytes`.
// Iterative: a history that crosses at every version, however deep, does not grow the thread's
// stack. Fails with the store's errors, and with an out-of-memory error naming the path whose
// merge ran out.
Result<std::optional<MadeBase>> make_merge_base(const std::filesystem::path& root, Ancestry& graph,
                                                const std::vector<Ancestry::Index>& bases,
                                                const std::vector<std::string>& wanted, std::size_t max_bases,
                                                snapshot::EntryNames names,
                                                std::uint64_t merge_bytes = k_made_base_merge_bytes);

// Each file path whose blob id differs between two trees, with its id in the second (absent when
// the second has no file there). Folders with the same id on both sides are skipped unread, so
// two merge bases of one history cost about what they changed.
Result<std::vector<std::pair<std::string, std::optional<std::string>>>> differing_files(
    const std::filesystem::path& root, const std::string& from_tree, const std::string& to_tree,
    snapshot::EntryNames names = snapshot::EntryNames::AsStored);

}  // namespace lirn_gui_lib::engine::merge
