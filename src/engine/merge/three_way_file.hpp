// The three-way merge of one file's contents as the repository uses it: fixed options, and every
// problem turned into a conflict that keeps ours, so a merge preview never fails on one file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::engine::merge {

struct FileMergeResult {
  Bytes bytes;
  // 0: a clean merge. 1 or more: `bytes` hold that many conflict blocks, or are ours unchanged.
  std::uint64_t conflicts = 0;
  // Where each conflict block of `bytes` lies in the three sides, in order; empty when the merge
  // was not made (ours unchanged).
  std::vector<threeway_merge::ConflictBlock> blocks{};
  // Parallel to `blocks`: where each lies in `bytes`, so the merge can be written with one pick
  // per block (threeway_merge::apply_picks) without merging again.
  std::vector<threeway_merge::BlockLayout> layouts{};
  // Changes of one side alone that merged cleanly (threeway_merge::MergeResult); 0 without a merge.
  std::uint32_t clean_from_ours = 0;
  std::uint32_t clean_from_theirs = 0;
};

// Merges with unlabelled 7-character markers, the base section shown (diff3 style), no favoured
// side and the histogram diff. When any side is not valid UTF-8, or the text merge fails (an
// input of 2^31 bytes or more, say), the result is ours unchanged with a count of 1. Never fails.
FileMergeResult three_way_merge_file(std::string_view base, std::string_view ours, std::string_view theirs);

// three_way_merge_file for sides the caller already knows to be valid UTF-8 (it read them through
// a check), so they are not scanned again.
FileMergeResult merge_utf8_texts(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace lirn_gui_lib::engine::merge
