// The histogram diff (as described for JGit's HistogramDiff): in each region, index the lines of
// the first side by how often they occur there, find the longest common run whose rarest line is
// as rare as possible, take it as unchanged, and repeat on both sides of it. A region whose common
// lines all occur more than k_max_occurrences times goes to the classic diff instead.
//
// Done naively, each step indexes and scans the whole rest of its region to take one run, so a
// long file with scattered changes costs its length squared over the number of changes. Two
// things keep a step to about what it takes, without changing any choice:
//  - The index of the region in hand is kept from step to step: the lines a step settles (its run
//    and everything before it) are dropped from it, which leaves exactly the index the rest of
//    the region would have been given.
//  - A scan stops as soon as nothing after it can change its pick. Once the best run holds a line
//    found once in the region, only a strictly longer run could replace it, and every run lies
//    within a stretch of the second side whose neighbouring lines also neighbour each other
//    somewhere in the first side; when no stretch still ahead is longer than the best run, the
//    scan would end with the same pick.
#include <algorithm>
#include <vector>

#include "threeway_merge/line_diff.hpp"

namespace lirn_gui_lib::threeway_merge {

namespace {

constexpr std::uint32_t k_max_occurrences = 64;
// Two neighbouring lines of b are looked up as a pair in a only when one of them occurs at most
// this often there; a pair of two frequent lines is taken as one that may neighbour, which only
// makes a stretch longer than it could be (a scan may then stop later, never differently).
constexpr std::uint32_t k_pair_probe_limit = 16;

// Line numbers here count from 1 so that 0 can mean "none" in the occurrence chains.
struct Region {
  long line1;
  long count1;
  long line2;
  long count2;
};

struct Run {
  unsigned long begin1 = 0;
  unsigned long begin2 = 0;
  unsigned long end1 = 0;
  unsigned long end2 = 0;
};

enum class Anchor { Found, NoCommonLine, TooFrequent };

// The second side cut into stretches: a run of common lines (a line of b equal to a line of a,
// and so on along both) always lies within one. A stretch ends where a line of b occurs nowhere in
// a, or where two neighbouring lines of b never stand next to each other in a.
class Stretches {
 public:
  Stretches() = default;

  // `linked(j)` tells whether lines j and j + 1 of b (from 1) may stand in one common run.
  template <typename Linked>
  Stretches(unsigned long nb, Linked linked) {
    m_start.push_back(1);
    for (unsigned long j = 1; j < nb; j++) {
      if (!linked(j)) {
        m_start.push_back(static_cast<std::uint32_t>(j + 1));
      }
    }
    m_start.push_back(static_cast<std::uint32_t>(nb + 1));
    const std::size_t count = m_start.size() - 1;
    // For each stretch, the first later one that is longer: lets a query skip every stretch no
    // longer than one it has already ruled out.
    m_next_longer.assign(count, static_cast<std::uint32_t>(count));
    std::vector<std::uint32_t> longer_ahead;
    for (std::size_t i = count; i-- > 0;) {
      while (!longer_ahead.empty() && length(longer_ahead.back()) <= length(i)) {
        longer_ahead.pop_back();
      }
      if (!longer_ahead.empty()) {
        m_next_longer[i] = longer_ahead.back();
      }
      longer_ahead.push_back(static_cast<std::uint32_t>(i));
    }
  }

  // The last line of some stretch that reaches line `from` or beyond and holds more than
  // `best_length` lines of [first, last], the region's lines of b; 0 when there is none.
  // Needs first <= from <= last.
  unsigned long longer_stretch_end(unsigned long from, unsigned long first, unsigned long last,
                                   unsigned long best_length) const {
    const std::size_t here = static_cast<std::size_t>(
        std::upper_bound(m_start.begin(), m_start.end(), static_cast<std::uint32_t>(from)) -
        m_start.begin() - 1);
    auto within = [&](std::size_t i) {
      return std::min<unsigned long>(m_start[i + 1] - 1, last) -
             std::max<unsigned long>(m_start[i], first) + 1;
    };
    if (within(here) > best_length) {
      return std::min<unsigned long>(m_start[here + 1] - 1, last);
    }
    const std::size_t count = m_next_longer.size();
    std::size_t i = here + 1;
    while (i < count && m_start[i] <= last && length(i) <= best_length) {
      i = m_next_longer[i];
    }
    // Stretches after `here` start inside the region, so only the one holding its last line is cut.
    if (i < count && m_start[i] <= last && within(i) > best_length) {
      return std::min<unsigned long>(m_start[i + 1] - 1, last);
    }
    return 0;
  }

