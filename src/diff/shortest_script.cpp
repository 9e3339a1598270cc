// Myers' O(ND) difference algorithm in its linear-space form: find the middle of a shortest
// path by searching from both corners at once, then solve the two halves the same way.
// Hand-written because the packaged diff libraries stop searching on large inputs, and the
// result must be a shortest script whatever the size.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "diff/edit_script.hpp"

namespace lirn_gui_lib::diff::detail {

namespace {

// Lines that appear only on one side can never be matched, so they are changes in every
// shortest script. Dropping them before the search keeps the result shortest and makes the
// common case (edited lines are new text) nearly free.
std::vector<LineId> keep_matchable(std::span<const LineId> ids, const std::vector<std::uint32_t>& other_counts,
                                   std::vector<unsigned char>& changed) {
  std::vector<LineId> kept;
  kept.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (other_counts[ids[i]] == 0) {
      changed[i] = 1;
    } else {
      kept.push_back(ids[i]);
    }
  }
  return kept;
}

// Copies the marks of the kept lines back to their places among all lines.
void spread_marks(const std::vector<unsigned char>& kept_changed, std::vector<unsigned char>& changed) {
  std::size_t kept = 0;
  for (unsigned char& mark : changed) {
    if (mark == 0) {
      mark = kept_changed[kept++];
    }
  }
}

// Index is 32-bit whenever the texts allow it: the two diagonal arrays are the search's only
// memory and are swept on every level, so halving them matters for large files.
template <typename Index>
class Search {
 public:
  Search(const LineId* a, Index n, const LineId* b, Index m, unsigned char* a_changed, unsigned char* b_changed)
      : m_a(a), m_b(b), m_a_changed(a_changed), m_b_changed(b_changed),
        m_forward(static_cast<std::size_t>(n + m + 3)), m_backward(static_cast<std::size_t>(n + m + 3)) {}

  // Marks a shortest script for a[a_lo, a_hi) against b[b_lo, b_hi). Each half of a split
  // needs at most ceil(D/2) changes, so the recursion is O(log D) deep.
  void compare(Index a_lo, Index a_hi, Index b_lo, Index b_hi) {
    while (a_lo < a_hi && b_lo < b_hi && m_a[a_lo] == m_b[b_lo]) {
      ++a_lo;
      ++b_lo;
    }
    while (a_lo < a_hi && b_lo < b_hi && m_a[a_hi - 1] == m_b[b_hi - 1]) {
      --a_hi;
      --b_hi;
    }
    if (a_lo == a_hi) {
      std::fill(m_b_changed + b_lo, m_b_changed + b_hi, 1);
      return;
    }
    if (b_lo == b_hi) {
      std::fill(m_a_changed + a_lo, m_a_changed + a_hi, 1);
      return;
    }
    const Point mid = find_middle(m_a + a_lo, a_hi - a_lo, m_b + b_lo, b_hi - b_lo);
    compare(a_lo, a_lo + mid.x, b_lo, b_lo + mid.y);
    compare(a_lo + mid.x, a_hi, b_lo + mid.y, b_hi);
  }

 private:
  static constexpr Index k_unreached = std::numeric_limits<Index>::max();

  // A point on a shortest path from (0, 0) to (n, m) that is neither corner. Requires n, m > 0
  // and differing first and last lines, so the distance D is at least 2.
  //
  // Diagonal k holds the points with x - y = k. forward[k] is the largest x that a path with d
  // changes reaches on k (-1: none), backward[k] the smallest x from which (n, m) is reached
  // with d changes (k_unreached: none). Once the two meet on a diagonal, the forward end point
  // lies on a shortest path and splits it into halves of about D/2 changes each.
  struct Point {
    Index x;
    Index y;
  };

