// The three-way merge proper, on lines: internal to the merge library (merge.hpp is its door).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "threeway_merge/line_diff.hpp"
#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

// One side of the merge: its lines (line ends included) and their classes.
struct SideLines {
  std::vector<std::string_view> lines;
  std::vector<std::uint32_t> classes;
};

// Where the merged text departs from ours. Line numbers count from 0; `base_*`, `ours_*` and
// `theirs_*` are the region in each side.
struct MergeRegion {
  enum class Taken : std::uint8_t { Conflict = 0, Ours = 1, Theirs = 2, Both = 3 };
  Taken taken;
  long base_start, base_count;
  long ours_start, ours_count;
  long theirs_start, theirs_count;
};

// Pairs the changes of base->ours with those of base->theirs. Changes whose base regions overlap
// or touch become one conflict unless both sides made the very same change, which is taken once.
std::vector<MergeRegion> pair_changes(const std::vector<Change>& ours_changes,
                                      const std::vector<Change>& theirs_changes,
                                      const SideLines& ours, const SideLines& theirs,
                                      long base_count, MergeLevel level);

struct BlockFormat {
  std::size_t marker_size;
  bool base_section;
  const std::string* ours_label;    // null: none
  const std::string* base_label;    // null: none
  const std::string* theirs_label;  // null: none
};

// Writes ours with every region applied; conflicts become marker blocks, and where each was
// written is appended to `layouts`.
std::string write_merged(const SideLines& base, const SideLines& ours, const SideLines& theirs,
                         const std::vector<MergeRegion>& regions, const BlockFormat& format,
                         std::vector<BlockLayout>& layouts);

}  // namespace lirn_gui_lib::threeway_merge