 private:
  unsigned long length(std::size_t i) const { return m_start[i + 1] - m_start[i]; }

  std::vector<std::uint32_t> m_start;        // first line of each stretch, then nb + 1
  std::vector<std::uint32_t> m_next_longer;  // per stretch; the stretch count when none
};

class HistogramDiff {
 public:
  HistogramDiff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                ChangeMarks& a_marks, ChangeMarks& b_marks, ClassCounts& counts)
      : m_a(a),
        m_b(b),
        m_a_marks(a_marks),
        m_b_marks(b_marks),
        m_counts(counts),
        m_first(counts.in_a.size(), 0),
        m_next(a.size() + 1, 0) {}

  void run() {
    std::vector<Region> pending{
        {1, static_cast<long>(m_a.size()), 1, static_cast<long>(m_b.size())}};
    bool whole = true;
    while (!pending.empty()) {
      Region r = pending.back();
      pending.pop_back();
      index(r);
      if (whole) {
        // The index of the whole of a tells which lines of b can neighbour in a run.
        find_stretches();
        whole = false;
      }
      // Each region is settled on its own, so the order of work does not change the result.
      // The index covers r's lines of a throughout, and is emptied before leaving the region.
      for (;;) {
        if (r.count1 <= 0 && r.count2 <= 0) {
          break;
        }
        if (r.count1 == 0) {
          mark(m_b_marks, r.line2, r.count2);
          break;
        }
        if (r.count2 == 0) {
          unindex(r);
          mark(m_a_marks, r.line1, r.count1);
          break;
        }
        Run run;
        const Anchor anchor = find_anchor(r, run);
        if (anchor == Anchor::TooFrequent) {
          unindex(r);
          classic_diff(m_a.data() + r.line1 - 1, r.count1, m_b.data() + r.line2 - 1, r.count2,
                       false, m_a_marks.lines() + r.line1 - 1, m_b_marks.lines() + r.line2 - 1,
                       m_counts);
          break;
        }
        if (anchor == Anchor::NoCommonLine) {
          unindex(r);
          mark(m_a_marks, r.line1, r.count1);
          mark(m_b_marks, r.line2, r.count2);
          break;
        }
        pending.push_back({r.line1, static_cast<long>(run.begin1) - r.line1, r.line2,
                           static_cast<long>(run.begin2) - r.line2});
        drop_settled(static_cast<unsigned long>(r.line1), run.end1);
        const long end1 = r.line1 + r.count1 - 1;
        const long end2 = r.line2 + r.count2 - 1;
        r = {static_cast<long>(run.end1) + 1, end1 - static_cast<long>(run.end1),
             static_cast<long>(run.end2) + 1, end2 - static_cast<long>(run.end2)};
      }
    }
  }

 private:
  static void mark(ChangeMarks& marks, long line, long count) {
    for (long i = 0; i < count; i++) {
      marks[line - 1 + i] = 1;
    }
  }

  std::uint32_t a_at(unsigned long line) const { return m_a[line - 1]; }
  std::uint32_t b_at(unsigned long line) const { return m_b[line - 1]; }
  std::uint32_t occurrences(unsigned long a_line) const { return m_counts.in_a[a_at(a_line)]; }

  // Indexes r's lines of a: their classes' counts, and each class's lines in ascending order.
  void index(const Region& r) {
    const unsigned long first = static_cast<unsigned long>(r.line1);
    for (unsigned long p = first + static_cast<unsigned long>(r.count1); p-- > first;) {
      const std::uint32_t k = a_at(p);
      m_next[p] = m_counts.in_a[k] ? m_first[k] : 0;
      m_first[k] = static_cast<std::uint32_t>(p);
      m_counts.in_a[k]++;
    }
  }

  // Leaves the counts zero again, as the classic diff and the next region expect them.
  void unindex(const Region& r) {
    for (long p = r.line1; p < r.line1 + r.count1; p++) {
      m_counts.in_a[a_at(static_cast<unsigned long>(p))] = 0;
    }
  }

  // Drops lines first..last, the first lines of the region's a, from the index. Going up, each is
  // the first of its class still indexed, so its chain simply starts at the next one.
  void drop_settled(unsigned long first, unsigned long last) {
    for (unsigned long p = first; p <= last; p++) {
      const std::uint32_t k = a_at(p);
      m_counts.in_a[k]--;
      m_first[k] = m_next[p];
    }
  }

  void find_stretches() {
    if (m_a.empty() || m_b.empty()) {
      return;
    }
    m_stretches = Stretches(m_b.size(), [this](unsigned long j) { return may_neighbour(j); });
  }

