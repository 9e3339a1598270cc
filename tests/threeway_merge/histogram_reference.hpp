// The histogram diff as the library first wrote it: every step indexes the whole rest of its
// region again and scans all of its second side. Kept for the tests only, as the reference the
// library's faster diff must agree with choice for choice; its cost is quadratic on long inputs
// with scattered changes, which is why the library no longer works this way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "threeway_merge/line_diff.hpp"

namespace lirn_gui_lib::threeway_merge::reference {

namespace detail {

inline constexpr std::uint32_t k_max_occurrences = 64;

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
    while (!pending.empty()) {
      Region r = pending.back();
      pending.pop_back();
      // Each region is settled on its own, so the order of work does not change the result.
      for (;;) {
        if (r.count1 <= 0 && r.count2 <= 0) {
          break;
        }
        if (r.count1 == 0) {
          mark(m_b_marks, r.line2, r.count2);
          break;
        }
        if (r.count2 == 0) {
          mark(m_a_marks, r.line1, r.count1);
          break;
        }
        Run run;
        const Anchor anchor = find_anchor(r, run);
        if (anchor == Anchor::TooFrequent) {
          classic_diff(m_a.data() + r.line1 - 1, r.count1, m_b.data() + r.line2 - 1, r.count2,
                       false, m_a_marks.lines() + r.line1 - 1, m_b_marks.lines() + r.line2 - 1,
                       m_counts);
          break;
        }
        if (anchor == Anchor::NoCommonLine) {
          mark(m_a_marks, r.line1, r.count1);
          mark(m_b_marks, r.line2, r.count2);
          break;
        }
        pending.push_back({r.line1, static_cast<long>(run.begin1) - r.line1, r.line2,
                           static_cast<long>(run.begin2) - r.line2});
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

  Anchor find_anchor(const Region& r, Run& best) {
    const unsigned long end1 = static_cast<unsigned long>(r.line1 + r.count1 - 1);
    const unsigned long end2 = static_cast<unsigned long>(r.line2 + r.count2 - 1);
    // Index the first side backwards, so each class's chain lists its lines in ascending order.
    for (unsigned long p = end1; p >= static_cast<unsigned long>(r.line1); p--) {
      const std::uint32_t k = a_at(p);
      m_next[p] = m_counts.in_a[k] ? m_first[k] : 0;
      m_first[k] = static_cast<std::uint32_t>(p);
      m_counts.in_a[k]++;
    }

    bool has_common = false;
    std::uint32_t best_count = k_max_occurrences + 1;
    for (unsigned long b_ptr = static_cast<unsigned long>(r.line2); b_ptr <= end2;) {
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

    for (unsigned long p = static_cast<unsigned long>(r.line1); p <= end1; p++) {
      m_counts.in_a[a_at(p)] = 0;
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
};

}  // namespace detail

inline void histogram_diff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    ChangeMarks& a_marks, ChangeMarks& b_marks, ClassCounts& counts) {
  detail::HistogramDiff(a, b, a_marks, b_marks, counts).run();
}

}  // namespace lirn_gui_lib::threeway_merge::reference
