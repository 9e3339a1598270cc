// Line diff of two files given as line classes (see lines.hpp): which lines of each side are
// changed, then the list of changes. Internal to the merge library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "threeway_merge/types.hpp"

namespace lirn_gui_lib::threeway_merge {

// Changed-line flags of one file, readable from index -1 to n inclusive: the two ends are always
// "unchanged", so walks over groups of changed lines need no bounds tests.
class ChangeMarks {
 public:
  explicit ChangeMarks(std::size_t n) : m_flags(n + 2, 0) {}
  char& operator[](long i) { return m_flags[static_cast<std::size_t>(i + 1)]; }
  char operator[](long i) const { return m_flags[static_cast<std::size_t>(i + 1)]; }
  // The flag of line 0; flags of lines 0..n-1 follow it.
  char* lines() { return m_flags.data() + 1; }

 private:
  std::vector<char> m_flags;
};

// Lines a_count lines of a from a_start were replaced by b_count lines of b from b_start.
struct Change {
  long a_start;
  long b_start;
  long a_count;
  long b_count;
};

// Scratch per-class counters, all zero between uses. Sized to the number of line classes.
struct ClassCounts {
  explicit ClassCounts(std::uint32_t class_count) : in_a(class_count, 0), in_b(class_count, 0) {}
  std::vector<std::uint32_t> in_a;
  std::vector<std::uint32_t> in_b;
};

// The classic O(ND) diff (divide and conquer on the middle snake) with its usual preparation:
// the common head and tail are set aside, lines absent from the other side are changed outright,
// and lines frequent in the other side are dropped from the search inside runs of such lines.
// Unless `minimal`, very expensive searches are cut short by heuristics. Marks changed lines in
// a_marks[0..na) and b_marks[0..nb).
void classic_diff(const std::uint32_t* a, long na, const std::uint32_t* b, long nb, bool minimal,
                  char* a_marks, char* b_marks, ClassCounts& counts);

// The histogram diff: recursively anchors on the longest common run of the least frequent lines,
// and hands regions whose common lines are all very frequent to classic_diff.
void histogram_diff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    ChangeMarks& a_marks, ChangeMarks& b_marks, ClassCounts& counts);

// Slides every group of changed lines of `marks` as far as equal lines allow, merging groups that
// meet, and then back up to align with a group of changes of the other side where one is in reach.
void compact_changes(const std::vector<std::uint32_t>& lines, ChangeMarks& marks, long other_count,
                     ChangeMarks& other_marks);

// The diff of a against b as changes in file order, after compaction of both sides.
// Patience is not offered: callers check the algorithm first.
std::vector<Change> diff_lines(const std::vector<std::uint32_t>& a,
                               const std::vector<std::uint32_t>& b, DiffAlgorithm algorithm,
                               ClassCounts& counts);

}  // namespace lirn_gui_lib::threeway_merge
