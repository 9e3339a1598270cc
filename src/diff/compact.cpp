// Sliding runs of changed lines. A run of changed lines whose line above equals its last line
// can move up by one (the line above becomes changed, the last one unchanged) without changing
// what the script does, because the unchanged lines still pair up with equal lines in order.
#include <cassert>
#include <cstddef>

#include "diff/edit_script.hpp"

namespace lirn_gui_lib::diff::detail {

namespace {

// One run of changed lines [start, end) of one side (possibly empty). The k-th run of one side
// and the k-th run of the other sit between the same pair of unchanged lines.
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
};

class Side {
 public:
  Side(std::span<const LineId> ids, std::vector<unsigned char>& changed) : m_ids(ids), m_changed(changed) {}

  Run first() const {
    Run run;
    extend_down(run);
    return run;
  }

  // The run after the next unchanged line; false at the end of the side.
  bool next(Run& run) const {
    if (run.end == m_ids.size()) {
      return false;
    }
    run.start = run.end + 1;
    run.end = run.start;
    extend_down(run);
    return true;
  }

  // The run before the previous unchanged line; false at the start of the side.
  bool previous(Run& run) const {
    if (run.start == 0) {
      return false;
    }
    run.end = run.start - 1;
    run.start = run.end;
    extend_up(run);
    return true;
  }

  // Moves a non-empty run down by one line when that keeps the script's effect, joining any
  // run it then touches.
  bool slide_down(Run& run) {
    if (run.end == m_ids.size() || m_ids[run.start] != m_ids[run.end]) {
      return false;
    }
    m_changed[run.start++] = 0;
    m_changed[run.end++] = 1;
    extend_down(run);
    return true;
  }

  bool slide_up(Run& run) {
    if (run.start == 0 || m_ids[run.start - 1] != m_ids[run.end - 1]) {
      return false;
    }
    m_changed[--run.start] = 1;
    m_changed[--run.end] = 0;
    extend_up(run);
    return true;
  }

 private:
  void extend_down(Run& run) const {
    while (run.end < m_ids.size() && m_changed[run.end] != 0) {
      ++run.end;
    }
  }

  void extend_up(Run& run) const {
    while (run.start > 0 && m_changed[run.start - 1] != 0) {
      --run.start;
    }
  }

  std::span<const LineId> m_ids;
  std::vector<unsigned char>& m_changed;
};

enum class Pass {
  // Join runs, then place each against a change of the other side where it can, else lowest.
  JoinAndPlace,
  // Move only runs that face no change of the other side, and only to meet one.
  PairLoneRuns,
};

// Every slide of `run` moves one unchanged line from one end of it to the other, so the run of
// the other side that shares its place moves by one run as well. Returns how many runs of
// `side` were moved to meet a change of `other` that they did not face before.
std::size_t compact_side(Side& side, Side& other, Pass pass) {
  std::size_t paired = 0;
  Run run = side.first();
  Run other_run = other.first();
  for (;;) {
    if (!run.empty() && (pass == Pass::JoinAndPlace || other_run.empty())) {
      const std::size_t start_end = run.end;
      const bool faced_other = !other_run.empty();
      bool meets_other = false;
      std::size_t end_meeting_other = 0;
      std::size_t size = 0;
      // Joining a run can open a further slide, so repeat until the run stops growing.
      do {
        size = run.end - run.start;
        meets_other = false;
        while (side.slide_up(run)) {
          [[maybe_unused]] const bool moved = other.previous(other_run);
          assert(moved);
        }
        if (!other_run.empty()) {
          meets_other = true;
          end_meeting_other = run.end;
        }
        while (side.slide_down(run)) {
          [[maybe_unused]] const bool moved = other.next(other_run);
          assert(moved);
          if (!other_run.empty()) {
            meets_other = true;
            end_meeting_other = run.end;
          }
        }
      } while (size != run.end - run.start);

      // The run now sits as low as it can. Where one of its places faces a change of the other
      // side, the lowest such place is taken, so the two become one changed block. A lone run
      // that meets nothing goes back where it was in the second kind of pass, so every move
      // there pairs two lone runs and the passes come to an end.
      std::size_t target_end = run.end;
      if (meets_other) {
        target_end = end_meeting_other;
      } else if (pass == Pass::PairLoneRuns) {
        target_end = start_end;
      }
      // Every target was visited on the way down, so these slides succeed; the check only
      // guards against looping forever should that ever not hold.
      while (run.end > target_end && side.slide_up(run)) {
        [[maybe_unused]] const bool moved = other.previous(other_run);
        assert(moved);
      }
      assert(run.end == target_end);
      if (meets_other && !faced_other) {
        ++paired;
      }
    }
    if (!side.next(run)) {
      break;
    }
    [[maybe_unused]] const bool moved = other.next(other_run);
    assert(moved);
  }
  return paired;
}

}  // namespace

void compact_changes(std::span<const LineId> old_ids, std::span<const LineId> new_ids, ChangeMarks& marks) {
  Side old_side(old_ids, marks.old_changed);
  Side new_side(new_ids, marks.new_changed);
  compact_side(old_side, new_side, Pass::JoinAndPlace);
  compact_side(new_side, old_side, Pass::JoinAndPlace);
  // Placing the new side's runs can take one away from an old run it faced; that old run may
  // now reach another change. Pair such lone runs until none can move.
  while (compact_side(old_side, new_side, Pass::PairLoneRuns) + compact_side(new_side, old_side, Pass::PairLoneRuns) >
         0) {
  }
}

}  // namespace lirn_gui_lib::diff::detail
