// Sliding groups of changed lines. A group "A x" after a matching line "x" can equally be shown
// as "x A" when the line before it equals its last line; the diff engines pick one placement
// arbitrarily, and this pass makes the placement predictable: as low as possible, unless the
// group can line up with a change on the other side.
#include "threeway_merge/line_diff.hpp"

namespace lirn_gui_lib::threeway_merge {

namespace {

// A group of changed lines [start, end); end is the first unchanged line after it. A group may be
// empty, standing for the place between two unchanged lines.
struct Group {
  long start = 0;
  long end = 0;
};

struct MarkedFile {
  const std::uint32_t* lines;  // null for the other side: it is never slid
  long count;
  ChangeMarks& marks;
};

Group first_group(const MarkedFile& f) {
  Group g;
  while (f.marks[g.end]) {
    g.end++;
  }
  return g;
}

bool next_group(const MarkedFile& f, Group& g) {
  if (g.end == f.count) {
    return false;
  }
  g.start = g.end + 1;
  for (g.end = g.start; f.marks[g.end]; g.end++) {
  }
  return true;
}

bool previous_group(const MarkedFile& f, Group& g) {
  if (g.start == 0) {
    return false;
  }
  g.end = g.start - 1;
  for (g.start = g.end; f.marks[g.start - 1]; g.start--) {
  }
  return true;
}

bool slide_down(const MarkedFile& f, Group& g) {
  if (g.end < f.count && f.lines[g.start] == f.lines[g.end]) {
    f.marks[g.start++] = 0;
    f.marks[g.end++] = 1;
    while (f.marks[g.end]) {
      g.end++;
    }
    return true;
  }
  return false;
}

bool slide_up(const MarkedFile& f, Group& g) {
  if (g.start > 0 && f.lines[g.start - 1] == f.lines[g.end - 1]) {
    f.marks[--g.start] = 1;
    f.marks[--g.end] = 0;
    while (f.marks[g.start - 1]) {
      g.start--;
    }
    return true;
  }
  return false;
}

}  // namespace

void compact_changes(const std::vector<std::uint32_t>& lines, ChangeMarks& marks, long other_count,
                     ChangeMarks& other_marks) {
  const MarkedFile f{lines.data(), static_cast<long>(lines.size()), marks};
  const MarkedFile o{nullptr, other_count, other_marks};
  // Both files have the same number of unchanged lines, so their groups pair up one to one;
  // `go` always stands for the group of the other side in the same place as `g`.
  Group g = first_group(f);
  Group go = first_group(o);
  for (;;) {
    if (g.end != g.start) {
      long group_size = 0;
      long earliest_end = 0;
      long end_matching_other = -1;
      do {
        group_size = g.end - g.start;
        end_matching_other = -1;
        while (slide_up(f, g)) {
          previous_group(o, go);
        }
        earliest_end = g.end;
        if (go.end > go.start) {
          end_matching_other = g.end;
        }
        while (slide_down(f, g)) {
          next_group(o, go);
          if (go.end > go.start) {
            end_matching_other = g.end;
          }
        }
        // Sliding may have swallowed a neighbouring group; slide the bigger group again.
      } while (group_size != g.end - g.start);

      if (g.end != earliest_end && end_matching_other != -1) {
        while (go.end == go.start) {
          slide_up(f, g);
          previous_group(o, go);
        }
      }
    }
    if (!next_group(f, g)) {
      break;
    }
    next_group(o, go);
  }
}

std::vector<Change> diff_lines(const std::vector<std::uint32_t>& a,
                               const std::vector<std::uint32_t>& b, DiffAlgorithm algorithm,
                               ClassCounts& counts) {
  ChangeMarks a_marks(a.size());
  ChangeMarks b_marks(b.size());
  if (algorithm == DiffAlgorithm::Histogram) {
    histogram_diff(a, b, a_marks, b_marks, counts);
  } else {
    classic_diff(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()),
                 algorithm == DiffAlgorithm::Minimal, a_marks.lines(), b_marks.lines(), counts);
  }
  compact_changes(a, a_marks, static_cast<long>(b.size()), b_marks);
  compact_changes(b, b_marks, static_cast<long>(a.size()), a_marks);

  // Unchanged lines pair up in order, so a forward walk finds each maximal run of changes.
  std::vector<Change> changes;
  const long na = static_cast<long>(a.size());
  const long nb = static_cast<long>(b.size());
  long i = 0;
  long j = 0;
  while (i < na || j < nb) {
    if (a_marks[i] || b_marks[j]) {
      Change c{i, j, 0, 0};
      while (a_marks[i]) {
        i++;
      }
      while (b_marks[j]) {
        j++;
      }
      c.a_count = i - c.a_start;
      c.b_count = j - c.b_start;
      changes.push_back(c);
    } else {
      i++;
      j++;
    }
  }
  return changes;
}

}  // namespace lirn_gui_lib::threeway_merge