  // Whether lines j and j + 1 of b stand next to each other somewhere in a (or might: see
  // k_pair_probe_limit). Reads the index of the whole of a.
  bool may_neighbour(unsigned long j) const {
    const std::uint32_t x = b_at(j);
    const std::uint32_t y = b_at(j + 1);
    const std::uint32_t x_count = m_counts.in_a[x];
    const std::uint32_t y_count = m_counts.in_a[y];
    if (x_count == 0 || y_count == 0) {
      return false;
    }
    if (x_count <= y_count && x_count <= k_pair_probe_limit) {
      for (unsigned long p = m_first[x]; p != 0; p = m_next[p]) {
        if (p < m_a.size() && a_at(p + 1) == y) {
          return true;
        }
      }
      return false;
    }
    if (y_count <= k_pair_probe_limit) {
      for (unsigned long p = m_first[y]; p != 0; p = m_next[p]) {
        if (p > 1 && a_at(p - 1) == x) {
          return true;
        }
      }
      return false;
    }
    return true;
  }

  Anchor find_anchor(const Region& r, Run& best) {
    const unsigned long end1 = static_cast<unsigned long>(r.line1 + r.count1 - 1);
    const unsigned long end2 = static_cast<unsigned long>(r.line2 + r.count2 - 1);

    bool has_common = false;
    std::uint32_t best_count = k_max_occurrences + 1;
    // While no stretch is longer than the best run, up to this line of b (0: not looked yet).
    unsigned long longer_until = 0;
    unsigned long checked_length = 0;
    for (unsigned long b_ptr = static_cast<unsigned long>(r.line2); b_ptr <= end2;) {
      if (best_count == 1) {
        // No run can be rarer now; only a strictly longer one would replace the best.
        const unsigned long length = best.end1 - best.begin1 + 1;
        if (length != checked_length || longer_until < b_ptr) {
          checked_length = length;
          longer_until = m_stretches.longer_stretch_end(
              b_ptr, static_cast<unsigned long>(r.line2), end2, length);
          if (longer_until == 0) {
            break;
          }
        }
      }
      unsigned long b_next = b_ptr + 1;
      const std::uint32_t k = b_at(b_ptr);
      const std::uint32_t count = m_counts.in_a[k];
      if (count == 0) {
        b_ptr = b_next;
        continue;
      }
      // A common line too frequent to anchor on still tells the region is not all changes.
      has_common = true;
      if (count > best_count) {
        b_ptr = b_next;
        continue;
      }
      unsigned long as = m_first[k];
      for (;;) {
        unsigned long np = m_next[as];
        unsigned long bs = b_ptr;
        unsigned long ae = as;
        unsigned long be = bs;
        std::uint32_t rc = count;
        while (static_cast<unsigned long>(r.line1) < as &&
               static_cast<unsigned long>(r.line2) < bs && a_at(as - 1) == b_at(bs - 1)) {
          as--;
          bs--;
          if (1 < rc) {
            rc = std::min(rc, occurrences(as));
          }
        }
        while (ae < end1 && be < end2 && a_at(ae + 1) == b_at(be + 1)) {
          ae++;
          be++;
          if (1 < rc) {
            rc = std::min(rc, occurrences(ae));
          }
        }
        if (b_next <= be) {
          b_next = be + 1;
        }
        // A longer run wins, and so does a rarer one (even if shorter).
        if (best.end1 - best.begin1 < ae - as || rc < best_count) {
          best = {as, bs, ae, be};
          best_count = rc;
        }
        if (np == 0) {
          break;
        }
        while (np <= ae) {
          np = m_next[np];
          if (np == 0) {
            break;
          }
        }
        if (np == 0) {
          break;
        }
        as = np;
      }
      b_ptr = b_next;
    }

    if (has_common && k_max_occurrences < best_count) {
      return Anchor::TooFrequent;
    }
    if (best.begin1 == 0 && best.begin2 == 0) {
      return Anchor::NoCommonLine;
    }
    return Anchor::Found;
  }

  const std::vector<std::uint32_t>& m_a;
  const std::vector<std::uint32_t>& m_b;
  ChangeMarks& m_a_marks;
  ChangeMarks& m_b_marks;
  ClassCounts& m_counts;
  std::vector<std::uint32_t> m_first;  // per class: its first line in the region's first side
  std::vector<std::uint32_t> m_next;   // per line of a: the next line of the same class, or 0
  Stretches m_stretches;
};

}  // namespace

void histogram_diff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    ChangeMarks& a_marks, ChangeMarks& b_marks, ClassCounts& counts) {
  HistogramDiff(a, b, a_marks, b_marks, counts).run();
}

}  // namespace lirn_gui_lib::threeway_merge
