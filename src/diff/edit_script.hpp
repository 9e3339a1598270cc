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

// How long the search for a shortest script may go on.
enum class CostLimit : unsigned char {
  // Each search for the middle of a script stops after max(256, sqrt(N+M)) rounds and splits
  // where it got furthest instead. Scripts of up to 512 changed lines that occur on both sides
  // (and many larger ones) stay shortest; past that the script is correct but may be longer.
  Bounded,
  // Always a shortest script, however long that takes: the reference the bound is checked
  // against.
  None,
};

// Marks an edit script turning `old_ids` into `new_ids`: a shortest one (fewest deleted plus
// inserted lines) unless the search had to give up as `limit` allows. Memory O(N+M); time
// O((N+M)·D) for D changed lines, and with the bound about O((N+M)·max(256, sqrt(N+M))).
ChangeMarks mark_shortest_script(std::span<const LineId> old_ids, std::span<const LineId> new_ids,
                                 CostLimit limit = CostLimit::Bounded);

// Slides runs of changed lines over identical neighbours so that runs that can meet are joined,
// and a run that can reach a change on the other side is placed against it. The number of
// changed lines stays the same, so a shortest script stays shortest (and any script stays a
// correct one).
void compact_changes(std::span<const LineId> old_ids, std::span<const LineId> new_ids, ChangeMarks& marks);

}  // namespace lirn_gui_lib::diff::detail