  Point find_middle(const LineId* a, Index n, const LineId* b, Index m) {
    Index* fwd = m_forward.data() + m + 1;
    Index* bwd = m_backward.data() + m + 1;
    std::fill(fwd - m - 1, fwd + n + 2, Index{-1});
    std::fill(bwd - m - 1, bwd + n + 2, k_unreached);
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    fwd[0] = 0;      // the first lines differ: no snake from (0, 0)
    bwd[delta] = n;  // nor into (n, m)
    Index f_lo = 0;
    Index f_hi = 0;
    Index b_lo = delta;
    Index b_hi = delta;
    for (;;) {
      // Diagonals outside [-m, n] hold no point of the grid, so the ranges stop there.
      f_lo = f_lo > -m ? f_lo - 1 : f_lo + 1;
      f_hi = f_hi < n ? f_hi + 1 : f_hi - 1;
      for (Index k = f_hi; k >= f_lo; k -= 2) {
        Index x = -1;
        if (fwd[k - 1] >= 0 && fwd[k - 1] < n) {
          x = fwd[k - 1] + 1;  // one old line deleted
        }
        if (fwd[k + 1] >= 0 && fwd[k + 1] - (k + 1) < m && fwd[k + 1] > x) {
          x = fwd[k + 1];  // one new line inserted
        }
        if (x < 0) {
          fwd[k] = -1;
          continue;
        }
        Index y = x - k;
        while (x < n && y < m && a[x] == b[y]) {
          ++x;
          ++y;
        }
        fwd[k] = x;
        if (odd && k >= b_lo && k <= b_hi && bwd[k] != k_unreached && x >= bwd[k]) {
          return {x, y};
        }
      }
      b_lo = b_lo > -m ? b_lo - 1 : b_lo + 1;
      b_hi = b_hi < n ? b_hi + 1 : b_hi - 1;
      for (Index k = b_lo; k <= b_hi; k += 2) {
        Index x = k_unreached;
        if (bwd[k + 1] != k_unreached && bwd[k + 1] > 0) {
          x = bwd[k + 1] - 1;  // one old line deleted
        }
        if (bwd[k - 1] != k_unreached && bwd[k - 1] - (k - 1) > 0 && bwd[k - 1] < x) {
          x = bwd[k - 1];  // one new line inserted
        }
        if (x == k_unreached) {
          bwd[k] = k_unreached;
          continue;
        }
        Index y = x - k;
        while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
          --x;
          --y;
        }
        bwd[k] = x;
        if (!odd && k >= f_lo && k <= f_hi && fwd[k] >= 0 && fwd[k] >= x) {
          return {fwd[k], fwd[k] - k};
        }
      }
    }
  }

  const LineId* m_a;
  const LineId* m_b;
  unsigned char* m_a_changed;
  unsigned char* m_b_changed;
  std::vector<Index> m_forward;
  std::vector<Index> m_backward;
};

template <typename Index>
void run_search(const std::vector<LineId>& a, const std::vector<LineId>& b, std::vector<unsigned char>& a_changed,
                std::vector<unsigned char>& b_changed) {
  const auto n = static_cast<Index>(a.size());
  const auto m = static_cast<Index>(b.size());
  Search<Index> search(a.data(), n, b.data(), m, a_changed.data(), b_changed.data());
  search.compare(0, n, 0, m);
}

}  // namespace

ChangeMarks mark_shortest_script(std::span<const LineId> old_ids, std::span<const LineId> new_ids) {
  ChangeMarks marks;
  marks.old_changed.assign(old_ids.size(), 0);
  marks.new_changed.assign(new_ids.size(), 0);

  LineId id_limit = 0;
  for (const LineId id : old_ids) {
    id_limit = std::max(id_limit, id + 1);
  }
  for (const LineId id : new_ids) {
    id_limit = std::max(id_limit, id + 1);
  }
  std::vector<std::uint32_t> old_counts(id_limit, 0);
  std::vector<std::uint32_t> new_counts(id_limit, 0);
  for (const LineId id : old_ids) {
    ++old_counts[id];
  }
  for (const LineId id : new_ids) {
    ++new_counts[id];
  }
  const std::vector<LineId> old_kept = keep_matchable(old_ids, new_counts, marks.old_changed);
  const std::vector<LineId> new_kept = keep_matchable(new_ids, old_counts, marks.new_changed);
  std::vector<unsigned char> old_kept_changed(old_kept.size(), 0);
  std::vector<unsigned char> new_kept_changed(new_kept.size(), 0);
  if (old_kept.size() + new_kept.size() + 3 < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    run_search<std::int32_t>(old_kept, new_kept, old_kept_changed, new_kept_changed);
  } else {
    run_search<std::ptrdiff_t>(old_kept, new_kept, old_kept_changed, new_kept_changed);
  }
  spread_marks(old_kept_changed, marks.old_changed);
  spread_marks(new_kept_changed, marks.new_changed);
  return marks;
}

}  // namespace lirn_gui_lib::diff::detail
