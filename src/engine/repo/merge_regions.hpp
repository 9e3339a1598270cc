// The conflicting regions of a text conflict too large to send whole: each conflict block of the
// text merge with a few lines of context in every side, cut from the bytes the merge read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/repo/merge_records.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::engine::repo {

// Lines of unchanged text shown before and after a conflict block in each side: enough to
// recognise the place, few enough that thousands of blocks stay small.
inline constexpr std::uint32_t k_merge_region_context_lines = 3;
// Blocks close together are shown as one region, but not past this many lines in a side: dense
// conflicts (a table whose rows were redrawn on both sides) would otherwise join into one region
// as large as the file, too large to carry at all.
inline constexpr std::uint64_t k_merge_region_max_lines = 100;
// The budget of one file's regions: the dialog shows hundreds of regions at most in a useful way,
// and the reply of a file of thousands of conflicts must stay well under the page's comfort.
inline constexpr std::size_t k_merge_regions_max_count = 1000;
// Bytes of region text over the three sides together.
inline constexpr std::size_t k_merge_regions_max_bytes = 512u << 10;

struct MergeRegionBudget {
  std::size_t max_count = k_merge_regions_max_count;
  std::size_t max_bytes = k_merge_regions_max_bytes;
};

// Blocks (in order, as the text merge reports them) widened by the context lines within each
// side; a side may be empty (a file deleted there), its parts then all empty at line 1. Regions
// whose widened lines meet or overlap in any side become one while it stays within
// k_merge_region_max_lines, and past that the next region begins where the previous one ends, so
// no line shows twice. Regions are taken in
// order until the next would pass either part of the budget; the rest are counted. Each side is
// walked once, forward, and only the regions' bytes are copied.
MergeRegions cut_merge_regions(std::string_view base, std::string_view ours, std::string_view theirs,
                               const std::vector<threeway_merge::ConflictBlock>& blocks,
                               const MergeRegionBudget& budget);

// A run of conflict blocks fetched on their own: their regions, widened and joined as above, and
// how many of the blocks they show.
struct BlockRegions {
  std::vector<MergeConflictRegion> regions;
  std::size_t blocks = 0;
};

// The regions of `blocks` (consecutive blocks of one text merge, in order) as cut_merge_regions
// makes them from those blocks alone, taken in order while their text stays within max_bytes,
// with no cap on their count. When the first region alone passes it, the first block's own
// region is carried instead (so blocks is 1), each side cut to its first part of
// first_part_bytes (first_part_length) and marked cut when it passes too: one huge block never
// stops the blocks after it from being fetched.
BlockRegions block_regions(std::string_view base, std::string_view ours, std::string_view theirs,
                           std::span<const threeway_merge::ConflictBlock> blocks, std::size_t max_bytes,
                           std::size_t first_part_bytes);

}  // namespace lirn_gui_lib::engine::repo
