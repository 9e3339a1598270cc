// Internal steps of the line diff, on lines already turned into integer ids (equal ids, equal
// lines). A script is kept as two change marks: one byte per old line (deleted or not) and one
// per new line (inserted or not); the unmarked lines pair up in order as the unchanged ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lirn_gui_lib::diff::detail {

using LineId = std::uint32_t;

struct ChangeMarks {
  std::vector<unsigned char> old_changed;
  std::vector<unsigned char> new_changed;
};

// Marks a shortest edit script (fewest deleted plus inserted lines) turning `old_ids` into
// `new_ids`. Time O((N+M)·D) for D changed lines, memory O(N+M); never gives up early.
ChangeMarks mark_shortest_script(std::span<const LineId> old_ids, std::span<const LineId> new_ids);

// Slides runs of changed lines over identical neighbours so that runs that can meet are joined,
// and a run that can reach a change on the other side is placed against it. The number of
// changed lines stays the same, so a shortest script stays shortest.
void compact_changes(std::span<const LineId> old_ids, std::span<const LineId> new_ids, ChangeMarks& marks);

}  // namespace lirn_gui_lib::diff::detail
